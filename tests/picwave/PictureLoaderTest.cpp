/*
 * Builds small picture files in memory, most of them with the fixture helpers or a Qt image
 * writer, saves them to a temporary directory and checks what LoadPicture makes of them. The loads
 * go through a caller-owned bitmap pointer plus optional info and error outputs, and the tests pin
 * down what becomes of these on success and on failure. Damaged input has to yield an error text
 * and leave the bitmap as it was. The second group calls the metafile converter directly: work
 * handed to runIsolated may crash, hang or use too much memory, and the test program has to
 * outlive it.
 */
#include "Fixtures.h"
#include "TestApp.h"

#include <JpegReader.h>
#include <Metafile.h>
#include <PictureLoader.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Encodes in memory through Qt's own writer. A negative quality leaves the writer's default in
// place. A failed write throws, so a missing image plugin shows up as an exception and not as a
// puzzling loader failure further on.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode");
    return bytes;
}

// The colours meet at w / 2 in integer division, so an odd width gives the extra column to blue.
// For a width of 64, columns 0 to 31 are red and 32 to 63 blue.
QImage redBlueImage(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, x < w / 2 ? QColor(Qt::red) : QColor(Qt::blue));
    return image;
}

// Compares channel by channel, with the limit itself still accepted, and ignores alpha. The slack
// lets lossy JPEG colours and exact ones share the same check.
bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// One row of the format table. The depth is the one the loader reports through PictureInfo, not
// that of the resulting QImage: 8 for the grey JPEG, 32 for the CMYK one, 2 for the GIFs and 0 for
// metafiles.
struct Good {
    const char *name;
    QByteArray bytes;
    QString format;
    int width, height, depth;
    QPoint at;      // a pixel to check
    QColor colour;  // its colour
    QPoint at2;
    QColor colour2;
};

class PictureLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { testApp(); }
    // GoogleTest makes a new fixture object for each test, so tests may reuse file names without
    // seeing one another's files. The directory goes when the object does.
    QTemporaryDir dir;
};

TEST_F(PictureLoaderTest, EveryFormatLoadsWithItsSizeDepthAndColours)
{
    const QImage greyImage = [] {
        QImage g(40, 20, QImage::Format_Grayscale8);
        g.fill(200);
        return g;
    }();
    const QImage icon = redBlueImage(32, 32, QImage::Format_ARGB32);
    // Probe points stay clear of colour borders, because JPEG smears colour across them: the
    // 64-pixel photo changes at x = 32 and is probed at 5 and 60. In the metafile rows the
    // rectangle covers 50 to 150 by 25 to 75, so (100, 50) lies inside it and (10, 90) on the
    // background.
    const std::vector<Good> cases = {
        {"plain.bmp", bmp24(30, 20), "BMP", 30, 20, 24, {2, 2}, Qt::red, {28, 18}, Qt::blue},
        {"rle8.bmp", bmpRle8(300, 7), "BMP", 300, 7, 8, {299, 0}, Qt::red, {5, 2}, Qt::blue},
        {"rle4.bmp", bmpRle4(260, 5), "BMP", 260, 5, 4, {259, 1}, Qt::green, {0, 3}, Qt::red},
        {"photo.jpg", encode(redBlueImage(64, 32), "jpg", 95), "JPEG", 64, 32, 24, {5, 16}, Qt::red, {60, 16}, Qt::blue},
        {"grey.JPEG", encode(greyImage, "jpg", 95), "JPEG", 40, 20, 8, {10, 10}, QColor(200, 200, 200), {39, 19}, QColor(200, 200, 200)},
        {"cmyk.jpg", jpegCmyk(16, 8, 255, 0, 0, 255), "JPEG", 16, 8, 32, {8, 4}, Qt::red, {0, 0}, Qt::red},
        {"stripes.gif", gifStripes(17, 9, false), "GIF", 17, 9, 2, {0, 0}, Qt::red, {3, 1}, Qt::blue},
        {"laced.gif", gifStripes(13, 21, true), "GIF", 13, 21, 2, {0, 20}, Qt::red, {1, 19}, Qt::green},
        {"icon.ico", encode(icon, "ico"), "ICO", 32, 32, 32, {1, 1}, Qt::red, {30, 30}, Qt::blue},
        {"drawing.wmf", wmfRectangle(200, 100, 50, 25, 150, 75), "WMF", 200, 100, 0, {100, 50}, Qt::red, {10, 90}, Qt::white},
        {"drawing.emf", emfRectangle(200, 100, 50, 25, 150, 75), "EMF", 200, 100, 0, {100, 50}, Qt::red, {10, 90}, Qt::white},
    };
    for (const Good &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c.name, c.bytes);
        std::unique_ptr<QImage> bitmap;
        PictureInfo info;
        QString error;
        // A fatal check, since the lines below dereference the bitmap. It leaves the whole test,
        // so the rows after a failing one are not tried.
        ASSERT_TRUE(LoadPicture(bitmap, path, &info, &error)) << error.toStdString();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(bitmap->size(), QSize(c.width, c.height));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.depth, c.depth);
        EXPECT_TRUE(near(bitmap->pixelColor(c.at), c.colour)) << bitmap->pixelColor(c.at).name().toStdString();
        EXPECT_TRUE(near(bitmap->pixelColor(c.at2), c.colour2)) << bitmap->pixelColor(c.at2).name().toStdString();
    }
}

