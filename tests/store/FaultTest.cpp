// Failing disks and damaged files: one write, flush or rename fails in each
// operation in turn; entries and headers are damaged. An operation completes
// or leaves the hive as it was (a repair at most brings it to the last
// completed state), and its result says which; nothing reads another record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <functional>
#include <map>

#include "StoreFs.h"
#include "StoreTestSupport.h"

using kalvor::store::TFaultFileSystem;

namespace {

// ".kdd" holds deletions and is absent from a hive that has had none, so code that copies these
// files has to allow for a missing one.
const char* const kFiles[] = {"h.kap", "h.ka1", "h.ka2", "h.ka3", "h.kdd", "h.tdp"};

// Gives two keywords to a record: the caller's and "közös", which the records share, so the
// keyword index holds many equal keys that differ by identifier. The size sets the length of $DESC
// and with it whether a later update fits in the old place.
TStringList item(const std::string& id, const std::string& key, int size = 10) {
    return {"#NAME", id, "$DENOM", "név " + id, "$KEYS", key, "közös", "$DESC", std::string(size_t(size), 'd')};
}

// A hive with live records, a replaced one and deleted ones (so a pack has
// work), saved as bytes to start every trial from.
std::map<std::string, std::string> fixture() {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    // Record i gets keyword k(i mod 3) and a description of 10 + 7i characters. PA103, for
    // example, holds "k0" and 31 characters; the damage tests below rely on those two values.
    for (int i = 0; i < 12; ++i) {
        TStringList r = item("PA" + std::to_string(100 + i), "k" + std::to_string(i % 3), 10 + i * 7);
        db.AppendRecord(&r, false);
    }
    // DeleteRecord works on the current record, so each one is read first. The three are spread
    // through the file, which makes a pack move the records that lie behind them.
    for (const char* gone : {"PA101", "PA104", "PA107"}) {
        db.ReadRecord(gone, nullptr, 32);
        db.DeleteRecord();
    }
    // The description grows from 24 to 40 characters, so the new version does not fit where the
    // old one lay. Nine records stay live after these steps.
    db.ReadRecord("PA102", nullptr, 32);
    db.SetCurrentRecord(item("PA102", "k9", 40));
    db.UpdateRecord(false);
    std::map<std::string, std::string> files;
    for (const char* f : kFiles)
        if (fileExists(d / f)) files[f] = readBytes(d / f);
    return files;
}

// Removes the files before writing the saved ones, so a file that the saved state lacks cannot
// linger from an earlier state. Unlinking a missing file merely fails, and that is ignored.
void lay(const TempDir& d, const std::map<std::string, std::string>& files) {
    for (const char* f : kFiles) ::unlink((d / f).c_str());
    for (const auto& [name, bytes] : files) writeBytes(d / name, bytes);
}

// What a user sees of a hive: every record by name, and the keyword index.
// The deleted-record log is compared where the hive is as an operation left
// it (a repair rebuilds the log in file order).
struct Content {
    std::map<std::string, TStringList> records;
    TStringList keys;
    std::string log;
    bool operator==(const Content& o) const { return records == o.records && keys == o.keys; }
    bool sameLog(const Content& o) const { return log == o.log; }
};

Content contentOf(TTBase& db) {
    Content c;
    if (fileExists(db.TDDName())) c.log = readBytes(db.TDDName());
    TStringList names;
    db.SetActiveIndex(0);
    db.FillList(names);
    for (const auto& n : names) {
        TStringList r;
        EXPECT_EQ(db.ReadRecord(n, &r, 32), 0) << n;
        c.records[n] = r;
    }
    db.SetActiveIndex(1);
    db.SetPasteIDToList(true);
    db.FillList(c.keys);
    db.SetPasteIDToList(false);
    db.SetActiveIndex(0);
    return c;
}

// Short form for failure messages: each name with its number of lines, then the number of keyword
// entries.
std::string describe(const Content& c) {
    std::string s;
    for (const auto& [n, r] : c.records) s += n + "(" + std::to_string(r.size()) + ") ";
    return s + "| " + std::to_string(c.keys.size()) + " keys";
}

struct Op {
    const char* name;
    std::function<bool(TTBase&)> run;  // true: reported done
    // Before the operation, outside the faults; `startsUnsound`: what it
    // leaves fails the check until a repair.
    std::function<void(TTBase&)> prepare = {};
    bool startsUnsound = false;
};

const std::vector<Op> kOps = {
    {"append", [](TTBase& db) {
         TStringList r = item("PB200", "k1", 30);
         return db.AppendRecord(&r, false);
     }},
    {"update", [](TTBase& db) {
         if (db.ReadRecord("PA103", nullptr, 32) != 0) return false;
         db.SetCurrentRecord(item("PA103", "új", 90));
         return db.UpdateRecord(false);
     }},
    {"update in place", [](TTBase& db) {
         db.SetWriteBack(true);
         if (db.ReadRecord("PA110", nullptr, 32) != 0) return false;
         db.SetCurrentRecord(item("PA110", "k2", 5));
         return db.UpdateRecord(false);
     }},
    {"update as read", [](TTBase& db) {
         TStringList asRead;
         if (db.ReadRecord("PA105", &asRead, 32) != 0) return false;
         return db.UpdateRecordAsRead(asRead, item("PA105", "más", 12)) == 0;
     }},
    {"delete", [](TTBase& db) { return db.ReadRecord("PA106", nullptr, 32) == 0 && db.DeleteRecord(); }},
    {"append or update", [](TTBase& db) {
         TStringList r = item("PA108", "k0", 3);
         return db.AppendOrUpdateRecord(&r, false);
     }},
    {"batch append", [](TTBase& db) {
         std::vector<TStringList> rs = {item("PC1", "k1"), item("PC2", "új")};
         auto done = db.AppendRecords(rs);
         return done[0] && done[1];
     }},
    {"batch update", [](TTBase& db) {
         std::vector<TStringList> rs = {item("PA109", "k5"), item("PA111", "k6")};
         auto done = db.UpdateRecords(rs);
         return done[0] && done[1];
     }},
    // The second update of PA109 meets the entries its first one left waiting.
    {"batch update of one record twice", [](TTBase& db) {
         std::vector<TStringList> rs = {item("PA109", "k5"), item("PA111", "k6"), item("PA109", "k7", 20)};
         db.SetRewritePiece(50);
         auto done = db.UpdateRecords(rs);
         return done[0] && done[1] && done[2];
     }},
    {"reindex", [](TTBase& db) { return db.Reindex(false) >= 0; }},
    {"pack", [](TTBase& db) { return db.Pack() >= 0; }},
    {"repair", [](TTBase& db) { return db.Repair() >= 0; }},
    // A hive a pack left unfinished: its marker is there.
    {"repair of a marked hive", [](TTBase& db) {
         writeBytes(db.MarkerName(), "pack\r\n");
         return db.Repair() >= 0;
     }},
    // An update cut short: a second live copy of PA106 at the end.
    {"reindex over an older copy", [](TTBase& db) { return db.Reindex(false) >= 0 && db.MendedCopies() == 1; },
     [](TTBase& db) {
         std::string text;
         for (const auto& l : item("PA106", "másolat", 17)) text += l + "\r\n";
         for (char& c : text) c = char(c ^ db.RecordKey());
         writeBytes(db.DataName(), readBytes(db.DataName()) + text);
     },
     true},
};

const Op& opNamed(const std::string& name) {
    return *std::find_if(kOps.begin(), kOps.end(), [&](const Op& o) { return o.name == name; });
}

}  // namespace

