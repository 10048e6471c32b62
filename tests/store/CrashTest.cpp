// A writer killed at any moment loses nothing that was stored before the
// operation it was in, and a rebuild makes the hive sound again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "StoreTestSupport.h"

namespace {

TStringList content(const std::string& name, int version) {
    return {"#NAME", name, "$DENOM", "tárgy " + name + " v" + std::to_string(version), "$KEYS",
            "kulcs" + std::to_string(version % 7), "közös", "$DESC", std::string(size_t(20 + version % 300), 'd')};
}

// The writer: an endless mix of operations, each announced before it starts
// ("B op name version") and confirmed when it is done ("E").
[[noreturn]] void writer(const std::string& tdp, int out, unsigned seed, std::map<std::string, int> live) {
    TTBase db;
    db.SetDebug(false);
    db.SetTimeOut(100);
    if (db.LoadProject(tdp) != 0) ::_exit(3);
    std::mt19937 rng(seed);
    int next = 0;
    auto say = [&](const std::string& s) {
        std::string line = s + "\n";
        if (::write(out, line.data(), line.size()) != ssize_t(line.size())) ::_exit(4);
    };
    for (;;) {
        int op = int(rng() % 20);
        if (live.empty() || op < 8) {
            std::string name = "S" + std::to_string(seed % 1000) + "N" + std::to_string(next++);
            say("B append " + name + " 0");
            TStringList r = content(name, 0);
            if (!db.AppendRecord(&r, false)) ::_exit(5);
            live[name] = 0;
        } else if (op < 14) {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            int v = it->second + 1;
            say("B update " + it->first + " " + std::to_string(v));
            if (db.ReadRecord(it->first, nullptr, 32) != 0) ::_exit(6);
            db.SetCurrentRecord(content(it->first, v));
            if (!db.UpdateRecord(false)) ::_exit(7);
            it->second = v;
        } else if (op < 17) {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            say("B delete " + it->first + " 0");
            if (db.ReadRecord(it->first, nullptr, 32) != 0 || !db.DeleteRecord()) ::_exit(8);
            live.erase(it);
        } else if (op < 18) {
            say("B reindex - 0");
            if (db.Reindex(false) < 0) ::_exit(9);
        } else if (op < 19) {
            // Two records in one batch: both are stored or neither.
            std::string name = "S" + std::to_string(seed % 1000) + "B" + std::to_string(next++);
            say("B batch " + name + " 0");
            const std::vector<TStringList> rs = {content(name + "a", 0), content(name + "b", 0)};
            const std::vector<bool> done = db.AppendRecords(rs);
            if (!done[0] || !done[1]) ::_exit(11);
            live[name + "a"] = 0;
            live[name + "b"] = 0;
        } else {
            say("B pack - 0");
            db.Pack();
            if (db.Reindex(false) < 0) ::_exit(10);
        }
        say("E");
    }
}

}  // namespace

