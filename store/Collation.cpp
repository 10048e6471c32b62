#include "Collation.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace kalvor::collation {
namespace {

// Rank of every Windows-1250 byte; bytes 0..63 rank as themselves.
const std::array<uint8_t, 256> kRankCaseless = {{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x47, 0x48, 0x4C, 0x4F, 0x54, 0x55, 0x56, 0x57, 0x5A, 0x5B, 0x5C, 0x60, 0x61, 0x64,
    0x69, 0x6A, 0x6B, 0x6E, 0x72, 0x75, 0x7A, 0x7B, 0x7C, 0x7D, 0x7F, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x41, 0x47, 0x48, 0x4C, 0x4F, 0x54, 0x55, 0x56, 0x57, 0x5A, 0x5B, 0x5C, 0x60, 0x61, 0x64,
    0x69, 0x6A, 0x6B, 0x6E, 0x72, 0x75, 0x7A, 0x7B, 0x7C, 0x7D, 0x7F, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD,
    0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0x70, 0xD8, 0x6F, 0x74, 0x80, 0x81,
    0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0x6F, 0x74, 0x80, 0x81,
    0xE5, 0xE6, 0xE7, 0x5D, 0xE8, 0x46, 0xE9, 0xEA, 0xEB, 0xEC, 0x71, 0xED, 0xEE, 0xEF, 0xF0, 0x82,
    0xF1, 0xF2, 0xF3, 0x5D, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0x46, 0xF9, 0xFA, 0x5F, 0xFB, 0x5F, 0x82,
    0x6C, 0x42, 0x43, 0x44, 0x45, 0x5E, 0x49, 0x4A, 0x4B, 0x50, 0x51, 0x52, 0x53, 0x58, 0x59, 0x4D,
    0x4E, 0x62, 0x63, 0x65, 0x68, 0x67, 0x66, 0xFC, 0x6D, 0x79, 0x76, 0x78, 0x77, 0x7E, 0x73, 0xFD,
    0x6C, 0x42, 0x43, 0x44, 0x45, 0x5E, 0x49, 0x4A, 0x4B, 0x50, 0x51, 0x52, 0x53, 0x58, 0x59, 0x4D,
    0x4E, 0x62, 0x63, 0x65, 0x68, 0x67, 0x66, 0xFE, 0x6D, 0xBF, 0x76, 0x78, 0x77, 0x7E, 0x73, 0xFF,
}};

const std::array<uint8_t, 256> kRankCased = {{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x47, 0x48, 0x4C, 0x4F, 0x54, 0x55, 0x56, 0x57, 0x5A, 0x5B, 0x5C, 0x60, 0x61, 0x64,
    0x69, 0x6A, 0x6B, 0x6E, 0x72, 0x75, 0x7A, 0x7B, 0x7C, 0x7D, 0x7F, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8F, 0x90, 0x94, 0x97, 0x9C, 0x9D, 0x9E, 0x9F, 0xA2, 0xA3, 0xA4, 0xA7, 0xA8, 0xAB,
    0xB0, 0xB1, 0xB2, 0xB5, 0xB7, 0xBA, 0xBF, 0xC0, 0xC1, 0xC2, 0xC4, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,
    0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0x70, 0xD7, 0x6F, 0x74, 0x80, 0x81,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xB6, 0xB8, 0xC5, 0xC6,
    0xE4, 0xE5, 0xE6, 0x5D, 0xE7, 0x46, 0xE8, 0xE9, 0xEA, 0xEB, 0x71, 0xEC, 0xED, 0xEE, 0xEF, 0x82,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0x8E, 0xF9, 0xFA, 0x5F, 0xFB, 0xA6, 0xC7,
    0x6C, 0x42, 0x43, 0x44, 0x45, 0x5E, 0x49, 0x4A, 0x4B, 0x50, 0x51, 0x52, 0x53, 0x58, 0x59, 0x4D,
    0x4E, 0x62, 0x63, 0x65, 0x68, 0x67, 0x66, 0xFC, 0x6D, 0x79, 0x76, 0x78, 0x77, 0x7E, 0x73, 0xFD,
    0xB3, 0x8A, 0x8B, 0x8C, 0x8D, 0xA5, 0x91, 0x92, 0x93, 0x98, 0x99, 0x9A, 0x9B, 0xA0, 0xA1, 0x95,
    0x96, 0xA9, 0xAA, 0xAC, 0xAF, 0xAE, 0xAD, 0xFE, 0xB4, 0xBE, 0xBB, 0xBD, 0xBC, 0xC3, 0xB9, 0xFF,
}};

// Windows-1250 code points of bytes 0x80..0xFF. The five unassigned bytes
// (0x81 0x83 0x88 0x90 0x98) map to the C1 control of the same value so the
// mapping stays one-to-one and nothing is lost in a round trip.
const std::array<char16_t, 128> kHigh = {{
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
}};

struct Collators {
    UCollator* caseless = nullptr;
    UCollator* cased = nullptr;
    Collators() {
        UErrorCode st = U_ZERO_ERROR;
        caseless = ucol_open("hu", &st);
        st = U_ZERO_ERROR;
        cased = ucol_open("hu", &st);
        st = U_ZERO_ERROR;
        if (caseless) ucol_setStrength(caseless, UCOL_SECONDARY);
        if (cased) ucol_setStrength(cased, UCOL_TERTIARY);
    }
    ~Collators() {
        if (caseless) ucol_close(caseless);
        if (cased) ucol_close(cased);
    }
};

// ucol_strcoll is safe on a shared collator; each thread still gets its own
// to keep sort-key generation free of any shared state.
const Collators& collators() {
    thread_local Collators c;
    return c;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareText(std::string_view a, std::string_view b, bool caseless) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if (caseless) {
            if (x >= 'a' && x <= 'z') x -= 32;
            if (y >= 'a' && y <= 'z') y -= 32;
        }
        if (x != y) return int(x) - int(y);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

char16_t unicodeOfByte(unsigned char b) { return b < 0x80 ? char16_t(b) : kHigh[b - 0x80]; }

// UTF-16 of a key in a buffer on the stack; longer keys go to the heap.
class Utf16Key {
public:
    explicit Utf16Key(std::string_view s) {
        if (s.size() > sizeof m_small / sizeof *m_small) {
            m_large.resize(s.size());
            m_data = m_large.data();
        }
        for (size_t i = 0; i < s.size(); ++i) m_data[i] = unicodeOfByte(static_cast<unsigned char>(s[i]));
        m_size = int32_t(s.size());
    }
    const UChar* data() const { return reinterpret_cast<const UChar*>(m_data); }
    int32_t size() const { return m_size; }

private:
    char16_t m_small[128];
    std::u16string m_large;
    char16_t* m_data = m_small;
    int32_t m_size = 0;
};

// Letters that take part in the Hungarian double and triple letters (cs, dz,
// dzs, gy, ly, ny, sz, ty, zs and their doubled forms such as ccs or ggy).
bool inMultiLetter(unsigned char c) {
    switch (c | 0x20) {
        case 'c': case 'd': case 'g': case 'l': case 'n': case 's': case 't': case 'y': case 'z': return true;
        default: return false;
    }
}

bool asciiAlnum(unsigned char c) {
    const unsigned char l = c | 0x20;
    return (c >= '0' && c <= '9') || (l >= 'a' && l <= 'z');
}

// Whether `c` can be the next letter of a double letter that ends with
// `prev` (a letter of inMultiLetter): the second letter of cs, dz, gy, ly, ny,
// sz, ty, zs, the s of dzs, or the same letter again (ccs, ggy, ssz, ...).
bool continuesMultiLetter(unsigned char prev, unsigned char c) {
    const unsigned char l = c | 0x20;
    return l == 's' || l == 'z' || l == 'y' || l == (prev | 0x20);
}

// The caseless order where it is plain to see without the collator: both
// strings ASCII letters and digits up to their first difference, with the
// letters of double letters in the same case in both (the collation joins
// "cs", "Cs" and "CS" but not "cS", so case there decides which letters are
// read together), and the first difference not a character that could go on
// with a double letter ending right before it. There the first differing
// weights are those of the two characters (digits before letters, letters in
// ASCII order: a double letter starting with X sorts after X and before the
// next letter), so the collator would answer the same. False when it cannot
// tell.
bool quickCaseless(std::string_view a, std::string_view b, int& result) {
    const size_t n = std::min(a.size(), b.size());
    // The run of equal bytes first, eight at a time: there no letter differs
    // in case, so it only has to be ASCII letters and digits.
    size_t i = 0;
    for (; __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) {
            i += size_t(__builtin_ctzll(x ^ y)) / 8;
            break;
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    for (size_t k = 0; k < i; ++k)
        if (!asciiAlnum(static_cast<unsigned char>(a[k]))) return false;
    for (; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!asciiAlnum(x) || !asciiAlnum(y)) return false;
        if ((x | 0x20) != (y | 0x20)) break;
        if (x != y && inMultiLetter(x)) return false;
    }
    const unsigned char prev = i > 0 ? static_cast<unsigned char>(a[i - 1]) : 0;
    const bool afterMulti = i > 0 && inMultiLetter(prev);
    if (i < n) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (afterMulti && (continuesMultiLetter(prev, x) || continuesMultiLetter(prev, y))) return false;
        result = (x | 0x20) < (y | 0x20) ? -1 : 1;
        return true;
    }
    if (a.size() == b.size()) {
        result = 0;
        return true;
    }
    // The longer one goes on with a character of its own weight (not one the
    // collator ignores, such as a control character) that is not read
    // together with the letter before it.
    const std::string_view longer = a.size() > b.size() ? a : b;
    const unsigned char next = static_cast<unsigned char>(longer[n]);
    if (!asciiAlnum(next) || (afterMulti && continuesMultiLetter(prev, next))) return false;
    result = a.size() < b.size() ? -1 : 1;
    return true;
}

// The collator's answer (apart, so that the quick answers need no room for
// the UTF-16 copies).
[[gnu::noinline]] int collatorCompare(std::string_view a, std::string_view b, bool caseless) {
    const Utf16Key ua(a), ub(b);
    const Collators& c = collators();
    UCollationResult r = ucol_strcoll(caseless ? c.caseless : c.cased, ua.data(), ua.size(), ub.data(), ub.size());
    if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    return 0;
}

// The caseless order from the weight tables once they are ready; false
// before.
bool tablesCompare(std::string_view a, std::string_view b, int& result);

int icuCompare(std::string_view a, std::string_view b, bool caseless) {
    // Equal bytes are equal under every strength; most look-ups end on one.
    if (a == b) return 0;
    if (int quick = 0; caseless && quickCaseless(a, b, quick)) return quick;
    if (int tables = 0; caseless && tablesCompare(a, b, tables)) return tables;
    return collatorCompare(a, b, caseless);
}

}  // namespace