TEST(FaultInjection, EachFailedCallLeavesTheHiveAsItWasOrCompletesAndSaysWhich) {
    const auto start = fixture();
    TFaultFileSystem faults;
    int trials = 0, failedReported = 0, repaired = 0;
    for (const Op& op : kOps) {
        // The content after the operation, and how many calls of each kind it makes.
        Content before, after;
        int calls[TFaultFileSystem::kKinds] = {};
        {
            TempDir d;
            lay(d, start);
            TTBase db;
            db.SetDebug(false);
            ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
            if (op.prepare) op.prepare(db);
            before = contentOf(db);
            faults.reset();
            faults.failAt(TFaultFileSystem::kWrite, 0, 0);
            kalvor::store::setFileSystem(&faults);
            bool done = op.run(db);
            kalvor::store::setFileSystem(nullptr);
            ASSERT_TRUE(done) << op.name;
            for (int k = 0; k < TFaultFileSystem::kKinds; ++k) calls[k] = faults.calls(TFaultFileSystem::Kind(k));
            after = contentOf(db);
            TStringList problems;
            ASSERT_TRUE(db.Check(problems)) << op.name << ": " << problems[0];
        }
        ASSERT_GT(calls[TFaultFileSystem::kWrite], 0) << op.name;
        for (int k = 0; k < TFaultFileSystem::kKinds; ++k) {
            for (int n = 1; n <= calls[k]; ++n) {
                for (int err : {ENOSPC, EIO}) {
                    TempDir d;
                    lay(d, start);
                    TTBase db;
                    db.SetDebug(false);
                    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
                    if (op.prepare) op.prepare(db);
                    faults.reset();
                    faults.failAt(TFaultFileSystem::Kind(k), n, err, 3);
                    kalvor::store::setFileSystem(&faults);
                    bool done = op.run(db);
                    kalvor::store::setFileSystem(nullptr);
                    ++trials;
                    const std::string where = std::string(op.name) + ", " +
                                              TFaultFileSystem::kindName(TFaultFileSystem::Kind(k)) + " " +
                                              std::to_string(n) + " of " + std::to_string(calls[k]) +
                                              (err == EIO ? " (EIO)" : " (ENOSPC)");
                    TTBase fresh;
                    fresh.SetDebug(false);
                    ASSERT_EQ(fresh.LoadProject(d / "h.tdp"), 0) << where;
                    TStringList problems;
                    if (!done) {
                        ++failedReported;
                        EXPECT_NE(db.LastFailure(), TStoreFailure::sfNone) << where;
                    }
                    const bool wasMarked = fresh.MaintenanceInterrupted();
                    // The failure says which state the hive was left in.
                    if (!done && wasMarked)
                        EXPECT_TRUE(db.LastFailure() == TStoreFailure::sfUnfinished ||
                                    db.LastFailure() == TStoreFailure::sfNeedsRepair)
                            << where << ": " << TTBase::FailureText(db.LastFailure());
                    if (!done && !wasMarked)
                        EXPECT_NE(db.LastFailure(), TStoreFailure::sfUnfinished) << where;
                    if (wasMarked) {
                        // Reads refuse until a repair.
                        EXPECT_FALSE(done) << where << ": reported done with its marker left";
                        TStringList any;
                        EXPECT_EQ(fresh.ReadRecord("PA100", &any, 32), -9) << where;
                        EXPECT_EQ(fresh.LastFailure(), TStoreFailure::sfNeedsRepair) << where;
                        ASSERT_GE(fresh.Repair(), 0) << where;
                        ++repaired;
                    }
                    if (op.startsUnsound && !done && !wasMarked) {
                        // Left as it was: still to be mended, and a repair does.
                        EXPECT_TRUE(contentOf(fresh) == before) << where;
                        EXPECT_FALSE(fresh.Check(problems)) << where;
                        ASSERT_GE(fresh.Repair(), 0) << where;
                        EXPECT_TRUE(contentOf(fresh) == after) << where;
                        continue;
                    }
                    ASSERT_TRUE(fresh.Check(problems)) << where << ": " << problems[0];
                    Content now = contentOf(fresh);
                    if (wasMarked) {
                        // Past the point of no return: the repair finishes it
                        // or goes back, never anything between.
                        EXPECT_TRUE(now == after || now == before) << where << ": repaired to " << describe(now);
                    } else if (done) {
                        EXPECT_TRUE(now == after) << where << ": reported done, holds " << describe(now);
                        EXPECT_TRUE(now.sameLog(after)) << where << ": reported done, the log differs";
                    } else {
                        EXPECT_TRUE(now.sameLog(before)) << where << ": reported failed, the log changed";
                        // A pack and a rebuild keep the records: their completed
                        // state reads as the one before.
                        EXPECT_TRUE(now == before) << where << ": reported failed, holds " << describe(now)
                                                   << " (before: " << describe(before) << ")";
                    }
                }
            }
        }
    }
    EXPECT_GT(trials, 200);
    EXPECT_GT(failedReported, trials / 2);
    EXPECT_GT(repaired, 0);  // some renames come after the point of no return
}

