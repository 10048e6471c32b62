// Window placement texts: parsing, formatting and applying.
#include "ShellTestSupport.h"
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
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

TEST(Placement, RectangleBeyondTheScreenIsBroughtOntoIt) {
    testApp();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case { WindowPlacement p; QSize size; };
    const Case cases[] = {
        // Partly beyond the right and bottom edges: moved, size kept.
        {{0, 1, -1, -1, -1, -1, room.right() - 100, room.bottom() - 50, room.right() + 300, room.bottom() + 250},
         QSize(400, 300)},
        // Larger than the screen: as large as the screen with the window's frame around it.
        {{0, 1, -1, -1, -1, -1, -500, -400, room.width() + 500, room.height() + 400},
         room.marginsRemoved(kUnframedMargins).size()},
        // Above and left of the screen.
        {{0, 1, -1, -1, -1, -1, -300, -200, -100, 0}, QSize(200, 200)},
    };
    for (const Case& c : cases) {
        QWidget w;
        applyPlacement(&w, c.p);
        // Within the screen; the platform's frame may push the client area a
        // few pixels further.
        const QRect frameSlack = room.adjusted(-8, -8, 8, 8);
        EXPECT_TRUE(room.contains(w.geometry().topLeft())) << c.p.left << "," << c.p.top;
        EXPECT_TRUE(frameSlack.contains(w.geometry())) << c.p.left << "," << c.p.top;
        EXPECT_EQ(w.size(), c.size) << c.p.left << "," << c.p.top;
    }
}

// Regression: at 2x on a small screen the main window's controls needed more
// room than the screen had, and its title bar lay above the screen. Its
// minimum now comes down to the screen less the frame, and so does the window.
TEST(Placement, AWindowNeedingMoreThanTheScreenKeepsItsTitleBarOnIt) {
    testApp();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect framed = room.marginsRemoved(kUnframedMargins);
    QWidget w;
    w.setMinimumSize(room.size() + QSize(200, 100));
    applyPlacement(&w, {0, 1, -1, -1, -1, -1, 10, 10, 500, 400});
    EXPECT_TRUE(framed.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y() << " "
                                               << w.width() << "x" << w.height();
    EXPECT_EQ(w.minimumSize(), framed.size());
    EXPECT_GE(w.geometry().top() - room.top(), kUnframedMargins.top());
}
