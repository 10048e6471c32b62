#include "StringTable.h"

#include <algorithm>
#include <numeric>

#include "Collation.h"

namespace {
uint64_t hashOf(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
}  // namespace

TStringTable::TStringTable() {
    m_offsets.push_back(0);
    m_slots.assign(1024, 0);
}

void TStringTable::grow() {
    std::vector<uint32_t> slots(m_slots.size() * 2, 0);
    size_t mask = slots.size() - 1;
    for (uint32_t i = 0; i < size(); ++i) {
        size_t h = hashOf(at(i)) & mask;
        while (slots[h]) h = (h + 1) & mask;
        slots[h] = i + 1;
    }
    m_slots.swap(slots);
}

uint32_t TStringTable::intern(std::string_view s) {
    if ((size() + 1) * 2 > m_slots.size()) grow();
    size_t mask = m_slots.size() - 1;
    size_t h = hashOf(s) & mask;
    while (m_slots[h]) {
        uint32_t i = m_slots[h] - 1;
        if (at(i) == s) return i;
        h = (h + 1) & mask;
    }
    uint32_t id = size();
    m_chars.insert(m_chars.end(), s.begin(), s.end());
    m_offsets.push_back(uint32_t(m_chars.size()));
    m_slots[h] = id + 1;
    return id;
}

void TStringTable::computeRanks(int method) {
    const uint32_t n = size();
    // Sort keys share one buffer; equal keys mean equal strings under `method`.
    std::vector<char> keys;
    std::vector<uint32_t> keyOff(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
        std::string k = kalvor::collation::sortKey(method, at(i));
        keys.insert(keys.end(), k.begin(), k.end());
        keyOff[i + 1] = uint32_t(keys.size());
    }
    auto key = [&](uint32_t i) { return std::string_view(keys.data() + keyOff[i], keyOff[i + 1] - keyOff[i]); };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    m_ranks.assign(n, 0);
    uint32_t r = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && key(order[k]) != key(order[k - 1])) ++r;
        m_ranks[order[k]] = r;
    }
}

size_t TStringTable::memoryBytes() const {
    return m_chars.capacity() + m_offsets.capacity() * 4 + m_slots.capacity() * 4 + m_ranks.capacity() * 4;
}