// A record read, then the hive packed by another program: the update finds
// the record again by name and damages nothing else.
TEST(Race, UpdateAfterAPackByAnotherProgramFindsTheRecordByName) {
    TempDir d;
    lay(d, fixture());
    // Two objects on the same files stand for two programs; neither learns of the other's changes
    // except through the disk.
    TTBase reader, packer;
    reader.SetDebug(false);
    packer.SetDebug(false);
    ASSERT_EQ(reader.LoadProject(d / "h.tdp"), 0);
    ASSERT_EQ(packer.LoadProject(d / "h.tdp"), 0);
    Content before = contentOf(packer);
    std::vector<std::string> names;
    for (const auto& [n, r] : before.records) names.push_back(n);
    for (const std::string& name : names) {
        ASSERT_EQ(reader.ReadRecord(name, nullptr, 32), 0);
        // Kept for the failure message. The position goes stale once the other object packs.
        const int32_t oldPos = reader.CurrentEntry().Pos;
        // Moves every record after the first deleted one.
        TStringList gone = item("PZ" + name, "k1", 50);
        // One record is appended and deleted in each round, so each pack has at least one to
        // remove, even after the fixture's own deleted ones are gone in the first round.
        ASSERT_TRUE(packer.AppendRecord(&gone, false));
        ASSERT_EQ(packer.ReadRecord("PZ" + name, nullptr, 32), 0);
        ASSERT_TRUE(packer.DeleteRecord());
        ASSERT_GE(packer.Pack(), 1);
        // Replaces the text of the record the reader holds as current, whose position was read
        // before the pack. The update has to look the name up again or it would write at the old
        // place.
        reader.SetCurrentRecord(item(name, "frissített", 20));
        ASSERT_TRUE(reader.UpdateRecord(false)) << name << " was at " << oldPos;
        before.records[name] = item(name, "frissített", 20);
    }
    Content now = contentOf(packer);
    // Only the records are compared: the updates replaced the keywords, so the keyword list taken
    // at the start no longer applies.
    EXPECT_EQ(now.records, before.records);
    TStringList problems;
    EXPECT_TRUE(packer.Check(problems)) << problems[0];
}