TEST(Crash, KilledWritersLoseNothingStored) {
    TempDir d;
    {
        TTBase db;
        db.SetDebug(false);
        createHive(db, d / "h.kap");
    }
    std::map<std::string, int> committed;  // name -> version
    std::mt19937 rng(20261215);
    const int kRounds = 40;
    int interruptedKinds[6] = {};
    int markedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            writer(d / "h.tdp", p[1], unsigned(round + 1), committed);
        }
        ::close(p[1]);
        // The kill lands a little after the writer began an operation of the
        // kind this round aims at, the kinds taken in turn: a kill at a time
        // picked from the start would land mostly in whichever kind is
        // slowest on the machine at hand.
        const char* aims[] = {"append", "update", "delete", "reindex", "pack", "batch"};
        const std::string aim = std::string("B ") + aims[round % 6] + " ";
        std::string all;
        char buf[4096];
        ssize_t n;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t scanned = 0, end; std::chrono::steady_clock::now() < giveUp;) {
            bool seen = false;
            for (; (end = all.find('\n', scanned)) != std::string::npos && !seen; scanned = end + 1)
                seen = all.compare(scanned, aim.size(), aim) == 0;
            if (seen || (n = ::read(p[0], buf, sizeof buf)) <= 0) break;
            all.append(buf, size_t(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
        // Replay what the writer reported.
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) all.append(buf, size_t(n));
        ::close(p[0]);
        std::istringstream lines(all);
        std::string line, op, name;
        int version = 0;
        bool open = false;
        while (std::getline(lines, line)) {
            if (line == "E") {
                if (op == "append" || op == "update") committed[name] = version;
                if (op == "batch") committed[name + "a"] = committed[name + "b"] = 0;
                if (op == "delete") committed.erase(name);
                open = false;
                continue;
            }
            std::istringstream w(line);
            std::string b;
            w >> b >> op >> name >> version;
            open = true;
        }
        if (open) {
            const char* kinds[] = {"append", "update", "delete", "reindex", "pack", "batch"};
            for (int k = 0; k < 6; ++k)
                if (op == kinds[k]) ++interruptedKinds[k];
        }

        // An ordinary open mends what the kill left (a marker above all), and
        // every stored record reads at once, before any repair by hand.
        TTBase db;
        db.SetDebug(false);
        ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
        const bool marked = db.MaintenanceInterrupted();
        const TTBase::TMendReport mend = db.MendIfNeeded();
        if (marked) {
            ++markedRounds;
            EXPECT_TRUE(mend.needed) << "round " << round;
        }
        if (mend.needed) ASSERT_TRUE(mend.mended) << "round " << round << ": " << TTBase::FailureText(mend.failure);
        EXPECT_FALSE(db.MaintenanceInterrupted()) << "round " << round;
        auto readAll = [&] {
        for (const auto& [nm, v] : committed) {
            if (open && op == "delete" && nm == name && !db.NameExists(nm)) continue;  // the delete got through
            TStringList got;
            ASSERT_EQ(db.ReadRecord(nm, &got, 32), 0) << "round " << round << " lost " << nm << " during " << (open ? op + " " + name : std::string("-"));
            bool interruptedHere = open && name == nm;
            if (interruptedHere && op == "update")
                EXPECT_TRUE(got == content(nm, v) || got == content(nm, version)) << nm;
            else
                EXPECT_EQ(got, content(nm, v)) << "round " << round << " " << nm;
        }
        };
        readAll();
        // Then the whole check; what it still finds (an older copy an update
        // left live, a record an append left unindexed) a repair mends.
        TStringList problems;
        if (!db.Check(problems)) {
            ASSERT_GE(db.Repair(), 0);
            ASSERT_TRUE(db.Check(problems)) << "round " << round << ": " << problems[0];
            readAll();
        }
        // Nothing else is there, but the record the killed operation was adding
        // or deleting, which may or may not be.
        TStringList names;
        db.FillList(names);
        for (const auto& nm : names)
            if (!committed.count(nm))
                EXPECT_TRUE(open && (nm == name || (op == "batch" && (nm == name + "a" || nm == name + "b"))))
                    << "round " << round << " stray " << nm;
        // A batch cut short stored both of its records or neither.
        if (open && op == "batch") {
            EXPECT_EQ(db.NameExists(name + "a"), db.NameExists(name + "b")) << "round " << round;
            if (db.NameExists(name + "a")) committed[name + "a"] = committed[name + "b"] = 0;
        }
        // Let the next writer start from a sound, settled state.
        if (open && op == "append") {
            if (db.NameExists(name)) {
                TStringList got;
                db.ReadRecord(name, &got, 32);
                committed[name] = 0;
                EXPECT_EQ(got, content(name, 0));
            }
        }
        if (open && op == "delete" && !db.NameExists(name)) committed.erase(name);
        if (open && op == "update") {
            TStringList got;
            db.ReadRecord(name, &got, 32);
            committed[name] = got == content(name, version) ? version : committed[name];
        }
    }
    // The kills must have landed inside operations of several kinds.
    int kindsHit = 0;
    for (int k : interruptedKinds) kindsHit += k > 0;
    std::printf("rounds that left a marker: %d of %d; kills in append %d, update %d, delete %d, reindex %d, pack %d, batch %d\n",
                markedRounds, kRounds, interruptedKinds[0], interruptedKinds[1], interruptedKinds[2], interruptedKinds[3],
                interruptedKinds[4], interruptedKinds[5]);
    EXPECT_GE(kindsHit, 3) << "append " << interruptedKinds[0] << ", update " << interruptedKinds[1] << ", delete "
                           << interruptedKinds[2] << ", reindex " << interruptedKinds[3] << ", pack "
                           << interruptedKinds[4] << ", batch " << interruptedKinds[5];
}
