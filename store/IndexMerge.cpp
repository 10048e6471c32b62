// Merging many new entries into an index file in one pass.
//
// Inserting entries one at a time keeps an index sorted: every entry goes to
// the lower bound of its key (and identifier, in a non-unique index), and an
// entry equal to one already there overwrites it in place. Sorting the new
// entries, keeping the last of each equal group, and merging them with the
// existing entries gives the same file, provided the search for each entry
// ends at that lower bound. In a non-unique index a group may hold deleted
// entries (a key with an empty identifier) anywhere; the search skips them,
// and a new entry lands before the first live entry that is not smaller, so
// the merge places it there too.
#include <algorithm>
#include <cstring>

#include "TBase.h"

int TTBase::mergeIndex(int index, std::vector<TMergeItem> items, const TStringTable& strings, TTopFile& out) {
    TIndexInfo& info = *m_indexes[size_t(index)];
    const bool main = index == 0;
    const bool unique = main || (info.Flags & 1);

    {
        // Sort by (key rank, identifier rank, sequence) on packed integers.
        struct SortKey {
            uint64_t ranks;
            uint64_t order;  // sequence, then the item's place
            bool operator<(const SortKey& o) const { return ranks != o.ranks ? ranks < o.ranks : order < o.order; }
        };
        std::vector<SortKey> keys(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const TMergeItem& it = items[i];
            uint64_t idRank = unique ? 0 : strings.rank(it.id);
            keys[i] = SortKey{uint64_t(strings.rank(it.key)) << 32 | idRank, uint64_t(it.seq) << 32 | i};
        }
        std::sort(keys.begin(), keys.end());
        std::vector<TMergeItem> sorted;
        sorted.reserve(items.size());
        for (const auto& k : keys) sorted.push_back(items[size_t(k.order & 0xFFFFFFFFu)]);
        items.swap(sorted);
    }
    // Inserts made: a repeat of a value within one record is not one. Items of
    // one record have consecutive sequence numbers, so they sit together here.
    auto recordOf = [&](const TMergeItem& it) { return main ? it.id : uint32_t(it.pos); };
    int64_t insertCalls = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        bool sameAsBefore = i > 0 && recordOf(items[i]) != 0 && recordOf(items[i]) == recordOf(items[i - 1]) &&
                            strings.rank(items[i].key) == strings.rank(items[i - 1].key) &&
                            (unique || strings.rank(items[i].id) == strings.rank(items[i - 1].id));
        if (!sameAsBefore) ++insertCalls;
    }
    // The last entry of each equal group is the one that stays.
    std::vector<TMergeItem> kept;
    kept.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        bool lastOfGroup = i + 1 == items.size() || strings.rank(items[i + 1].key) != strings.rank(items[i].key) ||
                           (!unique && strings.rank(items[i + 1].id) != strings.rank(items[i].id));
        if (!lastOfGroup) continue;
        // The last record's entry stays; within that record its first spelling.
        size_t k = i;
        while (k > 0 && recordOf(items[k]) != 0 && recordOf(items[k - 1]) == recordOf(items[k]) &&
               strings.rank(items[k - 1].key) == strings.rank(items[k].key) &&
               (unique || strings.rank(items[k - 1].id) == strings.rank(items[k].id)))
            --k;
        kept.push_back(items[k]);
    }
    std::vector<TMergeItem>().swap(items);

    // Where each kept entry lands among the existing ones.
    const bool sameFile = &out == info.File.get();
    const int32_t base = sameFile ? 0 : entryCountOnDisk(info);
    std::vector<int32_t> at(kept.size(), base);
    std::vector<bool> replaces(kept.size(), false);
    if (base > 0) {
        TMDXrec me;
        TTDXrec se;
        for (size_t k = 0; k < kept.size(); ++k) {
            std::string key(strings.at(kept[k].key)), id(strings.at(kept[k].id));
            if (!unique) {
                // The same search as a single insert makes.
                bool found = false;
                at[k] = findInGroup(info, TTDXrec{key, id}, base, found);
                replaces[k] = found;
                continue;
            }
            int32_t lo = 0, hi = base - 1;
            bool found = false;
            while (lo <= hi) {
                int32_t mid = lo + (hi - lo) / 2;
                int r;
                if (main) {
                    if (!readMainEntryAt(info, mid, me)) return -1;
                    r = Compare(me.Name, key);
                } else {
                    if (!readIndexEntryAt(info, mid, se)) return -1;
                    r = Compare(se.Key, key);
                }
                if (r < 0) {
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                    if (r == 0) {
                        found = true;
                        lo = mid;
                    }
                }
            }
            at[k] = lo;
            // In the main index a name's tombstone is reused, in a unique index
            // the key's entry is.
            replaces[k] = found;
        }
    }

    // Stream the existing entries with the new ones merged in.
    const int es = info.EntrySize;
    std::vector<uint8_t> outBuf;
    outBuf.reserve(1 << 20);
    int64_t outPos = info.HeaderSize;
    bool ok = true;
    auto flush = [&]() {
        if (outBuf.empty()) return;
        out.Seek(outPos, 0);
        if (out.Write(outBuf.data(), int64_t(outBuf.size())) != int64_t(outBuf.size())) ok = false;
        outPos += int64_t(outBuf.size());
        outBuf.clear();
    };
    auto emit = [&](const std::string& bytes) {
        outBuf.insert(outBuf.end(), bytes.begin(), bytes.end());
        if (outBuf.size() >= (1u << 20)) flush();
    };
    auto encode = [&](const TMergeItem& it) {
        if (main) return encodeMainEntry(TMDXrec{std::string(strings.at(it.key)), it.pos, it.len, it.flags}, info.KeyLength, es);
        return encodeIndexEntry(TTDXrec{std::string(strings.at(it.key)), std::string(strings.at(it.id))}, info);
    };
    std::vector<uint8_t> inBuf;
    int32_t next = 0;  // next existing entry to copy
    auto copyUpTo = [&](int32_t end) {
        while (next < end && ok) {
            int32_t n = std::min<int32_t>(end - next, std::max(1, (1 << 20) / es));
            inBuf.resize(size_t(n) * size_t(es));
            info.File->Seek(int64_t(info.HeaderSize) + int64_t(next) * es, 0);
            if (info.File->Read(inBuf.data(), int64_t(inBuf.size())) != int64_t(inBuf.size())) {
                ok = false;
                return;
            }
            outBuf.insert(outBuf.end(), inBuf.begin(), inBuf.end());
            if (outBuf.size() >= (1u << 20)) flush();
            next += n;
        }
    };
    int32_t inserted = 0;
    for (size_t k = 0; k < kept.size() && ok; ++k) {
        copyUpTo(at[k]);
        emit(encode(kept[k]));
        if (replaces[k]) ++next;  // the existing entry is overwritten
        else ++inserted;
    }
    copyUpTo(base);
    flush();
    if (!ok) return -1;
    if (sameFile) {
        info.EntryCount = inserted;
        info.LiveCount = int32_t(insertCalls);
    } else {
        info.EntryCount = base + inserted;
        info.LiveCount = info.LiveCount + int32_t(insertCalls);
    }
    info.Dirty = true;
    return 1;
}