TEST(Race, AnEditSavedOverAnotherProgramsChangeIsRefused) {
    TempDir d;
    lay(d, fixture());
    TTBase editor, other;
    editor.SetDebug(false);
    other.SetDebug(false);
    ASSERT_EQ(editor.LoadProject(d / "h.tdp"), 0);
    ASSERT_EQ(other.LoadProject(d / "h.tdp"), 0);
    TStringList asRead;
    ASSERT_EQ(editor.ReadRecord("PA103", &asRead, 32), 0);
    // Unchanged meanwhile (only packed): stored.
    ASSERT_GE(other.Pack(), 0);
    EXPECT_EQ(editor.UpdateRecordAsRead(asRead, item("PA103", "első", 11)), 0);
    // Changed by the other program meanwhile: refused, its change kept.
    ASSERT_EQ(editor.ReadRecord("PA103", &asRead, 32), 0);
    ASSERT_EQ(other.ReadRecord("PA103", nullptr, 32), 0);
    other.SetCurrentRecord(item("PA103", "másik", 13));
    ASSERT_TRUE(other.UpdateRecord(false));
    // asRead holds "első" while the hive now holds "másik", so the comparison fails with -7 before
    // anything is written.
    EXPECT_EQ(editor.UpdateRecordAsRead(asRead, item("PA103", "második", 12)), -7);
    EXPECT_EQ(editor.LastFailure(), TStoreFailure::sfChanged);
    TStringList now;
    ASSERT_EQ(editor.ReadRecord("PA103", &now, 32), 0);
    EXPECT_EQ(now, item("PA103", "másik", 13));
    // Deleted meanwhile: -4.
    ASSERT_EQ(other.ReadRecord("PA103", nullptr, 32), 0);
    ASSERT_TRUE(other.DeleteRecord());
    // The expected text is the one last stored, so a changed text cannot be the cause. What
    // remains is the missing record, which has its own result.
    EXPECT_EQ(editor.UpdateRecordAsRead(now, item("PA103", "harmadik", 12)), -4);
    TStringList problems;
    EXPECT_TRUE(other.Check(problems)) << problems[0];
}

TEST(Reindex, ARebuildThatCannotHaveTheFilesKeepsTheOldOnes) {
    TempDir d;
    lay(d, fixture());
    std::map<std::string, std::string> old;
    // The fixture has deleted records, so the log exists and all six files can be read.
    for (const char* f : kFiles) old[f] = readBytes(d / f);
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    db.SetTimeOut(2);
    // The data file, a secondary index and the deletion log are held in turn: maintenance needs
    // each of them and must give up before it changes any.
    for (const char* busy : {"h.kap", "h.ka2", "h.kdd"}) {
        TTopFile other;  // another program's hold
        ASSERT_GT(other.Open(d / busy, 32), 0);
        EXPECT_LT(db.Reindex(false), 0) << busy;
        EXPECT_EQ(db.LastFailure(), TStoreFailure::sfBusy) << busy;
        EXPECT_LT(db.Pack(), 0) << busy;
        EXPECT_EQ(db.LastFailure(), TStoreFailure::sfBusy) << busy;
        other.Close();
        // Compared after both refused calls, so a change made by either would be seen.
        for (const char* f : kFiles) EXPECT_EQ(readBytes(d / f), old[f]) << busy << ": " << f;
        EXPECT_FALSE(db.MaintenanceInterrupted());
    }
    // With the holds gone the same object succeeds, so the refused attempts left no lock or state
    // behind.
    EXPECT_GE(db.Reindex(false), 0);
}

