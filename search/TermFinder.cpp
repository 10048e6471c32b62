#include "TermFinder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "IndexReader.h"

TTermFinder::TTermFinder(std::string term, TPlace place)
    : m_place(place), m_term(std::move(term)), m_upper(&upperAnsiTable()) {
    if (m_term.empty()) return;
    const auto& upper = *m_upper;
    auto variants = [&](char letter, std::array<uint8_t, 4>& out, int& count) {
        for (int b = 0; b < 256; ++b) {
            if (upper[size_t(b)] != letter) continue;
            if (count == 4) return false;
            out[size_t(count++)] = uint8_t(b);
        }
        return true;
    };
    m_vector = variants(m_term.front(), m_first, m_firstCount) && variants(m_term.back(), m_last, m_lastCount) &&
               m_firstCount > 0 && m_lastCount > 0;
    // Unused lanes repeat a real variant, so they add no matches.
    for (int i = m_firstCount; i < 4 && m_firstCount > 0; ++i) m_first[size_t(i)] = m_first[0];
    for (int i = m_lastCount; i < 4 && m_lastCount > 0; ++i) m_last[size_t(i)] = m_last[0];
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

bool TTermFinder::in(std::string_view text) const {
    const size_t k = m_term.size();
    if (k == 0 || text.size() < k) return false;
    const size_t places = text.size() - k + 1;  // starting places of a match
    const char* base = text.data();
#if defined(__SSE2__)
    if (m_vector && places >= 16) {
        const __m128i f0 = _mm_set1_epi8(char(m_first[0])), f1 = _mm_set1_epi8(char(m_first[1])),
                      f2 = _mm_set1_epi8(char(m_first[2])), f3 = _mm_set1_epi8(char(m_first[3]));
        const __m128i l0 = _mm_set1_epi8(char(m_last[0])), l1 = _mm_set1_epi8(char(m_last[1])),
                      l2 = _mm_set1_epi8(char(m_last[2])), l3 = _mm_set1_epi8(char(m_last[3]));
        // Places i..i+15; the last step steps back so that it ends at the
        // last place, skipping the places already looked at.
        for (size_t i = 0, from = 0; from < places; from = i + 16) {
            i = std::min(from, places - 16);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + k - 1));
            const __m128i fa = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1)),
                                            _mm_or_si128(_mm_cmpeq_epi8(a, f2), _mm_cmpeq_epi8(a, f3)));
            const __m128i lb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1)),
                                            _mm_or_si128(_mm_cmpeq_epi8(b, l2), _mm_cmpeq_epi8(b, l3)));
            unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(fa, lb)));
            bits &= ~0u << (from - i);
            for (; bits; bits &= bits - 1)
                if (matchesAt(text, i + unsigned(__builtin_ctz(bits)))) return true;
        }
        return false;
    }
#endif
    const char first = m_term.front();
    for (size_t i = 0; i < places; ++i)
        if ((*m_upper)[static_cast<unsigned char>(base[i])] == first && matchesAt(text, i)) return true;
    return false;
}
