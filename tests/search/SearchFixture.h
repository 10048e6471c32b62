// A small hive for the search tests, written in UTF-8 here and stored as
// Windows-1250 as the program stores it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "CardList.h"
#include "Collation.h"
#include "SearchCore.h"
#include "StoreTestSupport.h"
#include "SubStr.h"
#include "TBase.h"

inline std::string cp(const std::string& utf8) {
    std::string out;
    kalvor::collation::fromUtf8(utf8, out);
    return out;
}

inline std::string utf8(const std::string& cp1250) { return kalvor::collation::toUtf8(cp1250); }

struct FixtureItem {
    std::string id, name;
    std::vector<std::string> keys;
    std::string label;
    std::vector<std::string> desc;
};

inline TStringList itemRecord(const FixtureItem& it) {
    TStringList r = {"#NAME", it.id, "$DENOM", cp(it.name), "$KEYS"};
    for (const auto& k : it.keys) r.push_back(cp(k));
    r.push_back("$PROPS");
    r.push_back(cp(it.label));
    r.push_back("source.dat");
    r.push_back("2024.01.02 10:00");
    if (!it.desc.empty()) {
        r.push_back("$DESC");
        for (const auto& d : it.desc) r.push_back(cp(d));
    }
    return r;
}

// Store settings of a hive as the program uses them.
inline void hiveSettings(TTBase& db) {
    db.SetDebug(false);
    db.SetCompareMethod(cmAnsiCompareText);
    db.SetAutoIndex(false);
    db.SetIDSeparator('\t');
    db.SetIDXSeparator('\t');
}

inline void makeHive(TTBase& db, const std::string& kap, const std::vector<FixtureItem>& items,
                     bool withRights = true) {
    hiveSettings(db);
    createHive(db, kap);
    std::vector<TStringList> recs;
    if (withRights) recs.push_back({"#NAME", "_RIGHTS", "$RIGHTS", "0"});
    for (const auto& it : items) recs.push_back(itemRecord(it));
    db.AppendRecords(recs);
}

// The lines (UTF-8) a search with one term gives on an empty card list.
inline std::set<std::string> searchLines(TSearchCore& core, int method, TMatchPosition position,
                                         const char* term) {
    TSortedCardList cards;
    TIdentifierList ids;
    TSearchRequest r;
    r.method = method;
    r.position = position;
    r.termText = searchTerms(cp(term)).front();
    core.run(r, cards, ids);
    std::set<std::string> out;
    for (const auto& l : cards.lines()) out.insert(utf8(l));
    return out;
}
