// Two processes on one file or one hive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "StoreTestSupport.h"
#include "TopFile.h"

namespace {
// Runs `body` in a child process; the child signals through the pipe once it
// holds what it should hold.
pid_t spawn(int pipeFd[2], const std::function<void(int writeFd)>& body) {
    // Each side closes the pipe end it does not use. With no write end left in the parent, a child
    // that exits without signalling makes the parent's read return 0 instead of blocking.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        // The _exit after this keeps the child from returning into the test, and skips the
        // destructors of objects copied from the parent.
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
        // On failure the child leaves without writing, so the parent's read gets 0 bytes and its
        // ASSERT ends the test.
        if (f.Open(d / "x.kap", 18) <= 0) ::_exit(3);
        char c = 1;
        (void)::write(w, &c, 1);
        // The parent starts its clock just after the signal, so its successful open comes near 700
        // ms; the 500 ms lower bound leaves room for a late start of that clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        f.Close();
    });
    char c;
    ASSERT_EQ(::read(p[0], &c, 1), 1);
    TTopFile mine;
    mine.SetTimeOut(0);
    auto t0 = std::chrono::steady_clock::now();
    // With a time-out of 0 a blocked open gives up with -3 at once. The 300 ms bound covers both
    // attempts and ends well before the child lets go.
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
    // One remaining reader would be enough to block the writer, so both are closed before the
    // second try.
    EXPECT_EQ(w.Open(d / "x.kap", 18), -3);
    r1.Close();
    r2.Close();
    EXPECT_GT(w.Open(d / "x.kap", 18), 0);
}

