// Two processes on one file or one hive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "StoreTestSupport.h"
#include "TopFile.h"

namespace {
// Runs `body` in a child process; the child signals through the pipe once it
// holds what it should hold.
pid_t spawn(int pipeFd[2], const std::function<void(int writeFd)>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        body(pipeFd[1]);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    return pid;
}
}  // namespace

TEST(TwoProcesses, ExclusiveHolderKeepsOthersOutUntilItLetsGo) {
    TempDir d;
    writeBytes(d / "x.kap", std::string(300, 'a'));
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t child = spawn(p, [&](int w) {
        TTopFile f;
        if (f.Open(d / "x.kap", 18) <= 0) ::_exit(3);
        char c = 1;
        (void)::write(w, &c, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        f.Close();
    });
    char c;
    ASSERT_EQ(::read(p[0], &c, 1), 1);
    TTopFile mine;
    mine.SetTimeOut(0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.Open(d / "x.kap", 18), -3);
    EXPECT_EQ(mine.Open(d / "x.kap", 32), -3);  // readers wait for an exclusive writer too
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    mine.SetTimeOut(30);  // three seconds
    EXPECT_GT(mine.Open(d / "x.kap", 18), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(p[0]);
}

TEST(TwoProcesses, ReadersShareButKeepWritersOut) {
    TempDir d;
    writeBytes(d / "x.kap", "data");
    TTopFile r1, r2, w;
    ASSERT_GT(r1.Open(d / "x.kap", 32), 0);
    ASSERT_GT(r2.Open(d / "x.kap", 32), 0);  // each open is its own holder, as another process is
    w.SetTimeOut(0);
    EXPECT_EQ(w.Open(d / "x.kap", 18), -3);
    r1.Close();
    r2.Close();
    EXPECT_GT(w.Open(d / "x.kap", 18), 0);
}

TEST(TwoProcesses, ConcurrentAppendsLoseNothing) {
    TempDir d;
    const std::string kap = d / "h.kap";
    {
        TTBase db;
        db.SetDebug(false);
        createHive(db, kap);
    }
    const int kProcs = 4, kEach = 40;
    std::vector<pid_t> kids;
    for (int k = 0; k < kProcs; ++k) {
        pid_t pid = ::fork();
        if (pid == 0) {
            TTBase db;
            db.SetDebug(false);
            db.SetTimeOut(600);
            if (db.LoadProject(d / "h.tdp") != 0) ::_exit(2);
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string id = "P" + std::to_string(k) + "X" + std::to_string(1000 + i);
                TStringList r = {"#NAME", id, "$KEYS", "közös", "k" + std::to_string(k), "$DENOM", "név " + id};
                if (!db.AppendRecord(&r, false)) ++failed;
            }
            ::_exit(failed ? 1 : 0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    TStringList names;
    db.FillList(names);
    ASSERT_EQ(int(names.size()), kProcs * kEach);
    for (const auto& n : names) EXPECT_EQ(db.ReadRecord(n, nullptr, 32), 0) << n;
    EXPECT_EQ(db.Header().LiveCount, kProcs * kEach);
    EXPECT_EQ(db.GetIndexInfo(0).LiveCount, kProcs * kEach);
    db.SetActiveIndex(1);
    db.SetFullSearch(true);
    TTDXrec found;
    db.FindKey(TTDXrec{"közös", {}}, found);
    EXPECT_EQ(int(db.FoundEntries().size()), kProcs * kEach);
    std::set<std::string> ids;
    for (const auto& e : db.FoundEntries()) ids.insert(e.ID);
    EXPECT_EQ(int(ids.size()), kProcs * kEach);
    // The indexes equal a fresh rebuild from the data file.
    std::string ka1 = readBytes(d / "h.ka1"), ka2 = readBytes(d / "h.ka2"), ka3 = readBytes(d / "h.ka3");
    db.SetCreateBackup(false);
    EXPECT_EQ(db.Reindex(false), kProcs * kEach);
    EXPECT_EQ(readBytes(d / "h.ka1"), ka1);
    EXPECT_EQ(readBytes(d / "h.ka2"), ka2);
    EXPECT_EQ(readBytes(d / "h.ka3"), ka3);
}
