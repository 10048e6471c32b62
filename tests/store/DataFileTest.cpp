/*
 * Pins down the data file format byte by byte and the editing of fields within a record. The file
 * tests create a database in a temporary directory, read its raw bytes and compare them at fixed
 * offsets: a 256-byte header, then the record text XORed with a one-byte key. Several then open
 * the file with a second TTBase that was told none of the settings, so what it reports must come
 * from the header. The last test needs no file, as the field methods work on the list passed to
 * them.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace {
std::string signatureOf(const std::string& file) { return readBytes(file).substr(0, 80); }
}  // namespace

TEST(DataFile, NewEncodedDatabaseHeaderBytes) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    // The date goes into the creation stamp and the record key, so it has to be fixed for the
    // bytes to be predictable.
    fixedDate(db, 14, 12, 2026);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    ASSERT_TRUE(db.CreateDatabase(d / "h.kap", false));
    std::string b = readBytes(d / "h.kap");
    ASSERT_EQ(b.size(), 256u);
    std::string sig = b.substr(0, 80);
    // The case of this letter records the encoding setting: capital when it is on, small when it
    // is off.
    EXPECT_EQ(sig[8], 'V');
    EXPECT_EQ(sig.substr(9, 6), "ersion");
    EXPECT_EQ(sig.substr(16, 4), "3.2 ");
    EXPECT_EQ(sig.substr(20, 10), " Copyright");
    EXPECT_EQ(sig.substr(63, 8), "Created:");
    EXPECT_EQ(sig.substr(71, 9), " 14/12/26");
    EXPECT_EQ(uint8_t(b[80]), 0);
    EXPECT_EQ(uint8_t(b[81]), 1);
    // Four adjacent little-endian 32-bit values, all zero while the database holds no records.
    for (int off : {82, 86, 90, 94}) EXPECT_EQ(le32(b, size_t(off)), 0);
    EXPECT_EQ(uint8_t(b[114]), 0);
    for (int i = 115; i < 254; ++i) EXPECT_EQ(b[size_t(i)], '\0') << i;  // no product mark on .kap
    EXPECT_EQ(uint8_t(b[254]), 13);
    EXPECT_EQ(uint8_t(b[255]), 10);
    EXPECT_EQ(db.RecordKey(), (14 + 12) % 256);
}

TEST(DataFile, SignatureByFormatAndEncoding) {
    struct Case {
        TIndexFormat format;
        bool encoding;
        char letter;
        const char* version;
    };
    for (auto c : std::vector<Case>{{if2_x, false, 'v', "2.51"}, {if3_1, true, 'V', "3.1 "}, {if3_2, false, 'v', "3.2 "}}) {
        TempDir d;
        TTBase db;
        db.SetDebug(false);
        db.SetIndexFormat(c.format);
        db.SetEncoding(c.encoding);
        ASSERT_TRUE(db.CreateDatabase(d / "x.dat", false));
        std::string sig = signatureOf(d / "x.dat");
        EXPECT_EQ(sig[8], c.letter);
        EXPECT_EQ(sig.substr(16, 4), c.version);
        // The reader gets neither format nor encoding, so both have to be recovered from the
        // signature.
        TTBase r;
        r.SetDebug(false);
        r.SetAutoIndex(false);
        r.SetDataName(d / "x.dat");
        EXPECT_EQ(r.Encoding(), c.encoding);
        EXPECT_EQ(r.IndexFormat(), c.format);
        // The version takes four bytes in the file, and Version() drops the padding: "3.1 " is
        // returned as "3.1", while "2.51" fills all four.
        EXPECT_EQ(r.Version(), std::string(c.version).substr(0, c.format == if2_x ? 4 : 3));
    }
}

// The key is the stamped day plus the month, modulo 256. When day plus month is a power of two up
// to 128, the day is raised by one before both uses: 1 January gives 1 + 1 = 2, so the stamp says
// 2/1 and the key is 2 + 1 = 3. Years from 2000 on are written less 2000, without padding, and
// 1999 in full.
TEST(DataFile, CreationStampAndKey) {
    struct Case {
        int d, m, y;
        const char* stamp;  // bytes from position 71, up to its zero byte
        int key;
    };
    const std::vector<Case> cases = {
        {31, 1, 2026, " 32/1/26", 33},  // 31 + 1 is a power of two: the day is raised
        {30, 1, 2026, " 30/1/26", 31},
        {1, 1, 2026, " 2/1/26", 3},
        {14, 12, 2026, " 14/12/26", 26},
        {5, 4, 1999, " 5/4/1999", 9},
        {120, 8, 2000, " 121/8/0", 129},  // 128 is the last power of two that counts
    };
    for (const auto& c : cases) {
        TempDir d;
        TTBase db;
        db.SetDebug(false);
        fixedDate(db, c.d, c.m, c.y);
        db.SetIndexFormat(if3_2);
        ASSERT_TRUE(db.CreateDatabase(d / "x.kap", false));
        std::string sig = signatureOf(d / "x.kap");
        // The signature ends at byte 80, which leaves 9 bytes for the stamp. A stamp such as "
        // 14/12/26" fills them all and has no zero byte, hence the bounded length.
        std::string stamp = std::string(sig.c_str() + 71, strnlen(sig.c_str() + 71, 9));
        EXPECT_EQ(stamp, c.stamp);
        if (stamp.size() < 9) EXPECT_EQ(sig[71 + stamp.size()], '\0');
        EXPECT_EQ(db.RecordKey(), c.key % 256);
        TTBase r;
        r.SetDebug(false);
        r.SetAutoIndex(false);
        r.SetDataName(d / "x.kap");
        // The raised day is the one written to the file, so a reader arrives at the same key from
        // the stamp alone.
        EXPECT_EQ(r.RecordKey(), c.key % 256) << c.stamp;
    }
}

TEST(DataFile, ProductMarkOnlyOnKdb) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    ASSERT_TRUE(db.CreateDatabase(d / "x.KDB", false));
    std::string b = readBytes(d / "x.KDB");
    // The explicit length 7 makes the closing zero byte part of the comparison.
    EXPECT_EQ(b.substr(115, 7), std::string("KALVOR\0", 7));
}

TEST(DataFile, Passwords) {
    // Empty when the 8 bytes are all zero or all spaces, or hold the masked terminator.
    EXPECT_EQ(TTBase::unmaskPassword(std::string(8, '\0').data()), "");
    EXPECT_EQ(TTBase::unmaskPassword(std::string(8, ' ').data()), "");
    EXPECT_EQ(TTBase::unmaskPassword(TTBase::maskPassword("").data()), "");
    // Eight characters fill the whole field and leave no room for a terminator, so that length
    // must survive the round trip too.
    for (std::string p : {"a", "titok", "12345678"}) EXPECT_EQ(TTBase::unmaskPassword(TTBase::maskPassword(p).data()), p);
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    // Passwords have to be set before CreateDatabase, which writes them into the header.
    db.SetPswToRead("olvas");
    db.SetPswToWrite("ír");
    ASSERT_TRUE(db.CreateDatabase(d / "p.kap", false));
    std::string b = readBytes(d / "p.kap");
    EXPECT_EQ(b.substr(98, 5).find("olvas"), std::string::npos);  // never in the clear
    TTBase r;
    r.SetDebug(false);
    r.SetAutoIndex(false);
    r.SetDataName(d / "p.kap");
    EXPECT_EQ(r.PswToRead(), "olvas");
    EXPECT_EQ(r.PswToWrite(), "ír");
}

TEST(DataFile, RecordBytesAreTransformedAndDeletionMarksThem) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    TStringList r = rec({"#NAME", "PA0000001", "$KEYS", "x", "y"});
    // Each line counts with its CR LF: 7 + 11 + 7 + 3 + 3 = 31.
    EXPECT_EQ(TTBase::TextLength(r), 31);
    ASSERT_TRUE(db.AppendRecord(&r, false));
    std::string b = readBytes(d / "h.kap");
    ASSERT_EQ(b.size(), 256u + 31u);
    std::string plain = "#NAME\r\nPA0000001\r\n$KEYS\r\nx\r\ny\r\n";
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(uint8_t(b[256 + i]), uint8_t(plain[i] ^ db.RecordKey()));
    // Makes the record current, which is what DeleteRecord then works on.
    ASSERT_EQ(db.ReadRecord("PA0000001", nullptr, 32), 0);
    ASSERT_TRUE(db.DeleteRecord());
    b = readBytes(d / "h.kap");
    std::string first;
    // XOR with the same key restores the text. Deletion overwrites the start of the record in
    // place, so the mark shows up at offset 256, where "#NAME" stood.
    for (int i = 0; i < 5; ++i) first.push_back(char(b[size_t(256 + i)] ^ db.RecordKey()));
    EXPECT_EQ(first, "#DELE");
}

TEST(DataFile, ShortHeaderAsksAndFails) {
    TempDir d;
    writeBytes(d / "bad.kap", std::string(100, 'x'));
    RecordingDelegate ui;
    // The answer given to the question about default parameters. Refusing must leave the database
    // without a data name and the file as it was.
    ui.answers = {idNo};
    TTBase db;
    db.setDelegate(&ui);
    db.SetAutoIndex(false);
    db.SetDataName(d / "bad.kap");
    EXPECT_TRUE(db.DataName().empty());
    ASSERT_TRUE(ui.saw("Error: 99\rFile format error.\r"));
    EXPECT_NE(ui.shown[0].text.find("Use default parameters?"), std::string::npos);
    EXPECT_EQ(readBytes(d / "bad.kap"), std::string(100, 'x'));  // nothing written
}

TEST(Fields, GetAndSet) {
    TTBase db;
    TStringList r = rec({"$DENOM", "Alma", "$KEYS", "a", "b"});
    // NAME keeps only usable lines and always goes first.
    TStringList names = {" x", "", "PA1"};
    db.SetField(&r, "NAME", &names);
    EXPECT_EQ(r, rec({"#NAME", "PA1", "$DENOM", "Alma", "$KEYS", "a", "b"}));
    // The field name is matched without regard to case, and the lines are joined with CR LF.
    EXPECT_EQ(db.GetFieldText(&r, "keys"), "a\r\nb");
    EXPECT_EQ(db.GetFieldLine(&r, "KEYS", 1), "b");
    EXPECT_EQ(db.GetFieldLine(&r, "KEYS", 2), "");
    EXPECT_EQ(db.GetFieldLine(&r, "DENOM", 1), "");  // would be a tag line
    TStringList empty;
    // Setting a field to an empty list removes its tag line as well.
    db.SetField(&r, "DENOM", &empty);
    EXPECT_EQ(r, rec({"#NAME", "PA1", "$KEYS", "a", "b"}));
    db.SetFieldLine(&r, "DESC", "", 0);
    EXPECT_EQ(r.size(), 5u);  // an empty value creates nothing
    db.SetFieldLine(&r, "PROPS", "v", 2);
    EXPECT_EQ(r, rec({"#NAME", "PA1", "$KEYS", "a", "b", "$PROPS", "", "", "v"}));
    db.SetFieldLine(&r, "KEYS", "c", 3);
    EXPECT_EQ(r, rec({"#NAME", "PA1", "$KEYS", "a", "b", "", "c", "$PROPS", "", "", "v"}));
    // Field modes: 1 appends, 2 appends sorted; each operation resets the mode.
    TStringList more = {"0"};
    db.SetFieldMode(2);
    // KEYS held a, b, a blank and c. Mode 2 adds "0" and sorts the whole field, which brings the
    // blank line to the front.
    db.SetField(&r, "KEYS", &more);
    EXPECT_EQ(db.FieldMode(), 0);
    TStringList keys;
    db.GetField(&r, "KEYS", keys);
    EXPECT_EQ(keys, rec({"", "0", "a", "b", "c"}));
    // Index -1 means "append" and is accepted only in mode 1. The SetField call above has put the
    // mode back to 0, so here it is refused.
    EXPECT_FALSE(db.SetFieldLine(&r, "KEYS", "z", -1));
    db.SetFieldMode(1);
    EXPECT_TRUE(db.SetFieldLine(&r, "KEYS", "z", -1));
    db.GetField(&r, "KEYS", keys);
    EXPECT_EQ(keys.back(), "z");
    TStringList fieldNames;
    db.GetFieldNames(&r, fieldNames);
    // Names come back in record order, without their leading # or $.
    EXPECT_EQ(fieldNames, rec({"NAME", "KEYS", "PROPS"}));
    EXPECT_FALSE(db.GetField(&r, "NOPE", keys));
    // The list still held the KEYS lines, so a failed lookup must clear it and not leave old
    // values behind.
    EXPECT_TRUE(keys.empty());
}
