#include "ScanBound.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <vector>

#include "Collation.h"

namespace {

// The collator of index keys compared case-insensitively: the same locale and
// strength the record store uses for its caseless locale order.
UCollator* caselessCollator() {
    struct Holder {
        UCollator* c = nullptr;
        Holder() {
            UErrorCode st = U_ZERO_ERROR;
            c = ucol_open("hu", &st);
            if (c) ucol_setStrength(c, UCOL_SECONDARY);
        }
        ~Holder() {
            if (c) ucol_close(c);
        }
    };
    thread_local Holder h;
    return h.c;
}

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Letters that can be part of a double letter, and so join with the letters
// that follow a term in a key.
bool joins(char16_t c) {
    switch (lowerAscii(c)) {
        case u'c': case u'd': case u'g': case u'l': case u'n':
        case u's': case u't': case u'y': case u'z': return true;
        default: return false;
    }
}

// True when the letters from i on begin a double letter (cs, dz, gy, ly, ny,
// sz, ty, zs) or a doubled one (ccs, ddz, ggy, lly, nny, ssz, tty, zzs), in
// any case.
bool startsDoubleLetter(const std::u16string& u, size_t i) {
    static const char16_t* const kLetters[] = {u"cs", u"dz", u"gy", u"ly", u"ny", u"sz", u"ty", u"zs",
                                               u"ccs", u"ddz", u"ggy", u"lly", u"nny", u"ssz", u"tty", u"zzs"};
    for (const char16_t* l : kLetters) {
        size_t k = 0;
        while (l[k] && i + k < u.size() && lowerAscii(u[i + k]) == l[k]) ++k;
        if (!l[k]) return true;
    }
    return false;
}

// The highest letter that can begin with this one.
std::u16string highestFrom(char16_t c) {
    switch (lowerAscii(c)) {
        case u'c': return u"cs";
        case u'd': return u"dzs";
        case u'g': return u"gy";
        case u'l': return u"ly";
        case u'n': return u"ny";
        case u's': return u"sz";
        case u't': return u"ty";
        case u'z': return u"zs";
        default: return std::u16string(1, c);
    }
}

}  // namespace

TScanBound::TScanBound(const std::string& term, TMatchPosition /*position*/, bool accentFree) {
    // Exact matches are the keys equal to the term ignoring case, and those are
    // keys that begin with it; both positions share the bounds. The term is cut
    // before its trailing run of letters that may join with what follows, so
    // the cut sits where no double letter can span it.
    const std::u16string u = kalvor::collation::toUtf16(term);
    size_t cut = u.size();
    while (cut > 0 && joins(u[cut - 1])) --cut;
    if (accentFree)
        for (size_t i = 0; i < cut; ++i)
            if (lowerAscii(u[i]) == u'o' || lowerAscii(u[i]) == u'u') {
                cut = i;
                break;
            }
    // A double letter inside the stem is one letter in some spellings of a key
    // and two in others: the collation joins "cs", "Cs" and "CS" but not "cS"
    // (nor "ggY", "dZs", ...), so "-zZse" sorts far from "-ZZSE". Keys that
    // begin with the term lie in one range per way the collation can read its
    // double letters, and those readings are found by spelling the letters
    // that can form them in each mix of cases.
    std::vector<size_t> mixed;
    for (size_t i = 0; i < cut; ++i) {
        if (!startsDoubleLetter(u, i)) continue;
        for (size_t k = i; k < cut && joins(u[k]) && (k == i || k < i + 3); ++k)
            if (mixed.empty() || mixed.back() < k) mixed.push_back(k);
    }
    constexpr size_t kMostMixed = 10;
    if (mixed.size() > kMostMixed) {
        // Too many to spell out: one wide range from the first double letter.
        cut = mixed.front();
        mixed.clear();
    }
    std::vector<std::string> seen;  // sort keys of the lower bounds added
    for (uint32_t m = 0; m < (uint32_t(1) << mixed.size()); ++m) {
        std::u16string spelled = u;
        for (size_t b = 0; b < mixed.size(); ++b)
            if (m & (uint32_t(1) << b)) spelled[mixed[b]] = lowerAscii(spelled[mixed[b]]);
        std::u16string stem = spelled.substr(0, cut);
        Range r;
        r.upper = stem;
        if (cut < u.size()) {
            // The letter after the stem is the first cut letter alone or a
            // double letter beginning with it, which sorts above that letter.
            stem += u[cut];
            r.upper += accentFree && lowerAscii(u[cut]) == u'o'   ? std::u16string(u"ő")
                       : accentFree && lowerAscii(u[cut]) == u'u' ? std::u16string(u"ű")
                                                                  : highestFrom(u[cut]);
        }
        kalvor::collation::fromUtf16(stem, r.lower);
        // U+FFFF carries the highest primary weight of the collation: every
        // key whose letters begin with those of the upper bound sorts before it.
        r.upper += char16_t(0xFFFF);
        // Spellings the collation reads alike give the same range.
        std::string key = kalvor::collation::sortKey(cmAnsiCompareText, r.lower);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        m_ranges.push_back(std::move(r));
    }
}

bool TScanBound::pastEnd(std::string_view key, size_t range) const {
    UCollator* c = caselessCollator();
    if (!c) return false;  // no collator: never stop early, scan to the end
    char16_t small[128];
    std::u16string large;
    char16_t* k = small;
    if (key.size() > sizeof small / sizeof *small) {
        large.resize(key.size());
        k = large.data();
    }
    for (size_t i = 0; i < key.size(); ++i) k[i] = kalvor::collation::unicodeOf(static_cast<unsigned char>(key[i]));
    return ucol_strcoll(c, reinterpret_cast<const UChar*>(k), int32_t(key.size()),
                        reinterpret_cast<const UChar*>(m_ranges[range].upper.data()),
                        int32_t(m_ranges[range].upper.size())) == UCOL_GREATER;
}
