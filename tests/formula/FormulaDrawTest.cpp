#include "FormulaTestSupport.h"
#include "TmFormula.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>

#include <functional>
#include <limits>

using namespace formulatest;

namespace {

using Set = std::set<int>;

QImage drawOne(int kind, TFormulaRect r, const std::function<void(TFormulaItem&)>& setup = {},
               int w = 160, int h = 160)
{
    TmFormula f;
    TFormulaItem& it = f.AddItem();
    it.kind = kind;
    it.bounds = r;
    if (setup)
        setup(it);
    QImage img = whiteImage(w, h);
    QPainter p(&img);
    f.DrawItem(p, it);
    return img;
}

// A line of pen width w drawn at coordinate c covers exactly w pixels next to c.
void expectLineAt(const Set& covered, int c, int width)
{
    EXPECT_EQ(int(covered.size()), width) << "at " << c;
    for (int v : covered)
        EXPECT_LE(std::abs(v - c), 1) << "pixel " << v << " for a line at " << c;
    EXPECT_TRUE(covered.count(c) || covered.count(c - 1)) << "at " << c;
}

TEST(FormulaDraw, Root)
{
    // W 50, H 30: d 9, s 2, m 15, k 10.
    const QImage img = drawOne(TmFormula::kRoot, {10, 10, 60, 40});
    EXPECT_EQ(paintedInColumn(img, 40, 0, 60), Set{12});   // top bar at T+2 ...
    EXPECT_TRUE(painted(img, 24, 12));                     // ... from L+d+2s
    EXPECT_FALSE(painted(img, 20, 12));
    EXPECT_EQ(paintedInRow(img, 17, 50, 70), Set{58});     // right tail at R-2 down to T+k
    EXPECT_FALSE(paintedNear(img, 58, 23));
    EXPECT_TRUE(painted(img, 12, 25));                     // the short tick at T+m
    EXPECT_FALSE(painted(img, 9, 25));
    EXPECT_TRUE(paintedNear(img, 19, 38));                 // bottom of the stroke at B-2
    // The long stroke from the tick down to the bottom is 2 pixels wide, the rising
    // one back up to the bar 1 pixel.
    EXPECT_EQ(paintedInRow(img, 28, 10, 18).size(), 2u);
    EXPECT_EQ(paintedInRow(img, 28, 19, 23).size(), 1u);
}

TEST(FormulaDraw, Sum)
{
    // W 40, H 50: m 25, w 38, s 2.
    const QImage img = drawOne(TmFormula::kSum, {10, 10, 50, 60});
    EXPECT_EQ(paintedInColumn(img, 40, 0, 30), Set{12});   // top bar at T+2
    EXPECT_EQ(paintedInColumn(img, 40, 40, 70), Set{58});  // bottom bar at B-2
    EXPECT_EQ(paintedInRow(img, 14, 45, 55), Set{48});     // top serif at L+w down to T+5
    EXPECT_EQ(paintedInRow(img, 16, 45, 55), Set{});
    EXPECT_EQ(paintedInRow(img, 56, 45, 55), Set{48});     // bottom serif up to B-5
    EXPECT_TRUE(paintedNear(img, 31, 35));                 // the middle vertex at T+m
    EXPECT_FALSE(painted(img, 36, 35));
    EXPECT_FALSE(painted(img, 13, 11));
}

TEST(FormulaDraw, ParenthesesAreOppositeHalvesOfAnEllipse)
{
    const TFormulaRect r{10, 10, 30, 70};
    const QImage left = drawOne(TmFormula::kLeftParen, r);
    const QImage right = drawOne(TmFormula::kRightParen, r);
    const Set l = paintedInRow(left, 40, 0, 50);
    const Set rr = paintedInRow(right, 40, 0, 50);
    ASSERT_FALSE(l.empty());
    ASSERT_FALSE(rr.empty());
    EXPECT_LE(*l.begin(), 11);       // leftmost point of the ellipse, at L
    EXPECT_LE(*l.rbegin(), 13);      // and two arcs a pixel apart, no right half
    EXPECT_GE(*rr.begin(), 25);
    EXPECT_GE(*rr.rbegin(), 27);     // rightmost point near R-1
    EXPECT_LE(*rr.rbegin(), 29);
    EXPECT_TRUE(paintedNear(left, 20, 10));  // both run from the top ...
    EXPECT_TRUE(paintedNear(left, 20, 68));  // ... to the bottom
    EXPECT_TRUE(paintedNear(right, 19, 10));
    EXPECT_TRUE(paintedNear(right, 19, 68));
}

TEST(FormulaDraw, Brackets)
{
    const TFormulaRect r{10, 10, 30, 60};  // s = 10
    const QImage left = drawOne(TmFormula::kLeftBracket, r);
    EXPECT_EQ(paintedInRow(left, 35, 0, 40), (Set{11, 12}));
    EXPECT_EQ(paintedInRow(left, 12, 0, 40), (Set{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(paintedInRow(left, 58, 0, 40), (Set{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    const QImage right = drawOne(TmFormula::kRightBracket, r);
    EXPECT_EQ(paintedInRow(right, 35, 0, 40), (Set{27, 28}));
    EXPECT_EQ(paintedInRow(right, 12, 0, 40), (Set{18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
    // A wide bracket keeps arms of at most 10.
    const QImage wide = drawOne(TmFormula::kLeftBracket, {10, 10, 70, 60});
    EXPECT_EQ(*paintedInRow(wide, 12, 0, 80).rbegin(), 21);
}

TEST(FormulaDraw, BracesSmallAndLargeVariants)
{
    // 30 x 40 (q 7, e 2): thin polylines; stem at L1+2q = 25, tip at L1+q = 18.
    const QImage small = drawOne(TmFormula::kLeftBrace, {10, 10, 40, 50});
    EXPECT_EQ(paintedInRow(small, 20, 0, 50), Set{25});
    EXPECT_EQ(paintedInRow(small, 30, 0, 50).count(18), 1u);
    EXPECT_EQ(*paintedInRow(small, 30, 0, 50).begin(), 18);  // points to the left
    EXPECT_TRUE(painted(small, 32, 11));                       // upper end at (L1+3q, T1)
    EXPECT_TRUE(painted(small, 32, 49));                       // lower end at (L1+3q, B1)
    const QImage smallRight = drawOne(TmFormula::kRightBrace, {10, 10, 40, 50});
    EXPECT_EQ(paintedInRow(smallRight, 20, 0, 50), Set{25});
    EXPECT_EQ(*paintedInRow(smallRight, 30, 0, 50).rbegin(), 32);  // tip at R1-q

    // 40 x 100 (q 9, e 6): arcs and 2-pixel stems at L1+2q = 29, tip near L1+q = 20.
    const QImage large = drawOne(TmFormula::kLeftBrace, {10, 10, 50, 110});
    expectLineAt(paintedInRow(large, 35, 0, 60), 29, 2);
    expectLineAt(paintedInRow(large, 85, 0, 60), 29, 2);
    const Set tip = paintedInRow(large, 60, 0, 60);
    ASSERT_FALSE(tip.empty());
    EXPECT_LE(std::abs(*tip.begin() - 20), 1);
    EXPECT_TRUE(paintedNear(large, 38, 11));  // the upper hook ends at (L1+3q, T1)
    const QImage largeRight = drawOne(TmFormula::kRightBrace, {10, 10, 50, 110});
    expectLineAt(paintedInRow(largeRight, 35, 0, 60), 31, 2);
    const Set rtip = paintedInRow(largeRight, 60, 0, 60);
    ASSERT_FALSE(rtip.empty());
    EXPECT_LE(std::abs(*rtip.rbegin() - 40), 1);
}

TEST(FormulaDraw, BarsAreThinWhenTheirRectangleIsLow)
{
    expectLineAt(paintedInColumn(drawOne(TmFormula::kHorizontalBar, {10, 10, 50, 20}), 30, 0, 40), 15, 2);
    expectLineAt(paintedInColumn(drawOne(TmFormula::kHorizontalBar, {10, 10, 50, 14}), 30, 0, 40), 12, 1);
    expectLineAt(paintedInRow(drawOne(TmFormula::kVerticalBar, {10, 10, 20, 50}), 30, 0, 40), 15, 2);
    expectLineAt(paintedInRow(drawOne(TmFormula::kVerticalBar, {10, 10, 14, 50}), 30, 0, 40), 12, 1);
    const QImage h = drawOne(TmFormula::kHorizontalBar, {10, 10, 50, 20});
    EXPECT_TRUE(painted(h, 11, 15));
    EXPECT_FALSE(painted(h, 8, 15));
    EXPECT_FALSE(painted(h, 52, 15));
}

TEST(FormulaDraw, Integral)
{
    // W 30, H 80: w 15, h 40, g 20; stem at R-w = 25 from T1+g to B1-g.
    const QImage img = drawOne(TmFormula::kIntegral, {10, 10, 40, 90});
    expectLineAt(paintedInRow(img, 50, 0, 60), 25, 2);
    EXPECT_TRUE(paintedNear(img, 32, 11));   // top of the upper hook
    EXPECT_TRUE(paintedNear(img, 17, 88));   // bottom of the lower hook
    EXPECT_FALSE(paintedNear(img, 10, 69));  // the lower ellipse's left side is not drawn
    EXPECT_FALSE(paintedNear(img, 39, 31));  // nor the upper ellipse's right side
}

TEST(FormulaDraw, BoxAndSelectionFrame)
{
    const QImage box = drawOne(TmFormula::kBox, {10, 10, 50, 40});
    EXPECT_EQ(paintedInRow(box, 25, 0, 60), (Set{11, 48}));
    EXPECT_EQ(paintedInColumn(box, 30, 0, 50), (Set{11, 38}));

    // A selected item of a kind that draws nothing shows only the dotted frame.
    TmFormula f;
    const QImage sel = drawOne(TmFormula::kEmpty, {10, 10, 50, 40},
                               [](TFormulaItem& it) { it.selected = true; });
    const Set top = paintedInRow(sel, 10, 0, 60);
    ASSERT_FALSE(top.empty());
    EXPECT_GE(*top.begin(), 10);
    EXPECT_LE(*top.rbegin(), 49);
    EXPECT_GT(top.size(), 8u);
    EXPECT_LT(top.size(), 36u);  // dotted, not solid
    EXPECT_FALSE(paintedInColumn(sel, 49, 11, 38).empty());
    EXPECT_FALSE(paintedInRow(sel, 39, 10, 49).empty());
    EXPECT_EQ(sel.pixel(*top.begin(), 10), f.ColorGrid().rgb());
    EXPECT_EQ(paintedInRow(sel, 25, 11, 48), Set{});
}

TEST(FormulaDraw, KindsWithoutDrawingPaintNothing)
{
    for (int kind : {11, 12, 13, 17, 200, 255}) {
        SCOPED_TRACE(kind);
        const QImage img = drawOne(kind, {10, 10, 100, 100}, [](TFormulaItem& it) {
            it.text = "abc";
            if (it.kind == TmFormula::kLibSymbol) {
                it.libSymbol = std::make_unique<TLibItem>();
                it.libSymbol->SetName("Arrow");
            }
        });
        EXPECT_EQ(paintedCount(img), 0);
    }
}

QRect paintedBox(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (painted(img, x, y))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(FormulaDraw, TextsWithFontsAndStyles)
{
    auto text = [](int kind, const QByteArray& s, bool bold, bool italic) {
        return drawOne(kind, {20, 30, 150, 80}, [&](TFormulaItem& it) {
            it.text = s;
            it.fontIndex = kind == TmFormula::kSymbolText ? 1 : 0;
            it.fontSize = 20;
            it.colour = QColor(255, 0, 0);
            it.bold = bold;
            it.italic = italic;
        });
    };
    const QImage plain = text(TmFormula::kText, "HE", false, false);
    const QRect box = paintedBox(plain);
    ASSERT_FALSE(box.isNull());
    EXPECT_GE(box.left(), 21);   // drawn from (L+2, T+2)
    EXPECT_LE(box.left(), 26);
    EXPECT_GE(box.top(), 32);
    EXPECT_LE(box.top(), 32 + 14);
    // 20 points are 27 pixels at 96 dpi: capitals at least half that high, all
    // within the font's line below (L+2, T+2).
    EXPECT_GE(box.height(), 14);
    EXPECT_LE(box.bottom(), 32 + 36);
    bool fullRed = false;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            fullRed |= plain.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(fullRed);
    EXPECT_GT(paintedCount(text(TmFormula::kText, "HE", true, false)), paintedCount(plain));
    EXPECT_NE(text(TmFormula::kText, "HE", false, true), plain);
    // Kind 15 texts use the Symbol font's own code: "p" is the letter pi, drawn
    // whether the Symbol font found is symbol-encoded or a Unicode one.
    EXPECT_GT(paintedCount(text(TmFormula::kSymbolText, "p\xE5", false, false)), 40);
    EXPECT_NE(text(TmFormula::kSymbolText, "p", false, false).copy(20, 30, 130, 50),
              drawOne(TmFormula::kText, {20, 30, 150, 80}, [](TFormulaItem& it) {
                  it.text = "p";
                  it.fontSize = 20;
                  it.colour = QColor(255, 0, 0);
              }).copy(20, 30, 130, 50));
}

TEST(FormulaDraw, FontIndexOutsideTheListStillDraws)
{
    for (int index : {-1, 2, 1000}) {
        const QImage img = drawOne(TmFormula::kText, {0, 0, 100, 40}, [&](TFormulaItem& it) {
            it.text = "Ab";
            it.fontIndex = index;
        });
        EXPECT_GT(paintedCount(img), 20) << index;
    }
}

TEST(FormulaDraw, SymbolFontCode)
{
    EXPECT_EQ(kalvor::formula::decodeSymbolFontText("apSW"), QString::fromUtf8("απΣΩ"));
    EXPECT_EQ(kalvor::formula::decodeSymbolFontText("\xE5\xF2\xB9\xA5 1+"),
              QString::fromUtf8("∑∫≠∞ 1+"));
}

TEST(FormulaDraw, LibrarySymbolIsScaledIntoTheInnerRectangle)
{
    auto symbolItem = [](TFormulaItem& it) {
        it.libSymbol = std::make_unique<TLibItem>();
        it.libSymbol->InitItem();  // 100 x 100
        TLibRegion fill;
        fill.kind = TLibRegion::Filled;
        fill.brush.color = 0x00000000;
        fill.points = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
        it.libSymbol->AddRegion(fill);
    };
    // 100 x 50: the inner rectangle is 80 x 40 at (10, 5).
    const QImage img = drawOne(TmFormula::kLibSymbol, {0, 0, 100, 50}, symbolItem);
    EXPECT_EQ(paintedBox(img), QRect(10, 5, 80, 40));
    // 8 pixels wide: a margin of 1 on each side.
    const QImage narrow = drawOne(TmFormula::kLibSymbol, {20, 0, 28, 50}, symbolItem);
    EXPECT_EQ(paintedBox(narrow), QRect(21, 5, 6, 40));
}

TEST(FormulaDraw, EveryRegionOfASymbolIsDrawnEvenWhenTwoAreEqual)
{
    const QImage img = drawOne(TmFormula::kLibSymbol, {0, 0, 110, 110}, [](TFormulaItem& it) {
        it.libSymbol = std::make_unique<TLibItem>();
        it.libSymbol->InitItem();
        TLibRegion red;
        red.kind = TLibRegion::Filled;
        red.brush.color = 0x000000FF;
        red.points = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
        TLibRegion blue = red;
        blue.brush.color = 0x00FF0000;
        blue.points = {{50, 0, 0}, {100, 0, 0}, {100, 100, 0}, {50, 100, 0}};
        it.libSymbol->AddRegion(red);
        it.libSymbol->AddRegion(red);
        it.libSymbol->AddRegion(blue);
        it.libSymbol->ActReg().Assign(red);  // an active region does not change the order
    });
    EXPECT_EQ(img.pixel(30, 50), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(80, 50), qRgb(0, 0, 255));
}

TEST(FormulaDraw, SheetBackgroundAndGrid)
{
    TmFormula f;
    f.SetColorBk(QColor(255, 255, 200));
    f.SetGridVisible(true);
    f.SetGridx(10);
    f.SetGridy(5);
    const TFormulaRect rect{0, 0, 50, 30};
    const QRgb bk = f.ColorBk().rgb(), grid = f.ColorGrid().rgb();

    QImage dots = whiteImage(100, 100);
    {
        QPainter p(&dots);
        f.DrawSheet(p, rect);
    }
    EXPECT_EQ(dots.pixel(10, 5), grid);
    EXPECT_EQ(dots.pixel(0, 0), grid);
    EXPECT_EQ(dots.pixel(15, 5), bk);
    EXPECT_EQ(dots.pixel(10, 7), bk);
    EXPECT_EQ(dots.pixel(49, 29), bk);
    EXPECT_EQ(dots.pixel(50, 31), qRgb(255, 255, 255));  // the fill stops at the rectangle
    EXPECT_EQ(dots.pixel(60, 35), grid);                 // the dots run one step beyond it
    EXPECT_EQ(dots.pixel(70, 35), qRgb(255, 255, 255));
    EXPECT_EQ(dots.pixel(60, 40), qRgb(255, 255, 255));

    f.SetGridMode(gridLine);
    QImage lines = whiteImage(100, 100);
    {
        QPainter p(&lines);
        f.DrawSheet(p, rect);
    }
    EXPECT_EQ(lines.pixel(10, 17), grid);
    EXPECT_EQ(lines.pixel(13, 5), grid);
    EXPECT_EQ(lines.pixel(13, 7), bk);
    EXPECT_EQ(lines.pixel(60, 20), grid);  // vertical lines run from top to bottom
    EXPECT_EQ(lines.pixel(60, 40), qRgb(255, 255, 255));
}

TEST(FormulaDraw, UnsafeGridStepsAndHugeSheetsFinish)
{
    struct Steps { int x, y; };
    for (Steps s : {Steps{0, 10}, Steps{10, 0}, Steps{-5, 10}, Steps{0, 0}}) {
        for (TGridMode mode : {gridDot, gridLine}) {
            TmFormula f;
            f.SetGridVisible(true);
            f.SetGridMode(mode);
            f.SetGridx(s.x);
            f.SetGridy(s.y);
            QImage img = whiteImage(40, 40);
            QPainter p(&img);
            f.DrawSheet(p, {0, 0, 40, 40});
            p.end();
            EXPECT_EQ(paintedCount(img), 0) << s.x << "," << s.y;  // no grid, white sheet
        }
    }
    // A step of 1 over a sheet of two billion pixels only draws what the image shows.
    TmFormula f;
    f.SetGridVisible(true);
    f.SetGridx(1);
    f.SetGridy(1);
    QElapsedTimer timer;
    timer.start();
    QImage img = whiteImage(50, 50);
    QPainter p(&img);
    f.DrawSheet(p, {-2000000000, -2000000000, 2000000000, 2000000000});
    p.end();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(img.pixel(25, 25), f.ColorGrid().rgb());
}

TEST(FormulaDraw, ItemsOfExtremeSizeDrawQuickly)
{
    const TFormulaRect rects[] = {
        {-2000000000, -2000000000, 2000000000, 2000000000},
        {std::numeric_limits<qint32>::min(), 0, std::numeric_limits<qint32>::max(), 40},
        {10, 10, -2000000000, -5},  // right and bottom before left and top
    };
    QElapsedTimer timer;
    timer.start();
    for (const TFormulaRect& r : rects) {
        for (int kind = 0; kind <= 17; ++kind) {
            drawOne(kind, r, [](TFormulaItem& it) {
                it.text = "abc";
                it.selected = true;
                it.fontSize = 100000;
            }, 64, 64);
        }
    }
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(FormulaDraw, LaterItemsPaintOverEarlierOnes)
{
    TmFormula f;
    TFormulaItem& a = f.AddItem();
    a.kind = TmFormula::kHorizontalBar;
    a.bounds = {0, 0, 40, 20};
    a.colour = QColor(255, 0, 0);
    TFormulaItem& b = f.AddItem();
    b.kind = TmFormula::kVerticalBar;
    b.bounds = {10, 0, 30, 20};
    b.colour = QColor(0, 0, 255);
    QImage img = whiteImage(40, 20);
    QPainter p(&img);
    f.DrawSheet(p, {0, 0, 40, 20});
    p.end();
    EXPECT_EQ(img.pixel(20, 10), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(5, 10), qRgb(255, 0, 0));
}

}  // namespace
