// Record look-ups for the hits of a scan over a store whose files the scan
// holds open, and the field helpers the scans share. A look-up gives the same
// record as FindName/ReadRecord; wherever it cannot answer exactly as those
// would (the old index layout, a record opened for writing) the store's own
// read answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BigBuffer.h"
#include "TBase.h"

// The ANSI upper-case rule byte by byte (it maps each byte on its own).
const std::array<char, 256>& upperAnsiTable();

// Entries that the upper steps of bisections over one index file met. Every
// bisection passes through the same few, so they are kept, also from one
// search to the next while the file looks unchanged (same file, size and
// modification time). They only steer: each answer is checked against
// entries read fresh, and a wrong one clears them and bisects again.
class TUpperEntries {
public:
    // Keeps the entries when the open file is the one they came from; else
    // starts empty for it.
    void bind(const TTopFile& file, int64_t headerSize, int entrySize);
    void clear();
    const uint8_t* find(int64_t i) const;
    // Room for entry i's bytes, to be filled by the caller.
    uint8_t* insert(int64_t i);

    // Pages of the file kept as well, once the file has stood unchanged for
    // longer than its time stamps can blur: a change made after they were
    // read gives the file a later change time than it had, so an equal time
    // proves the pages current. Served from them, a look-up reads nothing.
    static constexpr int64_t kPageBytes = 4096;
    bool keepsPages() const { return m_trusted; }
    const uint8_t* page(int64_t n) const;
    // Keeps page n's bytes (a whole page, or the file's short last one).
    void keepPage(int64_t n, const uint8_t* bytes, int64_t count);

private:
    uint64_t m_dev = 0, m_ino = 0;
    int64_t m_size = -1, m_mtimeNs = 0, m_ctimeNs = 0, m_header = -1;
    bool m_trusted = false;
    std::unordered_map<int64_t, std::vector<uint8_t>> m_pages;
    int m_entrySize = 0;
    // An open-addressing table of entry numbers (-1 empty); slot k's bytes
    // lie at k * entry size.
    std::vector<int64_t> m_at;
    std::vector<uint8_t> m_bytes;
    size_t m_count = 0;
};

// Bisection over the fixed-size entries of an index file the caller holds
// open. Upper steps go through a TUpperEntries, and once the range left fits
// in a few pages it is read in one go: a search costs a read or two, not one
// per step. With the whole index in memory it bisects that.
class TEntryProbe {
public:
    // `upper`: entries kept by the caller between searches (else the probe's own).
    void reset(TTopFile* file, int64_t headerSize, int entrySize, int64_t count, TUpperEntries* upper = nullptr);
    void useWhole(const uint8_t* entries) { m_entries = entries; }
    int64_t count() const { return m_count; }
    // The first entry for which `less` is false (count() when none), or -1
    // when the file cannot be read.
    template <class Less>
    int64_t lowerBound(Less less);
    // The lower bounds of many keys at once, as lowerBound would give each:
    // `less(entry, k)` tells whether the entry sorts before key k, and the
    // keys are sorted in that order. Keys that meet the same entries on
    // their way down share them, so a batch compares far fewer times than a
    // bisection per key. `bound(k, at, entry)` is called for each key with
    // its lower bound (-1 where the file cannot be read) and the bytes of
    // the entry there (null past the end), valid during the call.
    template <class Less, class Bound>
    void lowerBounds(size_t keys, Less less, Bound bound);
    // The bytes of entry i as the file holds them now, valid until the next
    // call; null on a read error.
    const uint8_t* entry(int64_t i);

private:
    template <class Less>
    int64_t descend(Less less, int64_t lo, int64_t hi);
    // Whether `lo` is the lower bound, seen in entries read fresh (or in the
    // window the last descent bisected).
    template <class Less>
    bool confirmed(Less less, int64_t lo);
    bool readWindow(int64_t first, int64_t end);
    // Bytes [from, to) of the file from the kept pages (those missing read
    // and kept); false when the pages are not kept.
    bool readKept(int64_t from, int64_t to, uint8_t* out);
    const uint8_t* upperEntry(int64_t i);
    TTopFile* m_file = nullptr;
    int64_t m_header = 0, m_count = 0;
    int m_entrySize = 0;
    const uint8_t* m_entries = nullptr;
    TUpperEntries m_ownUpper;
    TUpperEntries* m_upper = &m_ownUpper;
    std::vector<uint8_t> m_window, m_one, m_span;
    int64_t m_windowFirst = 0, m_windowEnd = 0;
    bool m_windowUsed = false;  // the last descent ended in the window
    // A range this small is read in one go and bisected there.
    static constexpr int64_t kWindowBytes = 1024;
};

