/*
 * Checks the text form, editing, picking and drawing of TLibItem symbols, together with the
 * TpLoader tokenizer. A symbol has a name, a size and a list of regions made of flagged points
 * with a pen and a brush. The text tests write symbols to a list of lines and read them back
 * through a running index, so several can follow one another. The other tests build regions with a
 * small helper, then probe the region list, the active region or the pixels of a small image.
 */
#include "FormulaTestSupport.h"
#include "TLibItem.h"
#include "TpLoader.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace formulatest;

namespace {

TLibRegion region(int kind, QList<TLibPoint> points, int penWidth = 1)
{
    TLibRegion r;
    r.kind = kind;
    r.points = std::move(points);
    r.pen.width = penWidth;
    return r;
}

void expectSameRegions(const TLibItem& a, const TLibItem& b)
{
    // A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
    // asking b for a region it does not have.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i)
        EXPECT_TRUE(a.Region(i).SameAs(b.Region(i))) << "region " << i;
}

TEST(TpLoaderTest, TokensAndNumbers)
{
    TpLoader t(QChar(u'_'));
    t.SetText("#Arrow#_'x'_##_a#b_12_-7_$FF_$FFFFFFFF_1x_$G_99999999999_");
    const QStringList expected = {"Arrow", "x", "", "a#b"};
    // A pair of # or ' around a token is stripped, so ## gives an empty token, while the # inside
    // a#b stays.
    for (const QString& e : expected)
        EXPECT_EQ(t.NextToken(), e);
    EXPECT_EQ(t.NextInt(), 12);
    EXPECT_EQ(t.NextInt(), -7);
    EXPECT_EQ(t.NextInt(), 255);
    // $FFFFFFFF sets all 32 bits, which is -1 as a signed int.
    EXPECT_EQ(t.NextInt(), -1);
    EXPECT_EQ(t.NextInt(), 0);  // "1x"
    EXPECT_EQ(t.NextInt(), 0);  // "$G"
    EXPECT_EQ(t.NextInt(), 0);  // out of range
    EXPECT_EQ(t.NextToken(), "");  // past the end
    EXPECT_EQ(t.NextInt(), 0);

    t.SetText("last");
    EXPECT_EQ(t.NextToken(), "last");
    EXPECT_EQ(t.NextToken(), "");

    // A null separator makes the loader split at ^ instead, so the underscore stays in the token.
    TpLoader caret(QChar(0));
    caret.SetText("a^b_c");
    EXPECT_EQ(caret.NextToken(), "a");
    EXPECT_EQ(caret.NextToken(), "b_c");
}

TEST(LibSymbolText, WritesTheDocumentedLines)
{
    TLibItem item;
    item.InitItem();
    item.SetName("Arrow");
    item.SetItemSize(40, 20);
    item.AddRegion(region(TLibRegion::Outline, {{0, 10, 0}, {40, 10, 0}}, 2));
    QStringList lines{"stale"};
    item.ToStringList(lines);
    // The old content of the list is replaced. RO opens an outline, RP holds the pen with its
    // width as second value, RB the brush, each PL a point, and RX closes the region.
    EXPECT_EQ(lines, QStringList({"%USER", "Arrow_", "40_20_", "RO_", "RP_0_2_$00000000_",
                                  "RB_0_$00FFFFFF_", "PL_0_10_", "PL_40_10_", "RX_"}));
}

TEST(LibSymbolText, RoundTripKeepsNameSizeAndRegions)
{
    TLibItem item;
    item.InitItem();
    item.SetName(QString::fromUtf8("Gyök"));
    item.SetItemSize(120, 80);
    TLibRegion outline = region(TLibRegion::Outline, {{-5, 10, 0}, {40, 10, 1}, {40, 70, 0}}, 3);
    outline.pen.style = 2;
    outline.pen.color = 0x000000FF;
    TLibRegion filled = region(TLibRegion::Filled, {{0, 0, 1}, {100, 0, 0}, {50, 80, 1}});
    filled.brush.style = 7;
    filled.brush.color = 0x80FF8000;  // all 32 bits survive
    filled.pen.color = 0xFFFFFFFF;
    item.AddRegion(outline);
    item.AddRegion(filled);

    QStringList lines;
    item.ToStringList(lines);
    TLibItem back;
    back.InitItem();
    int index = 0;
    back.FromStringList(lines, index);
    // The index must stop just past the symbol's last line; reading several symbols from one list
    // depends on it.
    EXPECT_EQ(index, lines.size());
    EXPECT_EQ(back.Name(), item.Name());
    EXPECT_EQ(back.ItemWidth(), 120);
    EXPECT_EQ(back.ItemHeight(), 80);
    expectSameRegions(back, item);
}

TEST(LibSymbolText, NamesWithSeparatorsOrQuotes)
{
    struct Case { const char* written; const char* read; };
    // Names are not escaped, so one holding an underscore comes back cut at it, and one in quotes
    // comes back without them.
    for (Case c : {Case{"left_arrow", "left"}, Case{"#Arrow#", "Arrow"}, Case{"'Arrow'", "Arrow"}}) {
        TLibItem item;
        item.InitItem();
        item.SetName(c.written);
        QStringList lines;
        item.ToStringList(lines);
        TLibItem back;
        int index = 0;
        back.FromStringList(lines, index);
        EXPECT_EQ(back.Name(), c.read);
    }
}

TEST(LibSymbolText, UnfinishedRegionsAreDropped)
{
    const QStringList lines = {"%USER", "S_", "10_10_",
                               "RO_", "PL_1_1_", "PL_2_2_",          // lost: RC opens anew
                               "RC_", "PL_3_3_", "PA_4_4_", "RX_",  // kept
                               "PL_9_9_", "RP_1_1_1_", "ZZ_", "RX_", // no open region: ignored
                               "RO_", "PL_5_5_"};                    // open at the end: lost
    TLibItem item;
    int index = 0;
    item.FromStringList(lines, index);
    // Only RX adds a region to the symbol. PL makes a point with flag 0 and PA one with flag 1,
    // and a region without RP and RB lines is still accepted.
    ASSERT_EQ(item.GetCount(), 1);
    EXPECT_EQ(item.Region(0).kind, TLibRegion::Filled);
    EXPECT_EQ(item.Region(0).points, (QList<TLibPoint>{{3, 3, 0}, {4, 4, 1}}));
    EXPECT_EQ(index, lines.size());
}

TEST(LibSymbolText, SeveralSymbolsReadOneAfterAnother)
{
    QStringList all;
    for (int n = 0; n < 3; ++n) {
        TLibItem s;
        s.InitItem();
        s.SetName(QStringLiteral("S%1").arg(n));
        for (int r = 0; r < n; ++r)  // the first symbol has no regions at all
            s.AddRegion(region(TLibRegion::Outline, {{r, 0, 0}, {r, 9, 0}}));
        QStringList lines;
        s.ToStringList(lines);
        all += lines;
    }
    // One index runs through all three symbols: each call has to stop before the next %USER line,
    // also when a header is followed at once by another.
    int index = 0;
    for (int n = 0; n < 3; ++n) {
        ASSERT_LT(index, all.size());
        TLibItem s;
        s.FromStringList(all, index);
        EXPECT_EQ(s.Name(), QStringLiteral("S%1").arg(n));
        EXPECT_EQ(s.GetCount(), n);
        EXPECT_EQ(s.ItemWidth(), 100);
    }
    EXPECT_EQ(index, all.size());

    // A list cut inside a header keeps what was read.
    TLibItem cut;
    index = 0;
    cut.FromStringList({"%USER", "Half_"}, index);
    EXPECT_EQ(cut.Name(), "Half");
    EXPECT_EQ(cut.ItemWidth(), 0);
    EXPECT_EQ(index, 2);
}

TEST(LibSymbolEdit, SizesFromRegionBounds)
{
    TLibItem item;
    // Without regions there is nothing to measure: -1 comes back and the size stays as it was.
    EXPECT_EQ(item.SetItemWidth(true), -1);
    EXPECT_EQ(item.SetItemHeight(false), -1);
    EXPECT_EQ(item.ItemWidth(), 0);

    item.AddRegion(region(TLibRegion::Outline, {{5, 20, 0}, {45, 30, 0}}, 2));
    // Bounds include half the pen width on each side: 5 - 1 = 4 to 45 + 1 = 46. With true the
    // result is the extent, with false the far edge counted from 0.
    EXPECT_EQ(item.SetItemWidth(true), 42);   // 46 - 4
    EXPECT_EQ(item.SetItemWidth(false), 46);
    EXPECT_EQ(item.SetItemHeight(true), 12);  // 31 - 19
    EXPECT_EQ(item.SetItemHeight(false), 31);

    TLibItem dot;
    dot.AddRegion(region(TLibRegion::Outline, {{0, 0, 0}}));
    EXPECT_EQ(dot.SetItemWidth(true), 1);  // 0 becomes 1

    item.AddRegion(region(TLibRegion::Filled, {{10, 8, 0}, {12, 9, 0}}, 1));
    item.SetBoundingRegions();  // smallest left 4, smallest top 8
    // Both regions move by the same (4, 8), so their places relative to each other are kept: 5 - 4
    // = 1 and 20 - 8 = 12 here, 10 - 4 = 6 in the second.
    EXPECT_EQ(item.Region(0).points, (QList<TLibPoint>{{1, 12, 0}, {41, 22, 0}}));
    EXPECT_EQ(item.Region(1).points, (QList<TLibPoint>{{6, 0, 0}, {8, 1, 0}}));
}

TEST(LibSymbolEdit, RegionListOperations)
{
    const TLibRegion a = region(TLibRegion::Outline, {{0, 0, 0}, {10, 0, 0}});
    const TLibRegion b = region(TLibRegion::Filled, {{0, 0, 0}, {10, 0, 0}, {5, 5, 0}});
    TLibRegion c = a;
    c.pen.mode = 7;  // differs from a only in its pen mode

    TLibItem item;
    EXPECT_FALSE(item.Next());
    EXPECT_FALSE(item.Prev());
    EXPECT_EQ(item.AddRegion(a), 0);
    EXPECT_EQ(item.AddRegion(b), 1);
    EXPECT_EQ(item.AddRegion(c), 2);
    EXPECT_EQ(item.IndexOf(b), 1);
    EXPECT_EQ(item.IndexOf(c), 2);
    EXPECT_EQ(item.IndexOf(region(TLibRegion::Outline, {{0, 0, 1}, {10, 0, 0}})), -1);

    // Next and Prev wrap around; an active region equal to none starts at an end.
    EXPECT_TRUE(item.Next());
    EXPECT_TRUE(item.ActReg().SameAs(a));
    item.Next();
    EXPECT_TRUE(item.ActReg().SameAs(b));
    // From b, the first call reaches c and the second wraps round to a.
    item.Next();
    item.Next();
    EXPECT_TRUE(item.ActReg().SameAs(a));
    item.Prev();
    EXPECT_TRUE(item.ActReg().SameAs(c));
    item.ActReg().Assign(region(TLibRegion::Outline, {}));
    item.Prev();
    EXPECT_TRUE(item.ActReg().SameAs(c));

    // A region copy leaves the selection behind.
    TLibRegion selected = b;
    selected.selection = {0, 1, 2};
    EXPECT_TRUE(item.SetRegion(selected, 0));
    EXPECT_TRUE(item.Region(0).SameAs(b));
    EXPECT_TRUE(item.Region(0).selection.isEmpty());
    EXPECT_TRUE(item.SetRegion(a, 3));  // outside the list: appended
    EXPECT_EQ(item.GetCount(), 4);

    item.DeleteRegion(-1);
    item.DeleteRegion(4);
    EXPECT_EQ(item.GetCount(), 4);
    // The list is now b, b, c, a: position 0 was overwritten and a appended. Removing position 1
    // brings c down to it.
    item.DeleteRegion(1);
    EXPECT_EQ(item.GetCount(), 3);
    EXPECT_TRUE(item.Region(1).SameAs(c));

    TLibItem copy;
    copy.SetName("x");
    copy.AddRegion(b);
    item.SetName("orig");
    item.SetItemSize(30, 40);
    copy.Assign(item);
    EXPECT_EQ(copy.Name(), "orig");
    EXPECT_EQ(copy.ItemWidth(), 30);
    expectSameRegions(copy, item);

    item.InitItem();
    EXPECT_EQ(item.GetCount(), 0);
    EXPECT_EQ(item.Name(), "");
    EXPECT_EQ(item.ItemHeight(), 100);
}

TEST(LibSymbolEdit, PickingRegions)
{
    TLibItem item;
    item.AddRegion(region(TLibRegion::Outline, {{10, 10, 0}, {10, 50, 0}}));           // 0: vertical
    item.AddRegion(region(TLibRegion::Outline, {{20, 60, 0}, {80, 60, 0}}));           // 1: horizontal
    item.AddRegion(region(TLibRegion::Outline, {{0, 100, 0}, {100, 200, 0}}));         // 2: sloped
    item.AddRegion(region(TLibRegion::Outline, {{200, 0, 0}, {200, 50, 1}}));          // 3: flag-1 end
    item.AddRegion(region(TLibRegion::Filled, {{300, 0, 0}, {400, 0, 0}, {400, 100, 0}, {300, 100, 0}})); // 4

    struct Case { QPoint p; int tolerance; int expected; };
    // Tolerance is inclusive: x 12 lies 2 from the line at 10 and hits, 13 misses. On the sloped
    // line y = x + 100, so x 50 gives 150: 152 hits and 153 misses, and (500, 600) lies on its
    // extension.
    const Case cases[] = {
        {{12, 30}, 2, 0},  {{13, 30}, 2, -1}, {{10, 10}, 2, -1},  // strictly between the ends
        {{50, 58}, 2, 1},  {{50, 57}, 2, -1}, {{80, 60}, 5, -1},
        {{50, 152}, 2, 2}, {{50, 153}, 2, -1},
        {{500, 600}, 0, 2},                    // the line through the segment counts, not its range
        {{200, 25}, 3, -1},                    // the only segment ends at a flag-1 point
        {{350, 50}, 0, 4}, {{299, 50}, 0, -1}, // inside the filled polygon
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item.GetRegion(c.p, c.tolerance), c.expected)
            << c.p.x() << "," << c.p.y() << " t " << c.tolerance;
    }

