/*
 * Runs the search core against hives written to a temporary directory and checks the card lines,
 * identifiers and hit counts it leaves. The small-hive tests share a fixture: the hive is filled
 * first, then given to the core, and each search goes through one helper that changes the card
 * list and the identifier list together. The large-hive tests compare results with sets computed
 * from the item numbers, then rewrite the files under a core that has already searched them. Texts
 * are written here in UTF-8 and converted before they reach the core.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <set>
#include <thread>
#include <chrono>

#include "SearchCore.h"
#include "SearchFixture.h"
#include "SubStr.h"

namespace {

// The expected sets and counts below depend on these rows. PA0010001 and PA0010007 share a name
// but not their keys, SA0010003 has no description, and three different labels begin with "kép"
// when case is ignored: KÉPEK, Képek and KÉPLETEK. The first letter of an identifier is the type
// letter that the filters test.
const std::vector<FixtureItem> kItems = {
    {"PA0010001", "Alma", {"alma", "gyümölcs"}, "KÉPEK", {"Piros alma"}},
    {"PA0010002", "Álmos macska", {"álmos", "macska"}, "Képek", {"Alszik", "a kosárban"}},
    {"SA0010003", "Almozik", {"almozik"}, "HANGOK", {}},
    {"TA0010004", "Csiga", {"csiga", "állat"}, "SZÖVEG", {"Lassú"}},
    {"MA0010005", "Czár", {"czár"}, "FILMEK", {"Orosz uralkodó"}},
    {"FA0010006", "Cukor", {"cukor", "édes"}, "KÉPLETEK", {"Édes"}},
    {"PA0010007", "Alma", {"Alma", "piros"}, "KÉPEK", {"Piros"}},
};

const std::string P1 = "PA0010001", P2 = "PA0010002", S3 = "SA0010003", T4 = "TA0010004", M5 = "MA0010005",
                  F6 = "FA0010006", P7 = "PA0010007";
const std::vector<std::string> kAll = {P1, P2, S3, T4, M5, F6, P7};

class SearchCoreTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each TEST_F, so every test starts with its own hive
    // and empty lists.
    void SetUp() override {
        makeHive(hive, dir / "h.kap", kItems);
        core.assignFrom(hive);
    }

    // Puts items on the list without a search, as the starting state for narrow and subtract. Both
    // lists must be filled, because a run works on the two together.
    void seed(const std::vector<std::string>& idList) {
        for (const auto& id : idList) {
            TStringList r;
            // A failed ASSERT leaves only this helper, not the calling test, which would go on
            // with a partly filled list; the identifier is printed to show where it stopped.
            ASSERT_EQ(hive.ReadRecord(id, &r, 32), 0) << id;
            // The name comes from the stored record and is already Windows-1250, so it is not
            // converted again. False leaves the line unselected.
            cards.addLine(hive.GetFieldLine(&r, "DENOM", 0) + "\t" + id, false);
            ids.add(id);
        }
    }

    // Reduces the lines to their identifiers, so a comparison with this set says nothing about
    // names, order or selection; other tests check those.
    std::set<std::string> listed() const {
        std::set<std::string> out;
        for (const auto& l : cards.lines()) out.insert(cardLineIdentifier(l));
        return out;
    }

    // The defaults allow the five type letters the fixture uses and name no shown card. The lists
    // are not cleared here, so calls in a row build on each other's result.
    TSearchResult search(int method, TMatchPosition pos, int fate, const std::string& textUtf8,
                         const std::string& types = "PSTMF", const std::string& shown = {}) {
        TSearchRequest r;
        r.method = method;
        r.position = pos;
        r.fate = fate;
        r.typeLetters = types;
        // The whole text is passed on, semicolons included; splitting it into terms is left to the
        // run.
        r.termText = cp(textUtf8);
        r.shownId = shown;
        return core.run(r, cards, ids);
    }

    // Members are destroyed in reverse order, so the directory object outlives the hive and the
    // core that work on files inside it.
    TempDir dir;
    TTBase hive;
    TSearchCore core;
    TSortedCardList cards;
    TIdentifierList ids;
};

// One row of the table: the list before, the request, and the list and hit count expected after
// it.
struct Case {
    const char* what;
    int method;
    TMatchPosition pos;
    int fate;
    // Letters of the allowed types. Narrow drops a listed item of another type, while subtract
    // leaves it alone. An identifier search can extend past the filter: with "P" allowed,
    // "sa0010003" is still found.
    const char* types;
    std::vector<std::string> before;
    const char* text;
    std::set<std::string> after;
    // Counts changed lines, not matches: lines added when extending, lines removed when narrowing
    // or subtracting. Narrowing seven items to the two with the key "alma" gives 5.
    int hits;
};

TEST_F(SearchCoreTest, MethodPositionFateTable) {
    // Some rows differ by fate alone. Extending by exact description "piros" finds nothing, since
    // the text ends in a line break, but narrowing compares without that break and keeps
    // PA0010007. Identifier narrowing acts as if applied term by term: the first of two terms
    // removes six lines, the second removes the last one, giving 7 hits.
    const std::vector<Case> cases = {
        // extend
        {"keyword start passes over an accented key", smKeyword, mpStart, sfExtend, "PSTMF", {}, "alm", {P1, S3, P7}, 3},
        {"keyword inside", smKeyword, mpInside, sfExtend, "PSTMF", {}, "MO", {P2, S3}, 2},
        {"keyword exact, case ignored", smKeyword, mpExact, sfExtend, "PSTMF", {}, "alma", {P1, P7}, 2},
        {"keyword exact needs the whole key", smKeyword, mpExact, sfExtend, "PSTMF", {}, "alm", {}, 0},
        {"name start", smName, mpStart, sfExtend, "PSTMF", {}, "alma", {P1, P7}, 2},
        {"name inside", smName, mpInside, sfExtend, "PSTMF", {}, "macska", {P2}, 1},
        {"name exact", smName, mpExact, sfExtend, "PSTMF", {}, "cukor", {F6}, 1},
        {"label start", smLabel, mpStart, sfExtend, "PSTMF", {}, "kép", {P1, P2, F6, P7}, 4},
        {"label inside", smLabel, mpInside, sfExtend, "PSTMF", {}, "LET", {F6}, 1},
        {"label exact", smLabel, mpExact, sfExtend, "PSTMF", {}, "képek", {P1, P2, P7}, 3},
        {"description start", smDescription, mpStart, sfExtend, "PSTMF", {}, "piros", {P1, P7}, 2},
        {"description inside a later line", smDescription, mpInside, sfExtend, "PSTMF", {}, "kosár", {P2}, 1},
        {"description exact never equals text ending in CR LF", smDescription, mpExact, sfExtend, "PSTMF", {}, "piros", {}, 0},
        {"one blank term exact finds the empty description", smDescription, mpExact, sfExtend, "PSTMF", {}, " ", {S3}, 1},
        {"beside a term that never matches, an empty one still does", smDescription, mpExact, sfExtend, "PSTMF", {}, "piros;", {S3}, 1},
        {"type filter", smKeyword, mpStart, sfExtend, "S", {}, "alm", {S3}, 1},
        {"two terms", smKeyword, mpStart, sfExtend, "PSTMF", {}, "csiga; cukor", {T4, F6}, 2},
        {"an item found by two terms is added once", smKeyword, mpStart, sfExtend, "PSTMF", {}, "alma;piros", {P1, P7}, 2},
        {"label by its second term, the first nowhere", smLabel, mpInside, sfExtend, "PSTMF", {}, "qqq;LET", {F6}, 1},
        {"description by its second term, the first elsewhere in the record", smDescription, mpStart, sfExtend, "PSTMF", {}, "gyümölcs;piros", {P1, P7}, 2},
        {"blank term inside lists every keyword item", smKeyword, mpInside, sfExtend, "PSTMF", {}, " ", {P1, P2, S3, T4, M5, F6, P7}, 7},
        {"blank term inside by name, filtered", smName, mpInside, sfExtend, "PS", {}, " ", {P1, P2, S3, P7}, 4},
        {"listed items are not added again", smKeyword, mpStart, sfExtend, "PSTMF", {P1}, "alma", {P1, P7}, 1},
        {"empty text extends nothing", smKeyword, mpStart, sfExtend, "PSTMF", {}, "", {}, 0},
        {"empty text extends nothing (label)", smLabel, mpInside, sfExtend, "PSTMF", {}, "", {}, 0},
        {"identifier: unknown terms skipped", smIdentifier, mpStart, sfExtend, "P", {}, "sa0010003;XX", {S3}, 1},
        {"identifier extend: empty text", smIdentifier, mpStart, sfExtend, "PSTMF", {}, "", {}, 0},
        // narrow
        {"narrow by keyword", smKeyword, mpStart, sfNarrow, "PSTMF", kAll, "alma", {P1, P7}, 5},
        {"narrow by name tests keywords, not names", smName, mpExact, sfNarrow, "PSTMF", kAll, "Álmos macska", {}, 7},
        {"narrow by name keeps a keyword match", smName, mpInside, sfNarrow, "PSTMF", kAll, "macska", {P2}, 6},
        {"narrow by label start", smLabel, mpStart, sfNarrow, "PSTMF", kAll, "kép", {P1, P2, F6, P7}, 3},
        {"narrow by description exact: no final break", smDescription, mpExact, sfNarrow, "PSTMF", kAll, "piros", {P7}, 6},
        {"narrow drops disallowed types", smKeyword, mpStart, sfNarrow, "T", kAll, "csiga;cukor", {T4}, 6},
        {"narrow with empty text removes every line", smKeyword, mpStart, sfNarrow, "PSTMF", kAll, "", {}, 7},
        {"narrow on an empty list", smKeyword, mpStart, sfNarrow, "PSTMF", {}, "alma", {}, 0},
        {"identifier narrow", smIdentifier, mpStart, sfNarrow, "PSTMF", kAll, "ta0010004", {T4}, 6},
        {"identifier narrow by two ends empty", smIdentifier, mpStart, sfNarrow, "PSTMF", kAll, "TA0010004;FA0010006", {}, 7},
        {"identifier narrow with empty text", smIdentifier, mpStart, sfNarrow, "PSTMF", kAll, "", {P1, P2, S3, T4, M5, F6, P7}, 0},
        // subtract
        {"subtract by keyword", smKeyword, mpInside, sfSubtract, "PSTMF", kAll, "alma", {P2, S3, T4, M5, F6}, 2},
        {"subtract by label still tests keywords", smLabel, mpStart, sfSubtract, "PSTMF", kAll, "alma", {P2, S3, T4, M5, F6}, 2},
        {"subtract with a trailing ; removes every allowed item", smKeyword, mpStart, sfSubtract, "PSTMF", kAll, "cukor;", {}, 7},
        {"trailing ; under a type filter", smDescription, mpStart, sfSubtract, "S", kAll, "cukor;", {P1, P2, T4, M5, F6, P7}, 1},
        {"subtract with empty text removes nothing", smKeyword, mpStart, sfSubtract, "PSTMF", kAll, "", {P1, P2, S3, T4, M5, F6, P7}, 0},
        {"identifier subtract", smIdentifier, mpStart, sfSubtract, "PSTMF", kAll, "MA0010005", {P1, P2, S3, T4, F6, P7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The core and both lists live through the whole loop, so the lists must be emptied or one
        // row's result would become the next row's starting state.
        cards.clear();
        ids.clear();
        seed(c.before);
        TSearchResult r = search(c.method, c.pos, c.fate, c.text, c.types);
        EXPECT_EQ(listed(), c.after);
        EXPECT_EQ(r.hits, c.hits);
        EXPECT_EQ(core.hitCount(), c.hits);
        // The collected-identifier list stays in step with the card list.
        std::set<std::string> collected;
        // Compared as a set with the same expected value as the card lines, so an identifier left
        // behind or forgotten by a run shows up here.
        for (const auto& id : ids.items()) collected.insert(id);
        EXPECT_EQ(collected, c.after);
        EXPECT_FALSE(r.stopped);
    }
}

TEST_F(SearchCoreTest, LinesCarryNameAndIdentifierAndAreSelected) {
    search(smKeyword, mpStart, sfExtend, "csiga");
    search(smName, mpStart, sfExtend, "cukor");
    ASSERT_EQ(cards.count(), 2);
    // Sorted the Hungarian way: cs is a letter after c.
    EXPECT_EQ(utf8(cards.line(0)), "Cukor\tFA0010006");
    EXPECT_EQ(utf8(cards.line(1)), "Csiga\tTA0010004");
    // Each run deselects first; only the new hit stays selected.
    EXPECT_TRUE(cards.isSelected(0));
    EXPECT_FALSE(cards.isSelected(1));
}

TEST_F(SearchCoreTest, IdentifierAlreadyListedIsSelectedWithoutHit) {
    seed({P1, P2});
    // The lower-case text must match the stored upper-case identifier, and currentId comes back in
    // the stored form. Nothing is added, hence no hit, but the line still becomes the selected
    // one.
    TSearchResult r = search(smIdentifier, mpStart, sfExtend, "pa0010002");
    EXPECT_EQ(r.hits, 0);
    EXPECT_EQ(r.currentId, P2);
    EXPECT_EQ(cards.count(), 2);
    ASSERT_EQ(cards.selectedCount(), 1);
    EXPECT_TRUE(cards.isSelected(cards.indexOfIdentifier(P2)));
}

TEST_F(SearchCoreTest, ShownCardRemovedIsReported) {
    seed(kAll);
    // Narrowing to PA0010002 removes PA0010001, the card given as shown.
    EXPECT_TRUE(search(smIdentifier, mpStart, sfNarrow, P2, "PSTMF", P1).shownCardRemoved);
    cards.clear();
    ids.clear();
    seed(kAll);
    // PA0010001 has the key "alma" and stays, so nothing is reported. The list is now down to
    // PA0010001 and PA0010007, and the next search starts from that.
    EXPECT_FALSE(search(smKeyword, mpStart, sfNarrow, "alma", "PSTMF", P1).shownCardRemoved);
    // Only PA0010007 has the key "piros", so this subtract removes exactly the shown card.
    EXPECT_TRUE(search(smKeyword, mpStart, sfSubtract, "piros", "PSTMF", P7).shownCardRemoved);
}

TEST_F(SearchCoreTest, StopEndsAnInsideScanAndKeepsWhatWasFound) {
    int entries = 0;
    // The core calls this during the scan, which lets a test on one thread ask for a stop partway.
    // The lambda holds a reference to the local counter.
    core.OnProcessEvents = [&] {
        if (++entries == 2) core.requestStop();
    };
    TSearchResult r = search(smKeyword, mpInside, sfExtend, " ");
    EXPECT_TRUE(r.stopped);
    // Still 2 after the run: once the stop was requested, the scan did not call back again.
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(r.hits, cards.count());
    EXPECT_LE(cards.count(), 2);
    EXPECT_GE(cards.count(), 1);
    // The next run clears the flag.
    core.OnProcessEvents = nullptr;
    // This run extends the partly filled list, so the count of seven also shows that the items
    // found before the stop were not listed twice.
    EXPECT_FALSE(search(smKeyword, mpInside, sfExtend, " ").stopped);
    EXPECT_EQ(cards.count(), 7);
}

TEST_F(SearchCoreTest, DeletedItemsAreNotFound) {
    TStringList r;
    // DeleteRecord takes no name and works on the record read just before, so the read must
    // succeed first. The content is not needed, hence the null pointer.
    ASSERT_EQ(hive.ReadRecord(M5, nullptr, 18), 0);
    ASSERT_TRUE(hive.DeleteRecord());
    core.assignFrom(hive);
    EXPECT_EQ(search(smKeyword, mpExact, sfExtend, "czár").hits, 0);
    EXPECT_EQ(search(smLabel, mpExact, sfExtend, "filmek").hits, 0);
    EXPECT_EQ(search(smIdentifier, mpExact, sfExtend, M5).hits, 0);
    // Six of the seven items are left; the blank term matches every key.
    EXPECT_EQ(search(smKeyword, mpInside, sfExtend, " ").hits, 6);
}

// On a hive of some thousands of items the hits of a scan are looked up
// either one by one (few) or in one pass over the primary index (many); both
// list exactly the live items that match, with their names, and records
// deleted after they were written are not listed.
TEST(SearchCoreLarge, FewAndManyHitsListTheMatchingItems) {
    TempDir dir;
    TTBase hive;
    std::vector<FixtureItem> items;
    const char types[] = "PST";
    for (int i = 0; i < 3000; ++i) {
        char id[16];
        // Number 1017 gives 1017 % 3 = 0, so type P and identifier PA0011017. Nine characters and
        // the terminator fit the buffer.
        std::snprintf(id, sizeof id, "%cA001%04d", types[i % 3], i);
        // Each key k0 to k999 is shared by three items, which makes few hits, while the key added
        // below falls on every seventh item and makes many.
        std::vector<std::string> keys = {"k" + std::to_string(i % 1000)};
        if (i % 7 == 0) keys.push_back("közös");
        items.push_back({id, "név " + std::to_string(i), keys, "L", {}});
    }
    makeHive(hive, dir / "big.kap", items);
    // Deleted items keep no live entries.
    for (int i : {1017, 2017, 14, 28}) {
        // The chosen numbers hit the cases below: 1017 and 2017 leave item 17 as the only one with
        // key k17, and 14 and 28 are multiples of 7, so 427 of 429 items with that key remain.
        ASSERT_EQ(hive.ReadRecord(items[size_t(i)].id, nullptr, 18), 0);
        ASSERT_TRUE(hive.DeleteRecord());
    }
    auto deleted = [](int i) { return i == 1017 || i == 2017 || i == 14 || i == 28; };
    struct Case {
        int method;
        TMatchPosition pos;
        const char* term;
        const char* types;
        // Tells from the item number alone whether the search should list it, so the expected set
        // does not depend on the core.
        std::function<bool(int)> wanted;
    };
    // The type filter cuts across the keys: k18 belongs to 18, 1018 and 2018, and only 1018 has
    // type S.
    const std::vector<Case> cases = {
        {smKeyword, mpExact, "K17", "PST", [](int i) { return i % 1000 == 17; }},
        {smKeyword, mpExact, "k18", "S", [](int i) { return i % 1000 == 18 && i % 3 == 1; }},
        {smKeyword, mpExact, "közös", "PST", [](int i) { return i % 7 == 0; }},
        {smKeyword, mpInside, "ÖZÖ", "T", [](int i) { return i % 7 == 0 && i % 3 == 2; }},
        {smName, mpExact, "név 1234", "PST", [](int i) { return i == 1234; }},
        {smName, mpStart, "NÉV 12", "PST",
         [](int i) { return std::to_string(i).rfind("12", 0) == 0; }},
        {smName, mpInside, "7", "P", [](int i) { return i % 3 == 0 && std::to_string(i).find('7') != std::string::npos; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.types);
        std::set<std::string> want;
        for (int i = 0; i < 3000; ++i)
            if (c.wanted(i) && !deleted(i)) want.insert(cp(items[size_t(i)].name) + "\t" + items[size_t(i)].id);
        // A new core for each case, so nothing kept from an earlier search can affect the answer.
        TSearchCore core;
        core.assignFrom(hive);
        TSortedCardList cards;
        TIdentifierList ids;
        TSearchRequest r;
        r.method = c.method;
        r.position = c.pos;
        r.typeLetters = c.types;
        r.termText = cp(c.term);
        // Trims and upper-cases the term before the run. front() needs at least one term, which
        // holds because no term here is empty.
        r.termText = searchTerms(r.termText).front();
        EXPECT_EQ(core.run(r, cards, ids).hits, int(want.size()));
        // The hit count and the identifier count would show a line listed twice, which the set
        // comparison below would hide.
        const auto lines = cards.lines();
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
        EXPECT_EQ(ids.count(), int(want.size()));
        // Guards against a case whose condition matches nothing and would pass without testing
        // anything.
        EXPECT_FALSE(want.empty());
    }
}

// 5,000 items of one type letter named "<name> <n>".
std::vector<FixtureItem> items(const char* type, const char* name) {
    std::vector<FixtureItem> out;
    for (int i = 0; i < 5000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%sA001%04d", type, i);
        out.push_back({id, std::string(name) + " " + std::to_string(i), {"k"}, "L", {}});
    }
    return out;
}

// The hive files of `from` written over those of `to` in place (the sizes
// must agree), with the modification times of `to` put back.
void overwriteInPlace(const TempDir& dir, const std::string& from, const std::string& to) {
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3"}) {
        const std::string src = dir / (from + ext), dst = dir / (to + ext);
        // Taken before the write, which would otherwise renew the modification time to be
        // restored.
        struct stat st {};
        ASSERT_EQ(::stat(dst.c_str(), &st), 0);
        // The write below does not shorten the target, so a smaller source would leave old bytes
        // at the end.
        ASSERT_EQ(std::filesystem::file_size(src), std::filesystem::file_size(dst)) << ext;
        std::ifstream in(src, std::ios::binary);
        // Opening for both input and output keeps the existing file and does not truncate it, so
        // descriptors already open on it see the new bytes. The temporary stream is closed at the
        // end of this statement; a later flush would change the time again after it had been put
        // back.
        std::ofstream(dst, std::ios::binary | std::ios::in | std::ios::out) << in.rdbuf();
        const timespec times[2] = {st.st_atim, st.st_mtim};
        // Restores access and modification times only. The file's status change time still moves,
        // as utimensat cannot set it.
        ASSERT_EQ(::utimensat(AT_FDCWD, dst.c_str(), times, 0), 0);
    }
}

// The core keeps upper bisection entries between searches while an index
// file looks unchanged. Files rewritten in place to other contents of the
// same size, with their modification time put back, must still be searched
// right: each answer is checked against entries read fresh.
TEST(SearchCoreLarge, KeptEntriesOfARewrittenFileDoNotMislead) {
    TempDir dir;
    // Every key of a sorts before every key of b: entries kept from a steer
    // a search in b to the end of its files.
    TTBase a, b;
    makeHive(a, dir / "a.kap", items("P", "aaa"));
    // "kép" takes three bytes in Windows-1250, the same as "aaa", which helps the two hives come
    // out the same size.
    makeHive(b, dir / "b.kap", items("T", "kép"));
    TSearchCore core;
    core.assignFrom(a);
    // Each call starts from an empty card list, so the core is the only thing carried from one
    // search to the next.
    auto names = [&](const char* term, TMatchPosition position) { return searchLines(core, smName, position, term); };
    // A start search keeps entries of the name index, an exact one (a single
    // look-up) entries of the primary index too.
    EXPECT_EQ(names("aaa 12", mpStart).size(), 111u);
    EXPECT_EQ(names("aaa 1234", mpExact), std::set<std::string>{"aaa 1234\tPA0011234"});
    // b's bytes written over a's files in place; sizes agree, times put back.
    ASSERT_NO_FATAL_FAILURE(overwriteInPlace(dir, "b", "a"));
    EXPECT_EQ(names("kép 1234", mpExact), std::set<std::string>{"kép 1234\tTA0011234"});
    const std::set<std::string> after = names("kép 12", mpStart);
    // The 111 names are 12, 120 to 129 and 1200 to 1299: 1 + 10 + 100.
    EXPECT_EQ(after.size(), 111u);
    EXPECT_TRUE(after.count("kép 1234\tTA0011234"));
    // The old names are gone from the files, so a match here could only come from stale entries.
    EXPECT_TRUE(names("aaa 12", mpStart).empty());
}

TEST(Terms, FieldsAndTerms) {
    // A field count is the number of separators plus one, except that empty text has no fields:
    // "a;;b;" has three separators and so four fields.
    EXPECT_EQ(SubStrCount("", ';'), 0);
    EXPECT_EQ(SubStrCount("a", ';'), 1);
    EXPECT_EQ(SubStrCount("a;;b;", ';'), 4);
    // Fields are numbered from 1. An empty field and a number past the last one both give an empty
    // string, so only the count tells them apart.
    EXPECT_EQ(GetSubStr("a;;b;", 1, ';'), "a");
    EXPECT_EQ(GetSubStr("a;;b;", 2, ';'), "");
    EXPECT_EQ(GetSubStr("a;;b;", 3, ';'), "b");
    EXPECT_EQ(GetSubStr("a;;b;", 5, ';'), "");
    // Blanks and tabs around a term are trimmed and accented letters upper-cased too. The final
    // semicolon yields an empty term, which is why "cukor;" in the table above matches every
    // allowed item.
    EXPECT_EQ(searchTerms(cp(" álmos\t; Ősz ;")), (std::vector<std::string>{cp("ÁLMOS"), cp("ŐSZ"), ""}));
    // Blank text is one empty term, but empty text is no term at all. This is why a search for " "
    // can list everything while "" extends nothing.
    EXPECT_EQ(searchTerms("   "), std::vector<std::string>{""});
    EXPECT_TRUE(searchTerms("").empty());
}

}  // namespace

// Pages of an index file that has stood unchanged for a while are kept from
// one search to the next. A change made after that, also one that keeps the
// size and puts the modification time back, must be seen by the next search.
TEST(SearchCoreLarge, KeptPagesOfASettledFileGiveWayToALaterChange) {
    TempDir dir;
    TTBase a, b;
    makeHive(a, dir / "a.kap", items("P", "aaa"));
    makeHive(b, dir / "b.kap", items("T", "kép"));
    // Older than the time the kept pages ask for.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    TSearchCore core;
    core.assignFrom(a);
    auto names = [&](const char* term, TMatchPosition position) { return searchLines(core, smName, position, term); };
    // The second round repeats the same searches, so it can be answered from what the first one
    // kept, and must give the same result.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(names("aaa 12", mpStart).size(), 111u);
        EXPECT_EQ(names("aaa 1234", mpExact), std::set<std::string>{"aaa 1234\tPA0011234"});
    }
    // b's bytes over a's files in place: same sizes, modification times put back.
    ASSERT_NO_FATAL_FAILURE(overwriteInPlace(dir, "b", "a"));
    // The same core now has to find the new names, and the last check makes sure that no old name
    // is still served.
    EXPECT_EQ(names("kép 1234", mpExact), std::set<std::string>{"kép 1234\tTA0011234"});
    EXPECT_EQ(names("kép 12", mpStart).size(), 111u);
    EXPECT_TRUE(names("aaa 12", mpStart).empty());
}
