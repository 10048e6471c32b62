// The fast rebuild and the batched writes must leave exactly the files that
// one-at-a-time inserts leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "Collation.h"
#include "StoreTestSupport.h"

namespace fs = std::filesystem;

namespace {
std::string cp(const std::string& utf8) {
    std::string out;
    kalvor::collation::fromUtf8(utf8, out);
    return out;
}

const std::vector<std::string> kWords = {"alma", "Alma", "ALMA", "álom", "almás", "körte", "Körte", "szilva", "cseresznye",
                                         "csiga", "cukor", "dzsem", "gyógy", "lyuk", "nyúl", "tyúk", "zsák", "zebra", "őz",
                                         "ősz", "űr", "út", "Út", "ÁLOM", "é", "e", "É", "ez", "az", "áz"};

TStringList makeRecord(std::mt19937& rng, int i, int nameSpace) {
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::string id = "P" + std::to_string(1000 + int(rng() % unsigned(nameSpace)));
    if (i % 7 == 0) id = "p" + id.substr(1);  // differs only in case
    TStringList r = {"#NAME", id};
    if (i % 11 == 0) r.push_back("ALIAS" + std::to_string(i));
    r.push_back("$DENOM");
    r.push_back(cp(kWords[pick(kWords.size())] + " " + kWords[pick(kWords.size())]));
    r.push_back("$KEYS");
    int nk = 1 + int(pick(5));
    for (int k = 0; k < nk; ++k) r.push_back(cp(kWords[pick(kWords.size())]));
    if (i % 5 == 0) r.push_back(std::string(50, 'x'));  // longer than the key
    if (i % 9 == 0) r.push_back("");
    r.push_back("$DESC");
    r.push_back("leírás " + std::to_string(i));
    return r;
}

// A store with a unique and a non-unique secondary index besides the names.
void makeStore(TTBase& db, const std::string& dir, int method, bool encoding) {
    db.SetDebug(false);
    fixedDate(db, 3, 4, 2026);
    db.SetEncoding(encoding);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(dir + "/s.kap", false);
    db.AddIndex(false, dir + "/s.ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, dir + "/s.ka2", 2, "KEYS", 39, 0, 0);
    db.AddIndex(false, dir + "/s.ka3", 2, "DENOM", 80, 0, 1);
    db.SetCompareMethod(TCompareMethod(method));
    db.Reindex(false);
    db.SetCompareMethod(TCompareMethod(method));
    db.SaveProject(dir + "/s.tdp");
}

std::string allFiles(const std::string& dir) {
    std::string out;
    for (const char* f : {"s.kap", "s.ka1", "s.ka2", "s.ka3", "s.kdd"}) out += std::string(f) + ":" + readBytes(dir + "/" + f) + "|";
    return out;
}

void copyDir(const std::string& from, const std::string& to) {
    for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to + "/" + e.path().filename().string());
}
}  // namespace

TEST(FastReindex, SameFilesAsInsertingOneByOne) {
    for (int method = 0; method <= 5; ++method) {
        for (bool encoding : {true, false}) {
            TempDir d;
            TTBase db;
            makeStore(db, d.path(), method, encoding);
            std::mt19937 rng(unsigned(method * 2 + encoding));
            // Records written straight into the data file, duplicates of names included,
            // then some deleted, so the rebuild sees every kind of line.
            std::string text;
            for (int i = 0; i < 300; ++i)
                for (const auto& l : makeRecord(rng, i, 200)) text += l + "\r\n";
            // Values longer than their index keeps: different values meet once
            // shortened, in one record and across records.
            const std::string k38(38, 'k'), d79(79, 'd');
            const std::vector<TStringList> longOnes = {
                {"#NAME", "PLONG1", "LONGALIAS01", "LONGALIAS02", "$KEYS", k38 + "a1", k38 + "b2", k38, k38 + "a1",
                 "$DENOM", d79 + "x", d79 + "y"},
                {"#NAME", "PLONG2", "LONGALIAS03", "$KEYS", std::string(38, 'K') + "c3", k38 + "a1", "$DENOM", d79 + "z"},
                // First names longer than the names are kept: the shortened
                // identifiers of the keys' entries meet.
                {"#NAME", "PVERYLONGNAME2", "$KEYS", "alma", "zsák"},
                {"#NAME", "PVERYLONGNAME1", "$KEYS", "alma", "Alma"},
                {"#NAME", "PVERYLONGN", "$KEYS", "alma"},
                {"#NAME", "pverylongname3", "$KEYS", "ALMA", "zsák"},
                {"#NAME", "PVERYLONGNAME0", "$KEYS", "alma"},
            };
            for (const auto& r : longOnes)
                for (const auto& l : r) text += l + "\r\n";
            text += "#DELETED\r\nold\r\n";
            std::string data = readBytes(d / "s.kap");
            for (char& c : text) c = char(c ^ (encoding ? db.RecordKey() : 0));
            writeBytes(d / "s.kap", data + text);
            db.SetCreateBackup(false);
            int incremental = db.ReindexIncremental(false);
            std::string expected = allFiles(d.path());
            int fast = db.Reindex(false);
            EXPECT_EQ(fast, incremental);
            EXPECT_EQ(allFiles(d.path()), expected) << "method " << method << " encoding " << encoding;
        }
    }
}

