// The source label of a record, the first line of its PROPS field, found and
// compared in the record's bytes as the data file stores them: every byte
// still xor the file's key. The key is applied to what is looked for (the tag
// bytes, the line breaks, the comparison table) rather than to the record, so
// a scan reads each record once and only up to its label line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SearchTypes.h"

// The first value line of the first tag line "#field" or "$field" (field
// letters compared without regard to ASCII case) in a stored record text:
// false when there is no such field; an empty line when the field has no
// value lines. `key` is the byte every stored byte is xor'ed with.
bool storedFieldFirstLine(std::string_view stored, uint8_t key, std::string_view field, std::string_view& line);
struct TTagPattern;
bool storedFieldFirstLine(std::string_view stored, const TTagPattern& tag, std::string_view& line);
// The same, found at once when the record begins as the program writes it:
// the lines "#NAME" and `name`, then the field's tag line.
bool storedFieldFirstLine(std::string_view stored, std::string_view name, const TTagPattern& tag,
                          std::string_view& line);

// A field's tag as its stored bytes look: the letters after the '#' or '$'
// (ASCII case ignored), each xor the key.
struct TTagPattern {
    TTagPattern(std::string_view field, uint8_t key);
    std::string_view field;
    uint8_t key = 0;
    uint8_t firstUpper = 0, firstLower = 0;  // the first letter's two cases, stored
    // The letters compared eight bytes at once: (bytes ^ key | fold) & mask == want.
    uint64_t want = 0, mask = 0, fold = 0;
    bool wide = false;  // at most eight letters
};

class TLabelMatcher {
public:
    // `terms` upper-cased by `table`, the same table a record's bytes are
    // compared through.
    TLabelMatcher(const std::vector<std::string>& terms, TMatchPosition position, const std::array<char, 256>& table,
                  uint8_t key);
    // Whether any term matches the label of this stored record; a record
    // without the field has an empty label only for the exact position.
    bool matches(std::string_view stored) const;

private:
    bool termMatches(const std::string& term, std::string_view line, bool hasField) const;
    struct Term {
        std::string text;
        bool plain = false;  // compared without finding the line's end
        // The stored bytes that compare equal to its first letter, when few.
        std::array<uint8_t, 4> firstForms{};
        int firstFormCount = 0;  // 0: more than four
    };
    int insideShort(const Term& term, const uint8_t* s, size_t begin) const;
    std::vector<Term> m_terms;
    TMatchPosition m_position;
    uint8_t m_key;
    TTagPattern m_props;
    size_t (*m_findTag)(const uint8_t*, size_t, const TTagPattern&);
    std::array<char, 256> m_table;  // table[b ^ key]
};
