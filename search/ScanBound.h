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

#include "SearchTypes.h"

class TScanBound {
public:
    // term: upper-cased Windows-1250 bytes; position start or exact.
    TScanBound(const std::string& term, TMatchPosition position);
    // The key to look up for the first entry that may match.
    const std::string& lowerKey() const { return m_lower; }
    // True when this key (Windows-1250 bytes) and every later key of the index
    // sort after any key that can match.
    bool pastEnd(std::string_view key) const;

private:
    std::string m_lower;
    std::u16string m_upper;
};
