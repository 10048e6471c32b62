#include "StringTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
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
    // Sort keys go into 1 MiB blocks, so no buffer is regrown (and held twice)
    // while they are made. Equal sort keys mean equal strings under `method`.
    constexpr size_t kBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = kBlock;
    std::vector<std::string_view> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string k = kalvor::collation::sortKey(method, at(i));
        if (k.size() > kBlock) {  // a key longer than a block gets its own
            blocks.push_back(std::make_unique<char[]>(k.size()));
            std::memcpy(blocks.back().get(), k.data(), k.size());
            keys[i] = std::string_view(blocks.back().get(), k.size());
            continue;
        }
        if (used + k.size() > kBlock) {
            blocks.push_back(std::make_unique<char[]>(kBlock));
            used = 0;
        }
        char* dst = blocks.back().get() + used;
        std::memcpy(dst, k.data(), k.size());
        keys[i] = std::string_view(dst, k.size());
        used += k.size();
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    m_ranks.assign(n, 0);
    uint32_t r = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && keys[order[k]] != keys[order[k - 1]]) ++r;
        m_ranks[order[k]] = r;
    }
}

size_t TStringTable::memoryBytes() const {
    return m_chars.capacity() + m_offsets.capacity() * 4 + m_slots.capacity() * 4 + m_ranks.capacity() * 4;
}