TEST(Damage, IndexEntriesAreCheckedAgainstTheDataFile) {
    // Zero means "leave this field", so special values stand for what zero cannot say: position -2
    // takes over PA100's position, and length -1000000 writes a real zero.
    struct Case {
        const char* what;
        int32_t pos;  // 0: keep
        int32_t len;  // 0: keep
    };
    const std::vector<Case> cases = {
        {"position past the end", 0x100000, 0},
        {"position inside the header", 10, 0},
        {"length zero", 0, -1000000},  // marked below: set to 0
        {"negative length", 0, -5},
        {"huge length", 0, 0x7fffffff},
        {"another record's place", -2, 0},
    };
    for (const auto& c : cases) {
        TempDir d;
        lay(d, fixture());
        TTBase db;
        db.SetDebug(false);
        ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
        TMDXrec e, other;
        db.FindName("PA103", e);
        db.FindName("PA100", other);
        ASSERT_TRUE(e.live());
        // Entry of PA103: name (10 bytes), position, length, flags; 19 bytes each after a 29-byte header.
        std::string ka1 = readBytes(d / "h.ka1");
        // The name opens its entry, so the hit is the entry's start. An entry at byte 86 (29 + 3 *
        // 19, the fourth) has its position at 96 and its length at 100.
        size_t at = ka1.find("PA103");
        ASSERT_NE(at, std::string::npos);
        auto put = [&](size_t off, int32_t v) {
            // Stores the low byte first. The cast to unsigned keeps the shift well defined for
            // negative values: -5 becomes FB FF FF FF.
            for (int i = 0; i < 4; ++i) ka1[off + size_t(i)] = char(uint32_t(v) >> (8 * i));
        };
        // PA100's position lies within the data file, so a range check alone accepts it. Only the
        // record found there shows that the entry is wrong.
        if (c.pos == -2) put(at + 10, other.Pos);
        else if (c.pos) put(at + 10, c.pos);
        if (c.len == -1000000) put(at + 14, 0);
        else if (c.len) put(at + 14, c.len);
        writeBytes(d / "h.ka1", ka1);
        TStringList got;
        // The file was changed while db is open, so the bad entry is noticed on the read itself
        // and not just when the hive is loaded.
        EXPECT_EQ(db.ReadRecord("PA103", &got, 32), -8) << c.what;
        EXPECT_EQ(db.LastFailure(), TStoreFailure::sfDamagedEntry) << c.what;
        // A write through the entry is refused too, without touching counters.
        std::string data = readBytes(d / "h.kap");
        // Equals the true text of PA103, so a refusal comes from the entry and not from a text
        // that differs.
        TStringList asRead = item("PA103", "k0", 31);
        EXPECT_NE(db.UpdateRecordAsRead(asRead, item("PA103", "x", 1)), 0) << c.what;
        EXPECT_EQ(readBytes(d / "h.kap"), data) << c.what;
        TStringList problems;
        EXPECT_FALSE(db.Check(problems)) << c.what;
        // The data file is intact, so the entry can be made again from it, and the record reads
        // back as the fixture stored it.
        ASSERT_GE(db.Repair(), 0);
        EXPECT_EQ(db.ReadRecord("PA103", &got, 32), 0) << c.what;
        EXPECT_EQ(got, item("PA103", "k0", 31)) << c.what;
    }
}

TEST(Damage, ADamagedSignatureIsRefusedAndRepairLeavesTheFiles) {
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> cases = {
        {"scrambled signature", [](std::string& b) { for (int i = 0; i < 80; ++i) b[size_t(i)] = char(b[size_t(i)] ^ 0x5A); }},
        {"unknown version", [](std::string& b) { b.replace(16, 4, "9.9 "); }},
        {"header end", [](std::string& b) { b[254] = 'x'; }},
        {"creation stamp (wrong record key)", [](std::string& b) { b.replace(71, 3, " 3/"); }},
    };
    for (const auto& [what, damage] : cases) {
        TempDir d;
        lay(d, fixture());
        std::string kap = readBytes(d / "h.kap");
        damage(kap);
        writeBytes(d / "h.kap", kap);
        // Taken after the damage, so the comparison at the end expects the damaged bytes to stay
        // exactly as they are.
        std::map<std::string, std::string> old;
        for (const char* f : kFiles) old[f] = readBytes(d / f);
        TTBase db;
        db.SetDebug(false);
        // The result is left unchecked on purpose of the test's scope: what counts is that the
        // later calls refuse.
        db.LoadProject(d / "h.tdp");
        TStringList got;
        EXPECT_NE(db.ReadRecord("PA100", &got, 32), 0) << what;
        // Indexes can be rebuilt from the data file, but here the data file itself cannot be read.
        // Rebuilding from it would replace good indexes with ones made from nonsense.
        EXPECT_LT(db.Repair(), 0) << what;
        EXPECT_LT(db.Reindex(false), 0) << what;
        EXPECT_LT(db.Pack(), 0) << what;
        for (const char* f : kFiles) EXPECT_EQ(readBytes(d / f), old[f]) << what << ": " << f;
    }
}

