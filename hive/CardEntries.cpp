/*
 * Keeps a sorted list of text lines in block storage, with selection flags, two marks and a
 * collection of identifiers. A line and its sort key are copied into Text, while m_entries holds
 * small records that point there, so sorting and removing move records and not text. Lines from
 * addLine may wait unsorted behind m_sortedUpTo until place() merges them, which is why methods
 * working with rows call it first. Row changes run between aboutToChange() and changed(), and
 * beginUpdate with endUpdate folds many of them into one notice.
 */
#include "CardEntries.h"

#include "Collation.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr char kSeparator = '\t';
// Equal without regard to case; identifiers are mostly plain ASCII, which is
// compared in place, the rest takes the Windows-1250 upper case.
bool upperAnsiEqual(std::string_view a, std::string_view b) {
    // One byte is one character here, so texts of different length can't be equal.
    if (a.size() != b.size()) return false;
    bool ascii = true;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) {
            ascii = false;
            break;
        }
        if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
    }
    return ascii || kalvor::collation::upperAnsi(a) == kalvor::collation::upperAnsi(b);
}
}  // namespace

uint32_t TCardEntries::Text::put(std::string_view a, std::string_view b) {
    const size_t n = a.size() + b.size();
    const uint32_t off = m_end & kMask;
    // At a block's start (the first entry, or the last block full) or without
    // room in the block: a new one; one larger than a block takes several places.
    size_t places = 0;
    if (m_blocks.empty() || off == 0 || n > (1u << kShift) - off) {
        // Rounds up to whole blocks of 1 MiB: 1,048,576 bytes take one place, 1,048,577 take two.
        // The max gives an empty text a place as well.
        places = std::max<size_t>(1, (n + kMask) >> kShift);
        // An offset has 32 bits, 20 of them for the position inside a block, which leaves 12 bits,
        // or 4096 places, for the block number.
        if (m_blocks.size() + places > (size_t(1) << (32 - kShift)))
            throw std::length_error("card list text over 4 GB");
        m_end = uint32_t(m_blocks.size() << kShift);
        m_blocks.push_back(std::make_unique<char[]>(places << kShift));
        // The null places keep block numbers in step with offsets. Reads find the block by the
        // entry's start, so they don't land on one of these.
        for (size_t i = 1; i < places; ++i) m_blocks.push_back(nullptr);
    }
    const uint32_t at = m_end;
    char* to = m_blocks[at >> kShift].get() + (at & kMask);
    std::copy(a.begin(), a.end(), to);
    std::copy(b.begin(), b.end(), to + a.size());
    m_end = uint32_t(at + n);
    // Nothing else goes into a block of several places.
    if (places > 1) m_end = uint32_t(m_blocks.size() << kShift);
    m_used += n;
    return at;
}

void TCardEntries::Text::clear() {
    m_blocks.clear();
    m_end = 0;
    m_used = 0;
}

TCardEntries::Entry TCardEntries::make(const std::string& line) {
    Entry e;
    m_key.clear();
    kalvor::collation::appendSortKey(cmAnsiCompareText, line, m_key);
    e.keyLen = uint32_t(m_key.size());
    // The first key byte ends up in the top bits, so comparing heads as numbers gives byte order.
    // A short key is padded with zeros: the bytes 41 42 become 4142000000000000 in hex. Equal
    // heads are settled by the full keys in less().
    for (size_t i = 0; i < 8; ++i) e.head = e.head << 8 | (i < m_key.size() ? static_cast<unsigned char>(m_key[i]) : 0u);
    e.lineLen = uint32_t(line.size());
    e.at = m_text.put(m_key, line);
    return e;
}

void TCardEntries::compactText() {
    // Removed entries leave their text behind: once it is most of the text,
    // what is still listed is copied into new blocks.
    size_t live = 0;
    for (const Entry& e : m_entries) live += e.keyLen + e.lineLen;
    // With 10 MiB still listed, copying starts once 24 MiB have been put in. The fixed 4 MiB keep
    // a small list from being copied again and again.
    if (m_text.used() < 2 * live + (size_t(4) << 20)) return;
    Text fresh;
    // keyOf and lineOf read from m_text, so the old text has to live until the last entry is
    // copied.
    for (Entry& e : m_entries) e.at = fresh.put(keyOf(e), lineOf(e));
    m_text = std::move(fresh);
}

