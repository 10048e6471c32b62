/*
 * Exercises how records are stored, found, replaced, locked and removed, judged by return codes
 * and by the bytes left on disk. Each test builds a hive of its own, one data file with NAME, KEYS
 * and DENOM indexes, in a temporary folder. Changes mostly go through the current record:
 * ReadRecord loads it, SetFieldLine, SetField or SetCurrentRecord alters it, and UpdateRecord
 * stores it in place of the old copy. Counts are looked at after a ReadHeader call, and several
 * refusals are proved by comparing the files before and after.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace {
// The folder is declared first, so it exists before the hive is created in it and is removed only
// after db is gone. The delegate is attached after createHive, so messages from the creation are
// not in ui.shown.
struct Hive {
    TempDir dir;
    TTBase db;
    RecordingDelegate ui;
    Hive() {
        db.SetDebug(false);
        createHive(db, dir / "h.kap");
        db.setDelegate(&ui);
    }
    // Data file and the three indexes as one string, for before and after comparisons. The
    // deletion log h.kdd and the project file are not part of it.
    std::string files() { return readBytes(dir / "h.kap") + readBytes(dir / "h.ka1") + readBytes(dir / "h.ka2") + readBytes(dir / "h.ka3"); }
    // Lists index 1, KEYS, as "key<Tab>record name", for example "x\tPA1", then makes NAME the
    // active index again.
    std::vector<std::string> keys(bool ids = true) {
        db.SetActiveIndex(1);
        db.SetPasteIDToList(ids);
        TStringList l;
        db.FillList(l);
        db.SetActiveIndex(0);
        return l;
    }
};
}  // namespace

TEST(Records, ReadMissingNameLeavesANewRecord) {
    Hive h;
    h.db.CurrentRecord() = {"junk"};
    EXPECT_EQ(h.db.ReadRecord("PX1", nullptr, 32), -4);
    // The junk line is gone: a failed read replaces the current record with one holding just the
    // name asked for.
    EXPECT_EQ(h.db.CurrentRecord(), rec({"#NAME", "PX1"}));
}

TEST(Records, AppendIndexesEveryValueAndCounts) {
    Hive h;
    TStringList r = rec({"#NAME", "PA1", "$DENOM", "Alma", "$KEYS", "x", "y"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    EXPECT_EQ(h.keys(), (std::vector<std::string>{"x\tPA1", "y\tPA1"}));
    ASSERT_EQ(h.db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(h.db.Header().LiveCount, 1);
    EXPECT_EQ(h.db.Header().LiveBytes, TTBase::TextLength(r));
    TStringList back;
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, r);
    // A null record pointer means the current record.
    EXPECT_EQ(h.db.GetFieldLine(nullptr, "DENOM", 0), "Alma");
}

TEST(Records, RefusedAppendsChangeNothing) {
    Hive h;
    TStringList r = rec({"#NAME", "PA1", "$KEYS", "x"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    std::string before = h.files();
    // Same name but another key, so an index entry written before the name check would show up in
    // the file comparison.
    TStringList dup = rec({"#NAME", "PA1", "$KEYS", "other"});
    EXPECT_FALSE(h.db.AppendRecord(&dup, false));
    TStringList noName = rec({"$KEYS", "z"});
    EXPECT_FALSE(h.db.AppendRecord(&noName, false));
    TStringList emptyName = rec({"#NAME", "", "$KEYS", "z"});
    EXPECT_FALSE(h.db.AppendRecord(&emptyName, false));
    EXPECT_EQ(h.files(), before);
}

TEST(Records, UpdateAtTheEndOrInPlace) {
    Hive h;
    TStringList r = rec({"#NAME", "PA1", "$DENOM", "Hosszú név itt", "$KEYS", "x"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    int32_t firstPos = h.db.CurrentEntry().Pos;
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    // Without write-back even a shorter text is stored at a new place, and the old copy is marked
    // as deleted.
    h.db.SetFieldLine(nullptr, "DENOM", "Rövidebb név", 0);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    int32_t secondPos = h.db.CurrentEntry().Pos;
    EXPECT_GT(secondPos, firstPos);
    std::string data = readBytes(h.dir / "h.kap");
    std::string mark;
    // The data file is encoded by XOR with RecordKey, so the same XOR makes the mark over the old
    // copy's first five bytes readable.
    for (int i = 0; i < 5; ++i) mark.push_back(char(data[size_t(firstPos + i)] ^ h.db.RecordKey()));
    EXPECT_EQ(mark, "#DELE");
    std::string log = readBytes(h.dir / "h.kdd");
    // A 24-byte log header and one 20-byte entry, 44 bytes in all. The old position is at offset
    // 10 of the entry, which is byte 34 of the file.
    ASSERT_EQ(log.size(), 24u + 20u);
    EXPECT_EQ(log.substr(0, 7), "TDD 3.2");
    EXPECT_EQ(le32(log, 24 + 10), firstPos);
    EXPECT_EQ(uint8_t(log[24 + 18]), 2);
    EXPECT_EQ(log[24 + 19], ' ');
    ASSERT_EQ(h.db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(h.db.Header().DeletedCount, 1);

    // In place: a text that is not longer keeps its position, and a line scan
    // still sees exactly the record.
    h.db.SetWriteBack(true);
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    h.db.SetFieldLine(nullptr, "DENOM", "Név", 0);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    EXPECT_EQ(h.db.CurrentEntry().Pos, secondPos);
    TStringList back;
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, rec({"#NAME", "PA1", "$DENOM", "Név", "$KEYS", "x"}));
    // Reindex rebuilds from the data file and must count one record: neither the deleted copy nor
    // the space left behind the shortened text may pass for another.
    EXPECT_EQ(h.db.Reindex(false), 1);
    h.db.SetActiveIndex(2);
    TStringList names;
    h.db.FillList(names);
    EXPECT_EQ(names, rec({"Név"}));
    ASSERT_EQ(h.db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(h.db.Header().LiveCount, 1);
    EXPECT_EQ(h.db.Header().LiveBytes, TTBase::TextLength(back));
    // DENOM is still the active index here, yet the record is found by its NAME.
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, rec({"#NAME", "PA1", "$DENOM", "Név", "$KEYS", "x"}));
    // A gap too small to mark goes to the end instead.
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    // "Né" is just one byte shorter than "Név", whereas "Név" left nine characters free after
    // "Rövidebb név".
    h.db.SetFieldLine(nullptr, "DENOM", "Né", 0);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    EXPECT_GT(h.db.CurrentEntry().Pos, secondPos);
}

TEST(Records, UpdateMovesSecondaryEntries) {
    Hive h;
    TStringList r = rec({"#NAME", "PA1", "$KEYS", "x", "y"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    // From x, y to y, z: x has to leave the index, y stays as a single entry and z is added.
    TStringList keys = {"y", "z"};
    h.db.SetField(nullptr, "KEYS", &keys);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    EXPECT_EQ(h.keys(), (std::vector<std::string>{"y\tPA1", "z\tPA1"}));
    h.db.SetActiveIndex(1);
    h.db.SetFullSearch(false);
    TTDXrec found;
    h.db.FindKey(TTDXrec{"x", {}}, found);
    EXPECT_EQ(found.Key, "x");  // the tombstone keeps its place
    // The removed key is still found but has no record name, which is why the listing above leaves
    // it out.
    EXPECT_TRUE(found.ID.empty());
}

TEST(Records, UpdateErrors) {
    Hive h;
    h.db.SetDebug(true);
    TStringList r = rec({"#NAME", "PA1"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    h.db.ClearRecord();
    EXPECT_FALSE(h.db.UpdateRecord(false));
    EXPECT_TRUE(h.ui.saw("Error: 923\rCannot overwrite record with empty one."));
    // This record does have a NAME, so the refusal concerns the old one: after ClearRecord there
    // is no stored record to replace.
    h.db.SetCurrentRecord(rec({"#NAME", "PA2"}));
    EXPECT_FALSE(h.db.UpdateRecord(false));
    EXPECT_TRUE(h.ui.saw("Error: 923a\rMissing NAME definition in old or new record"));
}

TEST(Records, UpdateToANameAnotherRecordHasIsRefused) {
    Hive h;
    TStringList a = rec({"#NAME", "PA1", "$DENOM", "egy"}), b = rec({"#NAME", "PA2", "$DENOM", "kettő"});
    ASSERT_TRUE(h.db.AppendRecord(&a, false));
    ASSERT_TRUE(h.db.AppendRecord(&b, false));
    std::string before = h.files();
    ASSERT_EQ(h.db.ReadRecord("PA2", nullptr, 32), 0);
    // NAME may hold several values. The second one, PA1, belongs to the other record, so the whole
    // update is refused although PA2 is its own name.
    h.db.SetCurrentRecord(rec({"#NAME", "PA2", "PA1", "$DENOM", "kettő"}));
    EXPECT_FALSE(h.db.UpdateRecord(false));
    EXPECT_EQ(h.files(), before);
    TStringList back;
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, a);
}

TEST(Records, DeleteIsCompleteEvenWithARepeatedValue) {
    Hive h;
    // Three values make one index entry: repeats are dropped and x and X count as the same key.
    // Deleting must then take off one entry, not three, for the live count to end at 0.
    TStringList r = rec({"#NAME", "PA1", "$KEYS", "x", "x", "X"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    EXPECT_EQ(h.keys().size(), 1u);
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    ASSERT_TRUE(h.db.DeleteRecord());
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 32), -4);
    EXPECT_FALSE(h.db.NameExists("PA1"));
    EXPECT_TRUE(h.keys().empty());
    ASSERT_EQ(h.db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(h.db.Header().LiveCount, 0);
    EXPECT_EQ(h.db.Header().DeletedCount, 1);
    ASSERT_EQ(h.db.ReadHeader(fkIndex, 1), 0);
    EXPECT_EQ(h.db.GetIndexInfo(1).LiveCount, 0);
}

TEST(Records, LockFlag) {
    Hive h;
    h.db.SetDebug(true);
    TStringList r = rec({"#NAME", "PA1"});
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    // Mode 18 reads for writing and marks the record as taken; mode 32 only reads. A marked record
    // gives -6 unless the user answers Yes.
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 18), 0);
    EXPECT_EQ(h.db.CurrentEntry().Flags, 3);
    // No answer is queued, so the delegate declines by default.
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 18), -6);
    EXPECT_TRUE(h.ui.saw("Record is already opened for writing.\rAccess denied."));
    h.ui.answers = {idYes};
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    h.ui.answers = {idNo};
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 32), -6);
    h.db.SetDebug(false);
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 32), -6);
    // Storing it unlocked clears the mark.
    h.ui.answers = {idYes};
    h.db.SetDebug(true);
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 32), 0);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    h.db.SetDebug(false);
    // With debug off a marked record was refused above, so 0 here shows that the mark is gone.
    EXPECT_EQ(h.db.ReadRecord("PA1", nullptr, 18), 0);
}

TEST(Records, ActiveStateUsesTheOpenFiles) {
    Hive h;
    h.db.SetOpenMode(32);
    h.db.SetActive(true);
    ASSERT_TRUE(h.db.Active());
    std::string before = h.files();
    TStringList r = rec({"#NAME", "PA1"});
    EXPECT_FALSE(h.db.AppendRecord(&r, false));
    // Closed before comparing, so that anything written on closing would be noticed too.
    h.db.SetActive(false);
    EXPECT_EQ(h.files(), before);

    h.db.SetOpenMode(18);
    h.db.SetActive(true);
    ASSERT_TRUE(h.db.Active());
    ASSERT_TRUE(h.db.AppendRecord(&r, false));
    ASSERT_EQ(h.db.ReadRecord("PA1", nullptr, 18), 0);
    h.db.SetFieldLine(nullptr, "DENOM", "új", 0);
    ASSERT_TRUE(h.db.UpdateRecord(false));
    h.db.SetActive(false);
    h.db.SetOpenMode(32);
    TStringList back;
    // Read after closing, so the result comes from what reached the disk. A mark left by the mode
    // 18 read would give -6.
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, rec({"#NAME", "PA1", "$DENOM", "új"}));
    ASSERT_EQ(h.db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(h.db.Header().LiveCount, 1);
}

TEST(Records, AppendOrUpdateReplacesTheRecordOfThatName) {
    Hive h;
    TStringList a = rec({"#NAME", "PA1", "$KEYS", "régi"}), b = rec({"#NAME", "PA2", "$KEYS", "más"});
    ASSERT_TRUE(h.db.AppendOrUpdateRecord(&a, false));
    ASSERT_TRUE(h.db.AppendRecord(&b, false));  // the last stored record is PA2
    TStringList a2 = rec({"#NAME", "PA1", "$KEYS", "új"});
    // The record to replace is chosen by name. Going by the last stored one would overwrite PA2.
    ASSERT_TRUE(h.db.AppendOrUpdateRecord(&a2, false));
    TStringList back;
    ASSERT_EQ(h.db.ReadRecord("PA1", &back, 32), 0);
    EXPECT_EQ(back, a2);
    ASSERT_EQ(h.db.ReadRecord("PA2", &back, 32), 0);
    EXPECT_EQ(back, b);
    std::vector<std::string> ks = h.keys();
    // The keys of a2 and b; "régi" went with the replaced copy.
    EXPECT_EQ(ks.size(), 2u);
    EXPECT_EQ(readBytes(h.dir / "h.kdd").size(), 24u + 20u);  // the replaced copy is logged
}
