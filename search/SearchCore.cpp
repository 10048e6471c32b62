#include "SearchCore.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "AccentFold.h"
#include "Collation.h"
#include "IndexReader.h"
#include "LabelMatch.h"
#include "ByteOps.h"
#include "ScanBound.h"
#include "SubStr.h"
#include "TermFinder.h"

namespace {

// The running search's comparison table (the plain one outside a run).
const std::array<char, 256>& tableOf(const std::array<char, 256>* t) { return t ? *t : upperAnsiTable(); }

std::string upperAnsi(std::string_view s, const std::array<char, 256>& t = upperAnsiTable()) {
    std::string out(s);
    for (char& c : out) c = t[static_cast<unsigned char>(c)];
    return out;
}

// The letter of a term an inside match is looked for by: the first, unless
// the table gives it more forms than a letter and its other case (the
// accent-free table folds up to a dozen bytes into a vowel) and another
// letter of the term has fewer, which then meets fewer false starts.
size_t anchorOf(const std::string& term, const std::array<char, 256>& t) {
    std::array<int, 256> forms{};
    for (int b = 0; b < 256; ++b) ++forms[static_cast<unsigned char>(t[size_t(b)])];
    auto formsOf = [&](size_t i) { return forms[static_cast<unsigned char>(term[i])]; };
    size_t best = 0;
    if (term.empty() || formsOf(0) <= 2) return 0;
    for (size_t i = 1; i < term.size(); ++i)
        if (formsOf(i) < formsOf(best)) best = i;
    return best;
}

// A value compared with an upper-cased term under the ANSI upper-case rule,
// as termMatches(term, upperAnsi(value)) but without copying the value when
// it does not have to. An inside match is looked for by the term's letter
// at `anchor`.
bool valueMatches(const std::string& term, std::string_view value, TMatchPosition position, std::string& scratch,
                  const std::array<char, 256>& t, size_t anchor = 0) {
    auto samePrefix = [&] {
        for (size_t i = 0; i < term.size(); ++i)
            if (t[static_cast<unsigned char>(value[i])] != term[i]) return false;
        return true;
    };
    switch (position) {
        case mpStart: return !term.empty() && value.size() >= term.size() && samePrefix();
        case mpExact: return value.size() == term.size() && samePrefix();
        case mpInside:
            if (term.empty() || value.size() < term.size()) return false;
            scratch.resize(value.size());
            for (size_t i = 0; i < value.size(); ++i) scratch[i] = t[static_cast<unsigned char>(value[i])];
            if (anchor == 0) return scratch.find(term) != std::string::npos;
            for (size_t from = anchor;;) {
                const size_t at = scratch.find(term[anchor], from);
                if (at == std::string::npos || at - anchor + term.size() > scratch.size()) return false;
                if (scratch.compare(at - anchor, term.size(), term) == 0) return true;
                from = at + 1;
            }
    }
    return false;
}

// The lines of a field joined as the search compares them, each followed by
// CR LF, upper-cased: `span` is the field's lines as they stand in the record.
void upperJoinedLines(std::string_view span, std::string& out, const std::array<char, 256>& t) {
    out.clear();
    for (size_t i = 0; i < span.size(); ++i) {
        const char c = span[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < span.size() && span[i + 1] == '\n') ++i;
        } else {
            out += t[static_cast<unsigned char>(c)];
        }
    }
    if (!span.empty() && span.back() != '\r' && span.back() != '\n') out += "\r\n";
}

std::string_view firstFieldLine(std::string_view text, std::string_view field) {
    size_t begin = 0, end = 0;
    if (!fieldSpan(text, field, begin, end) || begin >= end) return {};
    size_t le = begin;
    while (le < end && text[le] != '\r' && text[le] != '\n') ++le;
    return text.substr(begin, le - begin);
}

}  // namespace

