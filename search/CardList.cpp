/*
 * Keeps card lines in locale order, and a caseless set of identifiers beside them. Adding a line
 * only appends an entry holding the start of its sort key; calls that work with positions first
 * run place(), which sorts the new entries and merges them into the sorted front. Const calls may
 * therefore reorder entries and cache keys through mutable members. The identifier set turns an
 * identifier into a folded key and probes a hash table whose slots point into one shared string of
 * keys.
 */
#include "CardList.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Collation.h"

namespace {
std::string caselessKey(const std::string& s) { return kalvor::collation::sortKey(cmAnsiCompareText, s); }
}  // namespace

std::string cardLineIdentifier(const std::string& line, char separator) {
    size_t at = line.find(separator);
    // Only the first separator counts: "Ace", TAB, "A1", TAB, "x" yields "A1", TAB, "x". A line
    // without one yields an empty identifier, so a search for "" finds it.
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

int TCardListModel::selectedCount() const {
    int n = 0;
    for (int i = 0, c = count(); i < c; ++i)
        if (isSelected(i)) ++n;
    return n;
}

void TCardListModel::clearSelection() {
    for (int i = 0, c = count(); i < c; ++i)
        if (isSelected(i)) setSelected(i, false);
}

void TCardListModel::removeLines(const std::vector<int>& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) removeLine(*it);
}

int TCardListModel::indexOfIdentifier(const std::string& id) const {
    const std::string want = kalvor::collation::upperAnsi(id);
    for (int i = 0, c = count(); i < c; ++i)
        if (kalvor::collation::upperAnsi(cardLineIdentifier(line(i))) == want) return i;
    return -1;
}

std::string_view TSortedCardList::keyOf(const Entry& e) const {
    // Made at most once per entry. The pointer travels with the entry when sorting moves it, and
    // the key bytes stay put in m_keys until clear().
    if (!e.key) {
        m_key.clear();
        kalvor::collation::appendSortKey(cmAnsiCompareText, std::string_view(e.line, e.lineLen), m_key);
        char* at = m_keys.take(m_key.size());
        if (!m_key.empty()) std::memcpy(at, m_key.data(), m_key.size());
        e.key = at;
        e.keyLen = uint32_t(m_key.size());
    }
    return {e.key, e.keyLen};
}

bool TSortedCardList::less(const Entry& a, const Entry& b) const {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    // Two whole keys in the heads are equal.
    if (!(a.complete && b.complete)) {
        const int c = keyOf(a).compare(keyOf(b));
        if (c != 0) return c < 0;
    }
    return a.order < b.order;
}

void TSortedCardList::sortEntries(Entry* first, Entry* last) const {
    // Keys and adding order together are unique: an unstable sort keeps
    // the order of lines with equal keys.
    auto lessThan = [this](const Entry& a, const Entry& b) { return less(a, b); };
    const size_t n = size_t(last - first);
    struct Pair {
        uint64_t head;
        uint64_t at;
    };
    TBigBuffer pairs, moved;
    // Pairs has room for two arrays, the source and the target of a pass. If either buffer cannot
    // be had, the plain sort gives the same order, only slower.
    if (n < 1024 || !pairs.reserve(2 * n * sizeof(Pair)) || !moved.reserve(n * sizeof(Entry))) {
        std::sort(first, last, lessThan);
        return;
    }
    // Many lines: by their first eight key bytes in eight passes of a byte
    // each (a pass is left out where all lines share the byte), which keeps
    // the adding order among equal bytes; then each run of equal first bytes
    // by the whole comparison.
    auto* a = reinterpret_cast<Pair*>(pairs.data());
    Pair* b = a + n;
    for (size_t i = 0; i < n; ++i) a[i] = {first[i].head[0], i};
    for (int shift = 0; shift < 64; shift += 8) {
        size_t counts[256] = {};
        for (size_t i = 0; i < n; ++i) ++counts[(a[i].head >> shift) & 0xFF];
        if (counts[(a[0].head >> shift) & 0xFF] == n) continue;
        size_t sum = 0;
        // Counts become start positions: 3, 0, 2 turn into 0, 3, 3.
        for (size_t& c : counts) {
            const size_t k = c;
            c = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i) b[counts[(a[i].head >> shift) & 0xFF]++] = a[i];
        // The latest result is in a whether the number of passes done was odd or even; a skipped
        // pass must not swap.
        std::swap(a, b);
    }
    auto* to = reinterpret_cast<Entry*>(moved.data());
    // Each pair's index refers to the unsorted array, so the entries are gathered in a second
    // buffer before any is overwritten.
    for (size_t i = 0; i < n; ++i) std::memcpy(static_cast<void*>(to + i), first + a[i].at, sizeof(Entry));
    std::memcpy(static_cast<void*>(first), to, n * sizeof(Entry));
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        while (end < n && first[end].head[0] == first[i].head[0]) ++end;
        if (end - i > 1) std::sort(first + i, first + end, lessThan);
        i = end;
    }
}