TEST(Batches, AppendRecordsEqualsAppendingOneByOne) {
    for (int method : {int(cmAnsiCompareText), int(cmHStrCmpI), int(cmCompareStr)}) {
        TempDir a, b;
        {
            TTBase db;
            makeStore(db, a.path(), method, true);
            std::mt19937 rng(7);
            // Existing records, some deleted: tombstones in the name index and in
            // both kinds of secondary index.
            for (int i = 0; i < 60; ++i) {
                TStringList r = makeRecord(rng, i, 1000);
                db.AppendRecord(&r, false);
            }
            for (const char* n : {"P1001", "P1500", "P1999"}) {
                if (db.ReadRecord(n, nullptr, 32) == 0) db.DeleteRecord();
            }
            TStringList names;
            db.FillList(names);
            for (size_t i = 0; i < names.size(); i += 9)
                if (db.ReadRecord(names[i], nullptr, 32) == 0) db.DeleteRecord();
        }
        copyDir(a.path(), b.path());
        std::mt19937 rng(11);
        std::vector<TStringList> batch;
        for (int i = 0; i < 400; ++i) batch.push_back(makeRecord(rng, i, 1000));  // many refused duplicates
        batch.push_back({"$KEYS", "no name"});
        TTBase one, many;
        one.SetDebug(false);
        many.SetDebug(false);
        ASSERT_EQ(one.LoadProject(a / "s.tdp"), 0);
        ASSERT_EQ(many.LoadProject(b / "s.tdp"), 0);
        std::vector<bool> expected;
        for (const auto& r : batch) expected.push_back(one.AppendRecord(&r, false));
        std::vector<bool> got = many.AppendRecords(batch);
        EXPECT_EQ(got, expected);
        EXPECT_GT(std::count(got.begin(), got.end(), true), 50);
        EXPECT_GT(std::count(got.begin(), got.end(), false), 50);
        EXPECT_EQ(allFiles(b.path()), allFiles(a.path())) << "method " << method;
        EXPECT_FALSE(fileExists(b / "batch0.ka1"));
    }
}

// Batches into indexes that already hold many entries: each new entry's place
// is found from the one before it, so long runs of existing entries, big key
// groups with deleted entries in them and names whose tombstones are reused
// must all land as single inserts put them.
TEST(Batches, SuccessiveBatchesEqualAppendingOneByOne) {
    for (int method : {int(cmAnsiCompareText), int(cmCompareText)}) {
        TempDir a, b;
        for (const TempDir* d : {&a, &b}) {
            TTBase db;
            makeStore(db, d->path(), method, true);
        }
        TTBase one, many;
        one.SetDebug(false);
        many.SetDebug(false);
        ASSERT_EQ(one.LoadProject(a / "s.tdp"), 0);
        ASSERT_EQ(many.LoadProject(b / "s.tdp"), 0);
        std::mt19937 rng(23);
        for (int round = 0; round < 4; ++round) {
            std::vector<TStringList> batch;
            // Names from a space that fills up: later rounds meet more taken
            // names and more deleted ones given again.
            for (int i = 0; i < 250; ++i) batch.push_back(makeRecord(rng, round * 250 + i, 900));
            std::vector<bool> expected;
            for (const auto& r : batch) expected.push_back(one.AppendRecord(&r, false));
            EXPECT_EQ(many.AppendRecords(batch), expected) << "method " << method << " round " << round;
            // Some records deleted between the batches, the same in both.
            TStringList names;
            one.SetActiveIndex(0);
            one.FillList(names);
            for (size_t i = size_t(round); i < names.size(); i += 5)
                for (TTBase* db : {&one, &many})
                    if (db->ReadRecord(names[i], nullptr, 32) == 0) db->DeleteRecord();
            ASSERT_EQ(allFiles(b.path()), allFiles(a.path())) << "method " << method << " round " << round;
        }
        // Well over a thousand key entries by the end.
        EXPECT_GT(readBytes(a / "s.ka2").size(), size_t(1000 * 39));
    }
}