TEST(TwoProcesses, ConcurrentAppendsLoseNothing) {
    TempDir d;
    const std::string kap = d / "h.kap";
    {
        // The scope destroys this object before the forks, so the children do not inherit it and
        // open the hive for themselves.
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
            // 600 tenths are sixty seconds: an append should queue behind the other processes, not
            // fail because they hold the files.
            db.SetTimeOut(600);
            if (db.LoadProject(d / "h.tdp") != 0) ::_exit(2);
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                // The process number keeps the ids apart and 1000 + i keeps their width equal:
                // P0X1000 to P3X1039, well within the ten characters of the NAME index.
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
    // 4 * 40 = 160 names are expected; an append that overwrote another's index entry or counter
    // would leave this or the counts below short.
    ASSERT_EQ(int(names.size()), kProcs * kEach);
    for (const auto& n : names) EXPECT_EQ(db.ReadRecord(n, nullptr, 32), 0) << n;
    EXPECT_EQ(db.Header().LiveCount, kProcs * kEach);
    EXPECT_EQ(db.GetIndexInfo(0).LiveCount, kProcs * kEach);
    db.SetActiveIndex(1);
    db.SetFullSearch(true);
    TTDXrec found;
    db.FindKey(TTDXrec{"közös", {}}, found);
    EXPECT_EQ(int(db.FoundEntries().size()), kProcs * kEach);
    // 160 hits could still hold one record twice and miss another, so the distinct ids are counted
    // too.
    std::set<std::string> ids;
    for (const auto& e : db.FoundEntries()) ids.insert(e.ID);
    EXPECT_EQ(int(ids.size()), kProcs * kEach);
    // The indexes equal a fresh rebuild from the data file.
    std::string ka1 = readBytes(d / "h.ka1"), ka2 = readBytes(d / "h.ka2"), ka3 = readBytes(d / "h.ka3");
    db.SetCreateBackup(false);
    // The rebuild replaces the index files, which is why their bytes were read beforehand.
    // Equality shows that interleaved inserts end in the same layout as a rebuild.
    EXPECT_EQ(db.Reindex(false), kProcs * kEach);
    EXPECT_EQ(readBytes(d / "h.ka1"), ka1);
    EXPECT_EQ(readBytes(d / "h.ka2"), ka2);
    EXPECT_EQ(readBytes(d / "h.ka3"), ka3);
}

namespace {
// The content depends on name and v alone, so a reader can recompute a whole record from its
// version. The length moves with v, which makes updates change the record's size: v = 0 gives 10
// letters "a", v = 1 gives 47 "b", v = 6 gives 32 "g".
TStringList versioned(const std::string& name, int v) {
    return {"#NAME", name, "$DENOM", "elem " + name + " v" + std::to_string(v), "$KEYS", "kulcs" + std::to_string(v % 5),
            "közös", "$DESC", std::string(size_t(10 + (v * 37) % 200), char('a' + v % 26))};
}
// Whether `got` is one of the versions of `name`.
bool aVersionOf(const std::string& name, const TStringList& got) {
    // The size is tested first because got[1] and got[3] are read below.
    if (got.size() < 4 || got[1] != name) return false;
    const std::string& denom = got[3];
    size_t at = denom.rfind(" v");
    if (at == std::string::npos) return false;
    // For "elem W0R1 v12" the number starts two characters after the found blank, giving 12.
    // Comparing the full record then exposes a mix of two versions, which a check of the name
    // would let through.
    return got == versioned(name, std::atoi(denom.c_str() + at + 2));
}
}  // namespace

// Packs and rebuilds run beside writers and readers: every update reported
// done reads back exactly, every read returns the record asked for or a clear
// failure, and the hive checks sound afterwards.
TEST(TwoProcesses, PackAndReindexBesideWritersAndReaders) {
    TempDir d;
    const int kWriters = 3, kEach = 8;
    {
        TTBase db;
        db.SetDebug(false);
        createHive(db, d / "h.kap");
        for (int k = 0; k < kWriters; ++k)
            for (int i = 0; i < kEach; ++i) {
                TStringList r = versioned("W" + std::to_string(k) + "R" + std::to_string(i), 0);
                ASSERT_TRUE(db.AppendRecord(&r, false));
            }
    }
    // Taken before the forks, so the writers, readers and maintainer inherit one common deadline.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    // Only for use in a child, since a failed load ends the process.
    auto open = [&](TTBase& db) {
        db.SetDebug(false);
        db.SetTimeOut(300);
        if (db.LoadProject(d / "h.tdp") != 0) ::_exit(3);
    };
    int pipes[kWriters][2];
    std::vector<pid_t> writers, others;
    for (int k = 0; k < kWriters; ++k) {
        ASSERT_EQ(::pipe(pipes[k]), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipes[k][0]);
            TTBase db;
            open(db);
            // A writer updates only names with its own number, so this private map is enough to
            // know the latest version of its records.
            std::map<std::string, int> version;
            unsigned seed = unsigned(k * 7919 + 1);
            for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                seed = seed * 1103515245u + 12345u;
                // The higher bits of the generator are used because its lowest ones repeat with a
                // very short period.
                std::string name = "W" + std::to_string(k) + "R" + std::to_string((seed >> 8) % kEach);
                // Filler records come and go, so every pack moves records.
                std::string filler = "F" + std::to_string(k) + "N" + std::to_string(n);
                TStringList f = versioned(filler, n);
                // DeleteRecord works on the current record, so the filler has to be read back
                // first.
                if (db.AppendRecord(&f, false) && db.ReadRecord(filler, nullptr, 32) == 0) db.DeleteRecord();
                // This read also makes the record current for the update below; if it fails, the
                // round is dropped without a report.
                if (db.ReadRecord(name, nullptr, 32) != 0) continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(seed % 5));  // a pack may come between
                int v = version[name] + 1;
                db.SetCurrentRecord(versioned(name, v));
                bool done = db.UpdateRecord(false);
                // A failed update leaves the map alone, so the next try for this name uses the
                // same number again.
                if (done) version[name] = v;
                // One line per attempt, such as "W1R3 2 1" for version 2 of W1R3 reported done.
                std::string line = name + " " + std::to_string(v) + " " + (done ? "1" : "0") + "\n";
                if (::write(pipes[k][1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(4);
            }
            ::_exit(0);
        }
        ::close(pipes[k][1]);
        // The write end was closed before the next fork, so later children do not inherit it and
        // the pipe reaches end of file when this writer exits.
        writers.push_back(pid);
    }
    for (int r = 0; r < 2; ++r) {
        pid_t pid = ::fork();
        if (pid == 0) {
            TTBase db;
            open(db);
            int wrong = 0;
            unsigned seed = unsigned(r + 99);
            while (std::chrono::steady_clock::now() < until) {
                seed = seed * 1103515245u + 12345u;
                std::string name = "W" + std::to_string((seed >> 4) % kWriters) + "R" + std::to_string((seed >> 12) % kEach);
                TStringList got;
                int res = db.ReadRecord(name, &got, 32);
                if (res == 0 && !aVersionOf(name, got)) ++wrong;
                // -2 and -3 pass as clear failures under contention. Only fillers are deleted, so
                // -4 for a W record would mean that a pack or rebuild hid it.
                if (res != 0 && res != -2 && res != -3) ++wrong;  // a record that exists is never "not found"
            }
            ::_exit(wrong ? 1 : 0);
        }
        others.push_back(pid);
    }
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            TTBase db;
            open(db);
            int failed = 0, runs = 0;
            while (std::chrono::steady_clock::now() < until) {
                if (db.Pack() < 0) ++failed;
                if (db.Reindex(false) < 0) ++failed;
                runs += 2;
            }
            ::_exit(failed ? 1 : (runs < 4 ? 2 : 0));
        }
        others.push_back(pid);
    }
    std::map<std::string, int> committed;
    int updates = 0;
    // The pipes are drained before waitpid: a writer blocked on a full pipe could not exit, and
    // both sides would wait for each other.
    for (int k = 0; k < kWriters; ++k) {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipes[k][0], buf, sizeof buf)) > 0) all.append(buf, size_t(n));
        ::close(pipes[k][0]);
        std::istringstream lines(all);
        std::string name;
        int v = 0, done = 0;
        while (lines >> name >> v >> done) {
            // Lines arrive in the order written, so the last successful version of a name wins.
            if (done) committed[name] = v;
            ++updates;
        }
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << WEXITSTATUS(status);
    }
    for (pid_t pid : others) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader or maintainer " << WEXITSTATUS(status);
    }
    // Guards against an empty run; failed attempts count here as well.
    EXPECT_GT(updates, 10);
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    for (int k = 0; k < kWriters; ++k)
        for (int i = 0; i < kEach; ++i) {
            std::string name = "W" + std::to_string(k) + "R" + std::to_string(i);
            TStringList got;
            ASSERT_EQ(db.ReadRecord(name, &got, 32), 0) << name;
            // A record without a successful update must still be version 0 from the set-up.
            EXPECT_EQ(got, versioned(name, committed.count(name) ? committed[name] : 0)) << name;
        }
    TStringList problems;
    // The message is evaluated only on failure, so an empty list is not indexed when the check
    // succeeds.
    EXPECT_TRUE(db.Check(problems)) << problems[0];
}