TEST_F(PictureLoaderTest, DamagedFilesFailAndLeaveNoBitmap)
{
    const QByteArray jpeg = encode(redBlueImage(64, 64), "jpg", 90);
    const QByteArray gif = gifStripes(40, 40, false);
    const QByteArray wmf = wmfRectangle(200, 100, 50, 25, 150, 75);
    const QByteArray emf = emfRectangle(200, 100, 50, 25, 150, 75);
    QByteArray rleRunaway = bmpRle8(20, 4);
    rleRunaway.chop(2); // no end-of-bitmap and the last row unfinished
    QByteArray wmfBadRecord = wmf;
    // Offset 40 is the size field of the first record, after the 22-byte placeable header and the
    // 18-byte WMF header. The bytes FF 7F read little-endian as 0x7FFF words of 16 bits, which is
    // 65534 bytes.
    wmfBadRecord[22 + 18] = char(0xFF); // first record claims to run past the end
    wmfBadRecord[22 + 19] = char(0x7F);
    QByteArray emfNoEof = emf;
    // The end record of an EMF is 20 bytes long here, so this removes exactly that record and
    // leaves the drawing records whole.
    emfNoEof.chop(20);
    // Bytes from size - 20 up to size - 3 are overwritten. The last two, the block terminator and
    // the trailer, stay, so the damage lies in the compressed data and not in how the file ends.
    QByteArray gifBadCode = gif;
    for (int i = gif.size() - 20; i < gif.size() - 2; ++i)
        gifBadCode[i] = char(0xFF);
    // The first two bytes, the JPEG start marker, are kept so that the content still looks like a
    // JPEG. The 198 bytes after them, where the tables and headers begin, are lost.
    QByteArray jpegNoMarkers = jpeg;
    for (int i = 2; i < 200; ++i)
        jpegNoMarkers[i] = char(0x55);

    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"header.bmp", bmp24(30, 20).left(40)},
        {"pixels.bmp", bmp24(30, 20).left(100)},
        {"runaway.bmp", rleRunaway.left(60)},
        {"noise.bmp", QByteArray("BM") + QByteArray(60, char(0xEE))},
        {"truncated.jpg", jpeg.left(jpeg.size() / 2)},
        {"garbled.jpg", jpegNoMarkers},
        {"empty.jpg", QByteArray()},
        {"truncated.gif", gif.left(gif.size() / 2)},
        {"badcode.gif", gifBadCode},
        {"notgif.gif", QByteArray("GIF00 nothing here")},
        {"truncated.ico", encode(redBlueImage(32, 32, QImage::Format_ARGB32), "ico").left(30)},
        {"zero.ico", QByteArray(6, '\0')},
        {"truncated.wmf", wmf.left(wmf.size() - 10)},
        {"badrecord.wmf", wmfBadRecord},
        {"text.wmf", QByteArray("this is no metafile at all")},
        {"noeof.emf", emfNoEof},
        {"truncated.emf", emf.left(60)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString path = writeFile(dir, name, bytes);
        std::unique_ptr<QImage> bitmap;
        QString error;
        EXPECT_FALSE(LoadPicture(bitmap, path, nullptr, &error));
        EXPECT_FALSE(bitmap);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(PictureLoaderTest, FailureKeepsTheCallersBitmap)
{
    QImage before(5, 5, QImage::Format_RGB32);
    before.fill(Qt::green);
    auto bitmap = std::make_unique<QImage>(before);
    // The address is remembered to tell a bitmap left alone from an equal one put in its place.
    // Code that holds the raw pointer depends on this, both after a failed load and after a
    // successful one.
    QImage *same = bitmap.get();
    const QByteArray jpeg = encode(redBlueImage(16, 16), "jpg");
    EXPECT_FALSE(LoadPicture(bitmap, writeFile(dir, "half.jpg", jpeg.left(jpeg.size() / 2))));
    // Has to come before the comparison of contents: were the pointer reset, dereferencing it
    // below would crash the test.
    ASSERT_EQ(bitmap.get(), same);
    EXPECT_EQ(*bitmap, before);

    // Success replaces the picture inside the same bitmap.
    EXPECT_TRUE(LoadPicture(bitmap, writeFile(dir, "whole.jpg", jpeg)));
    EXPECT_EQ(bitmap.get(), same);
    EXPECT_EQ(bitmap->size(), QSize(16, 16));
}

TEST_F(PictureLoaderTest, DecoderFollowsTheContent)
{
    const QByteArray jpeg = encode(redBlueImage(16, 16), "jpg");
    // Names and contents are crossed on purpose. Rows with JPEG bytes under odd, missing or wrong
    // extensions must load, while a picture extension over bytes of no known format must not help.
    const struct {
        const char *name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"photo.Jpeg", jpeg, true},
        {"photo.JPG", jpeg, true},
        {"photo.jpe", jpeg, true},
        {"photo.png", encode(redBlueImage(4, 4), "png"), true},
        {"photo", jpeg, true},
        {"photo.bmp", jpeg, true},           // a JPEG named .bmp is read as the JPEG it is
        {"photo.gif", bmp24(4, 4), true},
        {"photo.tga", QByteArray(40, '\x11'), false},
        {"photo.jpg", QByteArray("plain text, no picture"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QImage> bitmap;
        EXPECT_EQ(LoadPicture(bitmap, writeFile(dir, c.name, c.bytes)), c.loads);
        // Ties the two results together: a bitmap exists exactly when the call returned true.
        EXPECT_EQ(bool(bitmap), c.loads);
    }
    std::unique_ptr<QImage> bitmap;
    QString error;
    EXPECT_FALSE(LoadPicture(bitmap, dir.filePath("missing.bmp"), nullptr, &error));
    EXPECT_FALSE(bitmap);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PictureLoaderTest, JpegDecodesAtAFractionOfItsSize)
{
    const QString path = writeFile(dir, "big.jpg", encode(redBlueImage(64, 32), "jpg", 95));
    // Both sides of the picture divide evenly by each denominator, so the expected size needs no
    // rounding: at 8 the 64 x 32 picture becomes 8 x 4.
    for (int denom : {1, 2, 4, 8}) {
        QImage image;
        int depth = 0;
        QString error;
        ASSERT_TRUE(readJpeg(path, image, &depth, &error, denom)) << error.toStdString();
        EXPECT_EQ(image.size(), QSize(64 / denom, 32 / denom));
        EXPECT_TRUE(near(image.pixelColor(0, 0), Qt::red));
        EXPECT_TRUE(near(image.pixelColor(image.width() - 1, 0), Qt::blue));
    }
}

// Two single-picture icon files joined into one: directory, then the data.
QByteArray joinIcons(const QByteArray &a, const QByteArray &b)
{
    // A one-picture icon file has a 6-byte header and one 16-byte directory entry, so its image
    // data starts at byte 22.
    const QByteArray dataA = a.mid(22), dataB = b.mid(22);
    Bytes out;
    out.u16(0).u16(1).u16(2);
    // The first 12 bytes of an entry (dimensions, planes, bits, data size) stay valid and are
    // copied. Its last field, the file offset, must be rewritten, since two entries now precede
    // the data: 6 + 2 * 16 = 38. The second picture follows the first one's data.
    out.raw(a.mid(6, 12)).u32(6 + 32);
    out.raw(b.mid(6, 12)).u32(uint32_t(6 + 32 + dataA.size()));
    out.raw(dataA).raw(dataB);
    return out.data();
}

// The large picture comes second in the file, so a loader that took the first entry would return
// 16 x 16 green pixels and fail here.
TEST_F(PictureLoaderTest, IconFileShowsItsLargestPicture)
{
    QImage small(16, 16, QImage::Format_ARGB32), large(48, 48, QImage::Format_ARGB32);
    small.fill(Qt::green);
    large.fill(qRgba(0, 0, 255, 255));
    large.setPixel(0, 0, qRgba(0, 0, 0, 0)); // transparent: stays so, for the display's back colour
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    ASSERT_TRUE(LoadPicture(bitmap, writeFile(dir, "two.ico", joinIcons(encode(small, "ico"), encode(large, "ico"))),
                            &info, &error))
        << error.toStdString();
    EXPECT_EQ(bitmap->size(), QSize(48, 48));
    EXPECT_EQ(bitmap->pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(qAlpha(bitmap->pixel(0, 0)), 0);
}

TEST_F(PictureLoaderTest, TransparentGifPixelsStayTransparentNotTheScreenBackground)
{
    std::unique_ptr<QImage> bitmap;
    ASSERT_TRUE(LoadPicture(bitmap, writeFile(dir, "t.gif", gifStripes(8, 4, false, true))));
    EXPECT_EQ(qAlpha(bitmap->pixel(3, 0)), 0);
    EXPECT_EQ(bitmap->pixelColor(2, 0), QColor(Qt::red));
}

} // namespace

namespace {

TEST(MetafileConverter, ACrashOrAHangInTheConverterIsAFailedLoadOnly)
{
    QString error;
    EXPECT_EQ(Metafile::runIsolated([] { return QByteArray("<svg/>"); }, &error), QByteArray("<svg/>"));

    error.clear();
    // The signal has to end the isolated work and not the test program. Had the work survived it,
    // the non-empty "x" would come back and fail the check.
    EXPECT_TRUE(Metafile::runIsolated([]() -> QByteArray { std::raise(SIGSEGV); return "x"; }, &error).isEmpty());
    EXPECT_TRUE(error.contains("cannot be converted")) << error.toStdString();

    error.clear();
    // Work that ends normally but returns no bytes counts as a failure too, and must leave an
    // error text.
    EXPECT_TRUE(Metafile::runIsolated([] { return QByteArray(); }, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    QElapsedTimer timer;
    timer.start();
    // The work never returns, so only the time limit of 300 can end it. The elapsed check below
    // allows up to five seconds, which leaves room for a slow machine but not for a wait without
    // end.
    EXPECT_TRUE(Metafile::runIsolated([]() -> QByteArray {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                }, &error, 300).isEmpty());
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(error.contains("too complex")) << error.toStdString();
}

TEST(MetafileConverter, TheConverterRunsUnderAMemoryLimit)
{
    // Work that takes memory page by page, as a converter building a huge
    // drawing does: stopped at the limit, the load refused as too large.
    QString error;
    bool tooLarge = false;
    QElapsedTimer timer;
    timer.start();
    const QByteArray greedy = Metafile::runIsolated(
        [] {
            std::vector<std::unique_ptr<char[]>> blocks;
            for (int i = 0; i < 64; ++i) {  // 4 GiB at most
                blocks.emplace_back(new char[64 << 20]);
                // Writing to the block makes the system back its pages with real memory. The
                // blocks stay in the vector, so use grows by 64 MiB a round until the limit is
                // met.
                std::memset(blocks.back().get(), 1, 64 << 20);
            }
            return QByteArray("<svg/>");
        },
        &error, 20000, &tooLarge);
    EXPECT_TRUE(greedy.isEmpty());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
    // This bound is below the 20000 allowed to the work, so passing it shows that the memory limit
    // stopped the child and not the clock.
    EXPECT_LT(timer.elapsed(), 15000);

    // Malloc returning nothing (C code) ends the child the same way.
    const QByteArray c = Metafile::runIsolated(
        []() -> QByteArray {
            for (int i = 0; i < 64; ++i) {
                void *p = std::malloc(64 << 20);
                if (!p)
                    std::abort();
                std::memset(p, 1, 64 << 20);
            }
            return "<svg/>";
        },
        &error, 20000, &tooLarge);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_TRUE(tooLarge);

    // Work of ordinary size is untouched.
    const QByteArray fine = Metafile::runIsolated(
        [] {
            // A block of 200 MiB, far less than the loops above ask for. Only six bytes of it
            // travel back.
            QByteArray b(200 << 20, 'x');
            return b.left(6);
        },
        &error, 20000, &tooLarge);
    EXPECT_EQ(fine, QByteArray("xxxxxx"));
    // The flag was still true from the call before, so a successful run has to clear it and not
    // merely leave it alone.
    EXPECT_FALSE(tooLarge);
}

TEST(MetafileConverter, MetafilesOverTheRecordCapAreRefusedAsTooLarge)
{
    // Over a million of the smallest records (SetBkMode), then the end.
    QByteArray wmf = wmfRectangle(200, 100, 50, 25, 150, 75);
    // The end record of a WMF takes 6 bytes (three words). The extra records go in front of it,
    // since a reader stops there. At 8 bytes apiece they add about 8 MB.
    const qsizetype end = wmf.size() - 6;
    Bytes many;
    for (int i = 0; i < 1000100; ++i)
        many.u32(4).u16(0x0102).u16(1);
    wmf = wmf.left(end) + many.data() + wmf.mid(end);
    QString error;
    bool tooLarge = false;
    EXPECT_TRUE(Metafile::toSvg(Metafile::Wmf, wmf, &error, &tooLarge).isEmpty());
    EXPECT_TRUE(tooLarge) << error.toStdString();
    // The ordinary file converts.
    EXPECT_FALSE(Metafile::toSvg(Metafile::Wmf, wmfRectangle(200, 100, 50, 25, 150, 75), &error, &tooLarge).isEmpty());
    EXPECT_FALSE(tooLarge);
}

} // namespace