TEST(Batches, UpdateRecordsEqualsUpdatingOneByOne) {
    struct Case {
        int method;
        bool writeBack;
        size_t piece = 0;  // the indexes written anew in pieces this small
    };
    for (Case c : {Case{cmAnsiCompareText, false}, Case{cmAnsiCompareText, true}, Case{cmHStrCmpI, false},
                   Case{cmCompareStr, true}, Case{cmAnsiCompareText, false, 100}}) {
        TempDir a, b;
        std::vector<TStringList> stored;
        {
            TTBase db;
            makeStore(db, a.path(), c.method, true);
            std::mt19937 rng(3);
            for (int i = 0; i < 150; ++i) {
                TStringList r = makeRecord(rng, i, 100000);
                if (db.AppendRecord(&r, false)) stored.push_back(r);
            }
            // Deleted entries in the key groups the updates go into.
            for (size_t i = 3; i < stored.size(); i += 7)
                if (db.ReadRecord(stored[i][1], nullptr, 32) == 0) db.DeleteRecord();
        }
        copyDir(a.path(), b.path());
        std::mt19937 rng(5);
        std::vector<TStringList> batch;
        auto update = [&](size_t i) {
            TStringList r = makeRecord(rng, int(i), 100);
            r[1] = stored[i][1];  // same record, new content (values from a small vocabulary)
            return r;
        };
        for (size_t i = 0; i < stored.size(); i += 2) batch.push_back(update(i));
        // Records updated a second time meet the entries their first update made;
        // some take a new name, one a name another record has (refused).
        for (size_t i = 0; i < stored.size(); i += 6) {
            TStringList r = update(i);
            if (i % 12 == 0) r.insert(r.begin() + 2, "NEW" + std::to_string(i));
            batch.push_back(r);
        }
        TStringList taken = update(4);
        taken.insert(taken.begin() + 2, stored[5][1]);
        batch.push_back(taken);
        batch.push_back({"#NAME", "NOSUCH", "$KEYS", "x"});
        TTBase one, many;
        for (TTBase* db : {&one, &many}) {
            db->SetDebug(false);
            db->SetWriteBack(c.writeBack);
        }
        if (c.piece) many.SetRewritePiece(c.piece);
        ASSERT_EQ(one.LoadProject(a / "s.tdp"), 0);
        ASSERT_EQ(many.LoadProject(b / "s.tdp"), 0);
        std::vector<bool> expected;
        for (const auto& r : batch) {
            bool ok = one.ReadRecord(r[1], nullptr, 32) == 0;
            if (ok) {
                one.SetCurrentRecord(r);
                ok = one.UpdateRecord(false);
            }
            expected.push_back(ok);
        }
        std::vector<bool> got = many.UpdateRecords(batch);
        EXPECT_EQ(got, expected);
        EXPECT_GT(std::count(got.begin(), got.end(), true), 60);
        EXPECT_EQ(allFiles(b.path()), allFiles(a.path()))
            << "method " << c.method << " write back " << c.writeBack << " piece " << c.piece;
        EXPECT_FALSE(fileExists(b / "batch1.ka2"));
    }
}