char16_t unicodeOf(unsigned char b) { return unicodeOfByte(b); }

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = unicodeOf(static_cast<unsigned char>(s[i]));
    return out;
}

namespace {
// Reverse of kHigh, built once.
struct Reverse {
    std::array<int16_t, 0x2200> map{};
    Reverse() {
        map.fill(-1);
        for (int b = 0; b < 0x80; ++b) map[b] = int16_t(b);
        for (int i = 0; i < 128; ++i) map[kHigh[i]] = int16_t(0x80 + i);
    }
};
const Reverse& reverse() {
    static const Reverse r;
    return r;
}
}  // namespace

bool fromUtf16(std::u16string_view text, std::string& out) {
    const Reverse& r = reverse();
    out.clear();
    out.reserve(text.size());
    for (char16_t c : text) {
        int v = c < r.map.size() ? r.map[c] : -1;
        if (v < 0) return false;
        out.push_back(char(v));
    }
    return true;
}

std::string toUtf8(std::string_view cp1250) {
    std::string out;
    out.reserve(cp1250.size() + cp1250.size() / 4);
    for (unsigned char b : cp1250) {
        char16_t c = unicodeOf(b);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool fromUtf8(std::string_view utf8, std::string& out) {
    std::u16string u;
    u.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else return false;
        if (i + len > utf8.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = utf8[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp > 0xFFFF) return false;  // nothing outside the BMP is in Windows-1250
        u.push_back(char16_t(cp));
        i += len;
    }
    return fromUtf16(u, out);
}

std::string upperAnsi(std::string_view s) {
    const Reverse& r = reverse();
    std::string out(s);
    for (char& ch : out) {
        char16_t c = unicodeOf(static_cast<unsigned char>(ch));
        UChar32 up = u_toupper(c);
        if (up != c && up < int(r.map.size()) && r.map[up] >= 0) ch = char(r.map[up]);
    }
    return out;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

int hstrcmp(std::string_view a, std::string_view b, bool caseless) {
    const auto& t = caseless ? kRankCaseless : kRankCased;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = t[static_cast<unsigned char>(a[i])], y = t[static_cast<unsigned char>(b[i])];
        if (x != y) return x - y;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare(int method, std::string_view a, std::string_view b) {
    switch (method) {
        case cmCompareText: return compareText(a, b, true);
        case cmCompareStr: return compareText(a, b, false);
        case cmAnsiCompareStr: return icuCompare(a, b, false);
        case cmHStrCmpI: return hstrcmp(a, b, true);
        case cmHStrCmp: return hstrcmp(a, b, false);
        default: return icuCompare(a, b, true);
    }
}

std::string sortKey(int method, std::string_view s) {
    std::string out;
    appendSortKey(method, s, out);
    return out;
}

namespace {

// The collator's own sort key.
void appendIcuKey(const UCollator* coll, std::string_view s, std::string& out) {
    const size_t at = out.size();
    const Utf16Key u(s);
    size_t room = std::max<size_t>(64, s.size() * 4 + 16);
    for (;;) {
        out.resize(at + room);
        int32_t n = ucol_getSortKey(coll, u.data(), u.size(), reinterpret_cast<uint8_t*>(out.data() + at), int32_t(room));
        if (n <= 0) {
            out.resize(at);
            return;
        }
        if (size_t(n) <= room) {
            out.resize(at + size_t(n) - 1);  // drop the terminating zero
            return;
        }
        room = size_t(n);
    }
}

// Sort keys of the caseless order built from tables instead of the collator.
// What the collator makes of every Windows-1250 character and of every
// contraction (the Hungarian double and triple letters) is read from it once:
// their collation elements, whose primary and secondary weights are replaced
// by their ranks among all the weights met. A key is the ranks of the
// primary weights (one byte each when fewer than 255 are met, else two), a
// zero end, then the ranks of the secondary weights: the order the collator compares in (all primaries, then
// all secondaries, case ignored), so memcmp of two keys answers as the
// collator does, and equal strings under it get equal keys. When anything in
// the collator's set-up falls outside what this reproduces, the tables stay
// unused and keys come from the collator.
class CaselessTables {
public:
    struct Weights {
        uint16_t primary = 0;   // rank, 0: none
        uint8_t secondary = 0;  // rank, 0: none
    };
    CaselessTables() { m_usable = build() && selfCheck(); }
    bool usable() const { return m_usable; }

    // The key of `s`, or its first `limit` bytes when those are all
    // primaries.
    void append(std::string_view s, std::string& out, size_t limit = SIZE_MAX) const {
        // Primaries are written in place, secondaries behind the room they
        // may take, then moved up behind the zero end.
        const size_t at = out.size();
        const size_t most = s.size() * m_mostWeights, width = m_wide ? 2 : 1;
        // One byte of room more: the quick path stores before it knows
        // whether a weight is there.
        out.resize(at + most * (width + 1) + width + 1);
        char* p = out.data() + at;
        char* const start = p;
        char* const secondStart = p + most * width + width;
        char* q = secondStart;
        // Stores through char pointers may alias anything: what the loop
        // reads of this object is held in locals.
        const bool wide = m_wide;
        const uint32_t* const quick = m_quickCode;
        const bool* const starts = m_starts;
        const size_t n = s.size();
        const char* const text = s.data();
        auto put = [&](const std::vector<Weights>& ws) {
            for (const Weights& w : ws) {
                if (w.primary) {
                    if (wide) *p++ = char(w.primary >> 8);
                    *p++ = char(w.primary & 0xFF);
                }
                if (w.secondary) *q++ = char(w.secondary);
            }
        };
        for (size_t i = 0; i < n;) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            const uint32_t code = quick[b];
            if ((code & kQuick) && !((code & kStarts) && i + 1 < n && follows(b, static_cast<unsigned char>(text[i + 1])))) {
                // Most bytes: weighed alone, at most one weight of each level.
                const uint16_t primary = uint16_t(code);
                if (wide) {
                    if (primary) {
                        *p++ = char(primary >> 8);
                        *p++ = char(primary & 0xFF);
                    }
                } else {
                    *p = char(primary);
                    p += primary != 0;
                }
                const uint8_t secondary = uint8_t(code >> 16);
                *q = char(secondary);
                q += secondary != 0;
                ++i;
                if (size_t(p - start) >= limit) break;
                continue;
            }
            const Segment* seg = nullptr;
            if (starts[b] && i + 1 < n && follows(b, static_cast<unsigned char>(text[i + 1])))
                seg = contractionAt(b, text + i, n - i);
            if (!seg && m_hasContext[b] && i > 0) {
                // The context is the character before: this one alone is weighed.
                for (const Segment& c : m_contexts[b])
                    if (c.text[0] == text[i - 1]) {
                        seg = &c;
                        break;
                    }
                if (seg) {
                    put(seg->weights);
                    ++i;
                    if (size_t(p - start) >= limit) break;
                    continue;
                }
            }
            put(seg ? seg->weights : m_single[b]);
            i += seg ? seg->text.size() : 1;
            // The weights of a segment never depend on what follows it.
            if (size_t(p - start) >= limit) break;
        }
        if (size_t(p - start) >= limit) {
            out.resize(at + limit);
            return;
        }
        *p++ = '\0';
        if (wide) *p++ = '\0';
        const size_t seconds = size_t(q - secondStart);
        std::memmove(p, secondStart, seconds);
        out.resize(size_t(p - out.data()) + seconds);
    }

    // The key's first `limit` bytes into `out` when its primaries fill them
    // (then those bytes are primaries only); false when the primaries end
    // sooner or `limit` is over 32. Only primaries are written, into a buffer
    // of its own: no room is made for the whole key.
    bool primaryHead(std::string_view s, size_t limit, char* out) const {
        constexpr size_t kMost = 32;
        if (limit == 0 || limit > kMost || m_mostWeights > 8) return false;
        char buf[kMost + 2 * 8 + 2];
        char* p = buf;
        char* const end = buf + limit;
        const bool wide = m_wide;
        const uint32_t* const head = m_headCode;
        const size_t n = s.size();
        const char* const text = s.data();
        for (size_t i = 0; i < n && p < end;) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            const uint32_t code = head[b];
            const bool pair = (code & kStarts) && i + 1 < n &&
                              follows(b, static_cast<unsigned char>(text[i + 1]));
            if ((code & kQuick) && !pair) {
                // The primary's bytes as stored, two written, as many kept as it has.
                std::memcpy(p, &code, 2);
                p += (code >> 16) & 3;
                ++i;
                continue;
            }
            const Segment* seg = pair ? contractionAt(b, text + i, n - i) : nullptr;
            size_t length = seg ? seg->text.size() : 1;
            if (!seg && m_hasContext[b] && i > 0)
                for (const Segment& c : m_contexts[b])
                    if (c.text[0] == text[i - 1]) {
                        seg = &c;
                        length = 1;
                        break;
                    }
            for (const Weights& w : seg ? seg->weights : m_single[b])
                if (w.primary) {
                    if (wide) *p++ = char(w.primary >> 8);
                    *p++ = char(w.primary & 0xFF);
                }
            i += length;
        }
        if (p < end) return false;
        std::memcpy(out, buf, limit);
        return true;
    }

    // What memcmp of the two keys would answer (its sign), without writing
    // them: the primaries are compared as they come, so two strings that
    // differ early cost a few characters.
    int compare(std::string_view a, std::string_view b) const {
        thread_local std::string secondA, secondB;
        secondA.clear();
        secondB.clear();
        Cursor x{*this, a, secondA}, y{*this, b, secondB};
        for (;;) {
            const uint16_t pa = x.nextPrimary(), pb = y.nextPrimary();
            if (pa != pb) return pa < pb ? -1 : 1;
            if (pa == 0) break;
        }
        const int c = std::memcmp(secondA.data(), secondB.data(), std::min(secondA.size(), secondB.size()));
        if (c != 0) return c < 0 ? -1 : 1;
        return secondA.size() < secondB.size() ? -1 : (secondA.size() > secondB.size() ? 1 : 0);
    }

private:
    struct Segment {
        std::string text;  // Windows-1250 bytes
        std::vector<Weights> weights;
    };

    // The longest contraction that `text` (`left` bytes, the first `b`)
    // begins with, or null. Contractions are two or three bytes: compared in
    // place, those of another second byte passed over at once.
    const Segment* contractionAt(unsigned char b, const char* text, size_t left) const {
        for (const Segment& c : m_contractions[b]) {
            const size_t len = c.text.size();
            if (len > left || c.text[1] != text[1]) continue;
            size_t k = 2;  // the first two bytes are equal
            while (k < len && c.text[k] == text[k]) ++k;
            if (k == len) return &c;
        }
        return nullptr;
    }

    // The weights of the piece of `s` at i that the collator weighs as one:
    // the longest contraction there, a character weighed by the one before
    // it, or the character alone; `length` its bytes.
    [[gnu::always_inline]] const std::vector<Weights>& segmentAt(std::string_view s, size_t i, size_t& length) const {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        length = 1;
        if (m_starts[b] && i + 1 < s.size() && follows(b, static_cast<unsigned char>(s[i + 1])))
            for (const Segment& c : m_contractions[b])
                if (c.text.size() <= s.size() - i && s.compare(i, c.text.size(), c.text) == 0) {
                    length = c.text.size();
                    return c.weights;
                }
        if (m_hasContext[b] && i > 0)
            for (const Segment& c : m_contexts[b])
                if (c.text[0] == s[i - 1]) return c.weights;
        return m_single[b];
    }

    // The weights of a string in key order, primaries handed out one by
    // one, secondaries gathered on the way.
    struct Cursor {
        const CaselessTables& tables;
        std::string_view s;
        std::string& seconds;
        size_t i = 0, k = 0;
        const std::vector<Weights>* ws = nullptr;
        // The next primary rank, 0 at the end.
        uint16_t nextPrimary() {
            for (;;) {
                while (ws && k < ws->size()) {
                    const Weights& w = (*ws)[k++];
                    if (w.secondary) seconds.push_back(char(w.secondary));
                    if (w.primary) return w.primary;
                }
                if (i >= s.size()) return 0;
                size_t length = 1;
                ws = &tables.segmentAt(s, i, length);
                k = 0;
                i += length;
            }
        }
    };
    struct Element {
        uint32_t primary, secondary;
    };

    // The collation elements of a text as the collator's element iterator
    // gives them, each joined again with its continuation.
    static bool elements(const UCollator* coll, const std::u16string& text, std::vector<Element>& out) {
        out.clear();
        UErrorCode st = U_ZERO_ERROR;
        UCollationElements* it = ucol_openElements(coll, reinterpret_cast<const UChar*>(text.data()),
                                                   int32_t(text.size()), &st);
        if (U_FAILURE(st) || !it) return false;
        std::vector<uint32_t> halves;
        for (;;) {
            const int32_t ce = ucol_next(it, &st);
            if (U_FAILURE(st)) break;
            if (ce == UCOL_NULLORDER) break;
            halves.push_back(uint32_t(ce));
        }
        ucol_closeElements(it);
        if (U_FAILURE(st)) return false;
        for (size_t i = 0; i < halves.size(); ++i) {
            const uint32_t first = halves[i];
            if ((first & 0xC0) == 0xC0) return false;  // a continuation without its first half
            uint32_t second = 0;
            if (i + 1 < halves.size() && (halves[i + 1] & 0xC0) == 0xC0) second = halves[++i];
            out.push_back({(first & 0xFFFF0000u) | (second >> 16), (first & 0xFF00u) | ((second >> 8) & 0xFFu)});
        }
        return true;
    }

    bool build() {
        const UCollator* coll = collators().caseless;
        if (!coll) return false;
        UErrorCode st = U_ZERO_ERROR;
        if (ucol_getAttribute(coll, UCOL_ALTERNATE_HANDLING, &st) != UCOL_NON_IGNORABLE ||
            ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &st) != UCOL_OFF ||
            ucol_getAttribute(coll, UCOL_CASE_LEVEL, &st) != UCOL_OFF ||
            ucol_getAttribute(coll, UCOL_NUMERIC_COLLATION, &st) != UCOL_OFF ||
            ucol_getAttribute(coll, UCOL_STRENGTH, &st) != UCOL_SECONDARY || U_FAILURE(st))
            return false;
        // Every character stands on its own: none combines with the one before.
        for (int b = 0; b < 256; ++b)
            if (u_getCombiningClass(unicodeOfByte(uint8_t(b))) != 0) return false;
        // The contractions of characters that Windows-1250 has; contexts
        // (prefixes) are not reproduced, so there must be none among them.
        std::vector<std::string> found;
        {
            st = U_ZERO_ERROR;
            USet* set = uset_openEmpty();
            ucol_getContractionsAndExpansions(coll, set, nullptr, true, &st);
            if (U_FAILURE(st)) {
                uset_close(set);
                return false;
            }
            const int32_t items = uset_getItemCount(set);
            for (int32_t k = 0; k < items; ++k) {
                UChar32 lo = 0, hi = 0;
                UChar buf[16];
                st = U_ZERO_ERROR;
                const int32_t len = uset_getItem(set, k, &lo, &hi, buf, 16, &st);
                if (U_FAILURE(st)) {
                    uset_close(set);
                    return false;
                }
                if (len < 2) continue;  // a range of single code points, or one
                std::string bytes;
                if (!fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), size_t(len)), bytes)) continue;
                found.push_back(bytes);
            }
            uset_close(set);
        }
        // Weights of the single characters and of the contractions.
        std::vector<std::vector<Element>> singles(256);
        std::vector<Element> els;
        for (int b = 0; b < 256; ++b) {
            if (!elements(coll, std::u16string(1, unicodeOfByte(uint8_t(b))), singles[size_t(b)])) return false;
        }
        auto same = [](const Element& a, const Element& b) { return a.primary == b.primary && a.secondary == b.secondary; };
        // A pair whose elements are those of its first character and then
        // others is a context rule (a character weighed otherwise after a
        // certain one, as the middle dot after l); the rest are contractions.
        std::vector<std::pair<std::string, std::vector<Element>>> contractions, afters;
        std::vector<std::string> contexts;
        for (const std::string& c : found) {
            if (!elements(coll, toUtf16(c), els)) return false;
            const std::vector<Element>& head = singles[static_cast<unsigned char>(c[0])];
            if (c.size() == 2 && els.size() > head.size() && std::equal(head.begin(), head.end(), els.begin(), same))
                contexts.push_back(c);
            else
                contractions.emplace_back(c, els);
        }
        for (const std::string& c : contexts) {
            // The pair's elements are those of the first character, then the
            // second one's in this context; a second character that begins a
            // contraction as well is not reproduced.
            const std::vector<Element>& head = singles[static_cast<unsigned char>(c[0])];
            if (!elements(coll, toUtf16(c), els)) return false;
            for (const auto& k : contractions)
                if (k.first[0] == c[1]) return false;
            afters.emplace_back(c, std::vector<Element>(els.begin() + std::ptrdiff_t(head.size()), els.end()));
        }
        std::vector<uint32_t> primaries, secondaries;
        auto gather = [&](const std::vector<Element>& v) {
            for (const Element& e : v) {
                if (e.primary) primaries.push_back(e.primary);
                if (e.secondary) secondaries.push_back(e.secondary);
            }
        };
        for (const auto& v : singles) gather(v);
        for (const auto& c : contractions) gather(c.second);
        for (const auto& c : afters) gather(c.second);
        for (auto* v : {&primaries, &secondaries}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        if (primaries.size() >= 0xFFFF || secondaries.size() >= 0xFF) return false;
        m_wide = primaries.size() >= 0xFF;
        auto rank = [](const std::vector<uint32_t>& v, uint32_t w) {
            return w ? uint32_t(std::lower_bound(v.begin(), v.end(), w) - v.begin()) + 1 : 0u;
        };
        auto weights = [&](const std::vector<Element>& v) {
            std::vector<Weights> out;
            for (const Element& e : v) out.push_back({uint16_t(rank(primaries, e.primary)), uint8_t(rank(secondaries, e.secondary))});
            return out;
        };
        for (int b = 0; b < 256; ++b) m_single[b] = weights(singles[size_t(b)]);
        // The most weights a character gives (a contraction gives fewer than
        // its characters would at most).
        for (const auto& v : singles) m_mostWeights = std::max(m_mostWeights, v.size());
        for (const auto& c : contractions) m_mostWeights = std::max(m_mostWeights, (c.second.size() + c.first.size() - 1) / c.first.size());
        for (const auto& c : afters) m_mostWeights = std::max(m_mostWeights, c.second.size());
        m_mostWeights = std::max<size_t>(m_mostWeights, 1);
        for (const auto& c : contractions) {
            const unsigned char first = static_cast<unsigned char>(c.first[0]);
            const unsigned char second = static_cast<unsigned char>(c.first[1]);
            m_starts[first] = true;
            m_follow[first][second / 64] |= uint64_t(1) << (second % 64);
            m_contractions[first].push_back({c.first, weights(c.second)});
        }
        for (const auto& c : afters) {
            const unsigned char second = static_cast<unsigned char>(c.first[1]);
            m_hasContext[second] = true;
            m_contexts[second].push_back({c.first.substr(0, 1), weights(c.second)});
        }
        for (int b = 0; b < 256; ++b) {
            const std::vector<Weights>& w = m_single[b];
            m_quick[b] = !m_hasContext[b] && w.size() <= 1;
            if (m_quick[b] && !w.empty()) {
                m_quickPrimary[b] = w[0].primary;
                m_quickSecondary[b] = w[0].secondary;
            }
            m_quickCode[b] = uint32_t(m_quickPrimary[b]) | uint32_t(m_quickSecondary[b]) << 16 |
                             (m_quick[b] ? kQuick : 0u) | (m_starts[b] ? kStarts : 0u);
            const uint16_t primary = m_quickPrimary[b];
            const uint32_t stored = m_wide ? uint32_t(primary >> 8) | uint32_t(primary & 0xFF) << 8 : primary;
            const uint32_t length = primary == 0 ? 0 : (m_wide ? 2 : 1);
            m_headCode[b] = (m_quick[b] ? stored | length << 16 | kQuick : 0u) | (m_starts[b] ? kStarts : 0u);
        }
        // The longest contraction at a place is the one the collator takes.
        for (auto& list : m_contractions)
            std::stable_sort(list.begin(), list.end(),
                             [](const Segment& a, const Segment& b) { return a.text.size() > b.text.size(); });
        return true;
    }

    // The tables answer as the collator on every pair of characters, every
    // contraction against its neighbours in the collator's order, and a run
    // of mixed words; otherwise they are not used.
    bool selfCheck() const {
        const UCollator* coll = collators().caseless;
        std::vector<std::string> texts;
        for (int b = 1; b < 256; ++b) texts.emplace_back(1, char(b));
        for (const auto& list : m_contractions)
            for (const Segment& c : list) {
                texts.push_back(c.text);
                texts.push_back(c.text + "a");
                texts.push_back(c.text.substr(0, c.text.size() - 1) + "a");
            }
        uint64_t r = 0x9E3779B97F4A7C15ULL;
        const std::string letters = "acdgilnostuyzACDGLNSTYZ 0\xB7\xE1\xF6\xF5\xFC\xFB\xE9\x8A\x9A\xDF";
        for (int k = 0; k < 400; ++k) {
            std::string w;
            for (int n = 0; n < 1 + k % 7; ++n) {
                r = r * 6364136223846793005ULL + 1442695040888963407ULL;
                w += letters[size_t(r >> 33) % letters.size()];
            }
            texts.push_back(w);
        }
        auto icu = [&](const std::string& a, const std::string& b) {
            const Utf16Key ua(a), ub(b);
            const UCollationResult c = ucol_strcoll(coll, ua.data(), ua.size(), ub.data(), ub.size());
            return c == UCOL_LESS ? -1 : (c == UCOL_GREATER ? 1 : 0);
        };
        std::vector<std::string> keys;
        for (const auto& t : texts) {
            std::string k;
            append(t, k);
            keys.push_back(std::move(k));
        }
        // Each against a few of its neighbours and one far away.
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j : {i + 1, i + 2, i + 5, (i * 7919 + 13) % texts.size()}) {
                if (j >= texts.size() || j == i) continue;
                const int c = keys[i].compare(keys[j]);
                if ((c > 0) - (c < 0) != icu(texts[i], texts[j])) return false;
            }
        return true;
    }

    bool m_usable = false;
    bool m_wide = false;  // primary ranks take two bytes
    size_t m_mostWeights = 1;
    std::vector<Weights> m_single[256];
    // Whether a contraction begins with these two bytes.
    bool follows(unsigned char first, unsigned char second) const {
        return (m_follow[first][second / 64] >> (second % 64)) & 1;
    }
    bool m_starts[256] = {};
    // Bytes that do not depend on the one before and give at most one
    // weight: their ranks, used where no contraction begins with them.
    bool m_quick[256] = {};
    uint16_t m_quickPrimary[256] = {};
    uint8_t m_quickSecondary[256] = {};
    // The same in one word a byte: primary rank, secondary rank << 16, and
    // whether the byte is quick and whether a contraction may begin with it.
    static constexpr uint32_t kQuick = 1u << 24, kStarts = 1u << 25;
    uint32_t m_quickCode[256] = {};
    // For the key's first bytes: a quick byte's primary as stored (its bytes
    // in memory order in the low half) and how many bytes it has << 16, with
    // the same two flags.
    uint32_t m_headCode[256] = {};
    uint64_t m_follow[256][4] = {};
    std::vector<Segment> m_contractions[256];
    // Characters weighed otherwise after certain ones: `text` is that one.
    bool m_hasContext[256] = {};
    std::vector<Segment> m_contexts[256];
};

