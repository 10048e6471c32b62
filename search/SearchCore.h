// The search scans: they find items of a hive by identifier, keyword, name,
// source label or description and extend, narrow or subtract the card list.
// The core owns the private store handle it reads through; the caller gives the
// card list, the collected-identifier list and hooks for progress and for
// processing pending events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CardList.h"
#include "IndexReader.h"
#include "SearchTypes.h"
#include "TBase.h"

struct TSearchRequest {
    int method = smKeyword;
    TMatchPosition position = mpStart;
    int fate = sfExtend;
    std::string typeLetters = kAllTypeLetters;
    std::string termText;  // Windows-1250 bytes, ";" between terms
    std::string shownId;   // identifier of the card shown in the editor
    // Letters match whatever their accents: "nyar" finds "nyár", "erdo"
    // finds "erdő", at every position and with every method.
    bool accentFree = false;
};

struct TSearchResult {
    int hits = 0;                // lines added (extend) or removed (narrow, subtract)
    bool stopped = false;        // the stop flag ended a scan
    bool shownCardRemoved = false;
    std::string currentId;       // identifier search: the line to make current
};

class TSearchCore {
public:
    TSearchCore();
    TSearchCore(const TSearchCore&) = delete;
    TSearchCore& operator=(const TSearchCore&) = delete;

    // The private store handle (TempTDB): Debug on, TAB separators, caseless
    // locale order, inactive, open mode 32.
    TTBase& TempTDB() { return m_db; }
    // Takes over the hive store's set-up before reading.
    void assignFrom(const TTBase& hive) { m_db.Assign(hive); }

    // Called after each index entry of a keyword or name scan and after each
    // keyword harvest entry; a window processes pending events here.
    std::function<void()> OnProcessEvents;
    // Progress of the running scan: position and maximum of the gauge.
    std::function<void(int64_t position, int64_t maximum)> OnProgress;

    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    int hitCount() const { return m_hits; }

    // A whole run: method 0 runs SearchByIdentifier, others SearchRecords
    // (which clears the stop flag first). Repainting of the list is suspended
    // and every line deselected for the run.
    TSearchResult run(const TSearchRequest& request, TCardListModel& cards, TIdentifierList& ids);

    TSearchResult SearchByIdentifier(const TSearchRequest& request, TCardListModel& cards, TIdentifierList& ids);
    TSearchResult SearchRecords(const TSearchRequest& request, TCardListModel& cards, TIdentifierList& ids);

private:
    void extendIndexScan(const TSearchRequest& r, const std::vector<std::string>& terms, TCardListModel& cards,
                         TIdentifierList& ids, TSearchResult& res);
    void extendPrimaryScan(const TSearchRequest& r, const std::vector<std::string>& terms, TCardListModel& cards,
                           TIdentifierList& ids, TSearchResult& res);
    void walkList(const TSearchRequest& r, const std::vector<std::string>& terms, TCardListModel& cards,
                  TIdentifierList& ids, TSearchResult& res);
    bool typeAllowed(const TSearchRequest& r, std::string_view id) const;
    // The request's terms as the scans compare them.
    std::vector<std::string> termsOf(const TSearchRequest& r) const;
    // Removes these lines (ascending indexes): their identifiers leave the
    // collected list and each counts as a hit.
    void removeLines(TCardListModel& cards, TIdentifierList& ids, const std::vector<int>& rows,
                     const std::string& shownId, TSearchResult& res);
    void progress(int64_t pos, int64_t max) {
        if (OnProgress) OnProgress(pos, max);
    }

    // Upper bisection entries of each index, kept from one search to the next.
    TUpperEntries& upperEntries(int index);

    TTBase m_db;
    // How bytes compare in the running search: upper-cased, and without
    // accents for an accent-free one.
    const std::array<char, 256>* m_table = nullptr;
    std::map<int, TUpperEntries> m_upperEntries;
    bool m_stop = false;
    int m_hits = 0;
};
