#include "AccentFold.h"

#include <unicode/normalizer2.h>

#include "Collation.h"
#include "IndexReader.h"

const std::array<char, 256>& foldAnsiTable() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t = upperAnsiTable();
        UErrorCode st = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(st);
        for (int b = 0x80; b < 256; ++b) {
            const char16_t u = kalvor::collation::unicodeOf(static_cast<unsigned char>(b));
            char16_t base = u;
            icu::UnicodeString d;
            if (U_SUCCESS(st) && nfd && nfd->getDecomposition(UChar32(u), d) && d.length() > 0) base = d.charAt(0);
            // Letters with a stroke (ł, đ) have no decomposition: the
            // collation sorts them as letters of their own, and they stay.
            if (base < 0x80 && ((base >= u'a' && base <= u'z') || (base >= u'A' && base <= u'Z')))
                t[size_t(b)] = char(base >= u'a' ? base - 32 : base);
        }
        return t;
    }();
    return table;
}