void TCardEntries::aboutToChange() const {
    // Further changes before the closing changed() stay silent, so the listener gets one pair of
    // calls for a batch.
    if (m_told) return;
    m_told = true;
    if (m_listener.aboutToChange) m_listener.aboutToChange();
}

void TCardEntries::changed() const {
    // Rows may have moved inside an update too, so the cached marks go stale before the early
    // return.
    m_marksStale = true;
    if (m_depth > 0 || !m_told) return;
    m_told = false;
    if (m_listener.changed) m_listener.changed();
}

void TCardEntries::selectionChanged() {
    // Counted inside an update as well, where the listener has to wait for endUpdate.
    ++m_generation;
    if (m_depth == 0 && !m_told && m_listener.selectionChanged) m_listener.selectionChanged();
}

// Sorts the waiting tail and merges it into the sorted front: with 1000 entries in place and 3
// added, 3 are sorted and then merged in. It is const because plain reads trigger it, hence the
// mutable members. Flags travel with their entries but the cached mark rows do not, so those are
// made stale.
void TCardEntries::place() const {
    if (m_sortedUpTo == m_entries.size()) return;
    auto by = [this](const Entry& a, const Entry& b) { return less(a, b); };
    auto mid = m_entries.begin() + std::ptrdiff_t(m_sortedUpTo);
    std::stable_sort(mid, m_entries.end(), by);
    // Equal entries: the present one first, as a single insertion places them.
    std::inplace_merge(m_entries.begin(), mid, m_entries.end(), by);
    m_sortedUpTo = m_entries.size();
    m_marksStale = true;
}

std::string TCardEntries::line(int i) const {
    place();
    if (i < 0 || size_t(i) >= m_entries.size()) return {};
    return std::string(lineOf(m_entries[size_t(i)]));
}

std::string TCardEntries::identifier(int i) const {
    const std::string l = line(i);
    // Splits at the first tab, so further tabs belong to the identifier.
    const size_t at = l.find(kSeparator);
    return at == std::string::npos ? std::string() : l.substr(at + 1);
}

bool TCardEntries::hasSeparator(int i) const {
    place();
    if (i < 0 || size_t(i) >= m_entries.size()) return false;
    return lineOf(m_entries[size_t(i)]).find(kSeparator) != std::string_view::npos;
}

TCardEntries::Entry TCardEntries::added(const std::string& line, bool selected) {
    aboutToChange();
    Entry e = make(line);
    if (selected) {
        e.flags |= fSelected;
        ++m_selected;
        ++m_generation;
    }
    const size_t at = line.find(kSeparator);
    if (at != std::string::npos) m_collected.add(line.substr(at + 1));
    return e;
}

void TCardEntries::addLine(const std::string& line, bool selected) {
    // Inside an update the entry just joins the unsorted tail, so a long run of additions costs
    // one sort at the end, unless a row is asked for in between.
    m_entries.push_back(added(line, selected));
    if (m_depth == 0) {
        place();
        changed();
    }
}

int TCardEntries::insert(const std::string& line, bool selected) {
    place();
    const Entry e = added(line, selected);
    // The new entry goes behind its equals: key b put into a, b, b, c lands in row 3.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), e,
                                     [this](const Entry& a, const Entry& b) { return less(a, b); });
    const int row = int(at - m_entries.begin());
    m_entries.insert(at, e);
    // Counts the new entry as placed; otherwise place() would take the last entry for an unsorted
    // one.
    m_sortedUpTo = m_entries.size();
    changed();
    return row;
}

void TCardEntries::replace(int row, const std::string& line) {
    place();
    if (row < 0 || size_t(row) >= m_entries.size()) return;
    aboutToChange();
    // Read before the slot is overwritten, because identifier() goes by the row.
    const std::string oldId = identifier(row);
    Entry& slot = m_entries[size_t(row)];
    const uint8_t flags = slot.flags;
    Entry e = make(line);
    // The selection and the marks belong to the entry, not to its text; carrying them over also
    // keeps m_selected right.
    e.flags = flags;
    m_entries[size_t(row)] = e;
    const std::string newId = identifier(row);
    if (!upperAnsiEqual(oldId, newId)) {
        m_collected.remove(oldId);
        if (!newId.empty()) m_collected.add(newId);
    }
    changed();
}