TEST(Batches, SeveralEntriesInsertedAtOnceEqualOneByOne) {
    for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        TempDir a, b;
        {
            TTBase db;
            makeStore(db, a.path(), cmAnsiCompareText, false);
            std::mt19937 rng(flags + 1);
            for (int i = 0; i < 120; ++i) {
                TStringList r = makeRecord(rng, i, 100000);
                db.AppendRecord(&r, false);
            }
            TStringList names;
            db.FillList(names);
            for (size_t i = 0; i < names.size(); i += 4)  // tombstones in many key groups
                if (db.ReadRecord(names[i], nullptr, 32) == 0) db.DeleteRecord();
        }
        copyDir(a.path(), b.path());
        std::vector<TTDXrec> entries;
        for (const char* w : {"alma", "zsák", "őz", "e", "Út", "cukor", "aaa", "zzz"})
            entries.push_back(TTDXrec{cp(w), "PNEW" + std::to_string(entries.size())});
        int index = flags ? 2 : 1;  // KEYS is non-unique, DENOM unique
        TTBase one, many;
        one.SetDebug(false);
        many.SetDebug(false);
        ASSERT_EQ(one.LoadProject(a / "s.tdp"), 0);
        ASSERT_EQ(many.LoadProject(b / "s.tdp"), 0);
        for (TTBase* db : {&one, &many}) {
            db->SetOpenMode(18);
            db->SetActive(true);
            ASSERT_TRUE(db->Active());
        }
        one.SetEntryWriteMode(ewInsert);
        for (const auto& e : entries) one.WriteIndexEntry(e, index);
        ASSERT_TRUE(many.InsertIndexEntries(entries, index));
        one.SetActive(false);
        many.SetActive(false);
        EXPECT_EQ(readBytes(b / (index == 1 ? "s.ka2" : "s.ka3")), readBytes(a / (index == 1 ? "s.ka2" : "s.ka3")))
            << "flags " << int(flags);
    }
}

