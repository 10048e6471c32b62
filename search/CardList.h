// The card list as the search and the keyword harvest see it, and the sorted
// list of identifiers that stand in it. Lines are Windows-1250 bytes of the
// form name, separator (TAB), identifier; the identifier is the text after the
// first separator.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

#include "BigBuffer.h"

std::string cardLineIdentifier(const std::string& line, char separator = '\t');

// What the search needs of a card list. The main window's list adapts this to
// its widget; TSortedCardList is a plain implementation.
class TCardListModel {
public:
    virtual ~TCardListModel() = default;
    virtual int count() const = 0;
    virtual std::string line(int i) const = 0;
    // Adds a line at its sorted place.
    virtual void addLine(const std::string& line, bool selected) = 0;
    virtual void removeLine(int i) = 0;
    // Removes these lines (ascending indexes); lists that can should do it in
    // one pass.
    virtual void removeLines(const std::vector<int>& rows);
    virtual void setSelected(int i, bool on) = 0;
    virtual bool isSelected(int i) const = 0;
    virtual int selectedCount() const;
    virtual void clearSelection();
    // Repainting is suspended between these two; every line added meanwhile
    // may be placed at once or when the update ends.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    // The index of the line with this identifier (case ignored), or -1.
    virtual int indexOfIdentifier(const std::string& id) const;
};

// Lines sorted in the case-insensitive locale order. Lines added are placed
// lazily: the list sorts itself the next time a position is asked for.
class TSortedCardList : public TCardListModel {
public:
    TSortedCardList();
    int count() const override;
    std::string line(int i) const override;
    void addLine(const std::string& line, bool selected) override;
    void removeLine(int i) override;
    void removeLines(const std::vector<int>& rows) override;
    void setSelected(int i, bool on) override;
    bool isSelected(int i) const override;
    void clear();
    std::vector<std::string> lines() const;

private:
    // Lines lie in blocks that never move (fresh memory is asked for in huge
    // pages once they are big); an entry points into them. An entry holds the
    // first sixteen bytes of its line's sort key, which order nearly every
    // pair; the whole key is made only for entries whose first bytes tie.
    struct Entry {
        uint64_t head[2] = {0, 0};  // the key's first sixteen bytes, big-endian, zero-padded
        const char* line = nullptr;
        mutable const char* key = nullptr;  // the whole key, once made
        uint32_t lineLen = 0;
        mutable uint32_t keyLen = 0;
        uint32_t order = 0;     // when it was added: lines of equal keys keep that order
        bool complete = false;  // the whole key is shorter than sixteen bytes
        bool selected = false;
    };
    static std::string lineOf(const Entry& e) { return std::string(e.line, e.lineLen); }
    std::string_view keyOf(const Entry& e) const;
    bool less(const Entry& a, const Entry& b) const;
    void place() const;
    void sortEntries(Entry* first, Entry* last) const;
    TPieces<char> m_text;
    mutable TPieces<char> m_keys;
    mutable TBigArray<Entry> m_entries;
    mutable size_t m_sortedUpTo = 0;
    uint32_t m_added = 0;
    mutable std::string m_key;  // a key being made
};

// The collected-identifier list: sorted, case-insensitive, no duplicates.
// A scan adds an identifier per hit, so the list is an open-addressing table
// over one string of keys: eight bytes a slot, no allocation per identifier.
class TIdentifierList {
public:
    bool contains(const std::string& id) const;
    bool add(const std::string& id);  // false when already there
    // Room for `more` identifiers to be added without growing on the way.
    void reserve(size_t more);
    bool remove(const std::string& id);
    void clear();
    int count() const { return int(m_count); }
    std::vector<std::string> items() const;

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF, kRemoved = 0xFFFFFFFE;
    struct Slot {
        uint32_t at = 0;       // where the key starts in m_keys
        uint32_t len = kEmpty;  // its length, or kEmpty / kRemoved
    };
    // An identifier's key: in place when short (as identifiers are).
    struct Key {
        std::array<char, 32> small;
        size_t len = 0;
        std::string big;
        std::string_view view() const { return big.empty() ? std::string_view(small.data(), len) : std::string_view(big); }
    };
    static void keyOf(std::string_view id, Key& key);
    std::string_view keyAt(const Slot& s) const { return std::string_view(m_keys).substr(s.at, s.len); }
    // The slot holding this key, or the slot it would go in.
    size_t slotOf(std::string_view key) const;
    void rebuild(size_t slots);
    std::string m_keys;
    TBigArray<Slot> m_slots;
    // Identifiers that are not their own key (not upper-case ASCII), by key.
    std::unordered_map<std::string, std::string> m_originals;
    size_t m_count = 0, m_removed = 0;
};
