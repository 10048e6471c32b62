// Window placement texts: parsing, formatting and applying.
#include "ShellTestSupport.h"
#include "WindowPlacement.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(Placement, ParseAcceptsTenIntegersOnly) {
    const WindowPlacement before{7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    struct Case { QString text; bool ok; WindowPlacement expected; };
    const Case cases[] = {
        {"0,1,-1,-1,-1,-1,63,64,587,444", true, {0, 1, -1, -1, -1, -1, 63, 64, 587, 444}},
        {"+2,3,0,0,-32000,-32000,2147483647,-2147483648,5,6", true,
         {2, 3, 0, 0, -32000, -32000, 2147483647, -2147483647 - 1, 5, 6}},
        {"1,2,3", false, before},                          // three numbers
        {"x,1,-1,-1,-1,-1,63,64,587,444", false, before},  // a letter first
        {"0,1,-1,-1,-1,-1,63,64,587,44x", false, before},  // a letter last
        {"0, 1,-1,-1,-1,-1,63,64,587,444", false, before}, // a blank
        {"0,-,-1,-1,-1,-1,63,64,587,444", false, before},  // a sign alone
        {"0,1,-1,-1,-1,-1,63,64,587,", false, before},     // empty tenth field
        {"0,1,-1,-1,-1,-1,63,64,587,444,5", false, before},// eleven fields
        {"0,1,-1,-1,-1,-1,63,64,587,2147483648", false, before},  // beyond 32 bits
        {"", false, before},
    };
    for (const Case& c : cases) {
        WindowPlacement p = before;
        EXPECT_EQ(parsePlacement(c.text, p), c.ok) << c.text.toStdString();
        EXPECT_EQ(p, c.expected) << c.text.toStdString();
    }
}

TEST(Placement, FormatIsTheParseInverse) {
    const WindowPlacement p{0, 1, -1, -1, -1, -1, 63, 64, 587, 444};
    EXPECT_EQ(formatPlacement(p), "0,1,-1,-1,-1,-1,63,64,587,444");
    WindowPlacement back;
    ASSERT_TRUE(parsePlacement(formatPlacement(p), back));
    EXPECT_EQ(back, p);
}

TEST(Placement, AppliedAndReadBack) {
    testApp();
    QWidget w;
    applyPlacement(&w, WindowPlacement{0, 1, -1, -1, -1, -1, 63, 64, 587, 444});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(63, 64, 524, 380));

    const WindowPlacement read = placementOf(&w, WindowPlacement{9, 0, -5, -6, -7, -8, 0, 0, 0, 0});
    EXPECT_EQ(read, (WindowPlacement{9, 1, -5, -6, -7, -8, 63, 64, 587, 444}));

    applyPlacement(&w, WindowPlacement{0, 0, 0, 0, -1, -1, 10, 410, 145, 575});
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(10, 410, 135, 165));
    EXPECT_EQ(placementOf(&w, {}).showCmd, 0);
}
