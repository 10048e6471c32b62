// One hive reached through two mounts of a shared file system (two clients of
// one network volume): writers on both mounts, pack and reindex beside them.
// Runs where KALVOR_SHARED_MOUNTS names two folders "A:B" that are one folder
// seen through two clients (tests/store/shared_volume.sh sets one up).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "TopFile.h"

namespace {

bool sharedMounts(std::string& a, std::string& b) {
    const char* v = std::getenv("KALVOR_SHARED_MOUNTS");
    if (!v) return false;
    std::string s = v;
    size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    a = s.substr(0, colon);
    b = s.substr(colon + 1);
    return !a.empty() && !b.empty();
}

TStringList namedRecord(const std::string& name) { return TStringList{"#NAME", name, "$DENOM", "x " + name}; }

void openStore(TTBase& db, const std::string& project) {
    db.SetDebug(false);
    db.SetTimeOut(600);
    if (db.LoadProject(project) != 0) ::_exit(3);
}

int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(SharedVolume, WritersOnTwoClientsWithPackAndReindexLoseNothing) {
    std::string a, b;
    if (!sharedMounts(a, b)) GTEST_SKIP() << "no shared volume (KALVOR_SHARED_MOUNTS=A:B)";
    // Whether the store reads these clients as keeping names (it then asks the
    // folder's listing which file a name is), as the script says they do.
    if (const char* kept = std::getenv("KALVOR_SHARED_NAMES_KEPT")) {
        EXPECT_EQ(TTopFile::namesMayBeStale(a), std::string(kept) == "1");
        EXPECT_EQ(TTopFile::namesMayBeStale(b), std::string(kept) == "1");
    }
    const std::string folder = "kalvor-shared-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir((a + "/" + folder).c_str(), 0755), 0);
    const std::string onA = a + "/" + folder + "/h", onB = b + "/" + folder + "/h";
    // Records an editor on the other mount changes and deletes meanwhile
    // (through the change log, which the appends do not use).
    const int kEdited = 20;
    auto edited = [](int i) { return "E" + std::to_string(i); };
    {
        TTBase db;
        db.SetDebug(false);
        createHive(db, onA + ".kap");
        for (int i = 0; i < kEdited; ++i) {
            TStringList r = namedRecord(edited(i));
            ASSERT_TRUE(db.AppendRecord(&r, false));
        }
    }
    const int kWriters = 4, kEach = 40;
    std::vector<pid_t> writers;
    for (int k = 0; k < kWriters; ++k) {
        pid_t pid = ::fork();
        if (pid == 0) {
            TTBase db;
            openStore(db, (k % 2 ? onB : onA) + ".tdp");
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                TStringList r = namedRecord("W" + std::to_string(k) + "N" + std::to_string(i));
                if (!db.AppendRecord(&r, false)) {
                    ++failed;
                    std::fprintf(stderr, "append W%dN%d failed: %s\n", k, i, TTBase::FailureText(db.LastFailure()));
                }
            }
            ::_exit(failed ? 1 : 0);
        }
        writers.push_back(pid);
    }
    pid_t editor = ::fork();
    if (editor == 0) {
        TTBase db;
        openStore(db, onA + ".tdp");
        int failed = 0;
        for (int i = 0; i < kEdited; ++i) {
            TStringList asRead;
            if (db.ReadRecord(edited(i), &asRead, 32) != 0) { ++failed; continue; }
            TStringList changed{"#NAME", edited(i), "$DENOM", "changed " + edited(i)};
            int r = db.UpdateRecordAsRead(asRead, changed, false);
            if (r != 0) { ++failed; std::fprintf(stderr, "update %s: %d %s\n", edited(i).c_str(), r, TTBase::FailureText(db.LastFailure())); }
            if (i % 2 == 0 && (db.ReadRecord(edited(i), nullptr, 32) != 0 || !db.DeleteRecord())) {
                ++failed;
                std::fprintf(stderr, "delete %s: %s\n", edited(i).c_str(), TTBase::FailureText(db.LastFailure()));
            }
        }
        ::_exit(failed ? 1 : 0);
    }
    pid_t maintainer = ::fork();
    if (maintainer == 0) {
        TTBase db;
        openStore(db, onB + ".tdp");
        int failed = 0;
        for (int n = 0; n < 4; ++n) {
            int p = db.Pack();
            if (p < 0) { ++failed; std::fprintf(stderr, "pack %d\n", p); }
            int r = db.Reindex(false);
            if (r < 0) { ++failed; std::fprintf(stderr, "reindex %d\n", r); }
        }
        ::_exit(failed ? 1 : 0);
    }
    for (pid_t pid : writers) EXPECT_EQ(waitExit(pid), 0) << "a writer failed to store a record";
    EXPECT_EQ(waitExit(editor), 0) << "an update or delete failed";
    EXPECT_EQ(waitExit(maintainer), 0) << "pack or reindex failed";

    // Read back through the other client: every record, once, and the hive sound.
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(onB + ".tdp"), 0);
    std::set<std::string> missing;
    for (int k = 0; k < kWriters; ++k)
        for (int i = 0; i < kEach; ++i) {
            std::string name = "W" + std::to_string(k) + "N" + std::to_string(i);
            TStringList got;
            if (db.ReadRecord(name, &got, 32) != 0 || got != namedRecord(name)) missing.insert(name);
        }
    std::set<std::string> wrong;
    for (int i = 0; i < kEdited; ++i) {
        TStringList got;
        const int r = db.ReadRecord(edited(i), &got, 32);
        if (i % 2 == 0 ? r == 0 : (r != 0 || got != TStringList{"#NAME", edited(i), "$DENOM", "changed " + edited(i)}))
            wrong.insert(edited(i));
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " records not read back, first " << *missing.begin();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " edited records not as left, first " << *wrong.begin();
    TStringList problems;
    EXPECT_TRUE(db.Check(problems)) << (problems.empty() ? std::string() : problems.front());
    // Deleted records stay in the index as dead entries until the next pack.
    ASSERT_EQ(db.ReadHeader(fkData, 0), 0);
    ASSERT_EQ(db.ReadHeader(fkIndex, 0), 0);
    EXPECT_EQ(db.Header().LiveCount, kWriters * kEach + kEdited / 2);
    EXPECT_EQ(db.GetIndexInfo(0).LiveCount, kWriters * kEach + kEdited / 2);
}