bool termMatches(const std::string& term, const std::string& upperValue, TMatchPosition position) {
    switch (position) {
        case mpStart: return !term.empty() && upperValue.compare(0, term.size(), term) == 0;
        case mpInside: return !term.empty() && upperValue.find(term) != std::string::npos;
        case mpExact: return term == upperValue;
    }
    return false;
}

namespace {

std::string firstLine(TTBase& db, TStringList& rec, const char* field) { return db.GetFieldLine(&rec, field, 0); }

// Closes what a scan opened, whichever way it ends.
struct OpenedFiles {
    TTBase& db;
    std::vector<std::pair<int, int>> files;
    explicit OpenedFiles(TTBase& d) : db(d) {}
    bool open(int kind, int index) {
        if (db.OpenFile(kind, index, 32) != 0) return false;
        files.emplace_back(kind, index);
        return true;
    }
    ~OpenedFiles() {
        for (auto it = files.rbegin(); it != files.rend(); ++it) db.CloseFile(it->first, it->second);
    }
};

}  // namespace

TSearchCore::TSearchCore() {
    m_db.SetDebug(true);
    m_db.SetIDSeparator('\t');
    m_db.SetIDXSeparator('\t');
    m_db.SetBuffSize(4096);
    m_db.SetCapacity(32000);
    m_db.SetIndexFormat(if3_1);
    m_db.SetVersion("3.1");
    m_db.SetTimeOut(30);
    m_db.SetFullSearch(false);
    m_db.SetCompareMethod(cmAnsiCompareText);
    m_db.SetAutoIndex(true);
    m_db.SetOpenMode(32);
    // The window searches again and again: its index files stay open
    // between searches (their locks do not).
    m_db.SetKeepIndexHandles(true);
}

TUpperEntries& TSearchCore::upperEntries(int index) { return m_upperEntries[index]; }

bool TSearchCore::typeAllowed(const TSearchRequest& r, std::string_view id) const {
    if (id.empty()) return false;
    char t = id[0];
    if (t >= 'a' && t <= 'z') t = char(t - 32);
    return r.typeLetters.find(t) != std::string::npos;
}

void TSearchCore::removeLines(TCardListModel& cards, TIdentifierList& ids, const std::vector<int>& rows,
                              const std::string& shownId, TSearchResult& res) {
    if (rows.empty()) return;
    const std::string shown = upperAnsi(shownId);
    for (int i : rows) {
        const std::string id = cardLineIdentifier(cards.line(i), m_db.IDSeparator());
        ids.remove(id);
        ++m_hits;
        if (!shown.empty() && upperAnsi(id) == shown) res.shownCardRemoved = true;
    }
    cards.removeLines(rows);
}

TSearchResult TSearchCore::run(const TSearchRequest& request, TCardListModel& cards, TIdentifierList& ids) {
    m_hits = 0;
    cards.beginUpdate();
    cards.clearSelection();
    TSearchResult res = request.method == smIdentifier ? SearchByIdentifier(request, cards, ids)
                                                       : SearchRecords(request, cards, ids);
    cards.endUpdate();
    return res;
}

std::vector<std::string> TSearchCore::termsOf(const TSearchRequest& r) const {
    std::vector<std::string> terms = searchTerms(r.termText);
    if (r.accentFree)
        for (std::string& t : terms) t = upperAnsi(t, foldAnsiTable());
    return terms;
}

TSearchResult TSearchCore::SearchByIdentifier(const TSearchRequest& r, TCardListModel& cards, TIdentifierList& ids) {
    TSearchResult res;
    const char sep = m_db.IDSeparator();
    for (const std::string& id : searchTerms(r.termText)) {
        TStringList rec;
        if (m_db.ReadRecord(id, &rec, 32) != 0) continue;
        if (r.fate == sfExtend) {
            std::string name = firstLine(m_db, rec, "DENOM");
            if (ids.add(id)) {
                cards.addLine(name + sep + id, true);
                ++m_hits;
            } else {
                int at = cards.indexOfIdentifier(id);
                if (at >= 0) cards.setSelected(at, true);
            }
            res.currentId = id;
        } else {
            // Narrowing keeps the lines with the identifier, subtracting removes them.
            std::vector<int> rows;
            for (int i = 0, n = cards.count(); i < n; ++i) {
                const bool same = upperAnsi(cardLineIdentifier(cards.line(i), sep)) == id;
                if (same != (r.fate == sfNarrow)) rows.push_back(i);
            }
            removeLines(cards, ids, rows, r.shownId, res);
        }
    }
    res.hits = m_hits;
    return res;
}

