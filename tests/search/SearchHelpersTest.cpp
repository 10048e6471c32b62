#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

#include "AccentFold.h"
#include "CardList.h"
#include "IndexReader.h"
#include "SearchFixture.h"
#include "TermFinder.h"

namespace {

std::string upperAll(const std::string& s, const std::array<char, 256>& table = upperAnsiTable()) {
    std::string out = s;
    for (char& c : out) c = table[static_cast<unsigned char>(c)];
    return out;
}

// The finder agrees with upper-casing the text and searching it, over random
// texts of letters with accents and odd cases, terms cut from them and terms
// that are not there, at every length around the sixteen- and thirty-two-byte
// steps; and the same with the accent-free table, over letters with many
// forms (each then takes several byte tests a place).
TEST(TermFinder, AgreesWithUpperCasingTheText) {
    struct Case {
        const std::array<char, 256>* table;
        std::string alphabet;
        size_t longest;
    };
    const Case cases[] = {
        {&upperAnsiTable(), cp("aAáÁbBcCsSzZőŐűŰöÖéÉíÍ \r\n$#0"), 70},
        {&foldAnsiTable(), cp("lLľĽĺĹtTťŤţŢeEéÉěĚëËsSšŠśŚşŞzZžŽźŹżŻaáäoóöőuúüű \r\n$#"), 110},
    };
    for (const Case& c : cases) {
        const auto& table = *c.table;
        const std::string& alphabet = c.alphabet;
        std::mt19937 rng(7);
        int checked = 0, found = 0, lineStarts = 0, wholeLines = 0, manyTests = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            const size_t len = rng() % c.longest;
            for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
            std::string term;
            if (!text.empty() && rng() % 2) {
                const size_t from = rng() % text.size();
                term = text.substr(from, 1 + rng() % std::min<size_t>(20, text.size() - from));
            } else {
                for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) term += alphabet[rng() % alphabet.size()];
            }
            term = upperAll(term, table);
            // Every occurrence in the upper-cased text, and where it stands.
            const std::string upper = upperAll(text, table);
            bool anywhere = false, lineStart = false, wholeLine = false;
            auto isBreak = [&](size_t i) { return text[i] == '\r' || text[i] == '\n'; };
            for (size_t at = term.empty() ? std::string::npos : upper.find(term); at != std::string::npos;
                 at = upper.find(term, at + 1)) {
                anywhere = true;
                const bool starts = at == 0 || isBreak(at - 1);
                lineStart = lineStart || starts;
                wholeLine = wholeLine || (starts && (at + term.size() == text.size() || isBreak(at + term.size())));
            }
            SCOPED_TRACE(utf8(text) + " / " + utf8(term));
            const TTermFinder anywhereFinder(term, TTermFinder::Anywhere, &table);
            ASSERT_EQ(anywhereFinder.in(text), anywhere);
            ASSERT_EQ(TTermFinder(term, TTermFinder::LineStart, &table).in(text), lineStart);
            ASSERT_EQ(TTermFinder(term, TTermFinder::WholeLine, &table).in(text), wholeLine);
            ++checked;
            found += anywhere;
            lineStarts += lineStart;
            wholeLines += wholeLine;
            manyTests += anywhereFinder.byteTests() > 2 && anywhereFinder.byteTests() < TTermFinder::kNoVector &&
                         text.size() >= term.size() + 31;
        }
        EXPECT_GT(lineStarts, 50);
        EXPECT_GT(wholeLines, 5);
        EXPECT_GT(found, checked / 4);
        EXPECT_LT(found, checked);
        // The accent-free case reaches the several-test, wide-step scans.
        if (c.table == &foldAnsiTable()) EXPECT_GT(manyTests, 2000);
    }
    EXPECT_FALSE(TTermFinder("").in("abc"));
    EXPECT_FALSE(TTermFinder("ABCD").in("abc"));
    EXPECT_TRUE(TTermFinder(cp("ŐSZ")).in(cp("0123456789abcdefghőszi")));
}

// The collected-identifier list against a plain map of caseless keys, through
// adds, removals and re-adds that make it grow and reuse removed slots.
TEST(IdentifierList, BehavesAsACaselessSet) {
    TIdentifierList list;
    std::map<std::string, std::string> model;  // upper-cased -> as first added
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        const int n = int(rng() % 3000);
        std::string id = (rng() % 2 ? "pa" : "PA") + std::to_string(n);
        if (n % 50 == 0) id += cp("é");  // beyond ASCII: caseless through the collation
        std::string key = upperAll(id);
        const int op = int(rng() % 3);
        if (op < 2) {
            const bool added = model.emplace(key, id).second;
            ASSERT_EQ(list.add(id), added) << id;
        } else {
            ASSERT_EQ(list.remove(id), model.erase(key) == 1) << id;
        }
        ASSERT_EQ(list.count(), int(model.size()));
    }
    for (const auto& [key, id] : model) EXPECT_TRUE(list.contains(key)) << key;
    EXPECT_FALSE(list.contains("PA3001"));
    std::vector<std::string> items = list.items(), want;
    for (const auto& [key, id] : model) want.push_back(id);
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
        return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
    });
    EXPECT_EQ(items, want);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.contains(want.front()));
}


