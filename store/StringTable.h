// Interned strings with their rank under one key comparison: two strings get
// the same rank exactly when the comparison calls them equal, and ranks order
// as the comparison does. Sorting many index entries then compares integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringTable {
public:
    TStringTable();
    uint32_t intern(std::string_view s);
    // Room for about `chars` bytes of text, to avoid regrowing.
    void reserve(size_t chars) { m_chars.reserve(chars); }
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
    void grow();
    std::vector<char> m_chars;
    std::vector<uint32_t> m_offsets;  // size() + 1 entries
    std::vector<uint32_t> m_slots;    // open addressing, index + 1, 0 = empty
    std::vector<uint32_t> m_ranks;
};