TSearchResult TSearchCore::SearchRecords(const TSearchRequest& r, TCardListModel& cards, TIdentifierList& ids) {
    TSearchResult res;
    m_stop = false;
    m_table = r.accentFree ? &foldAnsiTable() : &upperAnsiTable();
    const std::vector<std::string> terms = termsOf(r);
    if (r.fate == sfExtend) {
        if (r.method == smKeyword || r.method == smName)
            extendIndexScan(r, terms, cards, ids, res);
        else if (r.method == smLabel || r.method == smDescription)
            extendPrimaryScan(r, terms, cards, ids, res);
    } else if (r.method >= smKeyword && r.method <= smDescription) {
        walkList(r, terms, cards, ids, res);
    }
    res.stopped = m_stop;
    res.hits = m_hits;
    return res;
}

void TSearchCore::extendIndexScan(const TSearchRequest& r, const std::vector<std::string>& terms,
                                  TCardListModel& cards, TIdentifierList& ids, TSearchResult& /*res*/) {
    const int n = r.method;
    if (n >= m_db.IndexCount()) return;
    OpenedFiles files(m_db);
    // A name scan lists the names its index holds: the records themselves
    // are not read, only their primary entries.
    if ((n != smName && !files.open(fkData, 0)) || !files.open(fkIndex, 0) || !files.open(fkIndex, n)) return;
    const int32_t count = m_db.GetIndexInfo(n).EntryCount;
    if (count <= 0) return;
    const char sep = m_db.IDSeparator();
    const auto& table = tableOf(m_table);
    // Hits wait for their records until the scan ends: looked up together
    // they are found with far fewer reads. An identifier joins the collected
    // list when its entry matches and leaves it again if it names no record,
    // which lists the same lines as a look-up per entry would.
    std::vector<std::string> hitIds, hitNames;
    std::string scratch, id;
    // One scan of an index range: from entry `pos` on, until the bound's
    // range `range` is passed (or the index ends, with no bound).
    auto scanFrom = [&](const std::string& term, int32_t pos, const TScanBound* bound, size_t range) {
        const int64_t first = pos, max = int64_t(count) - pos - 1;
        const size_t anchor = r.position == mpInside ? anchorOf(term, table) : 0;
        // Letters with several forms are looked for in the key as it stands,
        // several places at a time, rather than in an upper-cased copy.
        std::optional<TTermFinder> finder;
        if (r.position == mpInside && !term.empty()) {
            finder.emplace(term, TTermFinder::Anywhere, &table);
            if (finder->byteTests() <= 2) finder.reset();
        }
        progress(0, max);
        uint32_t misses = 0;
        m_db.ForEachEntry(
            n,
            [&](std::string_view key, std::string_view entryId, bool /*live*/) {
                if (pos >= count || m_stop) return false;
                ++pos;
                const bool match = term.empty() || (finder ? finder->in(key)
                                                           : valueMatches(term, key, r.position, scratch, table, anchor));
                // Keys past the bound never match, so reading a few more
                // before noticing is harmless: the collation is asked at every
                // 16th miss in a row only.
                if (match) {
                    misses = 0;
                } else if (bound && misses++ % 16 == 0 && bound->pastEnd(key, range)) {
                    return false;
                }
                if (match && !entryId.empty()) {
                    id.assign(entryId);
                    if (typeAllowed(r, id) && ids.add(id)) {
                        hitIds.push_back(id);
                        if (n == smName) hitNames.emplace_back(key);
                    }
                }
                progress(pos - first, max);
                if (OnProcessEvents) OnProcessEvents();
                return true;
            },
            pos);
    };
    const TIndexInfo& ix = m_db.GetIndexInfo(n);
    TTopFile* indexFile = m_db.fileOf(fkIndex, n);
    TEntryProbe probe;
    probe.reset(indexFile, ix.HeaderSize, ix.EntrySize,
                ix.EntrySize > 0 ? std::max<int64_t>(0, (indexFile->Size() - ix.HeaderSize) / ix.EntrySize) : 0,
                &upperEntries(n));
    const int method = m_db.CompareMethod();
    for (const std::string& term : terms) {
        if (m_stop) break;
        if (r.position == mpInside) {
            scanFrom(term, 0, nullptr, 0);
            continue;
        }
        // A key lies in a range per reading of the term's double letters; one
        // found in two ranges is listed once. A range starts at the first key
        // not below its lower key under the index's comparison.
        const TScanBound bound(term, r.position, r.accentFree);
        for (size_t range = 0; range < bound.rangeCount() && !m_stop; ++range) {
            const std::string& lower = bound.lowerKey(range);
            int64_t pos = probe.lowerBound([&](const uint8_t* p) {
                const void* z = std::memchr(p, 0, size_t(ix.KeyLength));
                const std::string_view key(reinterpret_cast<const char*>(p),
                                           z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(ix.KeyLength));
                return kalvor::collation::compare(method, key, lower) < 0;
            });
            if (pos < 0) {
                // The index could not be read page-wise: the store's own search.
                m_db.SetActiveIndex(n);
                m_db.SetFullSearch(true);
                TTDXrec found;
                pos = m_db.FindKey(TTDXrec{lower, {}}, found);
                m_db.SetFullSearch(false);
            }
            if (pos >= 0 && pos < count) scanFrom(term, int32_t(pos), &bound, range);
        }
    }
    if (hitIds.empty()) return;
    TRecordLookup lookup(m_db, &upperEntries(0));
    std::vector<char> listed(hitIds.size(), 0);
    std::string line;
    lookup.resolve(hitIds, n != smName, [&](size_t i, std::string_view text) {
        line.assign(n == smName ? std::string_view(hitNames[i]) : firstFieldLine(text, "DENOM"));
        line.append(1, sep).append(hitIds[i]);
        cards.addLine(line, true);
        listed[i] = 1;
        ++m_hits;
    });
    for (size_t i = 0; i < hitIds.size(); ++i)
        if (!listed[i]) ids.remove(hitIds[i]);
}