TEST(Damage, AnInterruptedPackIsFoundAtOpenAndRepaired) {
    TempDir d;
    lay(d, fixture());
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    Content before = contentOf(db);
    // A pack that got its data file in place and died: packed data, old indexes.
    std::string oldKa1 = readBytes(d / "h.ka1");
    ASSERT_GE(db.Pack(), 1);
    writeBytes(d / "h.ka1", oldKa1);
    // The marker is written by hand, since the completed pack above has left none. Together with
    // the old index it gives the state of a pack that stopped halfway.
    writeBytes(db.MarkerName(), "pack\r\n");
    TTBase other;
    other.SetDebug(false);
    ASSERT_EQ(other.LoadProject(d / "h.tdp"), 0);
    for (const auto& [n, r] : before.records) {
        TStringList got;
        // The old positions now point into other records of the packed file, so the read must stop
        // at the marker and hand out no lines.
        EXPECT_EQ(other.ReadRecord(n, &got, 32), -9) << n;
        EXPECT_TRUE(got.empty()) << n;
    }
    TStringList r = item("PN1", "k1");
    EXPECT_FALSE(other.AppendRecord(&r, false));
    EXPECT_EQ(other.LastFailure(), TStoreFailure::sfNeedsRepair);
    TStringList problems;
    EXPECT_FALSE(other.Check(problems));
    ASSERT_GE(other.Repair(), 0);
    EXPECT_FALSE(other.MaintenanceInterrupted());
    // Packing keeps the records and the repair rebuilds the indexes, so the content equals the one
    // read before the pack, keywords included.
    EXPECT_TRUE(contentOf(other) == before);
    EXPECT_TRUE(other.Check(problems)) << problems[0];
}

// A link (or a folder) planted under the name of a work file is never
// followed: the operation that needs the name refuses and says why, or does
// without it; the link's target and the hive stay as they were.
TEST(PlantedLinks, NoWorkFileIsWrittenThroughALink) {
    const auto start = fixture();
    struct Case {
        const char* name;
        const char* op;  // from kOps
        bool mustRefuse;
    };
    const std::vector<Case> cases = {
        {"temp0.ka1", "reindex", true},  {"temp1.ka2", "reindex", true}, {"temp2.ka3", "reindex", true},
        {"templog.kdd", "reindex", true}, {"h.krb", "reindex", true},   {"temp.kdb", "pack", true},
        {"h.krb", "pack", true},         {"temp0.ka1", "repair", true}, {"h.krb", "repair", true},
        {"batch0.ka1", "batch append", false}, {"batch1.ka2", "batch append", false},
        {"batch2.ka3", "batch append", false}, {"h.krb", "batch append", false},
        {"batch1.ka2", "batch update", false},
    };
    for (bool folder : {false, true}) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.op) + " with " + (folder ? "a folder" : "a link") + " as " + c.name;
            TempDir d;
            lay(d, start);
            TempDir outside;
            const std::string victim = outside / "victim";
            writeBytes(victim, "not the store's");
            const std::string planted = d / c.name;
            if (folder) ASSERT_EQ(::mkdir(planted.c_str(), 0755), 0);
            else ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
            std::map<std::string, std::string> old;
            for (const char* f : kFiles)
                if (fileExists(d / f)) old[f] = readBytes(d / f);
            TTBase db;
            db.SetDebug(false);
            ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
            Content before = contentOf(db);
            const Op& op = opNamed(c.op);
            bool done = op.run(db);
            EXPECT_EQ(readBytes(victim), "not the store's") << where;
            struct stat st {};
            ASSERT_EQ(::lstat(planted.c_str(), &st), 0) << where;
            EXPECT_TRUE(folder ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode)) << where;
            for (const char* f : kFiles) {
                ASSERT_EQ(::lstat((d / f).c_str(), &st) == 0, old.count(f) > 0) << where << ": " << f;
                if (old.count(f)) EXPECT_TRUE(S_ISREG(st.st_mode)) << where << ": " << f;
            }
            if (c.mustRefuse) {
                EXPECT_FALSE(done) << where;
                EXPECT_EQ(db.LastFailure(), TStoreFailure::sfForeignFile) << where;
                for (const auto& [f, bytes] : old) EXPECT_EQ(readBytes(d / f), bytes) << where << ": " << f;
            }
            TTBase fresh;
            fresh.SetDebug(false);
            ASSERT_EQ(fresh.LoadProject(d / "h.tdp"), 0);
            EXPECT_FALSE(fresh.MaintenanceInterrupted() && std::string(c.name) != "h.krb") << where;
            TStringList problems;
            if (!fresh.MaintenanceInterrupted()) EXPECT_TRUE(fresh.Check(problems)) << where << ": " << problems[0];
            if (!done) EXPECT_TRUE(contentOf(fresh) == before) << where;
        }
    }
}

