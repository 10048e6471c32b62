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

bool TIdentifierList::contains(const std::string& id) const { return m_items.count(keyOf(id)) != 0; }

bool TIdentifierList::add(const std::string& id) { return m_items.emplace(keyOf(id), id).second; }

bool TIdentifierList::remove(const std::string& id) { return m_items.erase(keyOf(id)) != 0; }

std::vector<std::string> TIdentifierList::items() const {
    std::vector<std::string> out;
    out.reserve(m_items.size());
    for (const auto& [key, id] : m_items) out.push_back(id);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
    });
    return out;
}