// Entries before m_sortedUpTo are in order and those after it are in adding order. With 1000
// placed lines and 3 new ones, only the 3 are sorted, then merged in.
void TSortedCardList::place() const {
    if (m_sortedUpTo == m_entries.size()) return;
    Entry* mid = m_entries.begin() + std::ptrdiff_t(m_sortedUpTo);
    sortEntries(mid, m_entries.end());
    std::inplace_merge(m_entries.begin(), mid, m_entries.end(),
                       [this](const Entry& a, const Entry& b) { return less(a, b); });
    m_sortedUpTo = m_entries.size();
}

int TSortedCardList::count() const { return int(m_entries.size()); }

std::string TSortedCardList::line(int i) const {
    place();
    return lineOf(m_entries.at(size_t(i)));
}

TSortedCardList::TSortedCardList() : m_text(size_t(16) << 10), m_keys(size_t(4) << 10) {}

void TSortedCardList::addLine(const std::string& line, bool selected) {
    constexpr size_t kHead = 16;
    m_key.clear();
    kalvor::collation::appendSortKeyPrefix(cmAnsiCompareText, line, kHead, m_key);
    Entry e;
    // Must be read before the resize, which makes every key sixteen bytes long. A key of exactly
    // sixteen counts as incomplete, since it cannot be told from a longer one cut off there.
    e.complete = m_key.size() < kHead;
    m_key.resize(kHead);  // zero-padded
    for (int k = 0; k < 2; ++k) {
        uint64_t word;
        std::memcpy(&word, m_key.data() + 8 * k, 8);
        // Makes integer comparison follow byte order. Key bytes 01 00 and 00 FF load on a
        // little-endian machine as 0x0001 and 0xFF00, the wrong way round; swapped, the first is
        // the larger.
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        e.head[k] = word;
    }
    char* at = m_text.take(line.size());
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    e.line = at;
    e.lineLen = uint32_t(line.size());
    e.order = m_added++;
    e.selected = selected;
    m_entries.push_back(e);
}

// Only the entry goes; the line's text stays in its block until clear(). The sorted mark must
// shrink too, or place() would start its merge beyond the end.
void TSortedCardList::removeLine(int i) {
    place();
    m_entries.at(size_t(i));
    m_entries.erase(size_t(i));
    m_sortedUpTo = m_entries.size();
}

void TSortedCardList::removeLines(const std::vector<int>& rows) {
    place();
    size_t next = 0, to = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (next < rows.size() && size_t(rows[next]) == i) {
            ++next;
            continue;
        }
        m_entries[to++] = m_entries[i];
    }
    m_entries.shrink(to);
    m_sortedUpTo = m_entries.size();
}

void TSortedCardList::setSelected(int i, bool on) {
    place();
    m_entries.at(size_t(i)).selected = on;
}

bool TSortedCardList::isSelected(int i) const {
    place();
    return m_entries.at(size_t(i)).selected;
}

void TSortedCardList::clear() {
    m_entries.clear();
    m_text = TPieces<char>(size_t(16) << 10);
    m_keys = TPieces<char>(size_t(4) << 10);
    m_sortedUpTo = 0;
}

std::vector<std::string> TSortedCardList::lines() const {
    place();
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.push_back(lineOf(e));
    return out;
}

// Identifiers are plain ASCII: folding A..Z gives the caseless equality of the
// locale order at a fraction of its cost. Anything else takes the collation key.
void TIdentifierList::keyOf(std::string_view id, Key& key) {
    // View() prefers big whenever it is not empty, so it must be cleared before the in-place form
    // is used. "ab7" becomes "AB7" in place; an empty identifier is a valid key of length 0.
    key.big.clear();
    if (id.size() <= key.small.size()) {
        size_t i = 0;
        for (; i < id.size(); ++i) {
            const char c = id[i];
            if (static_cast<unsigned char>(c) >= 0x80) break;
            key.small[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        }
        if (i == id.size()) {
            key.len = i;
            return;
        }
    } else if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        key.big = kalvor::collation::upperAscii(id);
        return;
    }
    // The leading byte sets collation keys apart from folded ASCII text.
    key.big = "\x01" + caselessKey(std::string(id));
}

