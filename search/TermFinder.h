// Whether an upper-cased term occurs in a text under the ANSI upper-case
// rule, without upper-casing the text: the bytes that upper-case to two of
// the term's letters (its first and last, or those with the fewest forms
// when the comparison table gives a letter many, as the accent-free one does)
// are looked for sixteen positions at a time, and only places where both
// stand are compared in full. The scans use it to
// pass over records that cannot match before finding their fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TTermFinder {
public:
    // Where an occurrence must stand: anywhere, at the start of a line, or
    // as a whole line.
    enum TPlace { Anywhere, LineStart, WholeLine };
    // `table` compares the text's bytes with the term's (the ANSI upper-case
    // rule when null; the accent-free search gives its own).
    explicit TTermFinder(std::string term, TPlace place = Anywhere, const std::array<char, 256>* table = nullptr);
    // True when the term occurs in the text (an empty term never does).
    bool in(std::string_view text) const;
    // Byte tests made at each place of a long text: two for a term whose
    // two letters looked for have one form and its other case each; more
    // when the table gives them accented forms; kNoVector when every place
    // is compared.
    static constexpr int kNoVector = 64;
    int byteTests() const { return m_vector ? m_first.count + m_last.count : kNoVector; }

    // Byte tests: a byte b passes when (b | mask[k]) == value[k], k < count.
    static constexpr int kMostPairs = 8;
    struct Pairs {
        std::array<uint8_t, kMostPairs> mask{}, value{};
        int count = 0;
    };

private:
    bool matchesAt(std::string_view text, size_t i) const;
    TPlace m_place;
    std::string m_term;
    const std::array<char, 256>* m_upper;
    // The bytes that compare equal to the two letters looked for, at
    // `m_firstAt` and `m_lastAt` of the term; with more than kMostPairs
    // pairs of every letter, every place is compared.
    Pairs m_first, m_last;
    size_t m_firstAt = 0, m_lastAt = 0;
    bool m_vector = false;
    bool m_wide = false;
    void decideWidth();
};