    // Picking also changes state: the hit becomes the active region, with all its points selected.
    ASSERT_EQ(item.GetRegion({350, 50}, 0), 4);
    EXPECT_TRUE(item.ActReg().SameAs(item.Region(4)));
    EXPECT_EQ(item.ActReg().selection, (QList<int>{0, 1, 2, 3}));

    // Regions are examined from the last; an empty one ends the search.
    item.AddRegion(region(TLibRegion::Filled, {{300, 0, 0}, {400, 0, 0}, {400, 100, 0}}));
    // The point lies inside both filled shapes, and the one added last wins.
    EXPECT_EQ(item.GetRegion({390, 20}, 0), 5);
    item.AddRegion(region(TLibRegion::Outline, {}));
    // The same point picked region 0 earlier; now the empty region at the end is met first.
    EXPECT_EQ(item.GetRegion({12, 30}, 2), -1);
}

TEST(LibSymbolDraw, OutlinesAndFillsAtTheirOwnCoordinates)
{
    TLibItem item;
    TLibRegion line = region(TLibRegion::Outline, {{10, 20, 0}, {60, 20, 1}}, 3);
    // These colours hold blue in the third byte and green in the second, whereas qRgb keeps blue
    // in the lowest.
    line.pen.color = 0x00FF0000;  // blue
    TLibRegion fill = region(TLibRegion::Filled, {{10, 40, 0}, {30, 40, 0}, {30, 60, 0}, {10, 60, 0}});
    fill.pen.color = 0x000000FF;  // a filled region shows no outline
    fill.brush.color = 0x0000FF00;
    item.AddRegion(line);
    item.AddRegion(fill);

    QImage img = whiteImage(100, 100);
    {
        // The block destroys the painter, and so finishes the drawing, before the pixels are read.
        QPainter p(&img);
        // The last argument is the index of a region to leave out; -1 leaves out none.
        item.Draw(p, 0, 0, -1);
    }
    EXPECT_EQ(paintedInColumn(img, 35, 0, 35).size(), 3u);  // pen width 3 around y 20
    EXPECT_TRUE(paintedInColumn(img, 35, 0, 35).count(20));
    EXPECT_EQ(img.pixel(35, 20), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(20, 50), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(10, 40), qRgb(0, 255, 0));
    // The fill covers 10 .. 29 across and 40 .. 59 down: the left and top edges belong to it, the
    // right and bottom ones do not.
    EXPECT_FALSE(painted(img, 30, 50));
    EXPECT_FALSE(painted(img, 20, 60));

    // Skipping region 0, placed at (5, 5).
    QImage moved = whiteImage(100, 100);
    {
        QPainter p(&moved);
        item.Draw(p, 5, 5, 0);
    }
    EXPECT_FALSE(painted(moved, 40, 25));
    EXPECT_EQ(moved.pixel(15, 45), qRgb(0, 255, 0));
    EXPECT_FALSE(painted(moved, 14, 50));

    // The active region is drawn on top.
    item.ActReg().Assign(region(TLibRegion::Outline, {{50, 80, 0}, {90, 80, 0}}));
    QImage act = whiteImage(100, 100);
    {
        QPainter p(&act);
        item.Draw(p, 0, 0, 0);
    }
    // No stored region reaches y 80, so only the active one can have painted this, although index
    // 0 was left out.
    EXPECT_TRUE(painted(act, 70, 80));
}

TEST(LibSymbolDraw, PenWidthScalesWithTheTarget)
{
    TLibItem item;
    item.InitItem();  // 100 x 100
    item.AddRegion(region(TLibRegion::Outline, {{0, 50, 0}, {100, 50, 0}}, 2));
    QImage img = whiteImage(220, 220);
    {
        QPainter p(&img);
        // A 220-pixel item: inner rectangle 22 .. 198, 176 pixels; width 2 * 176 / 100 = 4.
        item.DrawInItemRect(p, 0, 0, 220, 220);
    }
    EXPECT_EQ(paintedInColumn(img, 110, 0, 219).size(), 4u);
    // The width 3.52 is drawn as 4 pixels, and y 50 of 100 lands halfway down the inner rectangle,
    // at 22 + 88 = 110.
    EXPECT_TRUE(paintedInColumn(img, 110, 0, 219).count(110));
    EXPECT_TRUE(item.ActReg().SameAs(item.Region(0)));
}

}  // namespace
