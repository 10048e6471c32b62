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
#include <memory>
#include <numeric>

#include "MergeGroups.h"
#include "StoreHelpers.h"
#include "TBase.h"

namespace {

// Text of a fixed area up to its first zero byte.
std::string_view zView(const uint8_t* p, int len) {
    const void* z = std::memchr(p, 0, size_t(std::max(len, 0)));
    return std::string_view(reinterpret_cast<const char*>(p),
                            z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(std::max(len, 0)));
}

// The key (a main entry's name) of an index entry.
std::string_view entryKey(const TIndexInfo& info, bool main, const uint8_t* e) {
    if (main && info.Format == 0) return zView(e + 5, std::min<int>(e[4], 123));
    return zView(e, info.KeyLength);
}

// The entries of an index file by number: through the file's mapping when it
// has one, else read in blocks of about 64 KiB.
class EntryReader {
public:
    EntryReader(TTopFile& file, int headerSize, int entrySize, int32_t count)
        : m_file(file), m_header(headerSize), m_size(entrySize), m_count(count),
          m_perBlock(std::max(1, (64 << 10) / std::max(entrySize, 1))) {
        int64_t size = 0;
        if (count > 0 && file.Key() == 0) m_view = file.View(size);
        if (m_view && size < int64_t(headerSize) + int64_t(count) * entrySize) m_view = nullptr;
    }
    // Entry `j` (0 <= j < count), or null when it cannot be read.
    const uint8_t* at(int32_t j) {
        if (j < 0 || j >= m_count || m_failed) return nullptr;
        if (m_view) return m_view + m_header + int64_t(j) * m_size;
        if (j < m_first || j >= m_first + m_have) load(j);
        return m_failed ? nullptr : m_block.data() + int64_t(j - m_first) * m_size;
    }
    // Entries from `j` on, at most up to `end`, that lie together in memory:
    // their number (0 on a failure) and, in `p`, the first.
    int32_t run(int32_t j, int32_t end, const uint8_t*& p) {
        p = at(j);
        if (!p) return 0;
        return m_view ? end - j : std::min(end, m_first + m_have) - j;
    }
    bool failed() const { return m_failed; }

private:
    void load(int32_t j) {
        m_first = j - j % m_perBlock;
        m_have = std::min(m_perBlock, m_count - m_first);
        const int64_t bytes = int64_t(m_have) * m_size;
        m_block.resize(size_t(bytes));
        if (m_file.ReadAt(int64_t(m_header) + int64_t(m_first) * m_size, m_block.data(), bytes) != bytes) {
            m_failed = true;
            m_have = 0;
        }
    }
    TTopFile& m_file;
    const int m_header, m_size;
    const int32_t m_count, m_perBlock;
    const uint8_t* m_view = nullptr;
    std::vector<uint8_t> m_block;
    int32_t m_first = 0, m_have = 0;
    bool m_failed = false;
};

// The first j in [from, count) for which `before(j)` is false (or count),
// `before` being true up to some point and false after it: steps of growing
// length from `from`, then a bisection of the last step.
template <typename Before>
int32_t gallop(const EntryReader& reader, int32_t from, int32_t count, Before before) {
    if (from >= count || reader.failed() || !before(from)) return from;
    int32_t lo = from, hi = count;  // before(lo) holds; the answer is in (lo, hi]
    for (int64_t step = 1;; step *= 2) {
        const int64_t probe = int64_t(lo) + step;
        if (probe >= count) break;
        if (!before(int32_t(probe))) {
            hi = int32_t(probe);
            break;
        }
        lo = int32_t(probe);
    }
    ++lo;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

}  // namespace

int TTBase::mergeIndex(int index, const TMergeItems& items, const TStringTable& strings, TTopFile& out) {
    TIndexInfo& info = *m_indexes[size_t(index)];
    const bool main = index == 0;
    const bool unique = main || (info.Flags & 1);

    // The items in (key rank, identifier rank, arrival) order, each with its
    // ranks beside it, so that the passes below read them in order.
    struct Sorted {
        uint32_t rk, ri, i;
        TMergeItem it;
        bool operator<(const Sorted& o) const {
            if (rk != o.rk) return rk < o.rk;
            if (ri != o.ri) return ri < o.ri;
            return i < o.i;
        }
    };
    const size_t n = items.size();
    kalvor::store::THugeVector<Sorted> arrival;
    arrival.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const TMergeItem& it = items[i];
        arrival.push_back(Sorted{strings.rank(it.key), unique ? 0 : strings.rank(it.id), uint32_t(i), it});
    }
    const size_t ranks = strings.size();
    kalvor::store::THugeVector<Sorted> sortedItems;
    const Sorted* order = arrival.data();
    if (ranks <= 4 * n + 4096) {
        // Ranks are small numbers: counting sorts, each keeping the order it
        // is given among equal ranks, by identifier and then by key.
        std::vector<uint32_t> counts;
        auto countingSort = [&](const Sorted* in, Sorted* to, uint32_t Sorted::*rank) {
            counts.assign(ranks + 1, 0);
            for (size_t i = 0; i < n; ++i) ++counts[in[i].*rank + 1];
            for (size_t k = 1; k <= ranks; ++k) counts[k] += counts[k - 1];
            for (size_t i = 0; i < n; ++i) to[counts[in[i].*rank]++] = in[i];
        };
        sortedItems.resize(n);
        if (!unique) {
            countingSort(arrival.data(), sortedItems.data(), &Sorted::ri);
            countingSort(sortedItems.data(), arrival.data(), &Sorted::rk);
        } else {
            countingSort(arrival.data(), sortedItems.data(), &Sorted::rk);
            order = sortedItems.data();
        }
    } else {
        std::sort(arrival.begin(), arrival.end());
    }
    auto item = [&](size_t p) -> const TMergeItem& { return order[p].it; };
    auto sameGroup = [&](size_t a, size_t b) { return order[a].rk == order[b].rk && order[a].ri == order[b].ri; };
    // Inserts made: a repeat of a value within one record is not one. Items of
    // one record arrive together, so they sit together here.
    auto recordOf = [&](const TMergeItem& it) { return main ? it.id : uint32_t(it.pos); };
    auto sameRecord = [&](size_t a, size_t b) {
        return recordOf(item(a)) != 0 && recordOf(item(a)) == recordOf(item(b));
    };
    std::vector<bool> keep(n, false);
    const int64_t insertCalls = kalvor::store::forEachKept(n, sameGroup, sameRecord, [&](size_t k) { keep[k] = true; });

