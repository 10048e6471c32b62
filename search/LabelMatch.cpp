#include "LabelMatch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KALVOR_LABEL_WIDE 1
#endif

namespace {

inline bool isBreakByte(uint8_t plain) { return plain == '\r' || plain == '\n'; }

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

TTagPattern::TTagPattern(std::string_view f, uint8_t k) : field(f), key(k) {
    const char up = upperAscii(f.empty() ? '\0' : f[0]);
    firstUpper = uint8_t(up ^ k);
    firstLower = uint8_t((up >= 'A' && up <= 'Z' ? char(up + 32) : up) ^ k);
    if (f.size() > 8) return;
    for (size_t j = 0; j < f.size(); ++j) {
        const char c = upperAscii(f[j]);
        const bool letter = c >= 'A' && c <= 'Z';
        fold |= uint64_t(letter ? 0x20 : 0) << (8 * j);
        want |= uint64_t(uint8_t(letter ? char(c | 0x20) : c)) << (8 * j);
        mask |= uint64_t(0xFF) << (8 * j);
    }
    wide = true;
}

namespace {

// Whether the tag line at `at` names the pattern's field: its letters right
// after the '#' or '$', then a line break or the end of the text. Eight bytes
// are compared at once where the text has them.
inline bool tagNames(const uint8_t* s, size_t n, size_t at, const TTagPattern& t) {
    const size_t le = at + 1 + t.field.size();
    if (le > n) return false;
    if (t.wide && at + 9 <= n) {
        uint64_t w;
        std::memcpy(&w, s + at + 1, 8);
        w = (w ^ (0x0101010101010101ULL * t.key)) | t.fold;
        if ((w & t.mask) != t.want) return false;
    } else {
        for (size_t j = 0; j < t.field.size(); ++j)
            if (upperAscii(char(s[at + 1 + j] ^ t.key)) != upperAscii(t.field[j])) return false;
    }
    return le == n || isBreakByte(uint8_t(s[le] ^ t.key));
}

inline bool isTagAt(const uint8_t* s, size_t n, size_t p, const TTagPattern& t) {
    return (p == 0 || isBreakByte(uint8_t(s[p - 1] ^ t.key))) && tagNames(s, n, p, t);
}

// The rest of a text the vector steps left, byte by byte.
size_t findTagFrom(const uint8_t* s, size_t n, size_t i, const TTagPattern& t) {
    for (; i < n; ++i) {
        const uint8_t b = uint8_t(s[i] ^ t.key);
        if ((b == '$' || b == '#') && isTagAt(s, n, i, t)) return i;
    }
    return n;
}

#if defined(KALVOR_LABEL_WIDE)
__attribute__((target("avx2"))) size_t findTag32(const uint8_t* s, size_t n, const TTagPattern& t) {
    const __m256i dollar = _mm256_set1_epi8(char('$' ^ t.key)), hash = _mm256_set1_epi8(char('#' ^ t.key));
    const __m256i first = _mm256_set1_epi8(char(t.firstUpper)), other = _mm256_set1_epi8(char(t.firstLower));
    size_t i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
        const __m256i tags = _mm256_or_si256(_mm256_cmpeq_epi8(a, dollar), _mm256_cmpeq_epi8(a, hash));
        const __m256i letters = _mm256_or_si256(_mm256_cmpeq_epi8(b, first), _mm256_cmpeq_epi8(b, other));
        for (uint32_t bits = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(tags, letters))); bits; bits &= bits - 1) {
            const size_t p = i + size_t(__builtin_ctz(bits));
            if (isTagAt(s, n, p, t)) return p;
        }
    }
    return findTagFrom(s, n, i, t);
}

bool hasWideSteps() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// The start of the first tag line (a '#' or '$' at the start of a line) that
// names the pattern's field, or `n`. Places where a '#' or '$' is followed by
// the field's first letter (in either case) are found sixteen or thirty-two at
// a time; only those at a line start are compared further.
size_t findTag(const uint8_t* s, size_t n, const TTagPattern& t) {
    if (t.field.empty()) return n;
#if defined(KALVOR_LABEL_WIDE)
    if (hasWideSteps()) return findTag32(s, n, t);
#endif
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i dollar = _mm_set1_epi8(char('$' ^ t.key)), hash = _mm_set1_epi8(char('#' ^ t.key));
    const __m128i first = _mm_set1_epi8(char(t.firstUpper)), other = _mm_set1_epi8(char(t.firstLower));
    for (; i + 17 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        const __m128i tags = _mm_or_si128(_mm_cmpeq_epi8(a, dollar), _mm_cmpeq_epi8(a, hash));
        const __m128i letters = _mm_or_si128(_mm_cmpeq_epi8(b, first), _mm_cmpeq_epi8(b, other));
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(tags, letters))); bits; bits &= bits - 1) {
            const size_t p = i + size_t(__builtin_ctz(bits));
            if (isTagAt(s, n, p, t)) return p;
        }
    }
