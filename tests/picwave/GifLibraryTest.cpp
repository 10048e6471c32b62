/*
 * Runs GIFtoHBitmap() on GIF files built by the fixtures and checks the returned handle, the size
 * and depth outputs and the code kept by QxGraphLastError(). One test reads a good picture pixel
 * by pixel and frees it; the other feeds damaged, oversized and absent files, which must give a
 * null handle and the expected code.
 */
#include "Fixtures.h"

#include <qxgraph.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

TEST(GifLibrary, HandleCarriesThePictureAndTheOutputsDescribeIt)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.gif", gifStripes(6, 3, false));
    int32_t w = -1, h = -1, depth = -1;
    QXHBITMAP handle = GIFtoHBitmap(QFile::encodeName(path).constData(), nullptr, &w, &h, &depth);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(QxGraphLastError(), QXGRAPH_OK);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(depth, 2);
    ASSERT_EQ(QxBitmapWidth(handle), 6);
    ASSERT_EQ(QxBitmapHeight(handle), 3);
    // Pixels are 0xAARRGGBB, top row first with no padding between rows, so row 1 begins at index
    // 6.
    const uint32_t *bits = QxBitmapBits(handle);
    EXPECT_EQ(bits[0], 0xFFFF0000u);         // row 0: red
    EXPECT_EQ(bits[3], 0xFF0000FFu);         // column 3: blue
    EXPECT_EQ(bits[6 * 1 + 0], 0xFF00FF00u); // row 1: green
    QxBitmapFree(handle);
    QxBitmapFree(nullptr); // releasing no bitmap is harmless
}

TEST(GifLibrary, FailuresReturnNoHandleAndSayWhy)
{
    QTemporaryDir dir;
    const QByteArray good = gifStripes(30, 30, false);
    // A screen of 65535 x 65535 pixels with a picture as large.
    QByteArray huge = good;
    // Bytes 6 to 9 hold the logical screen's width and height, two bytes each.
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);
    // 0x2C opens the picture's descriptor; its width and height lie 5 to 8 bytes on, after the
    // left and top offsets.
    const int desc = good.indexOf(char(0x2C));
    ASSERT_GT(desc, 0);
    for (int i = desc + 5; i < desc + 9; ++i)
        huge[i] = char(0xFF);
    const struct {
        const char *name;
        QByteArray bytes;
        int32_t code;
    } cases[] = {
        {"text.gif", QByteArray("plain text, not a picture"), QXGRAPH_E_FORMAT},
        {"cut.gif", good.left(good.size() - 12), QXGRAPH_E_DAMAGED},
        {"header-only.gif", good.left(13), QXGRAPH_E_DAMAGED},
        {"huge.gif", huge, QXGRAPH_E_TOO_LARGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 proves that the failed call itself wrote the zeros checked below.
        int32_t w = -1, h = -1, depth = -1;
        const QString path = writeFile(dir, c.name, c.bytes);
        EXPECT_EQ(GIFtoHBitmap(QFile::encodeName(path).constData(), nullptr, &w, &h, &depth), nullptr);
        EXPECT_EQ(QxGraphLastError(), c.code) << QxGraphErrorText(QxGraphLastError());
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(depth, 0);
    }
    EXPECT_EQ(GIFtoHBitmap(QFile::encodeName(dir.filePath("none.gif")).constData(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(QxGraphLastError(), QXGRAPH_E_OPEN);
}

} // namespace
