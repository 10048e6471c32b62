#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace {
// An empty hive "<base>.kap" without encoding, with a NAME and a KEYS index.
void plainHive(TTBase& db, const std::string& base) {
    db.SetDebug(false);
    db.SetEncoding(false);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(base + ".kap", false);
    db.AddIndex(false, base + ".ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, base + ".ka2", 2, "KEYS", 39, 0, 0);
    db.Reindex(false);
}

void fillHive(TTBase& db, const std::string& kap, bool encoding = true) {
    db.SetDebug(false);
    if (!encoding) {
        db.SetEncoding(false);
        db.SetIndexFormat(if3_2);
        db.CreateDatabase(kap, false);
        std::string base = kap.substr(0, kap.size() - 4);
        db.AddIndex(false, base + ".ka1", 2, "NAME", 10, 0, 0);
        db.AddIndex(false, base + ".ka2", 2, "KEYS", 39, 0, 0);
        db.AddIndex(false, base + ".ka3", 2, "DENOM", 80, 0, 0);
        db.Reindex(false);
    } else {
        createHive(db, kap);
    }
    for (int i = 1; i <= 4; ++i) {
        TStringList r = {"#NAME", "PA" + std::to_string(i), "$DENOM", "név " + std::to_string(i), "$KEYS", "közös",
                         "k" + std::to_string(i)};
        db.AppendRecord(&r, false);
    }
    db.ReadRecord("PA2", nullptr, 32);
    db.DeleteRecord();
}
}  // namespace

TEST(Reindex, RebuildsIndexesLogAndCounters) {
    TempDir d;
    TTBase db;
    fillHive(db, d / "h.kap");
    std::string ka1 = readBytes(d / "h.ka1"), ka2 = readBytes(d / "h.ka2");
    std::vector<int> progress;
    db.OnProgrDisp = [&](TTBase& s) { progress.push_back(s.Progress()); };
    EXPECT_EQ(db.Reindex(false), 3);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_EQ(db.ReadHeader(fkData, 0), 0);
    EXPECT_EQ(db.Header().LiveCount, 3);
    EXPECT_EQ(db.Header().DeletedCount, 1);
    std::string log = readBytes(d / "h.kdd");
    ASSERT_EQ(log.size(), 24u + 20u);
    EXPECT_EQ(log.substr(24, 4), std::string("PA2\0", 4));
    EXPECT_EQ(uint8_t(log[24 + 18]), 1);
    // The previous files are kept as backups; the new main index drops the tombstone.
    EXPECT_EQ(readBytes(d / "h.~a1"), ka1);
    EXPECT_EQ(readBytes(d / "h.~a2"), ka2);
    EXPECT_EQ(readBytes(d / "h.ka1").size(), 29u + 3 * 19u);
    for (const char* n : {"PA1", "PA3", "PA4"}) EXPECT_EQ(db.ReadRecord(n, nullptr, 32), 0) << n;
    EXPECT_FALSE(fileExists(d / "temp0.ka1"));
}

TEST(Reindex, WithoutDeletedRecordsTheLogGoes) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    TStringList r = rec({"#NAME", "PA1"});
    db.AppendRecord(&r, false);
    db.SetCreateBackup(false);
    EXPECT_EQ(db.Reindex(false), 1);
    EXPECT_FALSE(fileExists(d / "h.kdd"));
    EXPECT_FALSE(fileExists(d / "h.~a1"));
}

TEST(Reindex, LastRecordWithoutATrailingLine) {
    TempDir d;
    TTBase db;
    plainHive(db, d / "h");
    std::string data = readBytes(d / "h.kap");
    writeBytes(d / "h.kap", data + "#NAME\r\nP1\r\n$KEYS\r\na\r\nb\r\nc");  // no final CR LF
    EXPECT_EQ(db.Reindex(false), 1);
    db.SetActiveIndex(1);
    TStringList keys;
    db.FillList(keys);
    EXPECT_EQ(keys, rec({"a", "b", "c"}));
}