#endif
    return findTagFrom(s, n, i, t);
}

// Where the value lines of the field whose tag line starts at `at` begin.
size_t afterTag(const uint8_t* s, size_t n, size_t at, uint8_t key, size_t fieldLength) {
    size_t begin = at + 1 + fieldLength;
    if (begin < n && (s[begin] ^ key) == '\r') ++begin;
    if (begin < n && (s[begin] ^ key) == '\n') ++begin;
    return begin;
}

inline bool isTagByte(uint8_t plain) { return plain == '#' || plain == '$'; }

size_t lineEndAt(const uint8_t* s, size_t n, size_t begin, uint8_t key) {
    size_t end = begin;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(char('\r' ^ key)), lf = _mm_set1_epi8(char('\n' ^ key));
    for (; end + 16 <= n; end += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + end));
        if (const unsigned bits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))))
            return end + size_t(__builtin_ctz(bits));
    }
#endif
    while (end < n && !isBreakByte(uint8_t(s[end] ^ key))) ++end;
    return end;
}

// Whether the stored bytes at `s` are `plain` with the transform undone,
// eight at a time.
bool sameStored(const uint8_t* s, std::string_view plain, uint8_t key) {
    const uint64_t k8 = 0x0101010101010101ULL * key;
    size_t i = 0;
    for (; i + 8 <= plain.size(); i += 8) {
        uint64_t a, b;
        std::memcpy(&a, s + i, 8);
        std::memcpy(&b, plain.data() + i, 8);
        if ((a ^ k8) != b) return false;
    }
    for (; i < plain.size(); ++i)
        if ((s[i] ^ key) != uint8_t(plain[i])) return false;
    return true;
}

}  // namespace

bool storedFieldFirstLine(std::string_view stored, const TTagPattern& tag, std::string_view& line) {
    const auto* s = reinterpret_cast<const uint8_t*>(stored.data());
    const size_t n = stored.size();
    const size_t at = findTag(s, n, tag);
    if (at == n) return false;
    const size_t begin = afterTag(s, n, at, tag.key, tag.field.size());
    line = {};
    // A tag line right after the tag: the field has no value lines.
    if (begin < n && isTagByte(uint8_t(s[begin] ^ tag.key))) return true;
    line = stored.substr(begin, lineEndAt(s, n, begin, tag.key) - begin);
    return true;
}

bool storedFieldFirstLine(std::string_view stored, std::string_view name, const TTagPattern& tag,
                          std::string_view& line) {
    const auto* s = reinterpret_cast<const uint8_t*>(stored.data());
    const size_t n = stored.size();
    static constexpr char kHead[] = "#NAME\r\n";
    const size_t at = sizeof kHead - 1 + name.size() + 2;
    // A name that starts with a tag letter would be a tag line itself.
    bool plain = at < n && !name.empty() && name[0] != '#' && name[0] != '$';
    plain = plain && sameStored(s, std::string_view(kHead, sizeof kHead - 1), tag.key) &&
            sameStored(s + sizeof kHead - 1, name, tag.key) && (s[at - 2] ^ tag.key) == '\r' &&
            (s[at - 1] ^ tag.key) == '\n' &&
            isTagByte(uint8_t(s[at] ^ tag.key)) && tagNames(s, n, at, tag);
    if (!plain) return storedFieldFirstLine(stored, tag, line);
    const size_t begin = afterTag(s, n, at, tag.key, tag.field.size());
    line = {};
    if (begin < n && isTagByte(uint8_t(s[begin] ^ tag.key))) return true;
    line = stored.substr(begin, lineEndAt(s, n, begin, tag.key) - begin);
    return true;
}

bool storedFieldFirstLine(std::string_view stored, uint8_t key, std::string_view field, std::string_view& line) {
    return storedFieldFirstLine(stored, TTagPattern(field, key), line);
}

