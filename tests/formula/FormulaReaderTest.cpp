/*
 * Builds sheet files byte by byte, loads them through TmFormula and checks the items, fonts, grid
 * and version that come out. The load cases share a fixture that writes the bytes to a temporary
 * file and returns the count from LoadFormula; for damaged input, loading and drawing mainly have
 * to survive. The bounds cases use no files: they add items directly and check the union rectangle
 * and the move to the origin.
 */
#include "FormulaTestSupport.h"
#include "TmFormula.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <limits>

using namespace formulatest;

namespace {

class FormulaReader : public ::testing::Test {
protected:
    // Each call overwrites the same file, so a test can load several sheets in turn into one
    // TmFormula. The write is checked with EXPECT because ASSERT macros cannot be used in a
    // function that returns a value.
    int load(TmFormula& f, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("sheet.frm"));
        EXPECT_TRUE(writeFile(path, bytes));
        return f.LoadFormula(path);
    }
    QTemporaryDir m_dir;
};

TEST_F(FormulaReader, ReadsPropertiesFontsAndEveryItemField)
{
    // 0xF5 is ő in Windows-1250, so the text must be decoded from that code page and not as UTF-8.
    // The third font name ends at its underscore.
    const QByteArray body = "%PROP\r\n20_15_T\r\nArial\r\nSymbol\r\nCourier New_x\r\n"
        + itemBlock(14, 10, 20, 110, 45, "Sz\xF5l\xF5", "2_16_T_F_T", "300_255_-1")
        + "some note that is skipped\r\n"
        + itemBlock(13, -5, 3, 40, 30, "Arrow", "0_13_F_F_F", "0_0_255");
    TmFormula f;
    ASSERT_EQ(load(f, sheet("Version: 1.1", body)), 2);
    EXPECT_EQ(f.FormulaVersion(), fv1_1);
    EXPECT_EQ(f.Gridx(), 20);
    EXPECT_EQ(f.Gridy(), 15);
    EXPECT_TRUE(f.GridVisible());
    EXPECT_EQ(f.Fonts(), QStringList({"Arial", "Symbol", "Courier New"}));

    const TFormulaItem& text = f.Item(0);
    EXPECT_EQ(text.kind, 14);
    EXPECT_EQ(text.bounds, (TFormulaRect{10, 20, 110, 45}));
    EXPECT_EQ(text.Text(), QString::fromUtf8("Szőlő"));
    EXPECT_EQ(text.fontIndex, 2);
    EXPECT_EQ(text.fontSize, 16);
    EXPECT_TRUE(text.bold);
    EXPECT_FALSE(text.italic);
    EXPECT_TRUE(text.selected);
    EXPECT_EQ(text.colour, QColor(44, 255, 255));  // each value's low 8 bits
    EXPECT_FALSE(text.libSymbol);

    const TFormulaItem& sym = f.Item(1);
    EXPECT_EQ(sym.kind, 13);
    EXPECT_EQ(sym.bounds, (TFormulaRect{-5, 3, 40, 30}));
    ASSERT_TRUE(sym.libSymbol);
    EXPECT_EQ(sym.libSymbol->Name(), "Arrow");
    EXPECT_EQ(sym.libSymbol->GetCount(), 0);
    EXPECT_EQ(sym.colour, QColor(0, 0, 255));
}

struct VersionCase {
    const char* line;
    TFormulaVersion version;
};

TEST_F(FormulaReader, VersionLineDecidesHowTheStyleLineIsRead)
{
    // A decimal comma and trailing blanks are accepted, and 1.19 still counts as 1.1, while 1.2
    // does not. Text after the number, no number at all or nan falls back to the 1.0 layout.
    const VersionCase cases[] = {
        {"Version: 1.1", fv1_1},      {"Formula Version:1.1   ", fv1_1},
        {"Version: 1,1", fv1_1},      {"Version: 1.19", fv1_1},
        {"Version: 1.0", fv1_0},      {"Version: 1.2", fv1_0},
        {"Version: 1.1 beta", fv1_0}, {"Version: abc", fv1_0},
        {"Version: nan", fv1_0},      {"no version here", fv1_0},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.line);
        TmFormula f;
        ASSERT_EQ(load(f, sheet(c.line, itemBlock(15, 0, 0, 10, 10, "p", "2_18_F_T_F")
                                            + itemBlock(14, 0, 0, 10, 10, "x", "1_18_T_F_F"))),
                  2);
        EXPECT_EQ(f.FormulaVersion(), c.version);
        const TFormulaItem& sym = f.Item(0);
        const TFormulaItem& txt = f.Item(1);
        if (c.version == fv1_1) {
            EXPECT_EQ(sym.fontIndex, 2);
            EXPECT_EQ(sym.fontSize, 18);
            EXPECT_FALSE(sym.bold);
            EXPECT_TRUE(sym.italic);
            EXPECT_FALSE(sym.selected);
            EXPECT_EQ(txt.fontIndex, 1);
            EXPECT_TRUE(txt.bold);
        } else {
            // No font index on the line: the first value is the size, and kind 15
            // texts take the second font.
            EXPECT_EQ(sym.fontIndex, 1);
            EXPECT_EQ(sym.fontSize, 2);
            EXPECT_FALSE(sym.bold);    // "18"
            EXPECT_FALSE(sym.italic);  // "F"
            EXPECT_TRUE(sym.selected); // "T"
            EXPECT_EQ(txt.fontIndex, 0);
            EXPECT_EQ(txt.fontSize, 1);
        }
    }
}

