// Interned strings with their rank under one key comparison: two strings get
// the same rank exactly when the comparison calls them equal, and ranks order
// as the comparison does. Sorting many index entries then compares integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HugePages.h"

class TStringTable {
public:
    TStringTable();
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t intern(std::string_view s);
    // The number of `s` when it has been interned, else kNone.
    uint32_t find(std::string_view s) const;
    // Room for about `chars` bytes of text (and `count` strings), to avoid
    // regrowing.
    void reserve(size_t chars, size_t count = 0);
    std::string_view at(uint32_t i) const {
        return std::string_view(m_chars.data() + m_offsets[i], m_offsets[i + 1] - m_offsets[i]);
    }
    uint32_t size() const { return uint32_t(m_offsets.size() - 1); }
    // Ranks every string interned so far under `method`.
    void computeRanks(int method);
    // Frees the lookup once no more strings will be interned.
    void dropLookup();
    uint32_t rank(uint32_t i) const { return m_ranks[i]; }
    size_t memoryBytes() const;

private:
    void grow(size_t slots);
    size_t slotOf(std::string_view s, uint64_t hash) const;
    kalvor::store::THugeVector<char> m_chars;
    kalvor::store::THugeVector<uint32_t> m_offsets;  // size() + 1 entries
    // Open addressing: index + 1 (0 = empty) in the low half, the high half
    // of the string's hash in the high half, so that most probes of other
    // strings end without reading them.
    kalvor::store::THugeVector<uint64_t> m_slots;
    kalvor::store::THugeVector<uint32_t> m_ranks;
};
