// Key comparisons of the record store and the Windows-1250 text helpers the
// store and its callers share. Strings are Windows-1250 bytes throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TCompareMethod : uint8_t {
    cmCompareText = 0,      // byte-wise, ignoring the case of A..Z only
    cmCompareStr = 1,       // byte-wise, case-sensitive
    cmAnsiCompareText = 2,  // Hungarian ICU collation, case ignored (secondary strength)
    cmAnsiCompareStr = 3,   // Hungarian ICU collation, case kept (tertiary strength)
    cmHStrCmpI = 4,         // Central European rank table, case ignored
    cmHStrCmp = 5,          // Central European rank table, case-sensitive
};

namespace kalvor::collation {

// Negative, 0 or positive. Methods above 5 compare as cmAnsiCompareText.
int compare(int method, std::string_view a, std::string_view b);

// The rank tables behind cmHStrCmpI / cmHStrCmp.
int hstrcmp(std::string_view a, std::string_view b, bool caseless);

// A byte string whose memcmp order equals compare(method, ...) order, for sorting
// many keys at once. Keys that compare equal get equal sort keys.
std::string sortKey(int method, std::string_view s);
// The same key appended to `out` (no allocation once `out` has room).
void appendSortKey(int method, std::string_view s, std::string& out);
// The first `bytes` bytes of that key appended to `out` (the whole key when
// it is shorter); the table keys stop reading the text once they are made.
void appendSortKeyPrefix(int method, std::string_view s, size_t bytes, std::string& out);
// The collator's own sort key for the two locale orders (any other method as
// appendSortKey): what the keys above must agree with.
void appendCollatorSortKey(int method, std::string_view s, std::string& out);

// Windows-1250 <-> Unicode. toUtf16 never fails (every byte has a code point or
// maps to itself for the five undefined bytes); fromUnicode returns false when a
// character has no Windows-1250 form.
std::u16string toUtf16(std::string_view cp1250);
bool fromUtf16(std::u16string_view text, std::string& out);
std::string toUtf8(std::string_view cp1250);
bool fromUtf8(std::string_view utf8, std::string& out);
char16_t unicodeOf(unsigned char b);

// The ANSI upper-case rule: Unicode upper-casing of each character, kept as it
// was when its capital has no Windows-1250 form.
std::string upperAnsi(std::string_view cp1250);
// ASCII-only case folding used by cmCompareText and file-name style lookups.
std::string upperAscii(std::string_view s);

}  // namespace kalvor::collation
