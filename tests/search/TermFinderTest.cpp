#include <gtest/gtest.h>

#include <random>

#include "IndexReader.h"
#include "SearchFixture.h"
#include "TermFinder.h"

namespace {

std::string upperAll(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = upperAnsiTable()[static_cast<unsigned char>(c)];
    return out;
}

// The finder agrees with upper-casing the text and searching it, over random
// texts of letters with accents and odd cases, terms cut from them and terms
// that are not there, at every length around the sixteen-byte steps.
TEST(TermFinder, AgreesWithUpperCasingTheText) {
    const std::string alphabet = cp("aAáÁbBcCsSzZőŐűŰöÖéÉíÍ \r\n$#0");
    std::mt19937 rng(7);
    int checked = 0, found = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t len = rng() % 70;
        for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        std::string term;
        if (!text.empty() && rng() % 2) {
            const size_t from = rng() % text.size();
            term = text.substr(from, 1 + rng() % std::min<size_t>(20, text.size() - from));
        } else {
            for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) term += alphabet[rng() % alphabet.size()];
        }
        term = upperAll(term);
        const bool want = !term.empty() && upperAll(text).find(term) != std::string::npos;
        ASSERT_EQ(TTermFinder(term).in(text), want) << utf8(text) << " / " << utf8(term);
        ++checked;
        found += want;
    }
    EXPECT_GT(found, checked / 4);
    EXPECT_LT(found, checked);
    EXPECT_FALSE(TTermFinder("").in("abc"));
    EXPECT_FALSE(TTermFinder("ABCD").in("abc"));
    EXPECT_TRUE(TTermFinder(cp("ŐSZ")).in(cp("0123456789abcdefghőszi")));
}

}  // namespace