// The sorted card list orders its lines as the collator's own keys do, the
// lines of equal keys in the order they came, also when lines share their
// first sixteen key bytes (long common starts, double letters and case at
// that place, lines of fewer bytes) and when lines come in several rounds,
// each enough to be sorted by their first bytes before the whole comparison,
// between reads; a line's selection goes with it.
TEST(SortedCardList, OrdersAsTheCollatorsKeysThroughSeveralRounds) {
    const std::vector<std::string> starts = {"", cp("Kirándulás 2026 "), "Aaaaaaaaaaaaaa", "Aaaaaaaaaaaaaaa",
                                             "ccccccccccccccc", cp("Őszi")};
    const std::vector<std::string> tails = {"cs", "Cs", "CS", "cS", "c", "s", "zs", "dzs", "a", "A", cp("á"), "",
                                            " 1", "\x01", cp("ö"), "ny", "Ny", "nny"};
    std::mt19937 rng(16);
    TSortedCardList cards;
    std::vector<std::pair<std::string, bool>> added;  // line, selected
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 1500; ++k) {
            std::string name = starts[rng() % starts.size()];
            for (size_t i = 0, n = rng() % 4; i < n; ++i) name += tails[rng() % tails.size()];
            const std::string line = name + "\t" + (rng() % 2 ? "pa" : "PA") + std::to_string(rng() % 40);
            const bool selected = rng() % 3 == 0;
            cards.addLine(line, selected);
            added.emplace_back(line, selected);
        }
        // The expected order: the collator's keys, ties in the order added.
        std::vector<size_t> order(added.size());
        std::vector<std::string> keys(added.size());
        for (size_t i = 0; i < added.size(); ++i) {
            order[i] = i;
            kalvor::collation::appendCollatorSortKey(cmAnsiCompareText, added[i].first, keys[i]);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        ASSERT_EQ(cards.count(), int(added.size()));
        const std::vector<std::string> lines = cards.lines();
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(utf8(lines[i]), utf8(added[order[i]].first)) << "round " << round << ", place " << i;
            ASSERT_EQ(cards.isSelected(int(i)), added[order[i]].second) << i;
        }
    }
}

}  // namespace

namespace {

// Record look-ups of many names at once give what the store's own read gives
// for each name: names of double letters in every mix of case (which the
// collation reads differently), names in another case than stored, deleted
// records, and names that are not there, before the first and past the last.
TEST(RecordLookup, ManyNamesAtOnceAnswerAsTheStoresReadOfEach) {
    TempDir dir;
    TTBase db;
    hiveSettings(db);
    createHive(db, dir / "h.kap");
    std::mt19937 rng(7);
    const std::string letters = "cCsSzZyYgGdDaA019";
    auto word = [&] {
        std::string w;
        for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i) w += letters[rng() % letters.size()];
        return w;
    };
    std::vector<std::string> stored;
    std::vector<TStringList> recs;
    for (int i = 0; i < 1500; ++i) {
        const std::string name = word();
        recs.push_back({"#NAME", name, "$DENOM", "n"});
    }
    // Names equal under the collation are refused after the first.
    for (const auto& r : recs)
        if (db.AppendRecord(&r, false)) stored.push_back(r[1]);
    ASSERT_GT(stored.size(), 300u);
    for (size_t i = 0; i < stored.size(); i += 7) ASSERT_TRUE(db.ReadRecord(stored[i], nullptr, 32) == 0 && db.DeleteRecord());
    auto recase = [&](std::string w) {
        for (char& c : w)
            if (rng() % 2 && c >= 'A') c = char(c ^ 0x20);
        return w;
    };
    std::vector<std::string> names;
    for (const auto& s : stored) names.push_back(rng() % 3 ? s : recase(s));
    for (int i = 0; i < 300; ++i) names.push_back(word());
    names.push_back("");
    names.push_back("0");
    names.push_back("zzzzzzzzzz");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::shuffle(names.begin(), names.end(), rng);
    std::set<std::string> want;
    for (const auto& n : names) {
        TStringList rec;
        if (db.ReadRecord(n, &rec, 32) == 0) want.insert(n);
    }
    ASSERT_GT(want.size(), 100u);
    ASSERT_EQ(db.OpenFile(fkData, 0, 32), 0);
    ASSERT_EQ(db.OpenFile(fkIndex, 0, 32), 0);
    // All together (many are matched in one pass over the index, the rest
    // bisected together), and a few at a time (bisected in the file).
    for (size_t step : {names.size(), size_t(5)}) {
        SCOPED_TRACE(step);
        std::set<std::string> got;
        for (size_t from = 0; from < names.size(); from += step) {
            const std::vector<std::string> part(names.begin() + long(from),
                                                names.begin() + long(std::min(names.size(), from + step)));
            TRecordLookup lookup(db);
            lookup.resolve(part, true, [&](size_t i, std::string_view text) {
                EXPECT_TRUE(got.insert(part[i]).second) << part[i];
                EXPECT_NE(text.find("$DENOM"), std::string_view::npos) << part[i];
            });
        }
        EXPECT_EQ(got, want);
    }
    db.CloseFile(fkIndex, 0);
    db.CloseFile(fkData, 0);
}

}  // namespace
