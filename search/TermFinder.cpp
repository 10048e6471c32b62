#include "TermFinder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KALVOR_FINDER_WIDE 1
#endif

#include "IndexReader.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {
#if defined(KALVOR_FINDER_WIDE)
bool hasWideSteps();
#endif

// Bytes that Hungarian text seldom holds: outside ASCII, and none of its
// accented vowels nor the punctuation of the code page it uses. A byte test
// may let these pass beside a letter's own forms: a place is compared in
// full anyway, and a rare byte costs only that comparison.
bool seldomInText(int b) {
    static constexpr uint8_t kCommon[] = {0xE1, 0xC1, 0xE9, 0xC9, 0xED, 0xCD, 0xF3, 0xD3, 0xF6, 0xD6, 0xF5, 0xD5,
                                          0xFA, 0xDA, 0xFC, 0xDC, 0xFB, 0xDB, 0x84, 0x85, 0x91, 0x92, 0x93, 0x94,
                                          0x96, 0x97, 0xA0, 0xA7, 0xAB, 0xB0, 0xB7, 0xBB, 0xD7, 0xF7};
    if (b < 0x80) return false;
    for (uint8_t c : kCommon)
        if (b == c) return false;
    return true;
}

// Fewer byte tests for a letter with many forms: each test may also pass
// bytes seldom met in text. Greedy: the test that takes the most forms not
// yet taken, the narrower of two equal ones. Kept per table and letter.
TTermFinder::Pairs looserTests(const std::array<char, 256>& table, char letter) {
    static std::mutex lock;
    static std::vector<std::pair<std::pair<const void*, char>, TTermFinder::Pairs>> kept;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& k : kept)
        if (k.first.first == &table && k.first.second == letter) return k.second;
    TTermFinder::Pairs out;
    bool left[256] = {};
    int leftCount = 0;
    for (int b = 0; b < 256; ++b)
        if (table[size_t(b)] == letter) left[b] = true, ++leftCount;
    while (leftCount > 0 && out.count < TTermFinder::kMostPairs) {
        int bestGain = 0, bestSize = 0;
        uint8_t bestMask = 0, bestValue = 0;
        for (int b = 0; b < 256; ++b) {
            if (!left[b]) continue;
            for (int m = 0; m < 256; ++m) {
                if (__builtin_popcount(unsigned(m)) > 6) continue;
                const int v = b | m;
                int gain = 0, size = 0;
                bool fit = true;
                // Every byte x with (x | m) == v: the subsets of m over v's other bits.
                for (int sub = m;; sub = (sub - 1) & m) {
                    const int x = (v & ~m) | sub;
                    ++size;
                    if (table[size_t(x)] == letter) gain += left[x];
                    else if (!seldomInText(x)) fit = false;
                    if (!fit || sub == 0) break;
                }
                if (fit && (gain > bestGain || (gain == bestGain && size < bestSize))) {
                    bestGain = gain;
                    bestSize = size;
                    bestMask = uint8_t(m);
                    bestValue = uint8_t(v);
                }
            }
        }
        out.mask[size_t(out.count)] = bestMask;
        out.value[size_t(out.count)] = bestValue;
        ++out.count;
        for (int x = 0; x < 256; ++x)
            if (left[x] && (x | bestMask) == bestValue) left[x] = false, --leftCount;
    }
    if (leftCount > 0) out.count = TTermFinder::kMostPairs + 1;  // not fewer
    kept.push_back({{&table, letter}, out});
    return out;
}
}  // namespace