TEST_F(FormulaReader, FontListAfterPropBlocksAndClearing)
{
    TmFormula f;
    EXPECT_EQ(f.Fonts(), QStringList({"Times New Roman", "Symbol"}));

    // A grid line followed directly by an item leaves no fonts at all.
    ASSERT_EQ(load(f, sheet("Version: 1.1", "%PROP\r\n10_10_F\r\n"
                                                + itemBlock(14, 0, 0, 50, 20, "a", "0_13_F_F_F"))),
              1);
    EXPECT_TRUE(f.Fonts().isEmpty());

    // The %end line closes the font list and is not itself taken as a font; the sheet has no
    // items, yet its fonts are kept.
    ASSERT_EQ(load(f, sheet("Version: 1.1", "%PROP\r\n5_6_F\r\nA\r\nB\r\nC\r\n%end\r\n")), 0);
    EXPECT_EQ(f.Fonts(), QStringList({"A", "B", "C"}));
    EXPECT_FALSE(f.GridVisible());
    // Clearing trims the list to its first two fonts; it does not bring back the default pair.
    f.ClearItems();
    EXPECT_EQ(f.Fonts(), QStringList({"A", "B"}));
}

TEST_F(FormulaReader, ValuesThatDoNotConvertAndOddLineEnds)
{
    // LF and CR line ends, non-numeric values, an empty flag, a text cut at "_".
    const QByteArray bytes = "head\nVersion: 1.1\r%Item\n16\nabc_12x_ 7_\nx_y\n0_13___T\n1_2\n";
    TmFormula f;
    ASSERT_EQ(load(f, bytes), 1);
    const TFormulaItem& it = f.Item(0);
    EXPECT_EQ(it.kind, 16);
    // abc and 12x do not convert as a whole and read 0, the blank before 7 is tolerated, and the
    // empty fourth value reads 0.
    EXPECT_EQ(it.bounds, (TFormulaRect{0, 0, 7, 0}));
    EXPECT_EQ(it.Text(), "x");
    EXPECT_FALSE(it.bold);
    EXPECT_FALSE(it.italic);
    // 0_13___T splits into 0, 13, empty, empty and T, so empty values keep their place and the T
    // still lands on selected.
    EXPECT_TRUE(it.selected);
    EXPECT_EQ(it.colour, QColor(1, 2, 0));  // the missing blue reads 0
}

TEST_F(FormulaReader, ShortOrMissingFilesAndCutBlocks)
{
    TmFormula f;
    EXPECT_EQ(f.LoadFormula(m_dir.filePath("missing.frm")), 0);
    EXPECT_EQ(f.LoadFormula(m_dir.path()), 0);  // a folder cannot be read
    EXPECT_EQ(load(f, ""), 0);
    EXPECT_EQ(load(f, "only one line\r\n"), 0);
    EXPECT_EQ(f.ItemCount(), 0);

    // A block cut short by the end of the file is a default item, still counted.
    const QByteArray cut = sheet("Version: 1.1", itemBlock(9, 1, 2, 30, 40, "", "0_13_F_F_F")
                                                    + "%Item\r\n8\r\n%Item\r\n1_2_3_4\r\n");
    // The second block takes the next %Item as its rectangle and then runs out of lines. Scanning
    // resumes inside it, finds that same %Item again and counts a third block, also cut. The 8 is
    // not kept: a cut block has only default fields.
    ASSERT_EQ(load(f, cut), 3);
    const TFormulaItem& d = f.Item(1);
    EXPECT_EQ(d.kind, 17);
    EXPECT_EQ(d.bounds, TFormulaRect{});
    EXPECT_EQ(d.fontSize, 13);
    EXPECT_EQ(d.colour, QColor(0, 0, 0));
    EXPECT_EQ(f.Item(2).kind, 17);  // the lines after a cut block are still scanned

    // Loading again starts from an empty list.
    ASSERT_EQ(load(f, sheet("Version: 1.0", itemBlock(1, 0, 0, 5, 5, "", "13_F_F_F"))), 1);
    EXPECT_EQ(f.ItemCount(), 1);
}

