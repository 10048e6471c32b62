#include <gtest/gtest.h>

#include <random>
#include <set>

#include "AccentFold.h"
#include "IndexReader.h"
#include "LabelMatch.h"
#include "SearchCore.h"
#include "SearchFixture.h"

namespace {

std::string upperAll(std::string s, const std::array<char, 256>& table) {
    for (char& c : s) c = table[static_cast<unsigned char>(c)];
    return s;
}

std::string stored(std::string text, uint8_t key) {
    for (char& c : text) c = char(c ^ key);
    return text;
}

// What the label rule says of a record text: the first line of its PROPS
// field, upper-cased, compared with the term.
bool expectedMatch(const std::string& text, const std::string& term, TMatchPosition pos,
                   const std::array<char, 256>& table) {
    std::string_view line;
    if (!fieldFirstLine(text, "PROPS", line)) return termMatches(term, std::string(), pos);
    return termMatches(term, upperAll(std::string(line), table), pos);
}

struct Record {
    const char* what;
    std::string text;  // UTF-8, stored as Windows-1250
};

// Stored bytes under several keys, every position, the plain and the
// accent-free table: the matcher answers as the field rule does on the
// text with the transform undone.
TEST(LabelMatch, AgreesWithTheFieldRuleOnStoredBytes) {
    const std::vector<Record> records = {
        {"the usual layout", "#NAME\r\nPA0010001\r\n$DENOM\r\nKépek albuma\r\n$KEYS\r\nképek\r\n$PROPS\r\nKÉPEK\r\n"
                             "a.jpg\r\n202401021000\r\n$DESC\r\nKÉPEK és FILMEK\r\n"},
        {"label text only elsewhere", "#NAME\r\nPA0010002\r\n$DENOM\r\nFILMEK\r\n$KEYS\r\nfilmek\r\n$PROPS\r\nHANGOK\r\n"
                                      "FILMEK\r\n$DESC\r\nFILMEK\r\n"},
        {"tag in lower case", "#NAME\r\nPA1\r\n$props\r\nfilmek\r\n"},
        {"hash tag", "#NAME\r\nPA1\r\n#PROPS\r\nFilmek\r\n"},
        {"longer tag first, then the field", "#NAME\r\nPA1\r\n$PROPSX\r\nFILMEK\r\n$PROPS\r\nKÉPLETEK\r\n"},
        {"tag word inside a value line", "#NAME\r\nPA1\r\n$DENOM\r\nx $PROPS\r\nFILMEK\r\n"},
        {"second PROPS field is not looked at", "#NAME\r\nPA1\r\n$PROPS\r\nHANGOK\r\n$PROPS\r\nFILMEK\r\n"},
        {"field without lines before another", "#NAME\r\nPA1\r\n$PROPS\r\n$DESC\r\nFILMEK\r\n"},
        {"field without lines at the end", "#NAME\r\nPA1\r\n$PROPS\r\n"},
        {"tag at the very end, no break", "#NAME\r\nPA1\r\n$PROPS"},
        {"label at the end without a break", "#NAME\r\nPA1\r\n$PROPS\r\nFILM"},
        {"line feeds only", "#NAME\nPA1\n$PROPS\nfilmek\nx\n"},
        {"carriage returns only", "#NAME\rPA1\r$PROPS\rFILMEK\r"},
        {"empty label line", "#NAME\r\nPA1\r\n$PROPS\r\n\r\nFILMEK\r\n"},
        {"accented label", "#NAME\r\nPA1\r\n$PROPS\r\nNövények és állatok\r\n"},
        {"no PROPS field", "#NAME\r\nPA1\r\n$DENOM\r\nFILMEK\r\n"},
        {"short record", "#NAME\r\n"},
        {"empty record", ""},
        {"label longer than the vector steps",
         "#NAME\r\nPA0010003\r\n$DENOM\r\nEgy nagyon hosszú név, amely sok bájtot foglal el\r\n$KEYS\r\na\r\nb\r\nc\r\n"
         "$PROPS\r\nFILMEK ÉS KÉPEK ÉS HANGOK ÉS SZÖVEGEK EGYÜTT\r\n"},
    };
    const std::vector<std::string> terms = {"FILMEK", "FILM", "ILM", "KÉPEK", "KÉP", "KEPEK", "NÖVÉNYEK ÉS ÁLLATOK",
                                            "ÁLLAT", "ALLAT", "", "PROPS", "$DESC", "HANGOK", "EGYÜTT", "S"};
    int matched = 0, checked = 0;
    for (const auto* table : {&upperAnsiTable(), &foldAnsiTable()})
        for (uint8_t key : {uint8_t(0), uint8_t(0x21), uint8_t(0x5A), uint8_t(0x0D), uint8_t(0xFF)})
            for (TMatchPosition pos : {mpStart, mpInside, mpExact})
                for (const std::string& t : terms) {
                    const std::string term = upperAll(cp(t), *table);
                    const TLabelMatcher matcher({term}, pos, *table, key);
                    for (const Record& r : records) {
                        const std::string text = cp(r.text);
                        const bool want = expectedMatch(text, term, pos, *table);
                        SCOPED_TRACE(std::string(r.what) + " / " + t + " / position " + std::to_string(pos) +
                                     " / key " + std::to_string(key));
                        ASSERT_EQ(matcher.matches(stored(text, key)), want);
                        ++checked;
                        matched += want;
                    }
                }
    // The table reaches both answers, and both tables differ where accents do.
    EXPECT_GT(matched, checked / 20);
    EXPECT_LT(matched, checked / 2);
    const std::string accented = cp("#NAME\r\nPA1\r\n$PROPS\r\nKÉPEK\r\n");
    EXPECT_FALSE(TLabelMatcher({"KEPEK"}, mpExact, upperAnsiTable(), 7).matches(stored(accented, 7)));
    EXPECT_TRUE(TLabelMatcher({"KEPEK"}, mpExact, foldAnsiTable(), 7).matches(stored(accented, 7)));
    // Several terms: any one is enough.
    EXPECT_TRUE(TLabelMatcher({"X", cp("KÉP")}, mpStart, upperAnsiTable(), 7).matches(stored(accented, 7)));
}

// Random records made of tags, breaks and letters around the vector steps'
// widths, against the field rule.
TEST(LabelMatch, RandomRecordsAgreeWithTheFieldRule) {
    const std::vector<std::string> pieces = {"$PROPS", "#PROPS", "$props", "$PROP", "$PROPSS", "$DENOM", "#NAME",
                                             "$",      "#",      "P",      "\r\n",  "\n",      "\r",     "FILM",
                                             "film",   "EK",     cp("É"),  " ",     "p$PROPS", "IL"};
    // Names a record may begin with (a name that is a tag line itself too);
    // the scan passes the index's name, which may also differ.
    const std::vector<std::string> names = {"PA1", "pa1", "$DENOM", "#NAME", "PA12"};
    std::mt19937 rng(34);
    int matched = 0, named = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        const std::string& name = names[rng() % names.size()];
        if (rng() % 2) text = "#NAME\r\n" + name + "\r\n" + (rng() % 2 ? "$DENOM\r\n" : "");
        for (size_t i = 0, n = rng() % 24; i < n; ++i) text += pieces[rng() % pieces.size()];
        static const char* const terms[] = {"FILMEK", "FILM", "IL", "EK", "P", ""};
        const std::string term = terms[rng() % 6];
        const auto pos = TMatchPosition(rng() % 3);
        const uint8_t key = uint8_t(rng());
        const bool want = expectedMatch(text, term, pos, upperAnsiTable());
        ASSERT_EQ(TLabelMatcher({term}, pos, upperAnsiTable(), key).matches(stored(text, key)), want)
            << utf8(text) << " / " << term << " / " << pos;
        matched += want;
        // The field's first line itself, as the record's stored bytes hold it.
        std::string_view line, storedLine;
        const bool has = fieldFirstLine(text, "PROPS", line);
        const std::string s = stored(text, key);
        ASSERT_EQ(storedFieldFirstLine(s, key, "props", storedLine), has) << utf8(text);
        if (has) ASSERT_EQ(stored(std::string(storedLine), key), std::string(line)) << utf8(text);
        // The name field's first line, looked for right after the name.
        const std::string given = rng() % 4 ? name : names[rng() % names.size()];
        const bool hasName = fieldFirstLine(text, "DENOM", line);
        ASSERT_EQ(storedFieldFirstLine(s, given, TTagPattern("DENOM", key), storedLine), hasName) << utf8(text);
        if (hasName) ASSERT_EQ(stored(std::string(storedLine), key), std::string(line)) << utf8(text);
        named += hasName;
    }
    EXPECT_GT(matched, 1000);
    EXPECT_GT(named, 5000);
}