TEST(Pack, DropsDeletedRecordsAndKeepsTheRest) {
    for (bool encoding : {true, false}) {
        TempDir d;
        TTBase db;
        fillHive(db, d / "h.kap", encoding);
        // A record longer than the buffer, and one with a value line that starts with "#".
        TStringList odd = {"#NAME", "PX1", "$DESC", std::string(10000, 'w')};
        ASSERT_TRUE(db.AppendRecord(&odd, false));
        TStringList hash = {"#NAME", "PX2", "$DESC", "#hashtag", "tail"};
        ASSERT_TRUE(db.AppendRecord(&hash, false));
        std::string before = readBytes(d / "h.kap");
        db.SetBuffSize(512);
        EXPECT_EQ(db.Pack(), 1);
        EXPECT_GT(db.BuffSize(), 512);
        EXPECT_EQ(readBytes(d / "h.~ap"), before);
        EXPECT_FALSE(fileExists(d / "h.kdd"));
        std::string after = readBytes(d / "h.kap");
        // The header is kept but for the counters of dead records: none is left.
        EXPECT_EQ(after.substr(0, 86), before.substr(0, 86));
        EXPECT_EQ(after.substr(90, 4), before.substr(90, 4));
        EXPECT_EQ(after.substr(98, 158), before.substr(98, 158));
        EXPECT_EQ(le32(after, 86), 0);
        EXPECT_EQ(le32(after, 94), 0);
        // The indexes were moved along with the records: read before a rebuild.
        for (const char* n : {"PA1", "PA3", "PA4", "PX1", "PX2"}) EXPECT_EQ(db.ReadRecord(n, nullptr, 32), 0) << n;
        std::string plain;
        uint8_t key = encoding ? db.RecordKey() : 0;
        for (size_t i = 256; i < after.size(); ++i) plain.push_back(char(after[i] ^ key));
        EXPECT_EQ(plain.find("PA2"), std::string::npos);
        EXPECT_NE(plain.find("#NAME\r\nPX2\r\n$DESC\r\n#hashtag\r\ntail\r\n"), std::string::npos);
        EXPECT_EQ(db.Reindex(false), 5);
        TStringList back;
        ASSERT_EQ(db.ReadRecord("PX1", &back, 32), 0);
        EXPECT_EQ(back, odd);
        for (const char* n : {"PA1", "PA3", "PA4"}) EXPECT_EQ(db.ReadRecord(n, nullptr, 32), 0) << n;
        EXPECT_EQ(db.ReadRecord("PA2", nullptr, 32), -4);
    }
}

TEST(Pack, NothingDeletedGivesAnEqualCopy) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    TStringList r = rec({"#NAME", "PA1", "$KEYS", "x"});
    db.AppendRecord(&r, false);
    std::string before = readBytes(d / "h.kap");
    EXPECT_EQ(db.Pack(), 0);
    EXPECT_EQ(readBytes(d / "h.kap"), before);
    EXPECT_EQ(readBytes(d / "h.~ap"), before);
}

// The old data file is read in pieces of 1 MiB: a record's tag, or the line
// break before it, may lie across the end of a piece. Each piece of this hive
// ends at another place in or near a tag, of a live or a dead record.
TEST(Pack, RecordStartsAcrossTheEndsOfPieces) {
    constexpr size_t kPiece = size_t(1) << 20;
    TempDir d;
    TTBase db;
    plainHive(db, d / "h");
    db.SetCreateBackup(false);
    const std::string header = readBytes(d / "h.kap");
    ASSERT_EQ(header.size(), 256u);
    std::string data, kept;
    std::vector<std::pair<std::string, bool>> names;  // name, live
    int piece = 1;
    for (const char* tag : {"#NAME", "#DEL"}) {
        for (int shift = -6; shift <= 2; ++shift, ++piece) {
            // A live filler up to `shift` bytes after the piece's end, where
            // the record under test starts.
            const std::string n = std::to_string(piece);
            const std::string head = "#NAME\r\nF" + n + "\r\n$KEYS\r\nf\r\n";
            const size_t at = size_t(piece) * kPiece + size_t(shift);
            const size_t here = header.size() + data.size();
            std::string filler = head + std::string(at - here - head.size() - 2, 'x') + "\r\n";
            std::string tested = std::string(tag) + "\r\nB" + n + "\r\n$KEYS\r\nb\r\n";
            const bool live = std::string(tag) == "#NAME";
            data += filler + tested;
            kept += filler + (live ? tested : "");
            names.push_back({"F" + n, true});
            names.push_back({"B" + n, live});
        }
    }
    writeBytes(d / "h.kap", header + data);
    ASSERT_EQ(db.Reindex(false), 3 * (piece - 1) / 2);
    std::string expected = readBytes(d / "h.kap").substr(0, 256) + kept;
    for (size_t i : {86u, 87u, 88u, 89u, 94u, 95u, 96u, 97u}) expected[i] = 0;  // no dead record left
    EXPECT_EQ(db.Pack(), (piece - 1) / 2);
    EXPECT_TRUE(readBytes(d / "h.kap") == expected);
    for (const auto& [name, live] : names) EXPECT_EQ(db.ReadRecord(name, nullptr, 32), live ? 0 : -4) << name;
}
