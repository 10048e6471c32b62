/*
 * Checks the collation orders and, through TTBase, how index files are laid out, searched, filled
 * and visited. The collation tests work on code-page strings alone and hold two answers against
 * one another: the direct comparison and the byte order of the sort keys. The index tests build a
 * small store in a temporary directory, change it through records, then look at the raw bytes of
 * the files or at what the store answers. Where a deletion is involved, the record must be read
 * first, since DeleteRecord acts on the record read last.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Collation.h"
#include "StoreTestSupport.h"

namespace {
// Turns a UTF-8 literal into the store's one-byte code page. The tests below cut letters out with
// substr(i, 1), which works only because a letter is one byte after this step. A letter that the
// code page lacks fails the calling test here, not later as an odd comparison.
std::string cp(const char* utf8) {
    std::string out;
    EXPECT_TRUE(kalvor::collation::fromUtf8(utf8, out));
    return out;
}

// A 3.2 store with a main index (NAME, 10) and a KEYS index (39).
void makeStore(TTBase& db, const std::string& dir, uint8_t keysFlags = 0, TCompareMethod m = cmAnsiCompareText) {
    // The order of the two AddIndex calls fixes the index numbers the tests use: NAME becomes
    // index 0 and KEYS index 1. The format is chosen before CreateDatabase so that the data file
    // is created with it. The method is set again after Reindex so that the caller gets a store
    // with m in force, whatever Reindex leaves behind.
    db.SetDebug(false);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(dir + "/s.dat", false);
    db.AddIndex(false, dir + "/s.mdx", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, dir + "/s.kx", 2, "KEYS", 39, 0, keysFlags);
    db.SetCompareMethod(m);
    db.Reindex(false);
    db.SetCompareMethod(m);
}
}  // namespace

TEST(Collation, OrdersOfEachMethod) {
    using kalvor::collation::compare;
    struct Case {
        int method;
        const char* a;
        const char* b;
        int sign;
    };
    // The sign is that of a against b. Some rows differ only by method: "Z" comes before "a" in
    // cmHStrCmp because capitals go first there, and "ABC" before "abc" in cmCompareStr, while
    // cmAnsiCompareStr puts "alma" before "Alma". In "cukor" and "csiga" a letter-by-letter look
    // would put s before u, but cs counts as a letter of its own after c, so "cukor" comes first.
    const std::vector<Case> cases = {
        {cmHStrCmpI, "alma", "álom", -1},  {cmHStrCmpI, "álom", "b", -1},    {cmHStrCmpI, "ALMA", "alma", 0},
        {cmHStrCmp, "ALMA", "alma", -1},   {cmHStrCmp, "Z", "a", -1},        {cmHStrCmp, "ab", "abc", -1},
        {cmHStrCmpI, "ő", "p", -1},        {cmHStrCmpI, "ö", "ő", -1},       {cmHStrCmpI, "Ű", "ű", 0},
        {cmHStrCmp, "ť", "ţ", -1},         {cmHStrCmp, "Ţ", "Ť", -1},        {cmHStrCmpI, "ů", "ž", 1},
        {cmCompareText, "abc", "ABD", -1}, {cmCompareText, "ABC", "abc", 0}, {cmCompareStr, "ABC", "abc", -1},
        {cmAnsiCompareText, "alma", "ÁLMOS", -1}, {cmAnsiCompareText, "Alma", "alma", 0},
        {cmAnsiCompareStr, "alma", "Alma", -1},   {cmAnsiCompareText, "cukor", "csiga", -1},  // cs is one letter
        {cmAnsiCompareText, "zebra", "zsák", -1}, {9, "Alma", "alma", 0},  // above 5: as AnsiCompareText
    };
    for (const auto& c : cases) {
        // Only the sign of the result is part of the contract, so (r > 0) - (r < 0) brings 7 or -3
        // down to 1 or -1 before it is compared.
        int r = compare(c.method, cp(c.a), cp(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.method << " " << c.a << " " << c.b;
        // Sort keys order the same way.
        std::string ka = kalvor::collation::sortKey(c.method, cp(c.a)), kb = kalvor::collation::sortKey(c.method, cp(c.b));
        // std::string::compare goes by unsigned byte values, so the sort keys have to give the
        // whole order, ties included, by plain byte comparison.
        int s = ka.compare(kb);
        EXPECT_EQ((s > 0) - (s < 0), c.sign) << "sort key " << c.method << " " << c.a << " " << c.b;
    }
}

// The caseless locale order answers as the collator's own sort keys do, also
// for identifier-like strings where double letters (cs, dzs, ggy, ...), case,
// ignorable control characters and prefixes meet at the first difference.
TEST(Collation, CaselessOrderAgreesWithTheCollatorsSortKeys) {
    using kalvor::collation::compare;
    using kalvor::collation::sortKey;
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // The reference answer: a key made by the collator itself. The function appends, so k has to
    // start empty.
    auto collatorKey = [](const std::string& s) {
        std::string k;
        kalvor::collation::appendCollatorSortKey(cmAnsiCompareText, s, k);
        return k;
    };
    // Tests a pair three ways against the reference: compare forwards, compare with the arguments
    // swapped, and the store's own sort keys. The swapped call must give exactly the opposite
    // sign, which catches a comparison that treats its two sides differently; for equal strings
    // both are 0.
    auto check = [&](const std::string& a, const std::string& b) {
        const int want = sign(collatorKey(a).compare(collatorKey(b)));
        EXPECT_EQ(sign(compare(cmAnsiCompareText, a, b)), want) << a << " / " << b;
        EXPECT_EQ(sign(compare(cmAnsiCompareText, b, a)), -want) << b << " / " << a;
        EXPECT_EQ(sign(sortKey(cmAnsiCompareText, a).compare(sortKey(cmAnsiCompareText, b))), want)
            << "sort key " << a << " / " << b;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CZ", "CSA"},     {"pac", "PACS"},   {"PA1", std::string("pa1\x01", 4)}, {"PA1", "PA10"},
        {"dz", "dzs"},     {"DZA", "DZSA"},   {"ggy", "gyg"},  {"ccs", "csc"},   {"TA0011FE2", "TA0011FE3"},
        {"MA0011QOY", "ma0011emx"}, {"ny", "nz"}, {"9", "A"}, {"", "0"},   {"Z", "zs"},   {"ly", "lz"},
        {"PA001", "PA001"}, {"pa001", "PA001"}, {"A-1", "A1"},   {"a b", "ab"},
        // Double letters in another case ("cS" is two letters, "CS" one).
        {"cSxb", "CSxa"},  {"cS", "CS"},      {"MacSween", "MACSWEEN"}, {"ggYa", "GGYb"}, {"dZsb", "DZSa"},
        // A digit or a letter that no double letter goes on with, after one.
        {"TA0011CD", "TA0011C9"}, {"MA0011GA", "MA0011GB"}, {"lyb", "LYA"}, {"ssa", "SSB"}, {"c", "cb"},
    };
    for (const auto& [a, b] : cases) check(a, b);
    // Random pairs over letters that make double letters, others, digits, a
    // space and a control character, many of them sharing a long start.
    const std::string alphabet = std::string("cdglnstyzCDGLNSTYZaboAEK019 -") + '\x01' + cp("áöőŠ·");
    // A linear congruential generator with a fixed seed, so a failing pair turns up again on the
    // next run. The low bits of such a generator repeat quickly, which is why the result is taken
    // from the upper 31 bits. n must not be 0, as it is the divisor.
    uint64_t s = 42;
    auto next = [&](uint32_t n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(s >> 33) % n;
    };
    // Draws single bytes from the alphabet, which works for the accented letters too because cp
    // has made them one byte long. A length of 0 gives the empty string, so empty tails and stems
    // are tested as well.
    auto word = [&](size_t len) {
        std::string w;
        for (size_t i = 0; i < len; ++i) w += alphabet[next(uint32_t(alphabet.size()))];
        return w;
    };
    // The same start in another case on one side.
    auto recased = [&](std::string w) {
        // Flipping bit 0x20 changes the case of an ASCII letter: 'd' (0x64) becomes 'D' (0x44).
        // Other bytes are left alone, since the same flip would turn them into unrelated
        // characters.
        for (char& c : w)
            if (next(2) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = char(c ^ 0x20);
        return w;
    };
    // Stems have 0 to 5 bytes and tails 0 to 3, so a double letter is often split between the two:
    // a stem ending in "c" with a tail starting with "s". The second check has the stems differ by
    // case only, so that the tails should decide.
    for (int k = 0; k < 20000; ++k) {
        const std::string stem = word(next(6));
        check(stem + word(next(4)), stem + word(next(4)));
        check(stem + word(next(4)), recased(stem) + word(next(4)));
    }
    // Every pair of ASCII letters and digits deciding between two strings,
    // whatever follows (the order of the letters themselves, v and w too).
    const std::string alnum = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // With x = 'c', y = 's', pre = "PA0" and tails = "ab" the pair is "PA0ca" and "PA0sb". The
    // tails "ab" and "ba" lean to opposite sides, so a result taken from the tail instead of from
    // x and y shows up in one of them; "9a" sets a digit against a letter.
    for (char x : alnum)
        for (char y : alnum)
            for (const char* pre : {"", "PA0"})
                for (const char* tails : {"ab", "ba", "9a"})
                    check(pre + std::string(1, x) + tails[0], pre + std::string(1, y) + tails[1]);
    // Every byte of the code page, alone and between letters, against each
    // other and against the letters of the double letters.
    for (int x = 1; x < 256; ++x)
        for (int y = x; y < 256; y += 7) {
            // y starts at x and goes up by 7, so a byte meets itself and a spread of higher ones:
            // 1 meets 1, 8, 15 and so on up to 253. Byte 0 is left out. Between "d" and "s" the
            // byte 'z' completes the triple letter dzs.
            check(std::string(1, char(x)), std::string(1, char(y)));
            check("d" + std::string(1, char(x)) + "s", "d" + std::string(1, char(y)) + "z");
        }
    for (int k = 0; k < 20000; ++k) {
        std::string a, b;
        // a has 0 to 6 bytes from 1 to 255. b then takes a prefix of a, from nothing to the whole
        // of it, and adds up to 3 bytes, so the two often part late or one is the start of the
        // other. The + 1 in the prefix draw lets all of a be taken and keeps the divisor above 0
        // when a is empty.
        for (uint32_t i = 0, n = next(7); i < n; ++i) a += char(1 + next(255));
        b = a.substr(0, next(uint32_t(a.size()) + 1));
        for (uint32_t i = 0, n = next(4); i < n; ++i) b += next(2) ? alphabet[next(uint32_t(alphabet.size()))] : char(1 + next(255));
        check(a, b);
    }
}

TEST(Collation, CaseInsensitiveTableRanksSmallLettersAsCapitals) {
    using kalvor::collation::hstrcmp;
    // The letters stand in rank order, so checking neighbours is enough to fix the whole sequence.
    // A letter inserted in the wrong place breaks one or two of the neighbour checks, and the
    // printed i tells where.
    const std::string letters = cp("AÁÂĂÄĄBCĆÇČDĎĐEÉĘËĚFGHIÍÎJKLŁĹĽMNŃŇOÓÖŐÔPQRŔŘSŚTŢŤUÚÜŰVWXYÝZŽŹŻ");
    for (size_t i = 0; i + 1 < letters.size(); ++i)
        EXPECT_LT(hstrcmp(letters.substr(i, 1), letters.substr(i + 1, 1), true), 0) << i;
    std::string lower = kalvor::collation::toUtf8(letters);
    // Every small letter but those ranked among the symbols equals its capital.
    for (const char* pair : {"aA", "áÁ", "őŐ", "űŰ", "łŁ", "žŽ"}) {
        std::string p = cp(pair);
        EXPECT_EQ(hstrcmp(p.substr(0, 1), p.substr(1, 1), true), 0) << pair;
    }
    // Š is one of the letters ranked among the symbols, which is why it is missing from the list
    // above and why its two cases differ even in the caseless comparison.
    std::string s = cp("šŠ");
    EXPECT_NE(hstrcmp(s.substr(0, 1), s.substr(1, 1), true), 0);
}

// Pins the bytes of an index without entries, which other programs reading the format depend on.
// The header is 24 fixed bytes plus the field name with its closing zero: 24 + 5 = 29 for "NAME".
TEST(Index, NewMainIndexLayout) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(d / "h.kap", false);
    db.AddIndex(false, d / "h.ka1", 2, "NAME", 10, 0, 0);
    // Reindex returns the number of live records and a negative number on failure, so 0 is success
    // on an empty store.
    ASSERT_EQ(db.Reindex(false), 0);
    std::string b = readBytes(d / "h.ka1");
    ASSERT_EQ(b.size(), 29u);
    // The length 9 is given because the signature ends in two zero bytes, which a plain literal
    // comparison would drop.
    EXPECT_EQ(b.substr(0, 9), std::string("MDX 3.2\0\0", 9));
    // The header's own size, low byte first. The casts to uint8_t keep bytes above 127 from
    // turning negative where char is signed.
    EXPECT_EQ(uint8_t(b[9]) | uint8_t(b[10]) << 8, 29);
    // The size of one entry: 10 for the name, 4 for the position, 4 for the length and 1 for the
    // flags.
    EXPECT_EQ(uint8_t(b[11]), 19);
    EXPECT_EQ(le32(b, 12), 0);
    EXPECT_EQ(le32(b, 16), 0);
    EXPECT_EQ(uint8_t(b[21]), 10);
    EXPECT_EQ(uint8_t(b[22]), 10);
    // Bit 0 is set and the compare method sits in the bits above it. The test sets no method, so
    // this is also the default of a new 3.2 store.
    EXPECT_EQ(uint8_t(b[23]), 1 | (cmAnsiCompareText << 1));
    EXPECT_EQ(b.substr(24), std::string("NAME\0", 5));
    EXPECT_FALSE(fileExists(d / "h.kdd"));  // nothing deleted: no log
}

// A deleted record leaves its index entry in place as a tombstone, and a new record with the same
// name takes that entry over. The entry count therefore stays at 3 throughout while the live count
// goes from 3 to 2 and back.
TEST(Index, InsertDeleteAndReuseTombstones) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    for (const char* n : {"B", "A", "C"}) {
        TStringList r = rec({"#NAME", n});
        ASSERT_TRUE(db.AppendRecord(&r, false));
    }
    TMDXrec e;
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(db.ReadEntry(i, e), 0);
        order.push_back(e.Name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
    // Entry bytes: name, zero, spaces; position; length; flags.
    std::string b = readBytes(d / "s.mdx");
    // Entry 0 follows the 29-byte header directly and is 19 bytes long.
    std::string first = b.substr(29, 19);
    EXPECT_EQ(first.substr(0, 2), std::string("A\0", 2));
    EXPECT_EQ(first.substr(2, 8), std::string(8, ' '));
    // Records lie behind the data file's 256-byte header, so a valid position is at least 256.
    EXPECT_GT(le32(first, 10), 255);
    EXPECT_EQ(le32(first, 14), 10);  // "#NAME\r\nA\r\n"
    EXPECT_EQ(uint8_t(first[18]), 1);

    ASSERT_EQ(db.ReadRecord("B", nullptr, 32), 0);
    ASSERT_TRUE(db.DeleteRecord());
    // The counts are read back from the index file before they are checked.
    ASSERT_EQ(db.ReadHeader(fkIndex, 0), 0);
    EXPECT_EQ(db.GetIndexInfo(0).EntryCount, 3);
    EXPECT_EQ(db.GetIndexInfo(0).LiveCount, 2);
    // The tombstone keeps its name and its place in the order, so a search by bisection still
    // works; the position -1 and cleared flags mark it as dead.
    ASSERT_EQ(db.ReadEntry(1, e), 0);
    EXPECT_EQ(e.Name, "B");
    EXPECT_EQ(e.Pos, -1);
    EXPECT_EQ(e.Flags, 0);
    EXPECT_FALSE(db.NameExists("B"));
    TStringList r = rec({"#NAME", "B"});
    ASSERT_TRUE(db.AppendRecord(&r, false));
    ASSERT_EQ(db.ReadHeader(fkIndex, 0), 0);
    EXPECT_EQ(db.GetIndexInfo(0).EntryCount, 3);
    EXPECT_EQ(db.GetIndexInfo(0).LiveCount, 3);
    EXPECT_TRUE(db.NameExists("B"));
}

TEST(Index, FindNameOnEmptyIndex) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    // Filled with junk so that the test can tell a cleared entry from an untouched one. An empty
    // index answers 0, the place where the name would go; -1 is the answer without any index.
    TMDXrec e{"junk", 5, 5, 1};
    EXPECT_EQ(db.FindName("X", e), 0);
    EXPECT_TRUE(e.Name.empty());
    EXPECT_EQ(e.Pos, 0);
}

TEST(Index, FullSearchListsEqualKeysInOrderWithoutTombstones) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    for (const char* n : {"P3", "P1", "P2", "P4"}) {
        // All four records share the key "x" and are added out of order, so the order of equal
        // keys can only come from their identifiers.
        TStringList r = rec({"#NAME", n, "$KEYS", "x", std::string("k") + n});
        ASSERT_TRUE(db.AppendRecord(&r, false));
    }
    ASSERT_EQ(db.ReadRecord("P4", nullptr, 32), 0);
    ASSERT_TRUE(db.DeleteRecord());
    db.SetActiveIndex(1);
    EXPECT_TRUE(db.FullSearch());  // a non-unique index searches fully
    TTDXrec found;
    // The capital "X" finds "x" because makeStore's default method ignores case. An empty
    // identifier means that the key alone decides, and the result is the first of the equal
    // entries, which the read at pos below confirms.
    int32_t pos = db.FindKey(TTDXrec{"X", {}}, found);
    ASSERT_EQ(db.FoundEntries().size(), 3u);
    EXPECT_EQ(db.FoundEntries()[0].ID, "P1");
    EXPECT_EQ(db.FoundEntries()[1].ID, "P2");
    EXPECT_EQ(db.FoundEntries()[2].ID, "P3");
    EXPECT_EQ(found.ID, "P1");
    TTDXrec at;
    ASSERT_EQ(db.ReadIndexEntry(1, pos, at), 0);
    EXPECT_EQ(at.ID, "P1");
    // With an identifier the exact entry is found.
    db.FindKey(TTDXrec{"x", "P2"}, found);
    EXPECT_EQ(found.ID, "P2");
}

TEST(Index, LongKeysAreShortenedWhenStored) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    // The KEYS index holds 39 bytes per key. A key of exactly 39 is kept whole, but a longer one
    // is cut to 38, not 39: 45 letters k come back as 38.
    TStringList r = rec({"#NAME", "P1", "$KEYS", std::string(45, 'k'), std::string(39, 'm')});
    ASSERT_TRUE(db.AppendRecord(&r, false));
    db.SetActiveIndex(1);
    TStringList keys;
    db.FillList(keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], std::string(38, 'k'));
    EXPECT_EQ(keys[1], std::string(39, 'm'));
}

TEST(Index, FillListWithIdentifiers) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    TStringList r = rec({"#NAME", "PA0000001", "$KEYS", "kulcs"});
    ASSERT_TRUE(db.AppendRecord(&r, false));
    TStringList r2 = rec({"#NAME", "PA0000002", "$KEYS", "zz"});
    ASSERT_TRUE(db.AppendRecord(&r2, false));
    ASSERT_EQ(db.ReadRecord("PA0000002", nullptr, 32), 0);
    ASSERT_TRUE(db.DeleteRecord());
    db.SetActiveIndex(1);
    // Adds a tab and the identifier to the lines of the KEYS index. The list from index 0 further
    // down has no such addition, although the setting is still on.
    db.SetPasteIDToList(true);
    // An old line shows that FillList replaces the list's contents. The key "zz" must be missing
    // too, because its record is deleted.
    TStringList l = {"stale"};
    db.FillList(l);
    EXPECT_EQ(l, rec({"kulcs\tPA0000001"}));
    int calls = 0;
    db.OnProgrDisp = [&](TTBase&) { ++calls; };
    db.SetActiveIndex(0);
    db.FillList(l);
    EXPECT_EQ(l, rec({"PA0000001"}));
    EXPECT_GT(calls, 0);
    l = {"kept"};
    // With both further arguments 0 there is nothing to list, and the old contents stay.
    db.FillList(l, 0, 0);
    EXPECT_EQ(l, rec({"kept"}));
}

// Makes nine calls on a store without files; each has to fail with its own number. Debug output is
// left on here, as the messages would not reach the delegate otherwise.
TEST(Index, NumberedErrorsWithoutIndexes) {
    RecordingDelegate ui;
    TTBase db;
    db.setDelegate(&ui);
    TStringList l;
    TMDXrec e;
    TTDXrec t;
    EXPECT_EQ(db.FindName("x", e), -1);
    // Returns nothing to check, so its failure shows only as the second message, 952.
    db.FillList(l);
    EXPECT_EQ(db.ReadEntry(0, e), -1);
    EXPECT_EQ(db.ReadIndexEntry(1, 0, t), -1);
    EXPECT_EQ(db.OpenFile(fkIndex, 0, 32), -1);
    EXPECT_EQ(db.ReadRecord("x", nullptr, 32), -1);
    EXPECT_FALSE(db.AppendRecord(&l, false));
    EXPECT_EQ(db.Reindex(false), -1);
    EXPECT_FALSE(db.AddIndex(false, "/tmp/none.kdx", 0, "KEYS", 10, 9, 0));
    // The text up to the carriage return is the numbered part. The expected list is in the order
    // of the calls above, so a call that reports twice or not at all shifts the rest.
    std::vector<std::string> numbers;
    for (const auto& s : ui.shown) numbers.push_back(s.text.substr(0, s.text.find('\r')));
    EXPECT_EQ(numbers, (std::vector<std::string>{"Error: 91", "Error: 952", "Error: 955", "Error: 956", "Error: 964",
                                                 "Error: 58", "Error: 960", "Error: 959", "Error: 963"}));
    EXPECT_EQ(ui.shown.back().text, "Error: 963\rDatabase version 2.x may have main index only.");
}

TEST(Index, CompareMethodComesFromTheMainIndexHeader) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path(), 0, cmHStrCmpI);
    // Puts the method into the index file's header, from where the second store has to take it.
    db.WriteHeader(fkIndex, 0);
    TTBase r;
    r.SetDebug(false);
    // With automatic indexing on, naming the data file would already open s.mdx, and the check of
    // the method before AddIndex would no longer see the data file's answer.
    r.SetAutoIndex(false);
    r.SetDataName(d / "s.dat");
    EXPECT_EQ(r.CompareMethod(), cmAnsiCompareText);  // from the signature
    // The first argument true opens the existing file instead of making a new one.
    r.AddIndex(true, d / "s.mdx", 2, "NAME", 10, 0, 0);
    EXPECT_EQ(r.CompareMethod(), cmHStrCmpI);
}

TEST(Index, DamagedHeadersAreRefused) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    struct Case {
        std::string bytes;
        int result;
        const char* why;
    };
    std::string good = readBytes(d / "s.kx");
    std::string zeroEntry = good;
    // Byte 11 is the entry size, as in the layout test above; entries of size 0 cannot be counted
    // or addressed.
    zeroEntry[11] = 0;
    std::string badVersion = good;
    // Byte 4 is the first digit of the version in the signature. An unknown version has its own
    // result, -3, apart from the -1 for a file that is no index at all.
    badVersion[4] = '9';
    const std::vector<Case> cases = {
        {"XYZ" + good.substr(3), -1, " is not a valid TDX file"},
        {badVersion, -3, " is invalid version."},
        {zeroEntry, -1, " is not a valid TDX file"},
    };
    for (const auto& c : cases) {
        writeBytes(d / "s.kx", c.bytes);
        RecordingDelegate ui;
        db.setDelegate(&ui);
        // Messages are wanted only for this one read. The delegate is taken away again below
        // because ui ends with the loop pass, and db would be left pointing at it.
        db.SetDebug(true);
        EXPECT_EQ(db.ReadHeader(fkIndex, 1), c.result);
        ASSERT_FALSE(ui.shown.empty());
        EXPECT_EQ(ui.shown[0].text, "Error: 567\r" + (d / "s.kx") + c.why);
        db.SetDebug(false);
        db.setDelegate(nullptr);
    }
}

TEST(Index, VisitingEntriesAndRecordsWithoutCopies) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    for (const char* n : {"P2", "P1", "P3"}) {
        TStringList r = rec({"#NAME", n, "$KEYS", std::string("k") + n, "kozos"});
        ASSERT_TRUE(db.AppendRecord(&r, false));
    }
    ASSERT_EQ(db.ReadRecord("P2", nullptr, 32), 0);
    ASSERT_TRUE(db.DeleteRecord());
    std::vector<std::string> seen;
    EXPECT_TRUE(db.ForEachEntry(1, [&](std::string_view key, std::string_view id, bool live) {
        // Tombstones are visited as well, told apart only by the live flag, so the test marks them
        // with "!". Their identifier is gone, but "kozos/!" still stands between P1 and P3, where
        // P2 was.
        seen.push_back(std::string(key) + "/" + std::string(id) + (live ? "" : "!"));
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"kozos/P1", "kozos/!", "kozos/P3", "kP1/P1", "kP2/!", "kP3/P3"}));
    std::vector<std::string> texts;
    EXPECT_TRUE(db.ForEachRecordText([&](std::string_view t) {
        texts.emplace_back(t);
        // Only two records are live, so the limit of 5 is not reached and the visit runs to its
        // end.
        return texts.size() < 5;
    }));
    EXPECT_EQ(texts, (std::vector<std::string>{"#NAME\r\nP1\r\n$KEYS\r\nkP1\r\nkozos\r\n",
                                              "#NAME\r\nP3\r\n$KEYS\r\nkP3\r\nkozos\r\n"}));
    // The callback would go on, so the false can only come from the missing index 7.
    EXPECT_FALSE(db.ForEachEntry(7, [](std::string_view, std::string_view, bool) { return true; }));

    // Records come in the order they lie in the data file: an update that
    // grows P1 moves it to the end.
    ASSERT_EQ(db.ReadRecord("P1", nullptr, 18), 0);
    // The old text is 30 bytes (7 + 4 + 7 + 5 + 7); the added line brings 18 + 2, which makes 50
    // and no longer fits the old place.
    db.SetCurrentRecord(rec({"#NAME", "P1", "$KEYS", "kP1", "kozos", "longer than before"}));
    ASSERT_TRUE(db.UpdateRecord());
    std::vector<std::string> names;
    EXPECT_TRUE(db.ForEachRecord([&](std::string_view name, std::string_view text) {
        names.push_back(std::string(name) + ":" + std::to_string(text.size()));
        return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"P3:30", "P1:50"}));
}

// Indexes larger than one read block are visited whole and from any entry on.
TEST(Index, VisitingEntriesAcrossReadBlocks) {
    TempDir d;
    TTBase db;
    makeStore(db, d.path());
    std::vector<TStringList> batch;
    for (int i = 0; i < 3000; ++i) {
        char name[16], key[16];
        std::snprintf(name, sizeof name, "P%05d", i);
        // Keys run against the names, P00000 having k02999, so the KEYS index has to be in another
        // order than the data file. The zero padding makes byte order and number order the same,
        // which is_sorted relies on below.
        std::snprintf(key, sizeof key, "k%05d", 2999 - i);
        // 1.5 KB each and one record of 5 MB: the records cross the chunks
        // the data file is read in, and one is longer than a chunk.
        batch.push_back(rec({"#NAME", name, "$KEYS", key, "$DESC", std::string(i == 1234 ? 5 << 20 : 1500, char('a' + i % 26))}));
    }
    const std::vector<bool> stored = db.AppendRecords(batch);
    ASSERT_EQ(std::count(stored.begin(), stored.end(), true), 3000);
    // Guards the test's own premise: with 3000 entries an entry size of 22 or more makes the index
    // larger than 65536 bytes.
    ASSERT_GT(db.GetIndexInfo(1).EntrySize * 3000, 1 << 16);
    std::vector<std::string> keys;
    EXPECT_TRUE(db.ForEachEntry(1, [&](std::string_view key, std::string_view, bool) {
        keys.emplace_back(key);
        return true;
    }));
    ASSERT_EQ(keys.size(), 3000u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    keys.clear();
    EXPECT_TRUE(db.ForEachEntry(1, [&](std::string_view key, std::string_view id, bool) {
        keys.push_back(std::string(key) + "/" + std::string(id));
        return true;
    }, 2998));
    // Starting at entry 2998 leaves the last two of 3000, and their names follow from 2999 - i:
    // k02998 belongs to P00001.
    EXPECT_EQ(keys, (std::vector<std::string>{"k02998/P00001", "k02999/P00000"}));
    int records = 0;
    EXPECT_TRUE(db.ForEachRecord([&](std::string_view name, std::string_view text) {
        // The number in the name gives back i, and with it the description the record must have,
        // so a text that is mixed up at the edge of a chunk is noticed.
        const int i = std::atoi(std::string(name.substr(1)).c_str());
        const std::string desc(i == 1234 ? 5 << 20 : 1500, char('a' + i % 26));
        // 15 is "#NAME" with its line break (7), the six-letter name and another line break (2).
        EXPECT_EQ(text.substr(0, 15), "#NAME\r\n" + std::string(name) + "\r\n");
        EXPECT_EQ(text.substr(text.size() - desc.size() - 2), desc + "\r\n") << name;
        // Counts and goes on: the count is above 0 from the first record, so this is true each
        // time.
        return ++records > 0;
    }));
    EXPECT_EQ(records, 3000);
}