    // Where each kept entry lands among the existing ones. The kept entries
    // come in ascending order, so each search starts where the one before it
    // ended: a gallop forward and a bisection for the key (and in a
    // non-unique index for the end of the key's group and the identifier in
    // it). It ends where a single insert's search would, the file being
    // sorted, and reads the few entries it needs near the last place.
    const bool sameFile = &out == info.File.get();
    const int32_t base = sameFile ? 0 : entryCountOnDisk(info);
    EntryReader existing(*info.File, info.HeaderSize, info.EntrySize, base);
    const int method = m_compareMethod;
    auto keyOf = [&](const uint8_t* e) { return entryKey(info, main, e); };
    auto idOf = [&](const uint8_t* e) {
        return zView(e + info.KeyLength, std::min(info.IdLength, info.EntrySize - info.KeyLength));
    };
    std::vector<int32_t> at;
    std::vector<bool> replaces;
    if (base > 0) {
        at.assign(n, base);
        replaces.assign(n, false);
        int32_t from = 0;
        for (size_t p = 0; p < n && !existing.failed(); ++p) {
            if (!keep[p]) continue;
            const std::string_view key = strings.at(item(p).key);
            auto before = [&](int32_t j) {
                const uint8_t* e = existing.at(j);
                return e && kalvor::collation::compare(method, keyOf(e), key) < 0;
            };
            int32_t lo = gallop(existing, from, base, before);
            bool found = false;
            if (unique) {
                // In the main index a name's tombstone is reused, in a unique
                // index the key's entry is.
                const uint8_t* e = lo < base ? existing.at(lo) : nullptr;
                found = e && kalvor::collation::compare(method, keyOf(e), key) == 0;
            } else {
                // The key's group ends at g1. Inside it, the first live entry
                // whose identifier is not smaller; deleted entries (an empty
                // identifier) may stand anywhere and are passed over.
                const int32_t g1 = gallop(existing, lo, base, [&](int32_t j) {
                    const uint8_t* e = existing.at(j);
                    return e && kalvor::collation::compare(method, keyOf(e), key) <= 0;
                });
                const std::string_view id = strings.at(item(p).id);
                int32_t best = g1;
                int32_t a = lo, b = g1;
                while (a < b) {
                    const int32_t mid = a + (b - a) / 2;
                    int32_t j = mid;
                    const uint8_t* e = nullptr;
                    while (j < b && (e = existing.at(j)) && idOf(e).empty()) ++j;
                    if (!e) break;
                    if (j >= b) {
                        b = mid;
                        continue;
                    }
                    const int r = kalvor::collation::compare(method, idOf(e), id);
                    if (r >= 0) {
                        best = j;
                        found = r == 0;
                        b = mid;
                    } else {
                        a = j + 1;
                    }
                }
                lo = best;
            }
            at[p] = lo;
            replaces[p] = found;
            from = lo;
        }
        if (existing.failed()) return -1;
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
    std::vector<uint8_t> entry(size_t(std::max({es, info.KeyLength + 9, info.KeyLength + info.IdLength})));
    auto emit = [&](const TMergeItem& it) {
        if (main) putMainEntry(entry.data(), strings.at(it.key), it.pos, it.len, 1, info.KeyLength, es);
        else putIndexEntry(entry.data(), strings.at(it.key), strings.at(it.id), info);
        outBuf.insert(outBuf.end(), entry.begin(), entry.begin() + es);
        if (outBuf.size() >= (1u << 20)) flush();
    };
    int32_t next = 0;  // next existing entry to copy
    auto copyUpTo = [&](int32_t end) {
        while (next < end && ok) {
            const uint8_t* run = nullptr;
            const int32_t k = existing.run(next, end, run);
            if (k <= 0) {
                ok = false;
                return;
            }
            const int64_t bytes = int64_t(k) * es;
            if (bytes >= (64 << 10)) {
                // A long run goes to the file straight from where it lies.
                flush();
                out.Seek(outPos, 0);
                if (out.Write(run, bytes) != bytes) ok = false;
                outPos += bytes;
            } else {
                outBuf.insert(outBuf.end(), run, run + bytes);
                if (outBuf.size() >= (1u << 20)) flush();
            }
            next += k;
        }
    };
    int32_t inserted = 0;
    for (size_t p = 0; p < n && ok; ++p) {
        if (!keep[p]) continue;
        if (base > 0) copyUpTo(at[p]);
        emit(item(p));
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

std::vector<bool> TTBase::namesOnFile(const std::vector<uint32_t>& names, const TStringTable& strings) {
    std::vector<bool> live(names.size(), false);
    if (m_indexes.empty() || !m_indexes[0]->File->IsOpen()) return {};
    TIndexInfo& info = *m_indexes[0];
    const int32_t count = entryCountOnDisk(info);
    if (count <= 0) return live;
    EntryReader existing(*info.File, info.HeaderSize, info.EntrySize, count);
    std::vector<uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return strings.rank(names[a]) < strings.rank(names[b]); });
    const int method = m_compareMethod;
    int32_t from = 0;
    for (uint32_t k : order) {
        const std::string_view name = strings.at(names[k]);
        // The name's place, as FindName finds it: the first entry not smaller.
        from = gallop(existing, from, count, [&](int32_t j) {
            const uint8_t* e = existing.at(j);
            return e && kalvor::collation::compare(method, entryKey(info, true, e), name) < 0;
        });
        const uint8_t* e = from < count ? existing.at(from) : nullptr;
        if (!e || kalvor::collation::compare(method, entryKey(info, true, e), name) != 0) continue;
        const TMDXrec entry = DecodeMainEntry(info, e);
        live[k] = entry.live();
    }
    if (existing.failed()) return {};
    return live;
}
