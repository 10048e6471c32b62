/*
 * Checks that a formula sheet's version, item count and bounds are read from disk, and that the
 * sheet is drawn to an image or a PNG. Each test builds the sheet's bytes with the shared helpers,
 * writes them into a temporary folder and passes only the path on. A failure has to come back as a
 * negative result with an error text, and the tests print that text when a sheet that should work
 * does not.
 */
#include "FormulaMedia.h"
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace formulatest;
using namespace kalvor::formula;

namespace {

TEST(FormulaMedia, DescribesAndRendersASheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.frm");
    // The second item lies wholly inside the first, so the first alone sets the bounds expected
    // below.
    ASSERT_TRUE(writeFile(path, sheet("Version: 1.1",
                                      "%PROP\r\n10_10_F\r\nTimes New Roman\r\nSymbol\r\n"
                                          + itemBlock(16, 40, 12, 100, 62, "", "0_13_F_F_F", "0_0_255")
                                          + itemBlock(8, 50, 30, 90, 40, "", "0_13_F_F_F"))));
    const FormulaSheetInfo info = formulaSheetInfo(path);
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    EXPECT_EQ(info.version, "1.1");
    EXPECT_EQ(info.itemCount, 2);
    EXPECT_EQ(info.bounds, (TFormulaRect{40, 12, 100, 62}));
    // The same bounds moved to the origin: 100 - 40 = 60 wide and 62 - 12 = 50 high, which is also
    // the image size.
    EXPECT_EQ(info.drawBounds, (TFormulaRect{0, 0, 60, 50}));

    QImage img;
    QString error;
    ASSERT_TRUE(renderFormulaSheet(path, img, error)) << error.toStdString();
    EXPECT_EQ(img.size(), QSize(60, 50));
    EXPECT_EQ(img.pixel(30, 1), qRgb(0, 0, 255));   // the box, moved to the origin
    EXPECT_EQ(img.pixel(58, 25), qRgb(0, 0, 255));
    // A few pixels inside the top edge it is white again, so the box is a frame and not a filled
    // area.
    EXPECT_EQ(img.pixel(30, 5), qRgb(255, 255, 255));
    EXPECT_TRUE(painted(img, 30, 23));               // the bar at (10 .. 50, 18 + 5)

    const QString png = dir.filePath("out.png");
    ASSERT_TRUE(renderFormulaSheetToPng(path, png, error)) << error.toStdString();
    // QImage counts images of different formats as unequal, so the loaded file is brought to RGB32
    // before the comparison.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), img);
}

TEST(FormulaMedia, SheetsOfAnySizeAreDrawnScaledToTheCaps)
{
    QTemporaryDir dir;
    // An empty atMost asks for no box, which leaves only the built-in caps. In the first case
    // 100000 shrinks to 16384, and 200 * 0.16384 = 32.77 is expected as 32.
    struct Case { const char* name; QByteArray bytes; QSize atMost, size; };
    const Case cases[] = {
        // Longer than a bitmap's side: scaled down keeping its shape.
        {"long.frm", sheet("Version: 1.1", itemBlock(16, 0, 0, 100000, 200, "", "0_13_F_F_F", "0_0_255")), {},
         {16384, 32}},
        // Each side within the cap, the area (256 million pixels) not, with a grid.
        {"square.frm", sheet("Version: 1.1", "%PROP\r\n10_10_T\r\n" + itemBlock(16, 0, 0, 16000, 16000, "", "0_13_F_F_F", "0_0_255")),
         {}, {8192, 8192}},
        // Into a box asked for (a thumbnail's work picture); a small sheet stays as it is.
        {"box.frm", sheet("Version: 1.1", itemBlock(16, 0, 0, 4000, 1000, "", "0_13_F_F_F", "0_0_255")), {400, 400},
         {400, 100}},
        {"small.frm", sheet("Version: 1.1", itemBlock(16, 0, 0, 60, 50, "", "0_13_F_F_F", "0_0_255")), {400, 400},
         {60, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        QImage img;
        QString error;
        ASSERT_TRUE(renderFormulaSheet(path, img, error, c.atMost)) << error.toStdString();
        EXPECT_EQ(img.size(), c.size);
        // The box's frame is drawn along the scaled edges.
        EXPECT_TRUE(paintedNear(img, img.width() / 2, 0));
        // The last row is height() - 1; paintedNear allows one pixel for the rounding of the
        // scaled edge.
        EXPECT_TRUE(paintedNear(img, img.width() / 2, img.height() - 1));
    }
}

TEST(FormulaMedia, ClearErrorsForWhatCannotBeShown)
{
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray bytes; const char* words; };
    // In turn: no header, a header without any item, and an item whose rectangle has neither width
    // nor height.
    const Case cases[] = {
        {"one.frm", "just a line\r\n", "not a formula sheet"},
        {"empty.frm", sheet("Version: 1.1", "%PROP\r\n1_1_F\r\n"), "not a formula sheet"},
        {"flat.frm", sheet("Version: 1.1", itemBlock(14, 5, 5, 5, 5, "a", "0_13_F_F_F")),
         "nothing to draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        QImage img;
        QString error;
        EXPECT_FALSE(renderFormulaSheet(path, img, error));
        EXPECT_TRUE(error.contains(c.words)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.name));
    }
    const FormulaSheetInfo missing = formulaSheetInfo(dir.filePath("none.frm"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains("no such file"));
    QString error;
    // The loop left one.frm in the folder, so this fails on its content and not on a missing file.
    EXPECT_FALSE(renderFormulaSheetToPng(dir.filePath("one.frm"), dir.filePath("x.png"), error));
}

}  // namespace