TEST(PlantedLinks, TheProjectFileIsNotSavedThroughALink) {
    TempDir d;
    lay(d, fixture());
    TempDir outside;
    const std::string victim = outside / "victim";
    writeBytes(victim, "not the store's");
    ASSERT_EQ(::symlink(victim.c_str(), (d / "h.tdp.tmp").c_str()), 0);
    const std::string project = readBytes(d / "h.tdp");
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    EXPECT_FALSE(db.SaveProject(d / "h.tdp"));
    EXPECT_EQ(db.LastFailure(), TStoreFailure::sfForeignFile);
    EXPECT_EQ(readBytes(victim), "not the store's");
    EXPECT_EQ(readBytes(d / "h.tdp"), project);
    // A plain file left there by an earlier save is the store's own.
    ::unlink((d / "h.tdp.tmp").c_str());
    writeBytes(d / "h.tdp.tmp", "left over");
    EXPECT_TRUE(db.SaveProject(d / "h.tdp"));
    EXPECT_FALSE(fileExists(d / "h.tdp.tmp"));
}

// An update cut short leaves a second live copy of a record: the new text
// appended, the old one not yet marked. Reindex, pack and repair each mark the
// older copy dead (and log it), and the record reads as the indexes say.
TEST(Mend, TwoLiveCopiesOfARecordAreMendedByReindexPackAndRepair) {
    const auto start = fixture();
    for (const char* op : {"reindex", "pack", "repair"}) {
        for (bool indexedNew : {false, true}) {
            const std::string where = std::string(op) + (indexedNew ? ", index at the new copy" : ", index at the old copy");
            TempDir d;
            lay(d, start);
            TTBase db;
            db.SetDebug(false);
            ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
            TMDXrec old;
            ASSERT_GE(db.FindName("PA103", old), 0);
            ASSERT_TRUE(old.live());
            std::string text;
            for (const auto& l : item("PA103", "újabb", 33)) text += l + "\r\n";
            for (char& c : text) c = char(c ^ db.RecordKey());
            const std::string kap = readBytes(d / "h.kap");
            writeBytes(d / "h.kap", kap + text);
            if (indexedNew) {
                // The entry of PA103: name (10 bytes), position, length.
                std::string ka1 = readBytes(d / "h.ka1");
                size_t at = ka1.find("PA103");
                for (int i = 0; i < 4; ++i) ka1[at + 10 + size_t(i)] = char(uint32_t(kap.size()) >> (8 * i));
                for (int i = 0; i < 4; ++i) ka1[at + 14 + size_t(i)] = char(uint32_t(text.size()) >> (8 * i));
                writeBytes(d / "h.ka1", ka1);
            }
            TStringList problems;
            ASSERT_FALSE(db.Check(problems)) << where;
            bool older = false;
            for (const auto& p : problems) older |= p.find("older copy") != std::string::npos;
            EXPECT_TRUE(older) << where << ": " << problems[0];
            const Op& run = opNamed(op);
            ASSERT_TRUE(run.run(db)) << where << ": " << TTBase::FailureText(db.LastFailure());
            EXPECT_EQ(db.MendedCopies(), 1u) << where;
            EXPECT_TRUE(db.Check(problems)) << where << ": " << problems[0];
            TStringList got;
            ASSERT_EQ(db.ReadRecord("PA103", &got, 32), 0) << where;
            EXPECT_EQ(got, item("PA103", "újabb", 33)) << where;
            // Nothing else changed, and the older copy is gone from the keys.
            TStringList keys;
            db.SetActiveIndex(1);
            db.SetPasteIDToList(true);
            db.FillList(keys);
            db.SetActiveIndex(0);
            EXPECT_EQ(std::count(keys.begin(), keys.end(), "k1\tPA103"), 0) << where;
            EXPECT_EQ(std::count(keys.begin(), keys.end(), "újabb\tPA103"), 1) << where;
            // A second run finds nothing more to mend.
            ASSERT_TRUE(run.run(db)) << where;
            EXPECT_EQ(db.MendedCopies(), 0u) << where;
        }
    }
}

// A main-index entry whose length is damaged is not carried along by a pack:
// the indexes are rebuilt instead.
TEST(Mend, PackDoesNotCarryADamagedMainIndexEntry) {
    TempDir d;
    lay(d, fixture());
    TTBase db;
    db.SetDebug(false);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    Content before = contentOf(db);
    std::string ka1 = readBytes(d / "h.ka1");
    size_t at = ka1.find("PA105");
    ASSERT_NE(at, std::string::npos);
    ka1[at + 14] = char(ka1[at + 14] - 2);
    writeBytes(d / "h.ka1", ka1);
    ASSERT_GE(db.Pack(), 1);
    TStringList problems;
    EXPECT_TRUE(db.Check(problems)) << problems[0];
    EXPECT_TRUE(contentOf(db) == before);
}