namespace {
uint64_t hashKey(std::string_view key) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001B3ULL;
    // The slot is taken from the low bits, so high bits are folded into them.
    return h ^ (h >> 31);
}
}  // namespace

// Needs a power-of-two table with at least one empty slot, or the probe would not end. A removed
// slot is remembered for reuse, but the search goes on, as the key may lie beyond it.
size_t TIdentifierList::slotOf(std::string_view key) const {
    const size_t mask = m_slots.size() - 1;
    size_t firstFree = m_slots.size();
    for (size_t at = hashKey(key) & mask;; at = (at + 1) & mask) {
        const Slot& s = m_slots[at];
        if (s.len == kEmpty) return firstFree < m_slots.size() ? firstFree : at;
        if (s.len == kRemoved) {
            if (firstFree == m_slots.size()) firstFree = at;
        } else if (keyAt(s) == key) {
            return at;
        }
    }
}

void TIdentifierList::rebuild(size_t slots) {
    // Keys of removed identifiers are dropped from the key string here.
    TBigArray<Slot> old;
    old.assign(slots, Slot{});
    old.swap(m_slots);
    std::string keys;
    keys.reserve(m_keys.size());
    keys.swap(m_keys);
    m_removed = 0;
    const size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.len >= kRemoved) continue;
        const std::string_view key = std::string_view(keys).substr(s.at, s.len);
        // Live keys are unique, so looking for an empty slot is enough, with no comparing.
        size_t at = hashKey(key) & mask;
        while (m_slots[at].len != kEmpty) at = (at + 1) & mask;
        m_slots[at] = Slot{uint32_t(m_keys.size()), s.len};
        m_keys.append(key);
    }
}

bool TIdentifierList::contains(const std::string& id) const {
    // Also covers a table with no slots yet, which slotOf cannot probe.
    if (m_count == 0) return false;
    Key k;
    keyOf(id, k);
    const std::string_view key = k.view();
    return m_slots[slotOf(key)].len < kRemoved;
}

void TIdentifierList::reserve(size_t more) {
    // Removed slots count, since they still fill the table. For 20 more in an empty list, want is
    // 21 and the slots grow from 16 to 64.
    const size_t want = m_count + m_removed + more + 1;
    size_t slots = std::max<size_t>(16, m_slots.size());
    while (want * 2 > slots) slots *= 2;
    if (slots != m_slots.size()) rebuild(slots);
    m_keys.reserve(m_keys.size() + more * 10);
}

// A full table doubles only when live keys need it. At 16 slots, 7 live and 1 removed give 32; 3
// live and 5 removed rebuild at 16, just shedding the removed ones.
bool TIdentifierList::add(const std::string& id) {
    // At most half of the slots are taken, counting removed ones.
    if ((m_count + m_removed + 1) * 2 > m_slots.size())
        rebuild(std::max<size_t>(16, (m_count + 1) * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size()));
    Key k;
    keyOf(id, k);
    const std::string_view key = k.view();
    // Taken after any rebuild, which would leave the reference dangling.
    Slot& s = m_slots[slotOf(key)];
    if (s.len < kRemoved) return false;
    if (m_keys.size() + key.size() >= kRemoved) return false;  // no room left to address
    if (s.len == kRemoved) --m_removed;
    s = Slot{uint32_t(m_keys.size()), uint32_t(key.size())};
    m_keys.append(key);
    // Keeps the spelling for items(): "ab7" is stored under "AB7", while "AB7" needs no record.
    if (key != id) m_originals[std::string(key)] = id;
    ++m_count;
    return true;
}

bool TIdentifierList::remove(const std::string& id) {
    if (m_count == 0) return false;
    Key k;
    keyOf(id, k);
    const std::string_view key = k.view();
    Slot& s = m_slots[slotOf(key)];
    if (s.len >= kRemoved) return false;
    // Marking it empty instead would cut the probe path to keys placed further on.
    s.len = kRemoved;
    // Otherwise adding "AB7" after removing "ab7" would list the old spelling.
    m_originals.erase(std::string(key));
    --m_count;
    ++m_removed;
    return true;
}

void TIdentifierList::clear() {
    m_slots.clear();
    m_keys.clear();
    m_originals.clear();
    m_count = m_removed = 0;
}

std::vector<std::string> TIdentifierList::items() const {
    std::vector<std::string> out;
    out.reserve(m_count);
    for (const Slot& s : m_slots) {
        if (s.len >= kRemoved) continue;
        std::string key(keyAt(s));
        auto it = m_originals.find(key);
        out.push_back(it == m_originals.end() ? std::move(key) : it->second);
    }
    // Slots lie in hash order, so the list is sorted on the way out.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
    });
    return out;
}