void TSearchCore::extendPrimaryScan(const TSearchRequest& r, const std::vector<std::string>& terms,
                                    TCardListModel& cards, TIdentifierList& ids, TSearchResult& /*res*/) {
    if (m_db.IndexCount() == 0) return;
    m_db.SetActiveIndex(0);
    OpenedFiles files(m_db);
    if (!files.open(fkData, 0) || !files.open(fkIndex, 0)) return;
    const int64_t max = int64_t(m_db.GetIndexInfo(0).EntryCount) - 1;
    const char sep = m_db.IDSeparator();
    const auto& table = tableOf(m_table);
    std::string value, name, line;
    const bool checkListed = ids.count() > 0;
    if (r.method == smLabel) {
        // A label is looked for in the records as stored: only the bytes up
        // to the label line are read, and only the names of hits are decoded.
        if (terms.empty()) return;
        std::optional<TLabelMatcher> matcher;
        std::optional<TTagPattern> denomTag;
        std::string hitNames;
        std::vector<size_t> hitEnds;
        std::array<bool, 256> allowed{};
        for (int b = 0; b < 256; ++b) allowed[size_t(b)] = typeAllowed(r, std::string(1, char(b)));
        progress(0, max);
        int64_t visited = 0;
        m_db.ForEachStoredRecord([&](std::string_view nm, std::string_view stored, uint8_t key) {
            if (m_stop) return false;
            progress(visited++, max);
            if (nm.empty() || !allowed[static_cast<unsigned char>(nm[0])]) return true;
            if (!matcher) {
                matcher.emplace(terms, r.position, table, key);
                denomTag.emplace("DENOM", key);
            }
            if (!matcher->matches(stored)) return true;
            if (checkListed && ids.contains(name.assign(nm))) return true;
            std::string_view denom;
            storedFieldFirstLine(stored, nm, *denomTag, denom);
            line.resize(denom.size() + 1 + nm.size());
            std::memcpy(line.data(), denom.data(), denom.size());
            kalvor::store::xorBytes(reinterpret_cast<uint8_t*>(line.data()), denom.size(), key);
            line[denom.size()] = sep;
            std::memcpy(line.data() + denom.size() + 1, nm.data(), nm.size());
            cards.addLine(line, true);
            hitNames.append(nm);
            hitEnds.push_back(hitNames.size());
            ++m_hits;
            return true;
        });
        // The names join the collected list together, in room made for them
        // at once (the primary index holds each name once, so no hit repeats
        // another).
        ids.reserve(hitEnds.size());
        for (size_t i = 0, from = 0; i < hitEnds.size(); from = hitEnds[i++]) {
            name.assign(hitNames, from, hitEnds[i] - from);
            ids.add(name);
        }
        return;
    }
    // One pass for all terms: each record is tested against the terms in
    // turn and listed once, as a pass per term with the listed ones skipped
    // would list it. Names are unique in the primary index, so only
    // identifiers listed before the run need the look-up.
    std::vector<bool> termHasBreak;
    for (const auto& t : terms) termHasBreak.push_back(t.find_first_of("\r\n") != std::string::npos);
    // What a record must hold for each term to match: a non-empty term
    // without line breaks has to occur in its text, so records without it
    // are passed over before their fields are looked for. Such a term never
    // equals a description, whose every line ends in CR LF.
    enum class Need { Term, Nothing, Never };
    std::vector<Need> need;
    std::vector<TTermFinder> finders;
    bool anyCanMatch = false;
    for (size_t t = 0; t < terms.size(); ++t) {
        // A description matches at the start of one of its lines.
        finders.emplace_back(terms[t], r.position == mpInside ? TTermFinder::Anywhere : TTermFinder::LineStart,
                             &table);
        need.push_back(terms[t].empty() || termHasBreak[t] ? Need::Nothing
                       : r.position == mpExact            ? Need::Never
                                                          : Need::Term);
        anyCanMatch = anyCanMatch || need.back() != Need::Never;
    }
    if (!anyCanMatch) return;
    std::vector<size_t> anchors;
    for (const auto& t : terms) anchors.push_back(r.position == mpInside ? anchorOf(t, table) : 0);
    auto matches = [&](size_t t, std::string_view text) {
        const std::string& term = terms[t];
        const bool hasBreak = termHasBreak[t];
        size_t begin = 0, end = 0;
        if (!fieldSpan(text, "DESC", begin, end)) return termMatches(term, std::string(), r.position);
        if (hasBreak) {
            upperJoinedLines(text.substr(begin, end - begin), value, table);
            return termMatches(term, value, r.position);
        }
        // The lines joined, each ended by CR LF, hold a term without line
        // breaks at the start when the first line does, inside when one of
        // the lines does, and equal it only when there are no lines and the
        // term is empty.
        if (r.position == mpExact) return begin == end && term.empty();
        for (size_t at = begin; at < end;) {
            size_t le = at;
            while (le < end && text[le] != '\r' && text[le] != '\n') ++le;
            if (valueMatches(term, text.substr(at, le - at), r.position, value, table, anchors[t])) return true;
            if (r.position == mpStart) return false;
            if (le < end && text[le] == '\r') ++le;
            if (le < end && text[le] == '\n') ++le;
            at = le;
        }
        return false;
    };
    std::vector<char> notHere(terms.size(), 0);
    progress(0, max);
    int64_t visited = 0;
    m_db.ForEachRecord([&](std::string_view nm, std::string_view text) {
        if (m_stop) return false;
        progress(visited++, max);
        if (nm.empty() || !typeAllowed(r, nm)) return true;
        // The terms before `tried` have been looked for in the text already,
        // and are not looked for twice.
        bool possible = false;
        size_t tried = 0;
        for (; tried < terms.size() && !possible; ++tried) {
            notHere[tried] = need[tried] == Need::Term && !finders[tried].in(text);
            possible = need[tried] == Need::Nothing || (need[tried] == Need::Term && !notHere[tried]);
        }
        if (!possible) return true;
        name.assign(nm);
        if (checkListed && ids.contains(name)) return true;
        for (size_t t = 0; t < terms.size(); ++t) {
            if (need[t] == Need::Never ||
                (need[t] == Need::Term && (t < tried ? notHere[t] != 0 : !finders[t].in(text))) || !matches(t, text))
                continue;
            line.assign(firstFieldLine(text, "DENOM")).append(1, sep).append(name);
            cards.addLine(line, true);
            ids.add(name);
            ++m_hits;
            break;
        }
        return true;
    });
}