TLabelMatcher::TLabelMatcher(const std::vector<std::string>& terms, TMatchPosition position,
                             const std::array<char, 256>& table, uint8_t key)
    : m_position(position), m_key(key), m_props("PROPS", key), m_findTag(&findTag) {
#if defined(KALVOR_LABEL_WIDE)
    if (hasWideSteps()) m_findTag = &findTag32;
#endif
    for (int b = 0; b < 256; ++b) m_table[size_t(b)] = table[size_t(uint8_t(b) ^ key)];
    // A term of letters that no line break compares equal to can be compared
    // at the line's start without finding the line's end first.
    bool breaksStay = true;
    for (int b = 0; b < 256; ++b) {
        const char c = m_table[size_t(b)];
        if ((c == '\r' || c == '\n') != isBreakByte(uint8_t(b ^ key))) breaksStay = false;
    }
    for (const std::string& t : terms) {
        Term term;
        term.text = t;
        term.plain = breaksStay && !t.empty() && t.find_first_of("\r\n") == std::string::npos;
        if (term.plain) {
            for (int b = 0; b < 256; ++b) {
                if (m_table[size_t(b)] != t[0]) continue;
                if (term.firstFormCount == 4) {
                    term.firstFormCount = 0;
                    break;
                }
                term.firstForms[size_t(term.firstFormCount++)] = uint8_t(b);
            }
            if (term.firstFormCount == 0) term.firstForms = {};
        }
        m_terms.push_back(term);
    }
}

// An inside match of a plain term (whose first letter has few stored forms)
// in a label line that starts at `begin`, with sixteen bytes there: the
// line's end and the places of the first letter found in one load. 1 or 0
// when the line ends within those bytes, -1 when it goes on.
int TLabelMatcher::insideShort(const Term& term, const uint8_t* s, size_t begin) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + begin));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char('\r' ^ m_key))),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8(char('\n' ^ m_key))));
    const unsigned breakBits = unsigned(_mm_movemask_epi8(breaks));
    if (!breakBits) return -1;
    const size_t len = size_t(__builtin_ctz(breakBits));
    const size_t k = term.text.size();
    if (len < k) return 0;
    __m128i first = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(term.firstForms[0])));
    for (int f = 1; f < term.firstFormCount; ++f)
        first = _mm_or_si128(first, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(term.firstForms[size_t(f)]))));
    // Places where the whole term fits before the line's end.
    for (unsigned places = unsigned(_mm_movemask_epi8(first)) & ((1u << (len - k + 1)) - 1); places;
         places &= places - 1) {
        const size_t at = begin + size_t(__builtin_ctz(places));
        size_t i = 1;
        while (i < k && m_table[s[at + i]] == term.text[i]) ++i;
        if (i == k) return 1;
    }
    return 0;
#else
    (void)term, (void)s, (void)begin;
    return -1;
#endif
}

bool TLabelMatcher::termMatches(const std::string& term, std::string_view line, bool hasField) const {
    if (!hasField) return m_position == mpExact && term.empty();
    const size_t k = term.size();
    auto sameAt = [&](size_t at) {
        for (size_t i = 0; i < k; ++i)
            if (m_table[static_cast<unsigned char>(line[at + i])] != term[i]) return false;
        return true;
    };
    switch (m_position) {
        case mpStart: return k > 0 && line.size() >= k && sameAt(0);
        case mpExact: return line.size() == k && sameAt(0);
        case mpInside:
            if (k == 0 || line.size() < k) return false;
            for (size_t at = 0; at + k <= line.size(); ++at)
                if (m_table[static_cast<unsigned char>(line[at])] == term[0] && sameAt(at)) return true;
            return false;
    }
    return false;
}

bool TLabelMatcher::matches(std::string_view stored) const {
    const auto* s = reinterpret_cast<const uint8_t*>(stored.data());
    const size_t n = stored.size();
    const size_t at = m_findTag(s, n, m_props);
    if (at == n) {
        for (const Term& term : m_terms)
            if (termMatches(term.text, {}, false)) return true;
        return false;
    }
    const size_t begin = afterTag(s, n, at, m_key, 5);
    // No value lines: the label is empty.
    const bool empty = begin < n && isTagByte(uint8_t(s[begin] ^ m_key));
    size_t end = std::string_view::npos;
    for (const Term& term : m_terms) {
        const size_t k = term.text.size();
        if (term.plain && m_position != mpInside) {
            // Bytes equal to the term's are no line breaks, so the line holds
            // at least k bytes when they are all equal.
            if (empty || begin + k > n) continue;
            const char* want = term.text.data();
            size_t i = 0;
            while (i < k && m_table[s[begin + i]] == want[i]) ++i;
            if (i == k && (m_position == mpStart || begin + k == n || isBreakByte(uint8_t(s[begin + k] ^ m_key))))
                return true;
            continue;
        }
        if (term.plain && term.firstFormCount > 0 && !empty && begin + 16 <= n && end == std::string_view::npos) {
            // Most labels are short: a line that ends within sixteen bytes
            // is searched in one step.
            if (const int r = insideShort(term, s, begin); r >= 0) {
                if (r) return true;
                continue;
            }
        }
        if (end == std::string_view::npos) end = empty ? begin : lineEndAt(s, n, begin, m_key);
        if (termMatches(term.text, stored.substr(begin, end - begin), true)) return true;
    }
    return false;
}