// Opening mends a hive that fails the quick check (under the exclusive hold,
// with progress), and says what it found; until it is mended, or when it
// cannot be, writes are refused.
TEST(Mend, OpeningMendsWhatTheQuickCheckFindsAndRefusesWritesUntilThen) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&, TTBase&)> damage;
        const char* found;
    };
    const std::vector<Case> cases = {
        {"marker of a pack cut short", [](const TempDir&, TTBase& db) { writeBytes(db.MarkerName(), "pack\r\n"); }, "did not finish"},
        {"an index cut inside an entry",
         [](const TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.ka2");
             writeBytes(d / "h.ka2", b.substr(0, b.size() - 5));
         },
         "ends inside an entry"},
        {"an entry past the end of the data file",
         [](const TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.ka1");
             size_t at = b.find("PA110");
             b[at + 13] = 0x40;
             writeBytes(d / "h.ka1", b);
         },
         "outside the data file"},
        {"a missing index", [](const TempDir& d, TTBase&) { ::unlink((d / "h.ka3").c_str()); }, "missing"},
    };
    for (const auto& c : cases) {
        TempDir d;
        lay(d, fixture());
        TTBase db;
        db.SetDebug(false);
        ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
        Content before = contentOf(db);
        {
            TTBase sound;
            sound.SetDebug(false);
            ASSERT_EQ(sound.LoadProject(d / "h.tdp"), 0);
            EXPECT_FALSE(sound.MendIfNeeded().needed) << c.what;
        }
        c.damage(d, db);
        // Held by another program: nothing can be mended, and nothing is written.
        {
            TTBase blocked;
            blocked.SetDebug(false);
            blocked.SetTimeOut(1);
            ASSERT_GE(blocked.LoadProject(d / "h.tdp"), -2);  // -2: an index is missing
            TTopFile other;
            ASSERT_GT(other.Open(d / "h.kap", 32), 0);
            const auto rep = blocked.MendIfNeeded();
            EXPECT_TRUE(rep.needed && !rep.mended) << c.what;
            EXPECT_EQ(rep.failure, TStoreFailure::sfBusy) << c.what;
            other.Close();
            TStringList r = item("PN1", "k1");
            EXPECT_FALSE(blocked.AppendRecord(&r, false)) << c.what;
            EXPECT_TRUE(blocked.LastFailure() == TStoreFailure::sfUnsound ||
                        blocked.LastFailure() == TStoreFailure::sfNeedsRepair) << c.what;
        }
        TTBase opener;
        opener.SetDebug(false);
        ASSERT_GE(opener.LoadProject(d / "h.tdp"), -2);
        int reports = 0;
        opener.OnProgrDisp = [&](TTBase&) { ++reports; };
        const auto rep = opener.MendIfNeeded();
        EXPECT_TRUE(rep.needed) << c.what;
        EXPECT_TRUE(rep.mended) << c.what << ": " << TTBase::FailureText(rep.failure);
        ASSERT_FALSE(rep.found.empty()) << c.what;
        EXPECT_NE(rep.found[0].find(c.found), std::string::npos) << c.what << ": " << rep.found[0];
        EXPECT_GT(reports, 0) << c.what;
        opener.OnProgrDisp = nullptr;
        TStringList problems;
        EXPECT_TRUE(opener.Check(problems)) << c.what << ": " << problems[0];
        EXPECT_TRUE(contentOf(opener) == before) << c.what;
        TStringList r = item("PN2", "k1");
        EXPECT_TRUE(opener.AppendRecord(&r, false)) << c.what;
    }
}

// A sound hive that another program holds while it is opened is not taken
// for a damaged one: nothing is mended and writes go on once it is let go.
TEST(Mend, ASoundHiveHeldElsewhereAtOpenStaysWritable) {
    TempDir d;
    lay(d, fixture());
    TTBase db;
    db.SetDebug(false);
    db.SetTimeOut(1);
    ASSERT_EQ(db.LoadProject(d / "h.tdp"), 0);
    TTopFile other;
    ASSERT_GT(other.Open(d / "h.ka2", 18), 0);
    const auto rep = db.MendIfNeeded();
    EXPECT_FALSE(rep.needed);
    EXPECT_EQ(rep.failure, TStoreFailure::sfBusy);
    EXPECT_FALSE(db.Unsound());
    other.Close();
    TStringList r = item("PN3", "k1");
    EXPECT_TRUE(db.AppendRecord(&r, false)) << TTBase::FailureText(db.LastFailure());
}