// The tables once they are built and found usable (compares use them then,
// and never build them: a process that only looks up a few keys would pay
// more for the tables than it saves).
std::atomic<const CaselessTables*> g_readyTables{nullptr};

const CaselessTables& caselessTables() {
    static const CaselessTables t;
    if (t.usable()) g_readyTables.store(&t, std::memory_order_release);
    return t;
}

[[gnu::noinline]] bool tablesCompare(std::string_view a, std::string_view b, int& result) {
    const CaselessTables* t = g_readyTables.load(std::memory_order_acquire);
    if (!t) return false;
    result = t->compare(a, b);
    return true;
}

}  // namespace

void appendCollatorSortKey(int method, std::string_view s, std::string& out) {
    const Collators& c = collators();
    if (method >= cmAnsiCompareText && method <= cmAnsiCompareStr)
        appendIcuKey(method == cmAnsiCompareStr ? c.cased : c.caseless, s, out);
    else
        appendSortKey(method, s, out);
}

void appendSortKeyPrefix(int method, std::string_view s, size_t bytes, std::string& out) {
    const size_t at = out.size();
    const CaselessTables* t = method == cmAnsiCompareText || method > cmHStrCmp ? &caselessTables() : nullptr;
    if (t && t->usable()) {
        char head[32];
        if (bytes <= sizeof head && t->primaryHead(s, bytes, head))
            out.append(head, bytes);
        else
            t->append(s, out, bytes);
    } else {
        appendSortKey(method, s, out);
    }
    if (out.size() - at > bytes) out.resize(at + bytes);
}