TTermFinder::TTermFinder(std::string term, TPlace place, const std::array<char, 256>* table)
    : m_place(place), m_term(std::move(term)), m_upper(table ? table : &upperAnsiTable()) {
    if (m_term.empty()) return;
    const auto& upper = *m_upper;
    // The bytes that compare equal to a letter, as (mask, value) pairs: a
    // pair stands for the bytes that agree with its value outside its mask,
    // so a letter and its other case share one (mask 0x20), and accented
    // forms that differ in one or two bits share one too (ž 9E, ź 9F, Ž 8E,
    // Ź 8F under mask 0x11).
    auto variants = [&](char letter, Pairs& out) {
        static constexpr uint8_t kMasks[] = {0x21, 0x22, 0x11, 0x30, 0x20, 0x10, 0x01, 0x02, 0x04, 0x08, 0};
        out = Pairs();
        bool taken[256] = {};
        for (int b = 0; b < 256; ++b) {
            if (upper[size_t(b)] != letter || taken[b]) continue;
            for (uint8_t m : kMasks) {
                bool whole = true;
                for (int x = b & ~m; x < 256 && whole; ++x)
                    if ((x | m) == (b | m)) whole = upper[size_t(x)] == letter && !taken[x];
                if (!whole) continue;
                if (out.count == kMostPairs) return false;
                out.mask[size_t(out.count)] = m;
                out.value[size_t(out.count)] = uint8_t(b | m);
                ++out.count;
                for (int x = b & ~m; x < 256; ++x)
                    if ((x | m) == (b | m)) taken[x] = true;
                break;
            }
        }
        return out.count > 0;
    };
    // The first and the last letter when both have few forms (always, with
    // the plain table); otherwise the two with the fewest, far apart.
    const size_t k = m_term.size();
    Pairs a, b;
    if (variants(m_term.front(), a) && variants(m_term.back(), b) && a.count <= 4 && b.count <= 4) {
        m_first = a;
        m_last = b;
        m_firstAt = 0;
        m_lastAt = k - 1;
        m_vector = true;
        decideWidth();
        return;
    }
    constexpr size_t kLooked = 64;  // letters weighed at most, from each end
    std::array<int, 256> formsOf;
    formsOf.fill(-1);
    auto forms = [&](size_t i) {
        int& f = formsOf[static_cast<unsigned char>(m_term[i])];
        if (f < 0) {
            Pairs p;
            f = variants(m_term[i], p) ? p.count : kMostPairs + 1;
        }
        return f;
    };
    int bestCost = 2 * kMostPairs + 1;
    for (size_t i = 0; i < k && i < kLooked; ++i)
        for (size_t j = k; j-- > i;) {
            if (k - j > kLooked) break;
            const int fi = forms(i), fj = forms(j);
            if (fi > kMostPairs || fj > kMostPairs) continue;
            // One letter looked for twice filters far less than two.
            const int cost = fi + fj + (i == j && k > 1 ? 6 : 0);
            if (cost < bestCost || (cost == bestCost && j - i > m_lastAt - m_firstAt)) {
                bestCost = cost;
                m_firstAt = i;
                m_lastAt = j;
            }
        }
    if (bestCost > 2 * kMostPairs) return;
    variants(m_term[m_firstAt], m_first);
    variants(m_term[m_lastAt], m_last);
    m_vector = true;
    decideWidth();
}

void TTermFinder::decideWidth() {
    // A letter with accented forms may take fewer, looser tests.
    for (auto [tests, at] : {std::pair<Pairs*, size_t>{&m_first, m_firstAt}, {&m_last, m_lastAt}}) {
        if (tests->count < 2) continue;
        const Pairs looser = looserTests(*m_upper, m_term[at]);
        if (looser.count < tests->count) *tests = looser;
    }
    // One test for each of the two letters (a letter and its other case)
    // keeps the sixteen-place step; more take the wider one where there is.
#if defined(KALVOR_FINDER_WIDE)
    m_wide = m_vector && m_first.count + m_last.count > 2 && hasWideSteps();
#endif
}

bool TTermFinder::matchesAt(std::string_view text, size_t at) const {
    const char* p = text.data() + at;
    for (size_t i = 0; i < m_term.size(); ++i)
        if ((*m_upper)[static_cast<unsigned char>(p[i])] != m_term[i]) return false;
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    if (m_place != Anywhere && at > 0 && !isBreak(text[at - 1])) return false;
    const size_t end = at + m_term.size();
    return m_place != WholeLine || end == text.size() || isBreak(text[end]);
}

namespace {

#if defined(__SSE2__)
// A byte lane is a variant of a letter when (byte | mask[k]) == value[k] for
// some k < N; a letter and its ASCII other case share one pair.
template <int N>
inline __m128i variantMask(__m128i v, const __m128i* mask, const __m128i* value) {
    __m128i r = _mm_cmpeq_epi8(_mm_or_si128(v, mask[0]), value[0]);
    for (int k = 1; k < N; ++k) r = _mm_or_si128(r, _mm_cmpeq_epi8(_mm_or_si128(v, mask[k]), value[k]));
    return r;
}

template <int NF, int NL, class Match>
bool scan16(const char* base, size_t places, size_t firstAt, size_t lastAt, const TTermFinder::Pairs& first,
            const TTermFinder::Pairs& last, const Match& match) {
    __m128i fm[NF], fv[NF], lm[NL], lv[NL];
    for (int i = 0; i < NF; ++i) {
        fm[i] = _mm_set1_epi8(char(first.mask[size_t(i)]));
        fv[i] = _mm_set1_epi8(char(first.value[size_t(i)]));
    }
    for (int i = 0; i < NL; ++i) {
        lm[i] = _mm_set1_epi8(char(last.mask[size_t(i)]));
        lv[i] = _mm_set1_epi8(char(last.value[size_t(i)]));
    }
    // Places i..i+15; the last step steps back so that it ends at the last
    // place, skipping the places already looked at. Both letters lie within
    // the term, so no load reaches past the text.
    for (size_t i = 0, from = 0; from < places; from = i + 16) {
        i = std::min(from, places - 16);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + firstAt));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + lastAt));
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(variantMask<NF>(a, fm, fv), variantMask<NL>(b, lm, lv))));
        bits &= ~0u << (from - i);
        for (; bits; bits &= bits - 1)
            if (match(i + unsigned(__builtin_ctz(bits)))) return true;
    }
    return false;
}