TEST_F(FormulaReader, DamagedBytesLoadWithoutFailing)
{
    QList<QByteArray> inputs = {
        QByteArray("\0\0\0\r\n\0", 6),
        "x\r\nVersion: 1.1\r\n" + QByteArray("%Item\r\n").repeated(1001),
        "x\r\nVersion: 1.1\r\n%PROP\r\n",
        sheet("Version: 1e400", "%Item\r\n300\r\n99999999999_-2147483648_2147483647_5\r\n"
                                    + QByteArray(5000, 'a') + "\r\n-9_-9_T_T_T\r\n-1_-1_-1\r\n"),
    };
    // The fixed seed yields the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(8);
    for (int i = 0; i < 20; ++i) {
        QByteArray b(int(rng.bounded(400)), '\0');
        for (char& c : b)
            c = char(rng.bounded(256));
        inputs.append("x\r\nVersion: 1.1\r\n%Item\r\n" + b);
    }
    for (const QByteArray& in : inputs) {
        TmFormula f;
        const int n = load(f, in);
        EXPECT_GE(n, 0);
        EXPECT_EQ(f.ItemCount(), n);
        QImage img = whiteImage(64, 64);
        QPainter p(&img);
        f.NormalizeOrigin();
        f.DrawSheet(p, f.GetSheetBounds());
    }
    TmFormula f;
    // Index 3 is the 1e400 sheet, so new inputs belong after it. Its left value does not fit 32
    // bits and reads 0, while the two extreme values that do fit are kept exactly.
    ASSERT_EQ(load(f, inputs[3]), 1);
    EXPECT_EQ(f.Item(0).kind, 300 & 0xFF);
    EXPECT_EQ(f.Item(0).bounds, (TFormulaRect{0, std::numeric_limits<qint32>::min(),
                                              std::numeric_limits<qint32>::max(), 5}));
    EXPECT_EQ(f.Item(0).colour, QColor(255, 255, 255));
    EXPECT_EQ(f.FormulaVersion(), fv1_0);
}

TmFormula::Kind const kBox = TmFormula::kBox;

void addItem(TmFormula& f, int kind, TFormulaRect r)
{
    TFormulaItem& it = f.AddItem();
    it.kind = kind;
    it.bounds = r;
}

TEST(FormulaBounds, UnionStopsAtTheFirstLaterBox)
{
    TmFormula f;
    EXPECT_EQ(f.GetSheetBounds(), TFormulaRect{});

    addItem(f, 14, {10, 10, 40, 30});
    addItem(f, kBox, {5, 8, 60, 70});        // position 2
    addItem(f, 14, {-100, -100, 500, 500});
    addItem(f, 1, {0, 0, 1000, 1000});
    addItem(f, kBox, {1, 1, 2, 2});          // position 5
    // The union takes in the first item and the box at position 2, then stops, so the far larger
    // items behind the box add nothing.
    EXPECT_EQ(f.GetSheetBounds(), (TFormulaRect{5, 8, 60, 70}));

    TmFormula g;  // a box in first place is an ordinary rectangle
    addItem(g, kBox, {0, 0, 10, 10});
    addItem(g, 14, {-20, 5, 40, 15});
    addItem(g, 17, {3, 3, 3, 3});
    EXPECT_EQ(g.GetSheetBounds(), (TFormulaRect{-20, 0, 40, 15}));
}

TEST(FormulaBounds, NormalizeOriginMovesBySmallestLeftAndTop)
{
    TmFormula f;
    addItem(f, 14, {40, 30, 90, 50});
    addItem(f, 1, {55, 12, 70, 80});
    f.NormalizeOrigin();
    // Left 40 comes from the first item and top 12 from the second, and both items move by (40,
    // 12): here 30 - 12 = 18, below 55 - 40 = 15.
    EXPECT_EQ(f.Item(0).bounds, (TFormulaRect{0, 18, 50, 38}));
    EXPECT_EQ(f.Item(1).bounds, (TFormulaRect{15, 0, 30, 68}));
    EXPECT_EQ(f.GetSheetBounds(), (TFormulaRect{0, 0, 50, 68}));

    // A sheet wider than 32 bits stays pinned at the largest coordinate.
    TmFormula g;
    const qint32 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
    addItem(g, 14, {lo, -1, hi, 1});
    g.NormalizeOrigin();
    // Moving the left edge to 0 would put the right one at 4294967295, so it is held at the
    // largest qint32. The height fits: -1 .. 1 becomes 0 .. 2.
    EXPECT_EQ(g.Item(0).bounds, (TFormulaRect{0, 0, hi, 2}));
}

}  // namespace
