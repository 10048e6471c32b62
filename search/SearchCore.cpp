#include "SearchCore.h"

#include <array>
#include <optional>
#include <string_view>

#include "Collation.h"
#include "IndexReader.h"
#include "ScanBound.h"
#include "SubStr.h"

namespace {

// The ANSI upper-case rule maps each byte on its own: a table of 256 answers.
const std::array<char, 256>& upperTable() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b) t[size_t(b)] = kalvor::collation::upperAnsi(std::string(1, char(b)))[0];
        return t;
    }();
    return table;
}

std::string upperAnsi(std::string_view s) {
    const auto& t = upperTable();
    std::string out(s);
    for (char& c : out) c = t[static_cast<unsigned char>(c)];
    return out;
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

bool keywordEquals(TTBase& db, TStringList& rec, const std::string& term) {
    TStringList keys;
    db.GetField(&rec, "KEYS", keys);
    for (const auto& k : keys)
        if (upperAnsi(k) == term) return true;
    return false;
}

std::string descriptionText(TTBase& db, TStringList& rec, bool finalBreak) {
    TStringList lines;
    db.GetField(&rec, "DESC", lines);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (finalBreak || i + 1 < lines.size()) text += "\r\n";
    }
    return text;
}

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
}

bool TSearchCore::typeAllowed(const TSearchRequest& r, const std::string& id) const {
    if (id.empty()) return false;
    char t = id[0];
    if (t >= 'a' && t <= 'z') t = char(t - 32);
    return r.typeLetters.find(t) != std::string::npos;
}

void TSearchCore::removeLine(TCardListModel& cards, TIdentifierList& ids, int i, const std::string& shownId,
                             TSearchResult& res) {
    std::string id = cardLineIdentifier(cards.line(i), m_db.IDSeparator());
    cards.removeLine(i);
    ids.remove(id);
    ++m_hits;
    if (!shownId.empty() && upperAnsi(id) == upperAnsi(shownId)) res.shownCardRemoved = true;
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
            for (int i = 0; i < cards.count();) {
                bool same = upperAnsi(cardLineIdentifier(cards.line(i), sep)) == id;
                if (same == (r.fate == sfNarrow)) {
                    ++i;
                    continue;
                }
                removeLine(cards, ids, i, r.shownId, res);
            }
        }
    }
    res.hits = m_hits;
    return res;
}

TSearchResult TSearchCore::SearchRecords(const TSearchRequest& r, TCardListModel& cards, TIdentifierList& ids) {
    TSearchResult res;
    m_stop = false;
    const std::vector<std::string> terms = searchTerms(r.termText);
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
    m_db.SetActiveIndex(n);
    OpenedFiles files(m_db);
    if (!files.open(fkData, 0) || !files.open(fkIndex, 0) || !files.open(fkIndex, n)) return;
    const int32_t count = m_db.GetIndexInfo(n).EntryCount;
    if (count <= 0) return;
    const char sep = m_db.IDSeparator();
    TRecordLookup lookup(m_db);
    for (const std::string& term : terms) {
        if (m_stop) break;
        int32_t pos = 0;
        std::optional<TScanBound> bound;
        if (r.position != mpInside) {
            bound.emplace(term, r.position);
            m_db.SetFullSearch(true);
            TTDXrec found;
            pos = m_db.FindKey(TTDXrec{bound->lowerKey(), {}}, found);
            m_db.SetFullSearch(false);
            if (pos < 0) continue;
        }
        TIndexBlockReader reader(m_db, n, pos);
        const int64_t first = pos, max = int64_t(count) - pos - 1;
        progress(0, max);
        TTDXrec e;
        while (pos < count && !m_stop) {
            if (!reader.next(e)) break;
            ++pos;
            const bool match = term.empty() || termMatches(term, upperAnsi(e.Key), r.position);
            if (!match && bound && bound->pastEnd(e.Key)) break;
            if (match && typeAllowed(r, e.ID) && (ids.count() == 0 || !ids.contains(e.ID))) {
                TStringList rec;
                if (lookup.read(e.ID, rec) == 0) {
                    std::string name = n == smName ? e.Key : firstLine(m_db, rec, "DENOM");
                    cards.addLine(name + sep + e.ID, true);
                    ids.add(e.ID);
                    ++m_hits;
                }
            }
            progress(pos - first, max);
            if (OnProcessEvents) OnProcessEvents();
        }
    }
}