// Kept entries slide forward in place; `to` never passes `i`, so nothing unread is overwritten.
// Dropping row 1 of A B C D leaves A C D. A null `drop` means that the selected entries go.
// Callers run place() first, because the result is declared sorted as a whole.
void TCardEntries::compact(const std::vector<uint8_t>* drop) {
    size_t to = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const bool goes = drop ? (*drop)[i] != 0 : (e.flags & fSelected) != 0;
        if (goes) {
            if (e.flags & fSelected) --m_selected;
            continue;
        }
        m_entries[to++] = e;
    }
    m_entries.resize(to);
    // With 100 entries left, a capacity beyond 1424 is given back.
    if (m_entries.capacity() > 4 * to + 1024) m_entries.shrink_to_fit();
    m_sortedUpTo = to;
    compactText();
}

void TCardEntries::removeLine(int i) { removeLines({i}); }

void TCardEntries::removeLines(const std::vector<int>& rows) {
    place();
    if (rows.empty()) return;
    aboutToChange();
    std::vector<uint8_t> drop(m_entries.size(), 0);
    // One flag a row makes repeated rows harmless, and rows outside the list are skipped: 2, 2, 9
    // in a list of five drops row 2.
    for (int r : rows)
        if (r >= 0 && size_t(r) < drop.size()) drop[size_t(r)] = 1;
    compact(&drop);
    ++m_generation;
    changed();
}

void TCardEntries::removeRows(const std::vector<int>& rows) {
    place();
    if (rows.empty()) return;
    // Without two entries of one identifier each identifier goes with its entry.
    const bool distinct = size_t(m_collected.count()) == m_entries.size();
    std::vector<std::string> ids;
    if (distinct) {
        ids.reserve(rows.size());
        // Read before the removal, after which the same row numbers mean other entries.
        for (int r : rows) ids.push_back(identifier(r));
    }
    removeLines(rows);
    // A remaining entry may carry the same identifier as a removed one, so the collection is built
    // anew from what is left.
    if (!distinct) rebuildCollected();
    else
        for (const std::string& id : ids)
            if (!id.empty()) m_collected.remove(id);
}

int TCardEntries::removeSelected() {
    place();
    if (m_selected == 0) return 0;
    const bool distinct = size_t(m_collected.count()) == m_entries.size();
    const int before = count();
    aboutToChange();
    if (distinct) {
        // Has to run before compact(), which overwrites entries and may move their text.
        for (const Entry& e : m_entries) {
            if (!(e.flags & fSelected)) continue;
            const std::string_view l = lineOf(e);
            const size_t at = l.find(kSeparator);
            if (at != std::string_view::npos) m_collected.remove(std::string(l.substr(at + 1)));
        }
    }
    compact(nullptr);
    if (!distinct) rebuildCollected();
    ++m_generation;
    changed();
    return before - count();
}

void TCardEntries::rebuildCollected() {
    m_collected.clear();
    for (int i = 0, n = count(); i < n; ++i) {
        const std::string id = identifier(i);
        if (!id.empty()) m_collected.add(id);
    }
}

void TCardEntries::clear() {
    aboutToChange();
    m_entries.clear();
    m_text.clear();
    m_sortedUpTo = 0;
    m_selected = 0;
    m_collected.clear();
    ++m_generation;
    changed();
}

void TCardEntries::beginUpdate() { ++m_depth; }

void TCardEntries::endUpdate() {
    // An end without a begin is ignored, and an inner end just lowers the depth.
    if (m_depth == 0 || --m_depth > 0) return;
    // Placed before the notice, so that the listener finds the rows in their final order.
    place();
    if (m_told) changed();
    else if (m_listener.selectionChanged) m_listener.selectionChanged();
}

