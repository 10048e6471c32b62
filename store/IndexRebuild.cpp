// Rebuilding every index from one scan of the data file.
//
// The scan interns every name and value and keeps, per index, one small item
// (value, record) for each value line. The strings are then ranked under the
// store's comparison (sort keys), each index's items are put in order with a
// counting sort on the key's rank (and a sort on the identifier's rank inside
// a key, in a non-unique index), and the entries are written out in large
// pieces. The files are exactly those of inserting the entries one at a time
// in data-file order (see MergeGroups.h).
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "MergeGroups.h"
#include "TBase.h"

using namespace kalvor::store;

namespace {

// Values in blocks: millions of them without a regrown (doubled) buffer.
template <typename T>
class Blocks {
public:
    void push_back(const T& v) {
        if ((m_size >> kShift) == m_blocks.size()) m_blocks.push_back(std::make_unique<T[]>(kMask + 1));
        m_blocks[m_size >> kShift][m_size & kMask] = v;
        ++m_size;
    }
    const T& operator[](size_t i) const { return m_blocks[i >> kShift][i & kMask]; }
    size_t size() const { return m_size; }
    void release() {
        std::vector<std::unique_ptr<T[]>>().swap(m_blocks);
        m_size = 0;
    }

private:
    static constexpr size_t kShift = 16;
    static constexpr size_t kMask = (size_t(1) << kShift) - 1;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

struct Item {
    uint32_t key;  // in the index's string table
    uint32_t rec;  // live record number
};

}  // namespace

int TTBase::rebuildSorted(const TEntrySink* sink, std::vector<TMDXrec>* deadOut) {
    const int n = IndexCount();
    const size_t keyLen = size_t(m_indexes[0]->KeyLength);
    // Names (main keys and the identifiers of secondary entries) in the first
    // table, the values of each secondary index in a table of their own.
    std::vector<TStringTable> tables(static_cast<size_t>(n));
    Blocks<int32_t> recPos, recLen;
    Blocks<uint32_t> recFirst;
    std::vector<Blocks<Item>> items(static_cast<size_t>(n));
    // First names longer than the main index keeps, in full (see below).
    std::unordered_map<uint32_t, std::string> longFirst;
    // Dead records, logged once the older live copies are known too.
    std::vector<TMDXrec> dead;
    const bool walked = walkRecords(true, [&](int kind, int64_t start, int32_t length, const TRecordValues& values) {
        if (kind != kScanLive) {
            dead.push_back(TMDXrec{values.count(0) ? std::string(values.at(0, 0).substr(0, keyLen)) : std::string(), int32_t(start), length, 1});
            m_header.DeletedCount += 1;
            m_header.DeletedBytes += length;
            return true;
        }
        if (values.count(0) == 0) return true;  // nothing to find it by
        const uint32_t rec = uint32_t(recPos.size());
        recPos.push_back(int32_t(start));
        recLen.push_back(length);
        // Names and identifiers are kept as the entries store them.
        recFirst.push_back(tables[0].intern(values.at(0, 0).substr(0, keyLen)));
        if (values.at(0, 0).size() > keyLen) longFirst[rec] = std::string(values.at(0, 0));
        m_header.LiveCount += 1;
        m_header.LiveBytes += length;
        for (int j = 0; j < n; ++j) {
            const size_t limit = j == 0 ? keyLen : size_t(std::max(m_indexes[size_t(j)]->KeyLength, 0));
            const size_t cut = j == 0 ? keyLen : (limit > 0 ? limit - 1 : 0);
            auto stored = [&](std::string_view v) { return v.size() > limit ? v.substr(0, cut) : v; };
            // Equal values of one record (as the index stores them: shortened
            // past the key) are one insert, in the record's first spelling:
            // the sort sees them as one record's run.
            for (size_t k = 0; k < values.count(j); ++k)
                items[size_t(j)].push_back(Item{tables[size_t(j)].intern(stored(values.at(j, k))), rec});
        }
        return true;
    });
    if (!walked) return -1;
    for (auto& t : tables) t.dropLookup();
    for (auto& t : tables) {
        t.computeRanks(m_compareMethod);
        // The sort keys were many pieces: hand them back before the next.
        ::malloc_trim(0);
    }

    const TStringTable& names = tables[0];
    const size_t records = recFirst.size();
    // A record each of whose names a later record has too is an older copy
    // left live (an update cut short before it marked it): it is counted and
    // logged as dead, indexes nothing, and is marked dead in the data file
    // once the new indexes are whole (see buildIndexes).
    std::vector<char> superseded(records, 1);
    m_superseded.clear();
    {
        const Blocks<Item>& its = items[0];
        std::vector<uint32_t> owner(size_t(names.size()) + 1, UINT32_MAX);
        for (size_t i = 0; i < its.size(); ++i) owner[names.rank(its[i].key)] = its[i].rec;
        for (size_t i = 0; i < its.size(); ++i)
            if (owner[names.rank(its[i].key)] == its[i].rec) superseded[its[i].rec] = 0;
        for (size_t r = 0; r < records; ++r) {
            if (!superseded[r]) continue;
            m_header.LiveCount -= 1;
            m_header.LiveBytes -= recLen[r];
            m_header.DeletedCount += 1;
            m_header.DeletedBytes += recLen[r];
            auto full = longFirst.find(uint32_t(r));
            const std::string first = full != longFirst.end() ? full->second : std::string(names.at(recFirst[r]));
            if (!deadOut) dead.push_back(TMDXrec{first, recPos[r], recLen[r], 1});
            m_superseded.push_back(recPos[r]);
        }
    }
    if (deadOut) {
        *deadOut = std::move(dead);
    } else if (!appendLogEntries(dead)) {
        // A log that misses a dead record is a failed rebuild, not a done one.
        return -1;
    }
    std::vector<TMDXrec>().swap(dead);
    // Each record's first name by rank (what secondary entries sort by inside
    // a key) and as stored, side by side so that writing needs no lookups.
    std::vector<uint32_t> firstRank(records);
    std::vector<char> firstText(records * keyLen);
    std::vector<uint8_t> firstLength(records);
    for (size_t r = 0; r < records; ++r) {
        firstRank[r] = names.rank(recFirst[r]);
        std::string_view t = names.at(recFirst[r]);
        if (!t.empty()) std::memcpy(firstText.data() + r * keyLen, t.data(), t.size());  // an empty name has no bytes
        firstLength[r] = uint8_t(t.size());
    }
    // A secondary entry stores the first name shortened but is searched by the
    // whole name: in a non-unique index such an insert does not meet the entry
    // its shortened name made, and lands by comparisons no sort reproduces. The
    // keys that have such names are placed by replaying their inserts.
    std::unordered_set<uint32_t> replayed;
    for (const auto& [rec, name] : longFirst) replayed.insert(firstRank[rec]);
    int result = 0;
    std::vector<uint8_t> out;
    for (int j = 0; j < n && result == 0; ++j) {
        TIndexInfo& info = *m_indexes[size_t(j)];
        const TStringTable& keys = tables[size_t(j)];
        const bool main = j == 0;
        const bool unique = main || (info.Flags & 1);

        // A counting sort on the key's rank puts the items (as key and record)
        // in key order, equal keys in arrival order; bucket[r] ends up as the
        // end of rank r. The items themselves are no longer needed after it.
        std::vector<uint64_t> order;
        std::vector<uint32_t> bucket(size_t(keys.size()) + 1, 0);
        {
            const Blocks<Item>& its = items[size_t(j)];
            size_t kept = 0;
            for (size_t i = 0; i < its.size(); ++i)
                if (!superseded[its[i].rec]) {
                    ++bucket[keys.rank(its[i].key) + 1];
                    ++kept;
                }
            order.resize(kept);
            for (size_t r = 1; r < bucket.size(); ++r) bucket[r] += bucket[r - 1];
            for (size_t i = 0; i < its.size(); ++i)
                if (!superseded[its[i].rec]) order[bucket[keys.rank(its[i].key)]++] = uint64_t(its[i].key) << 32 | its[i].rec;
            items[size_t(j)].release();
        }
        auto keyOf = [&](uint64_t o) { return uint32_t(o >> 32); };
        auto recOf = [&](uint64_t o) { return uint32_t(o); };

        const int es = info.EntrySize;
        const size_t room = size_t(std::max({es, info.KeyLength + 9, info.KeyLength + info.IdLength}));
        const size_t chunk = std::max<size_t>(1, (size_t(4) << 20) / size_t(es));
        out.assign(chunk * size_t(es) + room, 0);
        size_t used = 0;
        if (!sink) info.File->Seek(info.HeaderSize, 0);
        auto flush = [&] {
            if (used && (sink ? !(*sink)(j, out.data(), used)
                              : info.File->Write(out.data(), int64_t(used)) != int64_t(used)))
                result = -1;
            used = 0;
        };
        auto emit = [&](uint64_t o) {
            const uint32_t rec = recOf(o);
            uint8_t* dst = out.data() + used;
            if (main) {
                putMainEntry(dst, keys.at(keyOf(o)), recPos[rec], recLen[rec], 1, info.KeyLength, es);
            } else {
                std::string_view id(firstText.data() + size_t(rec) * keyLen, firstLength[rec]);
                putIndexEntry(dst, keys.at(keyOf(o)), id, info);
            }
            used += size_t(es);
            if (used >= chunk * size_t(es)) flush();
        };
        int32_t kept = 0;
        int64_t inserts = 0;
        auto stored = [&](uint32_t rec) { return std::string(firstText.data() + size_t(rec) * keyLen, firstLength[rec]); };
        // The inserts of one key's items (order[b0..b1), in arrival order) one
        // at a time, with the search an insert makes: the first entry whose
        // identifier is not smaller than the whole name, by bisection; an equal
        // one is overwritten. A repeat within a record is no insert.
        auto replayInserts = [&](size_t b0, size_t b1) {
            std::vector<uint64_t> placed;
            int64_t calls = 0;
            for (size_t p = b0; p < b1; ++p) {
                const uint32_t rec = recOf(order[p]);
                if (p > b0 && recOf(order[p - 1]) == rec) continue;
                auto full = longFirst.find(rec);
                const std::string search = full != longFirst.end() ? full->second : stored(rec);
                size_t lo = 0, hi = placed.size(), best = placed.size();
                while (lo < hi) {
                    size_t mid = lo + (hi - lo) / 2;
                    if (Compare(stored(recOf(placed[mid])), search) >= 0) {
                        best = mid;
                        hi = mid;
                    } else {
                        lo = mid + 1;
                    }
                }
                ++calls;
                if (best < placed.size() && Compare(stored(recOf(placed[best])), search) == 0) placed[best] = order[p];
                else placed.insert(placed.begin() + std::ptrdiff_t(best), order[p]);
            }
            for (uint64_t o : placed) emit(o);
            kept += int32_t(placed.size());
            return calls;
        };
        // Key by key; in a non-unique index ordered inside by the identifier's
        // rank, then arrival.
        std::vector<uint64_t> group;  // identifier rank, place in `order`
        size_t b0 = 0;
        for (size_t r = 0; r + 1 < bucket.size(); ++r) {
            const size_t b1 = bucket[r];
            if (b1 == b0) continue;
            group.clear();
            for (size_t p = b0; p < b1; ++p) group.push_back(uint64_t(unique ? 0 : firstRank[recOf(order[p])]) << 32 | p);
            if (!unique && group.size() > 1) std::sort(group.begin(), group.end());
            auto at = [&](size_t g) { return order[uint32_t(group[g])]; };
            if (!unique && !replayed.empty() &&
                std::any_of(group.begin(), group.end(), [&](uint64_t g) { return replayed.count(uint32_t(g >> 32)); })) {
                inserts += replayInserts(b0, b1);
            } else {
                inserts += forEachKept(
                    group.size(), [&](size_t a, size_t b) { return group[a] >> 32 == group[b] >> 32; },
                    [&](size_t a, size_t b) { return recOf(at(a)) == recOf(at(b)); },
                    [&](size_t g) {
                        emit(at(g));
                        ++kept;
                    });
            }
            b0 = b1;
        }
        flush();
        info.EntryCount = kept;
        info.LiveCount = int32_t(inserts);
        info.Dirty = true;
        ::malloc_trim(0);
    }
    return result;
}
