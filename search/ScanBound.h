// Where a start or exact scan of a collated index may begin and must end.
//
// An index sorted by the Hungarian caseless collation does not keep the keys
// that begin with a term together: an accented key sorts by its base letters
// (alma, álmos, almozik) and the double letters cs, dz, dzs, gy, ly, ny, sz, ty,
// zs sort as letters of their own, so "C" is followed by czar before csiga. A
// scan therefore passes over keys that do not match and stops only past the
// last key that could: the collation's upper bound of the term.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SearchTypes.h"

class TScanBound {
public:
    // term: upper-cased Windows-1250 bytes; position start or exact.
    // `accentFree`: the term is folded (no accents) and stands for every
    // accented spelling too; o and u, whose accented forms are letters of
    // their own in the collation, end the stem, and the range reaches up to
    // ő and ű.
    TScanBound(const std::string& term, TMatchPosition position, bool accentFree = false);
    // The ranges of the index to scan, one per way the collation can read the
    // double letters of the term; a key may lie in more than one.
    size_t rangeCount() const { return m_ranges.size(); }
    // The key to look up for the first entry of a range that may match.
    const std::string& lowerKey(size_t range = 0) const { return m_ranges[range].lower; }
    // True when this key (Windows-1250 bytes) and every later key of the index
    // sort after any key of the range that can match.
    bool pastEnd(std::string_view key, size_t range = 0) const;

private:
    struct Range {
        std::string lower;
        std::u16string upper;
    };
    std::vector<Range> m_ranges;
};