int compareWithKey(int method, std::string_view a, std::string_view b, std::string_view bKey, std::string& scratch) {
    if (a == b) return 0;
    if (!sortKeysFromTables(method)) return compare(method, a, b);
    if (method == cmAnsiCompareText || method > cmHStrCmp) {
        if (int quick = 0; quickCaseless(a, b, quick)) return quick;
    }
    scratch.clear();
    appendSortKey(method, a, scratch);
    return std::string_view(scratch).compare(bKey);
}

bool sortKeysFromTables(int method) {
    switch (method) {
        case cmCompareText:
        case cmCompareStr:
        case cmHStrCmpI:
        case cmHStrCmp: return true;
        case cmAnsiCompareStr: return false;
        default: return caselessTables().usable();
    }
}

void appendSortKey(int method, std::string_view s, std::string& out) {
    const size_t at = out.size();
    switch (method) {
        case cmCompareText:
            out.append(s);
            for (size_t i = at; i < out.size(); ++i)
                if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 32);
            return;
        case cmCompareStr: out.append(s); return;
        case cmHStrCmpI:
        case cmHStrCmp: {
            // Ranks are all non-zero except for byte 0, which never occurs in a key.
            const auto& t = method == cmHStrCmpI ? kRankCaseless : kRankCased;
            out.resize(at + s.size());
            for (size_t i = 0; i < s.size(); ++i) out[at + i] = char(t[static_cast<unsigned char>(s[i])]);
            return;
        }
        default: {
            const Collators& c = collators();
            if (method != cmAnsiCompareStr && caselessTables().usable()) {
                caselessTables().append(s, out);
                return;
            }
            appendIcuKey(method == cmAnsiCompareStr ? c.cased : c.caseless, s, out);
            return;
        }
    }
    (void)at;
}

}  // namespace kalvor::collation
