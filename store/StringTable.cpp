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

// Eight bytes of a key from `at` on (zeros past its end) as a number that
// orders as memcmp does.
uint64_t wordAt(std::string_view k, size_t at) {
    uint64_t v = 0;
    const size_t n = at < k.size() ? std::min<size_t>(8, k.size() - at) : 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(k[at + i])) << (56 - 8 * i);
    return v;
}

// Keys by number, sorted eight bytes at a time: a run that agrees on its
// first bytes (names with one beginning) is sorted on the next eight only.
struct KeySorter {
    struct Item {
        uint64_t word;  // eight bytes from the depth sorted on
        uint32_t rest;  // bytes of the key from there on, 9 meaning more than eight
        uint32_t i;
    };
    const kalvor::store::THugeVector<std::string_view>& keys;

    void sort(Item* b, Item* e, size_t depth) const {
        for (Item* p = b; p != e; ++p) {
            const std::string_view k = keys[p->i];
            p->word = wordAt(k, depth);
            p->rest = uint32_t(std::min<size_t>(k.size() - std::min(depth, k.size()), 9));
        }
        std::sort(b, e, [](const Item& x, const Item& y) { return x.word != y.word ? x.word < y.word : x.rest < y.rest; });
        for (Item* r = b; r != e;) {
            Item* q = r + 1;
            while (q != e && q->word == r->word && q->rest == r->rest) ++q;
            if (r->rest == 9 && q - r > 1) sort(r, q, depth + 8);
            r = q;
        }
    }
};
}  // namespace

TStringTable::TStringTable() {
    m_offsets.push_back(0);
    m_slots.assign(1024, 0);
}

void TStringTable::grow(size_t count) {
    kalvor::store::THugeVector<uint64_t> slots(count, 0);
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
    kalvor::store::THugeVector<uint64_t>().swap(m_slots);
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
    kalvor::store::THugeVector<std::string_view> keys(n);
    std::string k;
    for (uint32_t i = 0; i < n; ++i) {
        k.clear();
        kalvor::collation::appendSortKey(method, at(i), k);
        char* dst;
        if (k.size() > kBlock) {  // a key longer than a block gets its own
            blocks.push_back(std::make_unique_for_overwrite<char[]>(k.size()));
            dst = blocks.back().get();
        } else {
            if (blocks.empty() || used + k.size() > kBlock) {
                blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
                used = 0;
            }
            dst = blocks.back().get() + used;
            used += k.size();
        }
        if (!k.empty()) std::memcpy(dst, k.data(), k.size());
        keys[i] = std::string_view(dst, k.size());
    }
    kalvor::store::THugeVector<KeySorter::Item> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i].i = i;
    KeySorter{keys}.sort(order.data(), order.data() + n, 0);
    m_ranks.assign(n, 0);
    uint32_t r = 0;
    for (uint32_t p = 0; p < n; ++p) {
        if (p > 0 && keys[order[p].i] != keys[order[p - 1].i]) ++r;
        m_ranks[order[p].i] = r;
    }
}

size_t TStringTable::memoryBytes() const {
    return m_chars.capacity() + m_offsets.capacity() * 4 + m_slots.capacity() * 8 + m_ranks.capacity() * 4;
}
