/*
 * Builds small hives on disk and asks the store's own check whether they are sound. One test
 * damages the files in one way per case, expects the check to report that damage, then rebuilds
 * and expects a sound hive again. The other feeds in over-long values and names and expects no
 * complaint before or after a rebuild. The damage is written straight into the files while the
 * hive object stays open.
 */
#include <gtest/gtest.h>

#include <functional>

#include "StoreTestSupport.h"

namespace {
// Leaves 19 live records, PA100 to PA119 without PA105. The delete matters as much as the appends:
// the log cases need an entry to spoil in h.kdd.
void fill(TTBase& db, const std::string& kap) {
    db.SetDebug(false);
    createHive(db, kap);
    for (int i = 0; i < 20; ++i) {
        // Keys repeat on purpose: PA101, PA109 and PA113 all get k1, and every record shares one
        // more key.
        TStringList r = {"#NAME", "PA" + std::to_string(100 + i), "$DENOM", "név " + std::to_string(i), "$KEYS",
                         "k" + std::to_string(i % 4), "közös"};
        db.AppendRecord(&r, false);
    }
    db.ReadRecord("PA105", nullptr, 32);
    db.DeleteRecord();
}
}  // namespace

TEST(Check, FindsEachKindOfDamageAndARebuildMendsIt) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, TTBase&)> damage;
        const char* expect;  // part of the first problem reported
    };
    const std::vector<Case> cases = {
        {"an entry cut from the main index",
         [](TempDir& d, TTBase&) {
             // Exactly one 19-byte entry goes, so the file still ends on an entry boundary and
             // only the number of entries is off.
             std::string b = readBytes(d / "h.ka1");
             writeBytes(d / "h.ka1", b.substr(0, b.size() - 19));
         },
         "entries"},
        {"a record written past the indexes",
         [](TempDir& d, TTBase& db) {
             std::string text = "#NAME\r\nPX1\r\n$KEYS\r\nújkulcs\r\n";
             // Record text is stored XORed with the hive's record key, so the bytes must be
             // encoded before they are appended.
             for (char& c : text) c = char(c ^ db.RecordKey());
             writeBytes(d / "h.kap", readBytes(d / "h.kap") + text);
         },
         "data header"},
        {"two main entries swapped",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.ka1");
             // The first entry starts after the 29-byte header and the second at 29 + 19 = 48.
             std::string e1 = b.substr(29, 19), e2 = b.substr(48, 19);
             b.replace(29, 19, e2);
             b.replace(48, 19, e1);
             writeBytes(d / "h.ka1", b);
         },
         "out of order"},
        {"a secondary entry pointing at a name with no record",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.ka2");
             size_t at = b.find("PA101");
             // The new name has the same five-byte length, so no other offset in the index moves.
             b.replace(at, 5, "PZ999");
             writeBytes(d / "h.ka2", b);
         },
         "h.ka2"},
        // The log's entry: name (10 bytes), position, length, flags, a space; after a 24-byte header.
        {"a log entry pointing at a live record",
         [](TempDir& d, TTBase& db) {
             TMDXrec live;
             db.FindName("PA101", live);
             std::string b = readBytes(d / "h.kdd");
             // The position sits at 24 + 10 = 34 and is written low byte first.
             for (int i = 0; i < 4; ++i) b[24 + 10 + size_t(i)] = char(uint32_t(live.Pos) >> (8 * i));
             writeBytes(d / "h.kdd", b);
         },
         "where no deleted record starts"},
        {"a log entry with a wrong length",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.kdd");
             // The length follows the four position bytes, at 24 + 14 = 38; changing its low byte
             // is enough.
             b[24 + 14] = char(b[24 + 14] + 3);
             writeBytes(d / "h.kdd", b);
         },
         "gives the length"},
        {"a dead record logged twice",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.kdd");
             writeBytes(d / "h.kdd", b + b.substr(24, 20));
         },
         "listed twice"},
        {"a log cut inside an entry",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.kdd");
             // Entries take 20 bytes, so cutting 7 leaves a 13-byte stump.
             writeBytes(d / "h.kdd", b.substr(0, b.size() - 7));
         },
         "ends inside an entry"},
        {"a wrong live count in the data header",
         [](TempDir& d, TTBase&) {
             std::string b = readBytes(d / "h.kap");
             b[82] = char(b[82] + 1);
             writeBytes(d / "h.kap", b);
         },
         "data header: live records"},
    };
    for (const auto& c : cases) {
        TempDir d;
        TTBase db;
        fill(db, d / "h.kap");
        TStringList problems;
        // The hive must be sound before the damage, or a later failure would prove nothing about
        // the case.
        ASSERT_TRUE(db.Check(problems)) << (problems.empty() ? "" : problems[0]);
        c.damage(d, db);
        EXPECT_FALSE(db.Check(problems)) << c.what;
        ASSERT_FALSE(problems.empty()) << c.what;
        bool mentioned = false;
        // The expected text may be in any reported problem, since one damage can upset several
        // checks.
        for (const auto& p : problems) mentioned |= p.find(c.expect) != std::string::npos;
        EXPECT_TRUE(mentioned) << c.what << ": " << problems[0];
        // At least, not exactly: the case that appends PX1 adds a live record to the 19.
        EXPECT_GE(db.Reindex(false), 19);
        EXPECT_TRUE(db.Check(problems)) << c.what << ": " << (problems.empty() ? "" : problems[0]);
    }
}

// Values longer than their index keeps and first names longer than the name
// index keeps: a sound hive, written record by record or rebuilt, checks
// sound.
TEST(Check, LongValuesAndNamesAreSound) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    const std::string k38(38, 'k');
    const std::vector<TStringList> records = {
        {"#NAME", "PLONG1", "$KEYS", k38 + "a1", k38 + "b2", k38, "$DENOM", std::string(79, 'd') + "x"},
        {"#NAME", "PLONG2", "$KEYS", k38 + "a1", "$DENOM", std::string(79, 'd') + "y"},
        {"#NAME", "PVERYLONGNAME2", "$KEYS", "alma", "zsák"},
        {"#NAME", "PLONGER3", "$KEYS", "alma", "Alma"},
    };
    for (const auto& r : records) ASSERT_TRUE(db.AppendRecord(&r, false));
    TStringList problems;
    EXPECT_TRUE(db.Check(problems)) << (problems.empty() ? "" : problems[0]);
    ASSERT_EQ(db.Reindex(false), 4);  // the records it indexed
    problems.clear();
    EXPECT_TRUE(db.Check(problems)) << (problems.empty() ? "" : problems[0]);
}