template <class Less>
int64_t TEntryProbe::descend(Less less, int64_t lo, int64_t hi) {
    m_windowUsed = false;
    while (lo < hi) {
        if (!m_entries && (hi - lo) * m_entrySize <= kWindowBytes) {
            if (!readWindow(lo, hi)) return -1;
            m_windowUsed = true;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (less(m_window.data() + (mid - m_windowFirst) * m_entrySize)) lo = mid + 1;
                else hi = mid;
            }
            break;
        }
        const int64_t mid = lo + (hi - lo) / 2;
        const uint8_t* p = m_entries ? m_entries + mid * m_entrySize : upperEntry(mid);
        if (!p) return -1;
        if (less(p)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

template <class Less>
bool TEntryProbe::confirmed(Less less, int64_t lo) {
    // In a sorted file the answer is the one place with a smaller entry
    // before it and none after: entries inside the fresh window that the
    // descent bisected show it, others are read fresh.
    const bool inWindow = m_windowUsed;
    const uint8_t* p = nullptr;
    const bool before = lo == 0 || (inWindow && lo > m_windowFirst && lo <= m_windowEnd) ||
                        ((p = entry(lo - 1)) && less(p));
    const bool at = lo == m_count || (inWindow && lo >= m_windowFirst && lo < m_windowEnd) ||
                    ((p = entry(lo)) && !less(p));
    return before && at;
}

template <class Less>
int64_t TEntryProbe::lowerBound(Less less) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int64_t lo = descend(less, 0, m_count);
        if (lo < 0 || m_entries) return lo;
        if (confirmed(less, lo)) return lo;
        m_upper->clear();
    }
    return -1;
}

template <class Less, class Bound>
void TEntryProbe::lowerBounds(size_t keys, Less less, Bound bound) {
    // Keys [first, last) whose bound lies in entries [lo, hi].
    struct Group {
        int64_t lo, hi;
        size_t first, last;
    };
    std::vector<Group> groups{{0, m_count, 0, keys}};
    while (!groups.empty()) {
        const Group g = groups.back();
        groups.pop_back();
        if (g.first >= g.last) continue;
        const uint8_t* p = nullptr;
        const int64_t mid = g.lo + (g.hi - g.lo) / 2;
        if (g.lo < g.hi && (m_entries || (g.hi - g.lo) * m_entrySize > kWindowBytes))
            p = m_entries ? m_entries + mid * m_entrySize : upperEntry(mid);
        if (!p) {
            // Down to a few pages (or an entry that cannot be read): each key
            // on its own, from here.
            for (size_t k = g.first; k < g.last; ++k) {
                auto one = [&](const uint8_t* e) { return less(e, k); };
                int64_t lo = descend(one, g.lo, g.hi);
                if (lo >= 0 && !m_entries && !confirmed(one, lo)) {
                    m_upper->clear();
                    lo = lowerBound(one);
                }
                bound(k, lo, lo >= 0 ? entry(lo) : nullptr);
            }
            continue;
        }
        // The keys the middle entry sorts before lie above it.
        size_t a = g.first, b = g.last;
        while (a < b) {
            const size_t m = a + (b - a) / 2;
            if (less(p, m)) b = m;
            else a = m + 1;
        }
        groups.push_back({mid + 1, g.hi, a, g.last});
        groups.push_back({g.lo, mid, g.first, a});
    }
}

// Record lookup by name for the hits of a scan.
class TRecordLookup {
public:
    // `upper`: upper bisection entries of the primary index kept by the
    // caller between searches (else the lookup's own).
    explicit TRecordLookup(TTBase& db, TUpperEntries* upper = nullptr);
    // The record text (lines ended by CR LF) of a live record with this name:
    // a view into `scratch`.
    bool text(const std::string& name, std::string& scratch, std::string_view& text);
    // Many look-ups at once, as the hits of a whole scan: `found(i, text)` is
    // called for each names[i] that has a live record, in no set order, with
    // the record text when `withText` (else an empty view). Many names are
    // matched in one pass over the index, and records are read in file order.
    void resolve(const std::vector<std::string>& names, bool withText,
                 const std::function<void(size_t, std::string_view)>& found);

private:
    struct Entry {
        std::string_view name;
        int32_t pos = 0, len = 0;
        uint8_t flags = 0;
        bool live() const { return pos > 0 && (flags & 1); }
    };
    bool entryAt(int64_t i, Entry& e);
    void decode(const uint8_t* p, Entry& e) const;
    // Reads the live records of `found` (names[i] and its entry) in file order.
    void readTexts(const std::vector<std::pair<size_t, Entry>>& found, const std::vector<std::string>& names,
                   const std::function<void(size_t, std::string_view)>& f);
    // The entry the store's name search finds: the first whose name equals
    // `name` under the store's comparison.
    bool find(const std::string& name, Entry& e);
    // Reads the primary index whole.
    bool loadIndex();
    TTBase& m_db;
    bool m_usable = false;  // the primary index has the current layout
    int m_entrySize = 0, m_keyLength = 0, m_headerSize = 0;
    int64_t m_count = 0, m_fileSize = 0;
    TEntryProbe m_probe;
    // The whole index, once many names are looked up at once.
    TBigBuffer m_indexBytes;
    const uint8_t* m_entries = nullptr;
};

// The lines of a field in a record text; false when the record has no such field.
bool recordField(std::string_view text, std::string_view field, std::vector<std::string_view>& lines);

// Where the value lines of a field lie in a record text: from `begin` to `end`
// (the start of the next tag line or the end of the text, line breaks
// included). False when the record has no such field.
bool fieldSpan(std::string_view text, std::string_view field, size_t& begin, size_t& end);
// The first value line of a field (empty when the field has none), without
// looking for where the field ends. False when the record has no such field.
bool fieldFirstLine(std::string_view text, std::string_view field, std::string_view& line);
