#include "CardList.h"

#include <algorithm>

#include "Collation.h"

namespace {
std::string caselessKey(const std::string& s) { return kalvor::collation::sortKey(cmAnsiCompareText, s); }
}  // namespace

std::string cardLineIdentifier(const std::string& line, char separator) {
    size_t at = line.find(separator);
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

int TCardListModel::indexOfIdentifier(const std::string& id) const {
    const std::string want = kalvor::collation::upperAnsi(id);
    for (int i = 0, c = count(); i < c; ++i)
        if (kalvor::collation::upperAnsi(cardLineIdentifier(line(i))) == want) return i;
    return -1;
}

void TSortedCardList::place() const {
    if (m_sortedUpTo == m_entries.size()) return;
    auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    auto mid = m_entries.begin() + std::ptrdiff_t(m_sortedUpTo);
    std::stable_sort(mid, m_entries.end(), less);
    std::inplace_merge(m_entries.begin(), mid, m_entries.end(), less);
    m_sortedUpTo = m_entries.size();
}

int TSortedCardList::count() const { return int(m_entries.size()); }

std::string TSortedCardList::line(int i) const {
    place();
    return m_entries.at(size_t(i)).line;
}

void TSortedCardList::addLine(const std::string& line, bool selected) {
    m_entries.push_back({caselessKey(line), line, selected});
}

void TSortedCardList::removeLine(int i) {
    place();
    m_entries.erase(m_entries.begin() + i);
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
    m_sortedUpTo = 0;
}

std::vector<std::string> TSortedCardList::lines() const {
    place();
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.push_back(e.line);
    return out;
}

// Identifiers are plain ASCII: folding A..Z gives the caseless equality of the
// locale order at a fraction of its cost. Anything else takes the collation key.
std::string TIdentifierList::keyOf(const std::string& id) {
    for (char c : id)
        if (static_cast<unsigned char>(c) >= 0x80) return "\x01" + caselessKey(id);
    return kalvor::collation::upperAscii(id);
}

namespace {
uint64_t hashKey(const std::string& key) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001B3ULL;
    return h ^ (h >> 31);
}
}  // namespace

size_t TIdentifierList::slotOf(const std::string& key, uint64_t hash) const {
    if (m_slots.empty()) return 0;
    const size_t mask = m_slots.size() - 1;
    size_t firstFree = m_slots.size();
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& s = m_slots[at];
        if (s.state == 0) return firstFree < m_slots.size() ? firstFree : at;
        if (s.state == 2) {
            if (firstFree == m_slots.size()) firstFree = at;
        } else if (s.hash == hash && s.key == key) {
            return at;
        }
    }
}

void TIdentifierList::grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(std::max<size_t>(16, m_count * 4 > old.size() ? old.size() * 2 : old.size()));
    m_removed = 0;
    const size_t mask = m_slots.size() - 1;
    for (Slot& s : old) {
        if (s.state != 1) continue;
        size_t at = s.hash & mask;
        while (m_slots[at].state != 0) at = (at + 1) & mask;
        m_slots[at] = std::move(s);
    }
}

bool TIdentifierList::contains(const std::string& id) const {
    if (m_count == 0) return false;
    const std::string key = keyOf(id);
    const size_t at = slotOf(key, hashKey(key));
    return m_slots[at].state == 1 && m_slots[at].key == key;
}

bool TIdentifierList::add(const std::string& id) {
    // At most half of the slots are taken, counting removed ones.
    if ((m_count + m_removed + 1) * 2 > m_slots.size()) grow();
    std::string key = keyOf(id);
    const uint64_t hash = hashKey(key);
    const size_t at = slotOf(key, hash);
    Slot& s = m_slots[at];
    if (s.state == 1) return false;
    if (s.state == 2) --m_removed;
    s.original = key == id ? std::string() : id;
    s.key = std::move(key);
    s.hash = hash;
    s.state = 1;
    ++m_count;
    return true;
}

bool TIdentifierList::remove(const std::string& id) {
    if (m_count == 0) return false;
    const std::string key = keyOf(id);
    const size_t at = slotOf(key, hashKey(key));
    Slot& s = m_slots[at];
    if (s.state != 1 || s.key != key) return false;
    s.state = 2;
    s.key.clear();
    s.original.clear();
    --m_count;
    ++m_removed;
    return true;
}

void TIdentifierList::clear() {
    m_slots.clear();
    m_count = m_removed = 0;
}

std::vector<std::string> TIdentifierList::items() const {
    std::vector<std::string> out;
    out.reserve(m_count);
    for (const Slot& s : m_slots)
        if (s.state == 1) out.push_back(s.original.empty() ? s.key : s.original);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
    });
    return out;
}