// Ranks order and equal strings as the comparison does, for strings that
// agree on long beginnings, end inside another, hold zero bytes or differ
// only in letter case or accents.
TEST(StringTable, RanksFollowTheComparison) {
    const std::string x40(40, 'x');
    std::vector<std::string> strings = {"", "a", "A", "ab", std::string("ab\0", 3), std::string("ab\0c", 4),
                                        "abcdefgh", "ABCDEFGH", "abcdefgh0", "abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ",
                                        "abcdefghijklmnopr", "abcdefghijklmnop", "PA0010001", "pa0010001", "PA00100010",
                                        x40, x40 + "y", x40 + "x", x40 + "Y", std::string(48, 'x'), "d", "dz", "dzs",
                                        "cs", "cz", "zs", "z"};
    for (const char* w : {"álom", "alom", "Álom", "ÁLOM", "öt", "őt", "Őt", "ót", "cső", "cső", "Csó", "zsák", "zsak"})
        strings.push_back(cp(w));
    for (int method = 0; method <= 5; ++method) {
        TStringTable table;
        std::vector<uint32_t> ids;
        for (const std::string& s : strings) ids.push_back(table.intern(s));
        for (size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(table.find(strings[i]), ids[i]);
        EXPECT_EQ(table.find("not interned"), TStringTable::kNone);
        table.computeRanks(method);
        for (size_t i = 0; i < strings.size(); ++i)
            for (size_t j = 0; j < strings.size(); ++j) {
                const int c = kalvor::collation::compare(method, strings[i], strings[j]);
                const int64_t r = int64_t(table.rank(ids[i])) - int64_t(table.rank(ids[j]));
                EXPECT_EQ(c < 0, r < 0) << "method " << method << ": " << i << " " << j;
                EXPECT_EQ(c == 0, r == 0) << "method " << method << ": " << i << " " << j;
            }
    }
}

// Two new stores alike: `one` takes records one by one, `many` in a batch.
struct TwinStores {
    TempDir a, b;
    TTBase one, many;
    TwinStores() {
        for (const TempDir* d : {&a, &b}) {
            TTBase db;
            makeStore(db, d->path(), int(cmAnsiCompareText), true);
        }
        one.SetDebug(false);
        many.SetDebug(false);
    }
    bool load() { return one.LoadProject(a / "s.tdp") == 0 && many.LoadProject(b / "s.tdp") == 0; }
};

// A field mode set before a batch sorts the first record's names, as the
// first of appends one by one does; the records after it are read plainly.
TEST(Batches, FieldModeAppliesToTheFirstRecordAsAppendingOneByOne) {
    for (int mode : {1, 2}) {
        TwinStores twins;
        ASSERT_TRUE(twins.load());
        const std::vector<TStringList> batch = {
            {"#NAME", "PZ2", "PA1", "$KEYS", "alma", "$DENOM", "egy"},
            {"#NAME", "PY9", "PB3", "$KEYS", cp("körte"), "$DENOM", "kettő"},
        };
        twins.one.SetFieldMode(uint8_t(mode));
        std::vector<bool> expected;
        for (const auto& r : batch) expected.push_back(twins.one.AppendRecord(&r, false));
        twins.many.SetFieldMode(uint8_t(mode));
        EXPECT_EQ(twins.many.AppendRecords(batch), expected);
        EXPECT_EQ(twins.many.FieldMode(), 0);
        EXPECT_EQ(allFiles(twins.b.path()), allFiles(twins.a.path())) << "mode " << mode;
    }
}

// A batch prepared ahead (on another thread, in the collection) appends as
// the records one by one would: also when a field mode is set only before the
// append, when it was prepared under settings that are not the store's, and
// when the records come with their stored texts (one of which does not hold
// its record's lines, so that record is copied).
TEST(Batches, APreparedBatchAppendsAsAppendingOneByOne) {
    struct Case {
        int fieldMode;
        bool staleSettings;
        bool storedTexts;
    };
    for (const Case c : {Case{0, false, false}, Case{2, false, false}, Case{0, true, false}, Case{0, false, true},
                         Case{2, false, true}, Case{0, true, true}}) {
        TwinStores twins;
        ASSERT_TRUE(twins.load());
        const std::vector<TStringList> batch = {
            {"#NAME", "PZ2", "PA1", "$KEYS", "alma", "Alma", "$DENOM", "egy"},
            {"#NAME", "PY9", "PB3", "$KEYS", cp("körte"), std::string(120, 'c'), "$DENOM", std::string(200, 'k')},
            {"#NAME", "pa1", "$KEYS", "szilva"},  // the name of the first record again: refused
        };
        // The lines lie in one text, each ended by CR LF, as the store keeps them.
        std::string stored;
        std::vector<size_t> lineAt;
        for (const auto& r : batch)
            for (const std::string& l : r) {
                lineAt.push_back(stored.size());
                stored += l + "\r\n";
            }
        std::vector<std::string_view> lines;
        for (size_t i = 0, k = 0; i < batch.size(); ++i)
            for (const std::string& l : batch[i]) lines.push_back(std::string_view(stored).substr(lineAt[k++], l.size()));
        std::vector<TRecordLines> records;
        std::vector<std::string_view> texts;
        for (size_t r = 0, at = 0; r < batch.size(); at += batch[r++].size()) {
            records.push_back(TRecordLines(lines.data() + at, batch[r].size()));
            const size_t end = r + 1 < batch.size() ? lineAt[at + batch[r].size()] : stored.size();
            texts.push_back(std::string_view(stored).substr(lineAt[at], end - lineAt[at]));
        }
        // The same bytes elsewhere: the record's lines do not lie in them.
        const std::string elsewhere(texts[1]);
        texts[1] = elsewhere;
        TPreparedRecords::Settings settings = twins.many.BatchSettings();
        if (c.staleSettings)
            for (size_t j = 1; j < settings.indexes.size(); ++j) settings.indexes[j].second -= 3;
        TPreparedRecords prepared =
            TTBase::PrepareRecords(records, settings, 0, c.storedTexts ? std::span<const std::string_view>(texts)
                                                                       : std::span<const std::string_view>());

        twins.one.SetFieldMode(uint8_t(c.fieldMode));
        std::vector<bool> expected;
        for (const auto& r : batch) expected.push_back(twins.one.AppendRecord(&r, false));
        ASSERT_EQ(expected, (std::vector<bool>{true, true, false}));
        twins.many.SetFieldMode(uint8_t(c.fieldMode));
        EXPECT_EQ(twins.many.AppendPrepared(prepared), expected);
        EXPECT_EQ(allFiles(twins.b.path()), allFiles(twins.a.path()))
            << "mode " << c.fieldMode << ", stale " << c.staleSettings << ", stored texts " << c.storedTexts;
    }
}
