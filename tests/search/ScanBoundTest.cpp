#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "ScanBound.h"
#include "SearchCore.h"
#include "SearchFixture.h"

namespace {

using kalvor::collation::compare;
using kalvor::collation::upperAnsi;

bool collLess(const std::string& a, const std::string& b) { return compare(cmAnsiCompareText, a, b) < 0; }

// What a start or exact scan of a sorted key list finds with the bound.
std::set<std::string> scan(const std::vector<std::string>& sorted, const std::string& term, TMatchPosition pos) {
    TScanBound bound(term, pos);
    std::set<std::string> out;
    for (size_t range = 0; range < bound.rangeCount(); ++range) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), bound.lowerKey(range), collLess);
        for (; it != sorted.end(); ++it) {
            bool match = termMatches(term, upperAnsi(*it), pos);
            if (match) out.insert(*it);
            else if (bound.pastEnd(*it, range)) break;
        }
    }
    return out;
}

std::set<std::string> everyMatch(const std::vector<std::string>& keys, const std::string& term, TMatchPosition pos) {
    std::set<std::string> out;
    for (const auto& k : keys)
        if (termMatches(term, upperAnsi(k), pos)) out.insert(k);
    return out;
}

// Keys whose letters the collation moves: accents sort by their base letter,
// double letters as letters of their own (ccs = cs cs, ssz = sz sz, ...).
TEST(ScanBound, StartScanFindsKeysTheCollationSeparates) {
    const std::vector<std::string> words = {"alma", "álmos", "almozik", "alom", "aszal", "asszony", "asztal", "agyag",
                                            "aggyal", "agyvelő", "locsol", "loccsan", "locsmány", "czár", "čaj",
                                            "cukor", "csiga", "dzsungel", "dzéta", "ddzs", "nyúl", "nnyi", "nyolc",
                                            "Tyúk", "ttyú", "tyű", "zsák", "zzsa", "zsíros", "Lyuk", "llyx", "lyra"};
    std::vector<std::string> keys;
    for (const auto& w : words) keys.push_back(cp(w));
    std::sort(keys.begin(), keys.end(), collLess);
    for (const char* t : {"ALM", "ASZ", "AGY", "LOCS", "C", "CS", "DZ", "DZS", "D", "NY", "N", "TY", "ZS", "Z", "LY",
                          "L", "A", "ALMA", "Á", "ČA"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(scan(keys, cp(t), mpStart), everyMatch(keys, cp(t), mpStart));
    }
}

// Every byte prefix of every word of a generated Hungarian-like vocabulary:
// the scan from the lower key to the bound finds exactly the keys that begin
// with it, and the exact scan exactly the keys equal to it.
TEST(ScanBound, EveryPrefixOfGeneratedWords) {
    const std::vector<std::string> parts = {"a", "á", "e", "é", "i", "o", "ó", "ö", "ő", "u", "ü", "ű", "b", "c", "cs",
                                            "ccs", "d", "dz", "dzs", "ddz", "g", "gy", "ggy", "l", "ly", "lly", "n",
                                            "ny", "nny", "s", "sz", "ssz", "t", "ty", "tty", "z", "zs", "zzs", "k",
                                            "m", "r", "v", "y", "č", " ", "-", "1"};
    std::mt19937 rng(7);
    std::set<std::string> vocab;
    while (vocab.size() < 600) {
        std::string w;
        int n = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i) w += parts[rng() % parts.size()];
        std::string c = cp(w);
        switch (rng() % 4) {
            case 1: c = upperAnsi(c); break;
            case 2: c = upperAnsi(c.substr(0, 1)) + c.substr(1); break;
            case 3:
                // Letters of mixed case, double letters split ("cS", "Sz").
                for (auto& ch : c)
                    if (rng() % 2) ch = upperAnsi(std::string(1, ch))[0];
                break;
            default: break;
        }
        vocab.insert(c);
    }
    std::vector<std::string> keys(vocab.begin(), vocab.end());
    std::sort(keys.begin(), keys.end(), collLess);
    std::set<std::string> terms;
    for (const auto& k : keys) {
        std::string u = upperAnsi(k);
        for (size_t len = 1; len <= u.size(); ++len) terms.insert(u.substr(0, len));
    }
    int failures = 0;
    for (const auto& t : terms) {
        for (TMatchPosition pos : {mpStart, mpExact}) {
            if (scan(keys, t, pos) != everyMatch(keys, t, pos) && ++failures < 5)
                ADD_FAILURE() << "term \"" << utf8(t) << "\" position " << pos;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Over a real keyword index: the trap is there (a key that does not begin
// with the term stands between two that do), and the search finds all.
TEST(ScanBound, KeywordSearchOverTheIndexMissesNothing) {
    TempDir dir;
    TTBase hive;
    std::vector<FixtureItem> items;
    int n = 0;
    for (const char* w : {"alma", "álmos", "almozik", "aszal", "asszony", "asztal", "locsa", "loccsan", "locsol",
                          "agyag", "aggyal", "agyvelő"}) {
        char id[16];
        std::snprintf(id, sizeof id, "PA001%04d", ++n);
        items.push_back({id, w, {w}, "L", {}});
    }
    makeHive(hive, dir / "c.kap", items);
    TStringList index;
    hive.SetActiveIndex(1);
    hive.FillList(index);
    auto position = [&](const char* w) {
        return std::find(index.begin(), index.end(), cp(w)) - index.begin();
    };
    struct Trap {
        const char *term, *first, *between, *last;
    };
    for (const Trap& t : {Trap{"ALM", "alma", "álmos", "almozik"}, Trap{"ASZ", "aszal", "asszony", "asztal"},
                          Trap{"LOCS", "locsa", "loccsan", "locsol"}, Trap{"AGY", "agyag", "aggyal", "agyvelő"}}) {
        SCOPED_TRACE(t.term);
        EXPECT_LT(position(t.first), position(t.between));
        EXPECT_LT(position(t.between), position(t.last));
        TSearchCore core;
        core.assignFrom(hive);
        TSortedCardList cards;
        TIdentifierList ids;
        TSearchRequest r;
        r.method = smKeyword;
        r.position = mpStart;
        r.termText = t.term;
        core.run(r, cards, ids);
        std::set<std::string> names;
        for (const auto& l : cards.lines()) names.insert(utf8(l.substr(0, l.find('\t'))));
        EXPECT_EQ(names, (std::set<std::string>{t.first, t.last}));
    }
}

}  // namespace

// Keys spelled in odd cases sort where the collation reads their double
// letters: the name search finds each reading, among keys between them.
TEST(ScanBound, NameSearchFindsEveryReadingOfDoubleLetters) {
    TempDir dir;
    TTBase hive;
    std::vector<FixtureItem> items;
    int n = 0;
    for (const char* w : {"ggyúr", "gGyúr", "ggYúr", "GGYÚR", "gazda", "gyúr", "gyógy", "gömb", "ggyúl", "-zZse",
                          "-ZZSE", "-zzse", "-zse"}) {
        char id[16];
        std::snprintf(id, sizeof id, "TA001%04d", ++n);
        items.push_back({id, w, {"k"}, "L", {}});
    }
    makeHive(hive, dir / "d.kap", items);
    struct Case {
        const char* term;
        TMatchPosition pos;
        std::set<std::string> found;
    };
    for (const Case& c : {Case{"GGYÚR", mpExact, {"ggyúr", "gGyúr", "ggYúr", "GGYÚR"}},
                          Case{"GGYÚ", mpStart, {"ggyúr", "gGyúr", "ggYúr", "GGYÚR", "ggyúl"}},
                          Case{"-ZZS", mpStart, {"-zZse", "-ZZSE", "-zzse"}}}) {
        SCOPED_TRACE(c.term);
        TSearchCore core;
        core.assignFrom(hive);
        TSortedCardList cards;
        TIdentifierList ids;
        TSearchRequest r;
        r.method = smName;
        r.position = c.pos;
        r.termText = cp(c.term);
        EXPECT_EQ(core.run(r, cards, ids).hits, int(c.found.size()));
        std::set<std::string> names;
        for (const auto& l : cards.lines()) names.insert(utf8(l.substr(0, l.find('\t'))));
        EXPECT_EQ(names, c.found);
    }
}
