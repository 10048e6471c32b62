// The card list's entries: one compact store for every line of the list, its
// order, the selection, the entry whose card is shown, the current entry and
// the collected identifiers. Lines are Windows-1250 bytes "name<TAB>identifier"
// kept in the case-insensitive locale order. Whole-list operations (select all,
// invert, removing the selected entries, merging many new lines) are one pass.
//
// The search sees it as a TCardListModel; views see it through
// TCardListItemModel, which the store tells before and after every change.
#pragma once

#include "CardList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TCardEntries : public TCardListModel {
public:
    // Told around changes of the rows (aboutToChange, changed) and after a
    // change of the selection only.
    struct Listener {
        std::function<void()> aboutToChange, changed, selectionChanged;
    };
    void setListener(Listener l) { m_listener = std::move(l); }

    // TCardListModel: lines added here are placed when the update ends or a
    // position is asked for; their identifiers are collected. The removals
    // leave the collected identifiers to the caller (the search keeps them).
    int count() const override { return int(m_entries.size()); }
    std::string line(int i) const override;
    void addLine(const std::string& line, bool selected) override;
    void removeLine(int i) override;
    void removeLines(const std::vector<int>& rows) override;
    void setSelected(int i, bool on) override;
    bool isSelected(int i) const override;
    int selectedCount() const override { return int(m_selected); }
    void clearSelection() override;
    void beginUpdate() override;
    void endUpdate() override;
    int indexOfIdentifier(const std::string& id) const override;

    // The identifier of entry `i` (after the first separator), empty without one.
    std::string identifier(int i) const;
    bool hasSeparator(int i) const;

    // Inserts at once; returns the row. The identifier is collected.
    int insert(const std::string& line, bool selected = false);
    // A new text for the entry at `row`, which keeps its row.
    void replace(int row, const std::string& line);
    // Removes these rows (ascending) and keeps the collected identifiers in
    // step: an identifier goes when no entry carries it any more.
    void removeRows(const std::vector<int>& rows);
    // Removes every selected entry; returns how many went.
    int removeSelected();
    void clear();

    void selectAll();
    void invertSelection();
    // Rows first..last (inclusive) selected, deselected or toggled.
    enum RangeOp { rangeSelect, rangeDeselect, rangeToggle };
    void selectRange(int first, int last, RangeOp op);
    std::vector<int> selectedRows() const;
    int firstSelected() const;
    // The selection as one flag a row, and put back from one.
    std::vector<uint8_t> selection() const;
    void setSelection(const std::vector<uint8_t>& flags);
    // Counts every selection change made outside a view's own selecting.
    uint64_t selectionGeneration() const { return m_generation; }

    // The entry whose card is shown and the current entry: they follow their
    // entry through insertions, sorting and removals (-1: none).
    int loadedRow() const;
    void setLoadedRow(int row);
    int currentRow() const;
    void setCurrentRow(int row);

    TIdentifierList& collected() { return m_collected; }
    const TIdentifierList& collected() const { return m_collected; }

    // Makes room for this many more entries.
    void reserve(size_t more) { m_entries.reserve(m_entries.size() + more); }
    // Bytes held by the store (text and entries), for the benchmarks.
    size_t memoryUse() const;

private:
    enum : uint8_t { fSelected = 1, fLoaded = 2, fCurrent = 4 };
    // An entry's sort key and line lie one after the other in the text.
    struct Entry {
        uint64_t head = 0;  // the key's first eight bytes, big-endian: most compares end here
        uint32_t at = 0;    // where the key starts in the text
        uint32_t keyLen = 0;
        uint32_t lineLen = 0;
        uint8_t flags = 0;
    };
    // The text in blocks of its own: growing never copies what is there, and
    // an entry never straddles two blocks.
    class Text {
    public:
        uint32_t put(std::string_view a, std::string_view b);
        std::string_view at(uint32_t offset, uint32_t len) const {
            return std::string_view(m_blocks[offset >> kShift].get() + (offset & kMask), len);
        }
        void clear();
        size_t bytes() const { return m_blocks.size() << kShift; }
        size_t used() const { return m_used; }

    private:
        static constexpr uint32_t kShift = 20, kMask = (1u << kShift) - 1;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        uint32_t m_end = 0;  // the next free offset
        size_t m_used = 0;
    };
    std::string_view keyOf(const Entry& e) const { return m_text.at(e.at, e.keyLen); }
    // (From the entry's start: an entry larger than a block lies in one
    // block that takes several places.)
    std::string_view lineOf(const Entry& e) const { return m_text.at(e.at, e.keyLen + e.lineLen).substr(e.keyLen); }
    bool less(const Entry& a, const Entry& b) const {
        return a.head != b.head ? a.head < b.head : keyOf(a) < keyOf(b);
    }
    Entry make(const std::string& line);
    // A new entry made, its selection counted and its identifier collected.
    Entry added(const std::string& line, bool selected);
    void place() const;
    void setFlag(Entry& e, uint8_t flag, bool on);
    int rowWith(uint8_t flag) const;
    void moveMark(uint8_t flag, int row);
    void compact(const std::vector<uint8_t>* drop);
    void rebuildCollected();
    void aboutToChange() const;
    void changed() const;
    void selectionChanged();

    void compactText();
    Text m_text;
    std::string m_key;  // scratch for a sort key
    mutable std::vector<Entry> m_entries;
    mutable size_t m_sortedUpTo = 0;
    size_t m_selected = 0;
    mutable int m_loaded = -1, m_current = -1;  // cached rows of the two marks
    mutable bool m_marksStale = false;
    TIdentifierList m_collected;
    Listener m_listener;
    int m_depth = 0;
    mutable bool m_told = false;  // aboutToChange sent, changed not yet
    uint64_t m_generation = 0;
};
