// What inserting sorted entries one at a time leaves of each group of equal
// entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvor::store {

// Items 0..n-1 sorted by key (and identifier, in a non-unique index), equal
// ones in arrival order. Inserted one at a time, an item equal to one already
// there overwrites it: of each group the last record's item stays, in the
// spelling that record gave first (a repeat within a record is no new
// insert). `keep` is called for the staying item of each group, in order;
// returns the number of inserts (each record's run in a group counts once).
template <typename SameGroup, typename SameRecord, typename Keep>
int64_t forEachKept(size_t n, SameGroup sameGroup, SameRecord sameRecord, Keep keep) {
    int64_t inserts = 0;
    size_t groupStart = 0;
    for (size_t p = 0; p < n; ++p) {
        if (!(p > groupStart && sameRecord(p - 1, p))) ++inserts;
        if (p + 1 < n && sameGroup(p + 1, p)) continue;
        size_t k = p;
        while (k > groupStart && sameRecord(k - 1, k)) --k;
        keep(k);
        groupStart = p + 1;
    }
    return inserts;
}

}  // namespace kalvor::store