void TSearchCore::walkList(const TSearchRequest& r, const std::vector<std::string>& terms, TCardListModel& cards,
                           TIdentifierList& ids, TSearchResult& res) {
    if (cards.count() == 0 || m_db.IndexCount() == 0) return;
    OpenedFiles files(m_db);
    if (!files.open(fkData, 0) || !files.open(fkIndex, 0)) return;
    const char sep = m_db.IDSeparator();
    const int n = cards.count();
    // The records of the lines whose type is allowed, looked up together.
    std::vector<std::string> wanted;
    std::vector<int> lineOf;
    for (int i = 0; i < n; ++i) {
        std::string id = cardLineIdentifier(cards.line(i), sep);
        if (!typeAllowed(r, id)) continue;
        wanted.push_back(std::move(id));
        lineOf.push_back(i);
    }
    const bool byKeywords = r.fate == sfSubtract || r.method == smKeyword || r.method == smName;
    const auto& table = tableOf(m_table);
    std::vector<char> found(size_t(n), 0), hit(size_t(n), 0);
    std::vector<std::string_view> lines;
    std::string value;
    TRecordLookup lookup(m_db, &upperEntries(0));
    lookup.resolve(wanted, true, [&](size_t k, std::string_view text) {
        const size_t line = size_t(lineOf[k]);
        found[line] = 1;
        // The first term that passes ends the trial.
        for (const std::string& term : terms) {
            bool pass = false;
            if (byKeywords) {
                pass = r.fate == sfSubtract && term.empty();
                if (!pass && recordField(text, "KEYS", lines))
                    for (std::string_view k : lines)
                        if ((pass = k.size() == term.size() && upperAnsi(k, table) == term)) break;
            } else if (r.method == smLabel) {
                pass = termMatches(term, upperAnsi(firstFieldLine(text, "PROPS"), table), r.position);
            } else {
                // The description's lines joined by CR LF, without a final break.
                value.clear();
                if (recordField(text, "DESC", lines))
                    for (size_t i = 0; i < lines.size(); ++i) {
                        if (i > 0) value += "\r\n";
                        value += lines[i];
                    }
                pass = termMatches(term, upperAnsi(value, table), r.position);
            }
            if (pass) {
                hit[line] = 1;
                break;
            }
        }
    });
    // Narrowing keeps the lines that pass; subtracting removes them.
    std::vector<int> rows;
    const int64_t max = int64_t(n) - 1;
    progress(0, max);
    for (int i = 0; i < n; ++i) {
        const bool passed = found[size_t(i)] && hit[size_t(i)];
        if (r.fate == sfNarrow ? !passed : passed) rows.push_back(i);
        progress(i + 1, max);
    }
    removeLines(cards, ids, rows, r.shownId, res);
}