// A hive (encoded, as the program writes them) whose label words also stand
// in other fields, with a record lacking the field and a label as the last
// bytes of the data file: the scan lists exactly the records whose label
// matches, with their names.
TEST(LabelMatch, HiveScanListsTheRecordsWhoseLabelMatches) {
    TempDir dir;
    TTBase db;
    hiveSettings(db);
    createHive(db, dir / "h.kap");
    std::vector<TStringList> recs = {
        {"#NAME", "PA0010001", "$DENOM", cp("Filmek képei"), "$KEYS", "filmek", "$PROPS", cp("KÉPEK"), "a.jpg", "1"},
        {"#NAME", "MA0010002", "$DENOM", "Mozi", "$KEYS", "mozi", "$PROPS", "FILMEK", "b.avi", "1"},
        {"#NAME", "MA0010003", "$DENOM", cp("Régi"), "$KEYS", "film", "$DESC", "FILMEK"},
        {"#NAME", "SA0010004", "$DENOM", "Hang", "$KEYS", "hang", "$PROPS", "", "c.wav", "1", "$DESC", "FILMEK"},
        {"#NAME", "TA0010005", "$DENOM", cp("Utolsó"), "$KEYS", "x", "$PROPS", cp("filmek és képek")},
    };
    for (bool stored : db.AppendRecords(recs)) ASSERT_TRUE(stored);
    TSearchCore core;
    core.assignFrom(db);
    struct Case {
        TMatchPosition pos;
        const char* term;
        bool accentFree;
        std::set<std::string> lines;
    };
    const Case cases[] = {
        {mpExact, "filmek", false, {"Mozi\tMA0010002"}},
        {mpStart, "film", false, {"Mozi\tMA0010002", cp("Utolsó") + "\tTA0010005"}},
        {mpInside, "KÉPEK", false, {cp("Filmek képei") + "\tPA0010001", cp("Utolsó") + "\tTA0010005"}},
        {mpInside, "kepek", false, {}},
        {mpInside, "kepek", true, {cp("Filmek képei") + "\tPA0010001", cp("Utolsó") + "\tTA0010005"}},
        {mpExact, " ", false, {"Hang\tSA0010004", cp("Régi") + "\tMA0010003"}},
        {mpExact, "x", false, {}},
    };
    for (const Case& c : cases) {
        TSortedCardList cards;
        TIdentifierList ids;
        TSearchRequest r;
        r.method = smLabel;
        r.position = c.pos;
        r.termText = cp(c.term);
        r.accentFree = c.accentFree;
        const TSearchResult res = core.run(r, cards, ids);
        const std::vector<std::string> lines = cards.lines();
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), c.lines) << c.term << " / " << c.pos;
        EXPECT_EQ(res.hits, int(c.lines.size())) << c.term;
    }
}

}  // namespace