// The scan of sixteen places a step, as a type the dispatch below takes.
struct NarrowStep {
    template <int NF, int NL, class Match>
    static bool run(const char* base, size_t places, size_t firstAt, size_t lastAt, const TTermFinder::Pairs& f,
                    const TTermFinder::Pairs& l, const Match& m) {
        return scan16<NF, NL>(base, places, firstAt, lastAt, f, l, m);
    }
};
#endif

#if defined(KALVOR_FINDER_WIDE)
// Thirty-two places a step, for letters with several forms: each place then
// takes several byte tests, and the wider step halves their count where the
// processor has it.
template <int N>
__attribute__((target("avx2"))) inline __m256i variantMask32(__m256i v, const __m256i* mask, const __m256i* value) {
    __m256i r = _mm256_cmpeq_epi8(_mm256_or_si256(v, mask[0]), value[0]);
    for (int k = 1; k < N; ++k) r = _mm256_or_si256(r, _mm256_cmpeq_epi8(_mm256_or_si256(v, mask[k]), value[k]));
    return r;
}

template <int NF, int NL, class Match>
__attribute__((target("avx2"))) bool scan32(const char* base, size_t places, size_t firstAt, size_t lastAt,
                                            const TTermFinder::Pairs& first, const TTermFinder::Pairs& last,
                                            const Match& match) {
    __m256i fm[NF], fv[NF], lm[NL], lv[NL];
    for (int i = 0; i < NF; ++i) {
        fm[i] = _mm256_set1_epi8(char(first.mask[size_t(i)]));
        fv[i] = _mm256_set1_epi8(char(first.value[size_t(i)]));
    }
    for (int i = 0; i < NL; ++i) {
        lm[i] = _mm256_set1_epi8(char(last.mask[size_t(i)]));
        lv[i] = _mm256_set1_epi8(char(last.value[size_t(i)]));
    }
    // As the sixteen-place scan: the last step steps back to end at the
    // last place, skipping the places already looked at.
    for (size_t i = 0, from = 0; from < places; from = i + 32) {
        i = std::min(from, places - 32);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i + firstAt));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i + lastAt));
        uint32_t bits = uint32_t(
            _mm256_movemask_epi8(_mm256_and_si256(variantMask32<NF>(a, fm, fv), variantMask32<NL>(b, lm, lv))));
        bits &= ~0u << (from - i);  // from - i < 32
        for (; bits; bits &= bits - 1)
            if (match(i + unsigned(__builtin_ctz(bits)))) return true;
    }
    return false;
}

struct WideStep {
    template <int NF, int NL, class Match>
    static bool run(const char* base, size_t places, size_t firstAt, size_t lastAt, const TTermFinder::Pairs& f,
                    const TTermFinder::Pairs& l, const Match& m) {
        return scan32<NF, NL>(base, places, firstAt, lastAt, f, l, m);
    }
};

bool hasWideSteps() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

#if defined(__SSE2__)
// The scan made for the numbers of byte tests of the two letters (1 to 8).
template <class Step, int NF, class... A>
bool withLast(int nl, const A&... a) {
    switch (nl) {
        case 1: return Step::template run<NF, 1>(a...);
        case 2: return Step::template run<NF, 2>(a...);
        case 3: return Step::template run<NF, 3>(a...);
        case 4: return Step::template run<NF, 4>(a...);
        case 5: return Step::template run<NF, 5>(a...);
        case 6: return Step::template run<NF, 6>(a...);
        case 7: return Step::template run<NF, 7>(a...);
        default: return Step::template run<NF, 8>(a...);
    }
}

template <class Step, class... A>
bool withCounts(int nf, int nl, const A&... a) {
    switch (nf) {
        case 1: return withLast<Step, 1>(nl, a...);
        case 2: return withLast<Step, 2>(nl, a...);
        case 3: return withLast<Step, 3>(nl, a...);
        case 4: return withLast<Step, 4>(nl, a...);
        case 5: return withLast<Step, 5>(nl, a...);
        case 6: return withLast<Step, 6>(nl, a...);
        case 7: return withLast<Step, 7>(nl, a...);
        default: return withLast<Step, 8>(nl, a...);
    }
}
#endif

}  // namespace

bool TTermFinder::in(std::string_view text) const {
    const size_t k = m_term.size();
    if (k == 0 || text.size() < k) return false;
    const size_t places = text.size() - k + 1;  // starting places of a match
    const char* base = text.data();
    auto match = [&](size_t at) { return matchesAt(text, at); };
#if defined(KALVOR_FINDER_WIDE)
    if (m_wide && places >= 32)
        return withCounts<WideStep>(m_first.count, m_last.count, base, places, m_firstAt, m_lastAt, m_first, m_last,
                                    match);
#endif
#if defined(__SSE2__)
    if (m_vector && places >= 16)
        return withCounts<NarrowStep>(m_first.count, m_last.count, base, places, m_firstAt, m_lastAt, m_first,
                                      m_last, match);
#endif
    const char first = m_term.front();
    for (size_t i = 0; i < places; ++i)
        if ((*m_upper)[static_cast<unsigned char>(base[i])] == first && matchesAt(text, i)) return true;
    return false;
}
