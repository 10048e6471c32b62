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

#include "MergeGroups.h"
#include "TBase.h"

int TTBase::mergeIndex(int index, TMergeItems items, const TStringTable& strings, TTopFile& out) {
    TIndexInfo& info = *m_indexes[size_t(index)];
    const bool main = index == 0;
    const bool unique = main || (info.Flags & 1);

    // The items in (key rank, identifier rank, arrival) order, as 12-byte keys:
    // a million-item rebuild must stay small.
    struct SortKey {
        uint32_t rk, ri, i;
        bool operator<(const SortKey& o) const {
            if (rk != o.rk) return rk < o.rk;
            if (ri != o.ri) return ri < o.ri;
            return i < o.i;
        }
    };
    const size_t n = items.size();
    std::vector<SortKey> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = SortKey{strings.rank(items[i].key), unique ? 0 : strings.rank(items[i].id), uint32_t(i)};
    std::sort(order.begin(), order.end());
    auto item = [&](size_t p) -> const TMergeItem& { return items[order[p].i]; };
    auto sameGroup = [&](size_t a, size_t b) { return order[a].rk == order[b].rk && order[a].ri == order[b].ri; };
    // Inserts made: a repeat of a value within one record is not one. Items of
    // one record arrive together, so they sit together here.
    auto recordOf = [&](const TMergeItem& it) { return main ? it.id : uint32_t(it.pos); };
    auto sameRecord = [&](size_t a, size_t b) {
        return recordOf(item(a)) != 0 && recordOf(item(a)) == recordOf(item(b));
    };
    std::vector<bool> keep(n, false);
    const int64_t insertCalls = kalvor::store::forEachKept(n, sameGroup, sameRecord, [&](size_t k) { keep[k] = true; });

    // Where each kept entry lands among the existing ones.
    const bool sameFile = &out == info.File.get();
    const int32_t base = sameFile ? 0 : entryCountOnDisk(info);
    std::vector<int32_t> at;
    std::vector<bool> replaces;
    if (base > 0) {
        at.assign(n, base);
        replaces.assign(n, false);
        TMDXrec me;
        TTDXrec se;
        for (size_t p = 0; p < n; ++p) {
            if (!keep[p]) continue;
            std::string key(strings.at(item(p).key)), id(strings.at(item(p).id));
            if (!unique) {
                // The same search as a single insert makes.
                bool found = false;
                at[p] = findInGroup(info, TTDXrec{key, id}, base, found);
                replaces[p] = found;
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
            at[p] = lo;
            // In the main index a name's tombstone is reused, in a unique index
            // the key's entry is.
            replaces[p] = found;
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
        if (main) return encodeMainEntry(TMDXrec{std::string(strings.at(it.key)), it.pos, it.len, 1}, info.KeyLength, es);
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
    for (size_t p = 0; p < n && ok; ++p) {
        if (!keep[p]) continue;
        if (base > 0) copyUpTo(at[p]);
        emit(encode(item(p)));
        if (base > 0 && replaces[p]) ++next;  // the existing entry is overwritten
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