// Walks the rows in order and gives the first match. An entry without a tab can't match, not even
// an empty `id`.
int TCardEntries::indexOfIdentifier(const std::string& id) const {
    place();
    for (int i = 0, n = count(); i < n; ++i) {
        const std::string_view l = lineOf(m_entries[size_t(i)]);
        const size_t at = l.find(kSeparator);
        if (at != std::string_view::npos && upperAnsiEqual(l.substr(at + 1), id)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- selection

void TCardEntries::setFlag(Entry& e, uint8_t flag, bool on) {
    // Leaving early when the flag already stands as wanted keeps m_selected exact.
    if (bool(e.flags & flag) == on) return;
    e.flags = on ? uint8_t(e.flags | flag) : uint8_t(e.flags & ~flag);
    if (flag == fSelected) on ? ++m_selected : --m_selected;
}

void TCardEntries::setSelected(int i, bool on) {
    place();
    if (i < 0 || size_t(i) >= m_entries.size()) return;
    setFlag(m_entries[size_t(i)], fSelected, on);
    selectionChanged();
}

bool TCardEntries::isSelected(int i) const {
    place();
    return i >= 0 && size_t(i) < m_entries.size() && (m_entries[size_t(i)].flags & fSelected);
}

void TCardEntries::clearSelection() {
    place();
    if (m_selected == 0) return;
    for (Entry& e : m_entries) e.flags &= uint8_t(~fSelected);
    m_selected = 0;
    selectionChanged();
}

void TCardEntries::selectAll() {
    place();
    for (Entry& e : m_entries) e.flags |= fSelected;
    m_selected = m_entries.size();
    selectionChanged();
}

void TCardEntries::invertSelection() {
    place();
    for (Entry& e : m_entries) e.flags ^= fSelected;
    // With 3 of 10 selected, 7 are selected afterwards.
    m_selected = m_entries.size() - m_selected;
    selectionChanged();
}

void TCardEntries::selectRange(int first, int last, RangeOp op) {
    place();
    // Clamped to the list: -5 to 100 in ten rows becomes 0 to 9. A reversed range touches no row.
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    for (int i = first; i <= last; ++i) {
        Entry& e = m_entries[size_t(i)];
        setFlag(e, fSelected, op == rangeSelect ? true : op == rangeDeselect ? false : !(e.flags & fSelected));
    }
    selectionChanged();
}

std::vector<int> TCardEntries::selectedRows() const {
    place();
    std::vector<int> out;
    out.reserve(m_selected);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].flags & fSelected) out.push_back(int(i));
    return out;
}

int TCardEntries::firstSelected() const {
    place();
    if (m_selected == 0) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].flags & fSelected) return int(i);
    return -1;
}

std::vector<uint8_t> TCardEntries::selection() const {
    place();
    std::vector<uint8_t> out(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) out[i] = m_entries[i].flags & fSelected;
    return out;
}

void TCardEntries::setSelection(const std::vector<uint8_t>& flags) {
    place();
    m_selected = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        // Rows beyond the end of `flags` are deselected, and surplus flags are ignored.
        const bool on = i < flags.size() && flags[i];
        e.flags = on ? uint8_t(e.flags | fSelected) : uint8_t(e.flags & ~fSelected);
        m_selected += on;
    }
    selectionChanged();
}

// ---------------------------------------------------------------- marks

int TCardEntries::rowWith(uint8_t flag) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].flags & flag) return int(i);
    return -1;
}

// The marks live as flags on the entries; the row numbers are a cache, found again by a scan once
// rows have moved. Both are refreshed together, so currentRow() and moveMark() call this for that
// effect.
int TCardEntries::loadedRow() const {
    place();
    if (m_marksStale) {
        m_loaded = rowWith(fLoaded);
        m_current = rowWith(fCurrent);
        m_marksStale = false;
    }
    return m_loaded;
}

int TCardEntries::currentRow() const {
    loadedRow();
    return m_current;
}

void TCardEntries::moveMark(uint8_t flag, int row) {
    // With a stale cache the flag would be cleared on the wrong row, and two entries could end up
    // carrying it.
    loadedRow();
    int& cached = flag == fLoaded ? m_loaded : m_current;
    if (cached >= 0 && size_t(cached) < m_entries.size()) m_entries[size_t(cached)].flags &= uint8_t(~flag);
    cached = -1;
    // A row outside the list, such as -1, leaves the mark on no entry.
    if (row >= 0 && size_t(row) < m_entries.size()) {
        m_entries[size_t(row)].flags |= flag;
        cached = row;
    }
}

void TCardEntries::setLoadedRow(int row) { moveMark(fLoaded, row); }
void TCardEntries::setCurrentRow(int row) { moveMark(fCurrent, row); }

size_t TCardEntries::memoryUse() const {
    return m_text.bytes() + m_entries.capacity() * sizeof(Entry);
}