void TSearchCore::extendPrimaryScan(const TSearchRequest& r, const std::vector<std::string>& terms,
                                    TCardListModel& cards, TIdentifierList& ids, TSearchResult& /*res*/) {
    if (m_db.IndexCount() == 0) return;
    m_db.SetActiveIndex(0);
    OpenedFiles files(m_db);
    if (!files.open(fkData, 0) || !files.open(fkIndex, 0)) return;
    const std::vector<TMDXrec> entries = readMainEntries(m_db);
    const int64_t max = int64_t(entries.size()) - 1;
    const char sep = m_db.IDSeparator();
    TRecordLookup lookup(m_db);
    lookup.loadData();
    std::string buffer, value;
    std::string_view text;
    std::vector<std::string_view> lines;
    for (const std::string& term : terms) {
        if (m_stop) break;
        progress(0, max);
        for (size_t i = 0; i < entries.size() && !m_stop; ++i) {
            const TMDXrec& e = entries[i];
            progress(int64_t(i), max);
            if (!e.live() || !typeAllowed(r, e.Name) || (ids.count() > 0 && ids.contains(e.Name))) continue;
            if (!lookup.textAt(e, buffer, text)) continue;
            value.clear();
            recordField(text, r.method == smLabel ? "PROPS" : "DESC", lines);
            if (r.method == smLabel) {
                if (!lines.empty()) value.assign(lines[0]);
            } else {
                for (const auto& l : lines) {
                    value.append(l);
                    value += "\r\n";
                }
            }
            if (!termMatches(term, upperAnsi(value), r.position)) continue;
            recordField(text, "DENOM", lines);
            std::string name = lines.empty() ? std::string() : std::string(lines[0]);
            cards.addLine(name + sep + e.Name, true);
            ids.add(e.Name);
            ++m_hits;
        }
    }
}

void TSearchCore::walkList(const TSearchRequest& r, const std::vector<std::string>& terms, TCardListModel& cards,
                           TIdentifierList& ids, TSearchResult& res) {
    if (cards.count() == 0 || m_db.IndexCount() == 0) return;
    OpenedFiles files(m_db);
    if (!files.open(fkData, 0) || !files.open(fkIndex, 0)) return;
    const char sep = m_db.IDSeparator();
    TRecordLookup lookup(m_db);
    const int64_t max = int64_t(cards.count()) - 1;
    int64_t walked = 0;
    progress(0, max);
    for (int i = 0; i < cards.count();) {
        const std::string id = cardLineIdentifier(cards.line(i), sep);
        bool allowed = typeAllowed(r, id);
        TStringList rec;
        bool found = allowed && lookup.read(id, rec) == 0;
        bool hit = false;
        if (found) {
            for (const std::string& term : terms) {
                if (r.fate == sfSubtract || r.method == smKeyword || r.method == smName)
                    hit = (r.fate == sfSubtract && term.empty()) || keywordEquals(m_db, rec, term);
                else if (r.method == smLabel)
                    hit = termMatches(term, upperAnsi(firstLine(m_db, rec, "PROPS")), r.position);
                else
                    hit = termMatches(term, upperAnsi(descriptionText(m_db, rec, false)), r.position);
                if (hit) break;
            }
        }
        // Narrowing keeps the lines that pass; subtracting removes them.
        bool remove = r.fate == sfNarrow ? !(found && hit) : (found && hit);
        if (remove)
            removeLine(cards, ids, i, r.shownId, res);
        else
            ++i;
        progress(++walked, max);
    }
}
