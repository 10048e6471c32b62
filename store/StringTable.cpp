#include "StringTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "Collation.h"

namespace {
uint64_t hashOf(std::string_view s) {
    // Eight bytes at a time, then the rest.
    uint64_t h = 1469598103934665603ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// The first eight bytes of a key as a number that orders as memcmp does.
uint64_t prefixOf(std::string_view k) {
    uint64_t v = 0;
    size_t n = std::min<size_t>(8, k.size());
    for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(k[i])) << (56 - 8 * i);
    return v;
}
}  // namespace

TStringTable::TStringTable() {
    m_offsets.push_back(0);
    m_slots.assign(1024, 0);
}

void TStringTable::grow(size_t count) {
    std::vector<uint64_t> slots(count, 0);
    size_t mask = slots.size() - 1;
    for (size_t h = 0; h < m_slots.size(); ++h) {
        const uint64_t v = m_slots[h];
        if (!v) continue;
        size_t at = size_t(hashOf(this->at(uint32_t(v) - 1))) & mask;
        while (slots[at]) at = (at + 1) & mask;
        slots[at] = v;
    }
    m_slots.swap(slots);
}

void TStringTable::reserve(size_t chars, size_t count) {
    m_chars.reserve(chars);
    m_offsets.reserve(count + 1);
    size_t slots = m_slots.size();
    while (slots < count * 2) slots *= 2;
    if (slots != m_slots.size()) grow(slots);
}

// The slot that holds `s`, or the empty slot where it would go; `hash` is
// hashOf(s).
size_t TStringTable::slotOf(std::string_view s, uint64_t hash) const {
    const size_t mask = m_slots.size() - 1;
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    size_t h = size_t(hash) & mask;
    for (;; h = (h + 1) & mask) {
        const uint64_t v = m_slots[h];
        if (!v || ((v & 0xFFFFFFFF00000000ull) == tag && at(uint32_t(v) - 1) == s)) return h;
    }
}

uint32_t TStringTable::find(std::string_view s) const {
    if (m_slots.empty()) return kNone;
    const uint64_t v = m_slots[slotOf(s, hashOf(s))];
    return v ? uint32_t(v) - 1 : kNone;
}

uint32_t TStringTable::intern(std::string_view s) {
    if ((size() + 1) * 2 > m_slots.size()) grow(m_slots.size() * 2);
    const uint64_t hash = hashOf(s);
    const size_t h = slotOf(s, hash);
    if (m_slots[h]) return uint32_t(m_slots[h]) - 1;
    uint32_t id = size();
    m_chars.insert(m_chars.end(), s.begin(), s.end());
    m_offsets.push_back(uint32_t(m_chars.size()));
    m_slots[h] = (hash & 0xFFFFFFFF00000000ull) | (uint64_t(id) + 1);
    return id;
}

void TStringTable::dropLookup() {
    std::vector<uint64_t>().swap(m_slots);
    m_chars.shrink_to_fit();
    m_offsets.shrink_to_fit();
}

void TStringTable::computeRanks(int method) {
    const uint32_t n = size();
    // Sort keys go into 1 MiB blocks, so no buffer is regrown (and held twice)
    // while they are made. Equal sort keys mean equal strings under `method`.
    constexpr size_t kBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = kBlock;
    std::vector<std::string_view> keys(n);
    // Sorted on the keys' first eight bytes; only equal beginnings look further.
    struct Sorted {
        uint64_t prefix;
        uint32_t i;
    };
    std::vector<Sorted> order(n);
    std::string k;
    for (uint32_t i = 0; i < n; ++i) {
        k.clear();
        kalvor::collation::appendSortKey(method, at(i), k);
        char* dst;
        if (k.size() > kBlock) {  // a key longer than a block gets its own
            blocks.push_back(std::make_unique<char[]>(k.size()));
            dst = blocks.back().get();
        } else {
            if (used + k.size() > kBlock) {
                blocks.push_back(std::make_unique<char[]>(kBlock));
                used = 0;
            }
            dst = blocks.back().get() + used;
            used += k.size();
        }
        std::memcpy(dst, k.data(), k.size());
        keys[i] = std::string_view(dst, k.size());
        order[i] = Sorted{prefixOf(keys[i]), i};
    }
    auto less = [&](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return keys[a.i] < keys[b.i];
    };
    std::sort(order.begin(), order.end(), less);
    m_ranks.assign(n, 0);
    uint32_t r = 0;
    for (uint32_t p = 0; p < n; ++p) {
        if (p > 0 && (order[p].prefix != order[p - 1].prefix || keys[order[p].i] != keys[order[p - 1].i])) ++r;
        m_ranks[order[p].i] = r;
    }
}

size_t TStringTable::memoryBytes() const {
    return m_chars.capacity() + m_offsets.capacity() * 4 + m_slots.capacity() * 8 + m_ranks.capacity() * 4;
}
