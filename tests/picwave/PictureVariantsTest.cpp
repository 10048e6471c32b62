// Pictures as their makers drew them: each class of bitmap header, pixel
// layout, icon directory, GIF and metafile feature in a small file, compared
// pixel by pixel with what it shows.
#include "Fixtures.h"
#include "PictureFixtures.h"
#include "TestApp.h"

#include <EmfRewrite.h>
#include <Metafile.h>
#include <PictureLoader.h>
#include <TmTouchPic.h>

#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <cstring>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class PictureVariantsTest : public ::testing::Test
{
protected:
    void SetUp() override { testApp(); }
    // Writes the bytes to a file, loads it and returns the picture by value. On failure it records
    // the error and returns a null image without stopping the test, so callers first assert the
    // size, which a null image does not meet. The optional size is handed on to LoadPicture.
    QImage load(const char *name, const QByteArray &bytes, PictureInfo *info = nullptr, QSize fit = {})
    {
        std::unique_ptr<QImage> bitmap;
        QString error;
        if (!LoadPicture(bitmap, writeFile(dir, name, bytes), info, &error, fit)) {
            ADD_FAILURE() << name << ": " << error.toStdString();
            return {};
        }
        return *bitmap;
    }
    QTemporaryDir dir;
};

// The test scene of the bitmaps: a colour for every pixel, full channels
// and one in-between colour.
QRgb sceneColour(int x, int y)
{
    // Moving down a row shifts the pattern by two colours, so swapped, flipped or slipped rows
    // mostly change what is seen. The pixel at (1, 2) takes entry 5, the in-between colour, which
    // shows rounding that full channels would hide.
    static const QRgb colours[] = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                   qRgb(0, 0, 0), qRgb(200, 120, 40)};
    return colours[(x + 2 * y) % 6];
}

// A colour packed under the masks, each channel rounded to its width.
uint32_t pack(QRgb c, const std::array<uint32_t, 4> &masks, int alpha = 255)
{
    uint32_t v = 0;
    const int values[4] = {qRed(c), qGreen(c), qBlue(c), alpha};
    for (int i = 0; i < 4; ++i) {
        // An empty mask means the channel is not stored. It must be skipped, because the search
        // for its lowest set bit below would never end.
        const uint32_t m = masks[size_t(i)];
        if (!m)
            continue;
        int shift = 0, bits = 0;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
        // Computed in 64 bits so that a run of 32 bits would not overflow the shift. For red under
        // 0xF800, bits is 5 and max is 31: 200 becomes 200 * 31 / 255 = 24.3, rounded to 24, then
        // moved up by 11 to give 0xC000.
        const uint64_t max = (uint64_t(1) << bits) - 1;
        v |= uint32_t(std::lround(values[i] * double(max) / 255.0)) << shift;
    }
    return v;
}

// How far a channel of `bits` bits may be from the 8-bit value it stores.
int tolerance(int bits) { return bits >= 8 ? 0 : int(std::ceil(255.0 / ((1 << bits) - 1) / 2.0)); }

struct BmpCase {
    const char *name;
    DibLayout layout;
    int channelBits; // narrowest channel: how exactly in-between colours come back
};

// Describes a 7 x 5 bitmap without a palette. Seven pixels of 16 or 24 bits do not fill whole
// 4-byte units, so rows need padding. The pixel function keeps its own copy of the masks, as it is
// called after this returns. With no masks it yields 0, which is why the 24-bit layouts replace
// it.
DibLayout packed(int header, int bits, int compression, std::array<uint32_t, 4> masks, bool topDown = false)
{
    DibLayout s;
    s.headerSize = header;
    s.width = 7;
    s.height = 5;
    s.topDown = topDown;
    s.bits = bits;
    s.compression = compression;
    s.masks = masks;
    s.pixel = [masks](int x, int y) { return pack(sceneColour(x, y), masks); };
    return s;
}

// The palette holds the six scene colours in order and the pixel function gives the matching
// index, so looking an index up leads back to sceneColour at that place.
DibLayout paletted(int header, int bits)
{
    DibLayout s;
    s.headerSize = header;
    s.width = 9;
    s.height = 4;
    s.bits = bits;
    for (int i = 0; i < 6; ++i)
        s.palette.push_back(sceneColour(i, 0));
    s.pixel = [](int x, int y) { return uint32_t((x + 2 * y) % 6); };
    return s;
}

TEST_F(PictureVariantsTest, BitmapVariantsShowEveryPixelAsDrawn)
{
    const std::array<uint32_t, 4> x8r8g8b8{0xFF0000, 0xFF00, 0xFF, 0};
    const std::array<uint32_t, 4> rgb565{0xF800, 0x07E0, 0x001F, 0};
    const std::array<uint32_t, 4> rgb555{0x7C00, 0x03E0, 0x001F, 0};
    DibLayout rgb16 = packed(40, 16, 0, rgb555);
    DibLayout xrgbGarbage = packed(40, 32, 0, x8r8g8b8);
    // Bits outside the masks hold rubbish. The loader has to ignore them and still give opaque
    // pixels; read as alpha, 0x5A would make the picture see-through.
    xrgbGarbage.pixel = [x8r8g8b8](int x, int y) { return pack(sceneColour(x, y), x8r8g8b8) | 0x5A000000u; };
    DibLayout extraHeader = paletted(40, 8);
    extraHeader.gap = QByteArray(6, '\x77'); // the offset skips bytes after the palette
    DibLayout v5Profile = packed(124, 24, 0, {});
    // Drops the alpha byte of the QRgb, leaving 0xRRGGBB for a 24-bit pixel.
    v5Profile.pixel = [](int x, int y) { return uint32_t(sceneColour(x, y) & 0xFFFFFF); };
    v5Profile.gap = QByteArray(132, '\x11');
    v5Profile.embeddedProfile = true;
    DibLayout os2 = packed(16, 24, 0, {});
    os2.pixel = v5Profile.pixel;
    DibLayout core = paletted(12, 4);
    core.palette.resize(16); // a core header's palette always has 2^bits entries
    DibLayout twoBit = paletted(40, 2);
    // Four entries are the most that two bits can address, so indexes 4 and 5 are folded onto 0
    // and 1. The picture then differs from the scene, and the check below has to ask the palette
    // what to expect.
    twoBit.palette.resize(4);
    twoBit.pixel = [](int x, int y) { return uint32_t((x + 2 * y) % 6 % 4); };

    const BmpCase cases[] = {
        {"52-byte header, 32-bit fields", packed(52, 32, 3, x8r8g8b8), 8},
        {"56-byte header, 16-bit 565", packed(56, 16, 3, rgb565), 5},
        {"16-bit 565 after a 40-byte header", packed(40, 16, 3, rgb565), 5},
        {"16-bit 1555 with alpha mask", packed(56, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}), 5},
        {"16-bit 4444", packed(108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}), 4},
        {"16-bit plain 555", rgb16, 5},
        {"32-bit X8R8G8B8 bottom-up", packed(40, 32, 0, x8r8g8b8), 8},
        {"32-bit X8R8G8B8 top-down", packed(40, 32, 0, x8r8g8b8, true), 8},
        {"32-bit X8R8G8B8 with a filled X byte", xrgbGarbage, 8},
        {"11-11-10 bit fields", packed(40, 32, 3, {0xFFE00000u, 0x001FFC00u, 0x000003FFu, 0}), 8},
        {"palette with bytes before the pixels", extraHeader, 8},
        {"palette after a 64-byte header", paletted(64, 8), 8},
        {"palette after a 48-byte header", paletted(48, 4), 8},
        {"V5 header with an embedded profile", v5Profile, 8},
        {"OS/2 2.x 16-byte header", os2, 8},
        {"core header, 4-bit palette", core, 8},
        {"2-bit palette", twoBit, 8},
    };
    for (const BmpCase &c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info;
        const QImage image = load("variant.bmp", bmpFile(c.layout), &info);
        ASSERT_EQ(image.size(), QSize(c.layout.width, c.layout.height));
        // The reported depth is that of the file, whatever format the loaded image uses.
        EXPECT_EQ(info.depth, c.layout.bits);
        // The slack is half a step of the narrowest channel, rounded up: 255 / 31 / 2 gives 5 for
        // five bits, and 255 / 15 / 2 gives 9 for four. From eight bits on it is 0, so the match
        // must be exact.
        const int tol = tolerance(c.channelBits);
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QRgb want = sceneColour(x, y);
                // Paletted layouts are judged by their own palette, because the 2-bit one does not
                // show the scene's colours everywhere.
                if (c.layout.bits <= 8)
                    want = c.layout.palette[c.layout.pixel(x, y)];
                const QRgb got = image.pixel(x, y);
                // Bad pixels are counted and reported once for the whole picture. Alpha gets no
                // slack: even the layouts with an alpha mask store it full, so anything below 255
                // is an error.
                if (std::abs(qRed(got) - qRed(want)) > tol || std::abs(qGreen(got) - qGreen(want)) > tol
                    || std::abs(qBlue(got) - qBlue(want)) > tol || qAlpha(got) != 255)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // Full channels come back full, whatever their width: white is 255.
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    }
}

TEST_F(PictureVariantsTest, BitmapAlphaMasksGiveTransparency)
{
    const std::array<uint32_t, 4> argb{0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    DibLayout s = packed(56, 32, 3, argb);
    // Column 0 gets alpha 0 and the rest 255. A mix of the two tells the loader that the alpha
    // channel is in real use, unlike in the second picture below.
    s.pixel = [argb](int x, int y) { return pack(sceneColour(x, y), argb, x == 0 ? 0 : 255); };
    const QImage image = load("alpha.bmp", bmpFile(s));
    ASSERT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 2)), 0);
    EXPECT_EQ(image.pixel(1, 0), sceneColour(1, 0));

    // An alpha mask over pixels whose alpha is all zero: an opaque picture.
    DibLayout zero = packed(56, 32, 3, argb);
    zero.pixel = [argb](int x, int y) { return pack(sceneColour(x, y), argb, 0); };
    const QImage opaque = load("zero-alpha.bmp", bmpFile(zero));
    // With alpha 0 everywhere the picture would be invisible if the mask were taken at its word.
    // The loader is expected to drop the channel and keep the colours.
    EXPECT_FALSE(opaque.hasAlphaChannel());
    EXPECT_EQ(opaque.pixel(3, 1), sceneColour(3, 1));
}

TEST_F(PictureVariantsTest, BitmapDamageIsRefusedWithItsReason)
{
    DibLayout good = packed(40, 24, 0, {});
    good.pixel = [](int x, int y) { return uint32_t(sceneColour(x, y) & 0xFFFFFF); };
    QByteArray hugeWidth = bmpFile(good);
    // The width sits at byte 18, after the 14-byte file header and the header's own size field.
    // Setting its top byte turns 7 into 0x7F000007, about 2.1 thousand million pixels, which has
    // to be refused before memory is asked for.
    hugeWidth[18 + 3] = 0x7F; // width 2^31 - something
    DibLayout rle = paletted(40, 8);
    rle.compression = 1;
    // Each row names words that the error must contain, so a file refused for a different reason
    // than the planted damage fails the test. Byte 28 holds the bits per pixel and byte 14 the low
    // byte of the header size. The cut file keeps 26 of its 120 pixel bytes: 54 go on headers, and
    // a row takes 24 with its padding.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *words;
    } cases[] = {
        {"cut.bmp", bmpFile(good).left(80), "cut short"},
        {"huge.bmp", hugeWidth, "too large"},
        {"depth.bmp", [&] { QByteArray b = bmpFile(good); b[28] = 7; return b; }(), "bits per pixel"},
        {"header.bmp", [&] { QByteArray b = bmpFile(good); b[14] = 13; return b; }(), "header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QImage> bitmap;
        QString error;
        EXPECT_FALSE(LoadPicture(bitmap, writeFile(dir, c.name, c.bytes), nullptr, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.words))) << error.toStdString();
        EXPECT_FALSE(bitmap);
    }
}

TEST_F(PictureVariantsTest, IconsReadWhatTheirDataSaysAndKeepTransparency)
{
    DibLayout eight = paletted(40, 8);
    eight.width = eight.height = 16;
    // The 4 x 4 corner at the top left is transparent through the icon's mask, which is stored
    // apart from the colours.
    eight.masked = [](int x, int y) { return x < 4 && y < 4; };
    DibLayout argb = packed(40, 32, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u});
    argb.width = argb.height = 16;
    // Here the same corner is transparent through the alpha of the pixels themselves, so both ways
    // of marking it must give the same result.
    argb.pixel = [](int x, int y) {
        return x < 4 && y < 4 ? 0u : (0xFF000000u | (sceneColour(x, y) & 0xFFFFFF));
    };
    DibLayout v5 = eight;
    v5.headerSize = 124;
    v5.gap = QByteArray(64, '\x22');
    v5.embeddedProfile = true;
    DibLayout four = paletted(40, 4);
    four.width = four.height = 16;
    four.masked = eight.masked;
    const struct {
        const char *name;
        DibLayout layout;
        // What the directory entry claims, wrong in several rows on purpose. The size and depth
        // checks below follow the layout, so the loader has to go by the header in the picture
        // data.
        int dirBits, dirPlanes;
    } cases[] = {
        {"8-bit, directory says 0 bits and 0 planes", eight, 0, 0},
        {"32-bit with alpha, directory says 8 bits", argb, 8, 1},
        {"4-bit, directory says 32 bits", four, 32, 1},
        {"V5 header with a profile before the pixels", v5, 8, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info;
        const QImage image = load("icon.ico", icoFile({dibBytes(c.layout, true)}, c.dirBits, c.dirPlanes, 16), &info);
        ASSERT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(info.depth, c.layout.bits);
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
        // Checks the block from (4, 4) to (15, 15), which is opaque in every layout. The colours
        // must match exactly, alpha included, since both expected values have alpha 255.
        for (int y = 4; y < 16; ++y)
            for (int x = 4; x < 16; ++x) {
                const QRgb want = c.layout.bits <= 8 ? c.layout.palette[c.layout.pixel(x, y)] : sceneColour(x, y);
                ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST_F(PictureVariantsTest, IconEntriesThatCannotBeRightAreRefused)
{
    DibLayout eight = paletted(40, 8);
    eight.width = eight.height = 16;
    eight.masked = [](int x, int y) { return x < 4 && y < 4; };
    const QByteArray good = icoFile({dibBytes(eight, true)}, 8, 1, 16);
    // A run-length coded entry (damaged or not): its mask has no place.
    QByteArray rleEntry = dibBytes(eight, true);
    // Offsets are counted from the start of the bitmap header, as an icon entry has no file header
    // before it: the compression field is at 16 and the bits per pixel at 14.
    rleEntry[16] = 2;  // compression: RLE4
    rleEntry[14] = 4;  // bits per pixel
    // An entry whose stated size runs past the end of the file.
    QByteArray overlong = good;
    // The directory starts after 6 bytes, and an entry's data size is its field at byte 8. Going
    // through uchar keeps a byte above 127 from being read as negative before 40 is added.
    overlong[6 + 8] = char(uchar(overlong[6 + 8]) + 40);
    for (const auto &[name, bytes] : std::vector<std::pair<const char *, QByteArray>>{
             {"rle.ico", icoFile({rleEntry}, 4, 1, 16)}, {"overlong.ico", overlong}, {"cut.ico", good.left(good.size() - 10)}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QImage> bitmap;
        QString error;
        EXPECT_FALSE(LoadPicture(bitmap, writeFile(dir, name, bytes), nullptr, &error));
        EXPECT_FALSE(bitmap);
        EXPECT_FALSE(error.isEmpty());
    }
    // A good entry beside a bad one is still shown.
    std::unique_ptr<QImage> bitmap;
    // The bad entry comes first, so the loader has to go on to the next one and not give up at the
    // first failure.
    EXPECT_TRUE(LoadPicture(bitmap, writeFile(dir, "two.ico", icoFile({rleEntry, dibBytes(eight, true)}, 8, 1, 16))));
}

TEST_F(PictureVariantsTest, V5IconMaskFollowsTheColourDataNotTheProfile)
{
    // Starts from the 40-byte paletted layout and raises the header to 124 bytes, so the colours
    // and palette stay the same and only the header's extra fields are new.
    DibLayout v5 = paletted(40, 8);
    v5.width = v5.height = 16;
    v5.headerSize = 124;
    v5.masked = [](int x, int y) { return x < 4 && y < 4; };
    QByteArray entry = dibBytes(v5, true);
    // The profile written after the colour data, the mask after it: profile
    // bytes that, read as a mask, would make everything transparent.
    const int maskBytes = 4 * 16;
    // The mask has one bit per pixel with rows padded to 4 bytes, hence 64 bytes for 16 rows. They
    // are the last of the entry, so this is where the colour data ends and the profile goes in.
    const int profileAt = int(entry.size()) - maskBytes;
    // A set mask bit means transparent. At 96 bytes the profile is longer than the mask, so a
    // loader reading the mask straight after the colours would see nothing but set bits.
    const QByteArray profile(96, '\xFF');
    entry.insert(profileAt, profile);
    // Writes a little-endian value at an offset from the start of the bitmap header. The fields
    // set with it are the colour space type at 56, the profile's offset at 112 and its size at
    // 116.
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            entry[at + i] = char(v >> (8 * i));
    };
    put32(56, 0x4D424544u);  // 'MBED'
    // The profile's position is counted from the start of the header, which is also the start of
    // the entry, so the index can be stored as it is.
    put32(112, quint32(profileAt));
    put32(116, quint32(profile.size()));
    PictureInfo info;
    const QImage image = load("v5.ico", icoFile({entry}, 8, 1, 16), &info);
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 16; ++x)
            ASSERT_EQ(image.pixel(x, y), v5.palette[v5.pixel(x, y)]) << x << "," << y;
}

TEST_F(PictureVariantsTest, TransparentPartsShowTheControlsBackColour)
{
    GifLayout gif;
    // The screen's background colour is the content's: painting it into the
    // transparent parts would hide everything.
    gif.colours = {qRgb(0, 0, 255), qRgb(255, 0, 0)};
    gif.background = 0;
    gif.transparent = 1;
    gif.index = [](int x, int) { return x < 4 ? 0 : 1; };
    DibLayout iconSpec = paletted(40, 8);
    iconSpec.width = iconSpec.height = 8;
    // The icon hides the same columns as the GIF, 4 and up, so one set of probe points serves both
    // files.
    iconSpec.masked = [](int x, int) { return x >= 4; };
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"t.gif", gifFile(gif)},
        {"t.ico", icoFile({dibBytes(iconSpec, true)}, 8, 1, 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = load(c.name, c.bytes);
        ASSERT_EQ(image.width(), 8);
        EXPECT_EQ(qAlpha(image.pixel(6, 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
        TmTouchPic pic;
        // The control is larger than the picture, which leaves an area that no picture pixel
        // covers.
        pic.resize(20, 20);
        pic.SetBackColor(Qt::yellow);
        // The control is given the address of the image. The image is declared first and so
        // outlives the control.
        pic.SetPicture(&image);
        QImage shot(pic.size(), QImage::Format_RGB32);
        // Magenta occurs neither in the pictures nor as the back colour, so a spot the control
        // failed to paint would show.
        shot.fill(Qt::magenta);
        pic.render(&shot);
        // Column 6 is transparent and must show the back colour. The last check, at (15, 15), lies
        // beyond the picture and must show it too, while an opaque pixel keeps its own colour.
        EXPECT_EQ(shot.pixelColor(6, 1), QColor(Qt::yellow));
        EXPECT_EQ(shot.pixel(1, 1), image.pixel(1, 1));
        EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::yellow));
    }
}

TEST_F(PictureVariantsTest, GifStartCodeSizesUpToElevenBits)
{
    GifLayout gif;
    gif.screenWidth = gif.width = 23;
    gif.screenHeight = gif.height = 9;
    gif.colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    // A pattern without long runs, so the compressed data holds many different codes. It uses the
    // four indexes the palette has.
    gif.index = [](int x, int y) { return (x * 7 + y * 3) % 4; };
    const QImage reference = load("plain.gif", gifFile(gif));
    ASSERT_EQ(reference.size(), QSize(23, 9));
    // The start code size may be larger than four colours need. At 11 the codes begin 12 bits
    // wide, the greatest width GIF allows, so there is no room to grow. The pixels must not depend
    // on it.
    for (int codeSize : {8, 9, 10, 11}) {
        SCOPED_TRACE(codeSize);
        gif.codeSize = codeSize;
        const QImage image = load("wide.gif", gifFile(gif));
        ASSERT_EQ(image.size(), reference.size());
        EXPECT_EQ(image, reference);
    }
    // Checks the reference itself against the layout. Without this, the same decoding mistake in
    // all five files would go unnoticed.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 23; ++x)
            ASSERT_EQ(reference.pixel(x, y), gif.colours[size_t(gif.index(x, y))]);
}

TEST_F(PictureVariantsTest, GifFirstFrameAsABrowserShowsIt)
{
    // A first frame larger than the screen is cut to it.
    GifLayout large;
    large.colours = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
    large.width = 12;
    large.height = 6;
    large.index = [](int x, int) { return x % 2; };
    PictureInfo info;
    const QImage cut = load("large.gif", gifFile(large), &info);
    EXPECT_EQ(cut.size(), QSize(8, 4));
    // The last pixel kept after the cut. Column 7 is odd and so green, which also shows that the
    // rows were cut at 8 and not wrapped from the 12 stored pixels.
    EXPECT_EQ(cut.pixel(7, 3), qRgb(0, 255, 0));

    // An animation whose first frame covers part of the screen, is disposed
    // of to the background and has transparent pixels: the first frame alone,
    // the rest of the screen transparent.
    GifLayout anim;
    anim.colours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    anim.background = 3;
    anim.left = 2;
    anim.top = 1;
    anim.width = 4;
    anim.height = 2;
    anim.transparent = 2;
    anim.disposal = 2;
    // Counted within the frame, which sits at (2, 1). Frame columns 0 and 1 are red and land on
    // screen columns 2 and 3; frame columns 2 and 3 use the transparent index and land on 4 and 5.
    anim.index = [](int x, int) { return x < 2 ? 1 : 2; };
    // A further frame follows, so a loader that played the animation on would show more than the
    // first picture.
    anim.secondFrame = true;
    const QImage first = load("anim.gif", gifFile(anim));
    ASSERT_EQ(first.size(), QSize(8, 4));
    EXPECT_EQ(first.pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(first.pixel(4, 1)), 0); // transparent within the frame
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0); // outside it
}

// ---- metafiles ----

constexpr uint32_t kNullPen = 0x80000008u; // stock object: no outline

// Draws the expected picture with Qt on a white ground, the background that metafiles are expected
// to have. The callback works in picture pixels unless it sets a transform.
QImage reference(QSize size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    draw(p);
    return image;
}

TEST_F(PictureVariantsTest, PlaceableWmfsInTheirOwnUnits)
{
    const struct {
        const char *name;
        // The placeable header gives its box in units of inch, while the window may count in finer
        // units. The factor says how many window units make one of the header's.
        int inch, left, top, windowFactor;
    } cases[] = {
        {"1440 per inch", 1440, 0, 0, 1},
        {"2540 per inch", 2540, 0, 0, 1},
        {"1440 per inch, window away from the origin", 1440, 500, 300, 1},
        {"96 per inch, window in units four times finer", 96, 0, 0, 4},
        {"576 per inch, window in units twice finer, away from the origin", 576, 40, 20, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two inches by one: 192 x 96 pixels, the rectangle over the middle half.
        const int w = 2 * c.inch, h = c.inch, f = c.windowFactor;
        // For 576 per inch at factor 2, the window starts at x = 80 and is 2304 units wide, and
        // the rectangle runs from 656 to 1808. At 12 units a pixel that is 48 to 144, the same as
        // in the other rows.
        const int l = c.left * f, t = c.top * f;
        const QImage image = load("units.wmf", wmfPlaceableRectangle(c.inch, c.left, c.top, w, h, l + w * f / 4,
                                                                     t + h * f / 4, l + 3 * w * f / 4,
                                                                     t + 3 * h * f / 4, f));
        ASSERT_EQ(image.size(), QSize(192, 96));
        const QImage want = reference({192, 96}, [](QPainter &p) { p.fillRect(QRect(48, 24, 96, 48), Qt::red); });
        // The signal-to-noise limit allows for softened edges and small shifts. The two exact
        // probes after it make sure that the middle and the ground have the true colours.
        EXPECT_GE(psnr(image, want), 25.0);
        EXPECT_EQ(image.pixelColor(96, 48), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    }
}

TEST_F(PictureVariantsTest, WmfTextInItsCodePage)
{
    // "Kovács Éva" in Windows-1250, the font's character set Eastern European.
    const QByteArray text("Kov\xE1\x63s \xC9va");
    // Character set 238 tells the converter how to read the bytes above 127: 0xE1 is á and 0xC9 is
    // É in that code page. In the text above, the c is written as \x63 because a plain c after
    // \xE1 would be taken for another hex digit.
    const QByteArray wmf = wmfText(300, 60, 238, text);
    QString error;
    const QByteArray svg = Metafile::drawingSvg(Metafile::Wmf, wmf, &error);
    ASSERT_FALSE(svg.isEmpty()) << error.toStdString();
    // Looks at the converted text first, as the pixel count below cannot tell one letter from
    // another.
    EXPECT_TRUE(QString::fromUtf8(svg).contains(QStringLiteral("Kovács Éva")));
    const QImage image = load("text.wmf", wmf);
    ASSERT_EQ(image.size(), QSize(300, 60));
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100); // the words are drawn
    // At most a quarter of the 18000 pixels may be dark, so a filled box in place of the words
    // fails.
    EXPECT_LT(dark, 300 * 60 / 4);
}

TEST_F(PictureVariantsTest, WmfTextWithAmpersandAndLessThanIsDrawn)
{
    const QByteArray wmf = wmfLines(300, 60, {{"Arial", 0, "Tom & Jerry <3", 10, 10}});
    QString error;
    const QByteArray svg = Metafile::drawingSvg(Metafile::Wmf, wmf, &error);
    ASSERT_FALSE(svg.isEmpty()) << error.toStdString();
    // The two characters have a meaning in XML and must be escaped exactly once. Unescaped they
    // would break the SVG; escaped twice they would be drawn as the escape itself.
    EXPECT_TRUE(svg.contains("Tom &amp; Jerry &lt;3")) << svg.toStdString();
    const QImage image = load("amp.wmf", wmf);
    ASSERT_EQ(image.size(), QSize(300, 60));
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);
}

TEST_F(PictureVariantsTest, WmfTextIsDecodedByItsOwnFont)
{
    // Bracket pieces in the Symbol font, Cyrillic and Central European text
    // in one file: each by its own font.
    const QByteArray wmf = wmfLines(400, 120,
                                    {{"Symbol", 2, "\xE6\xE7\xE8 a", 10, 10},
                                     {"Arial", 204, "\xCC\xE8\xF0", 10, 40},
                                     {"Arial", 238, "\xE1rv\xEDzt\xFBr\xF5", 10, 70}});
    QString error;
    const QString svg = QString::fromUtf8(Metafile::drawingSvg(Metafile::Wmf, wmf, &error));
    ASSERT_FALSE(svg.isEmpty()) << error.toStdString();
    // In the Symbol font the bytes E6 to E8 are the three pieces of a tall left bracket, and the
    // letter a is a Greek alpha.
    EXPECT_TRUE(svg.contains(QString::fromUtf8("\u239B\u239C\u239D \u03B1"))) << svg.toStdString();
    EXPECT_FALSE(svg.contains(QString::fromUtf8("ę")));
    // Byte E8 occurs here as well as in the Symbol line, and must become the Cyrillic и here but a
    // bracket piece there. One decoding for the whole file could not satisfy both.
    EXPECT_TRUE(svg.contains(QString::fromUtf8("Мир")));
    EXPECT_TRUE(svg.contains(QString::fromUtf8("árvíztűrő")));
}

TEST_F(PictureVariantsTest, AnisotropicWmfWithoutViewportFillsItsPlaceableSize)
{
    // The drawing at libwmf's own bounds, stretched over the 200 x 100
    // picture: red on the left half, blue on the right; nothing cut off.
    const QImage image = load("aniso.wmf", wmfAnisotropicNoViewport(200, 100, 50, 25, 100, 150, 75));
    ASSERT_EQ(image.size(), QSize(200, 100));
    const QImage want = reference({200, 100}, [](QPainter &p) {
        p.fillRect(QRect(0, 0, 100, 100), Qt::red);
        p.fillRect(QRect(100, 0, 100, 100), Qt::blue);
    });
    EXPECT_GE(psnr(image, want), 20.0);
    // Both probes are ten pixels from the bottom edge, so a drawing left at its smaller size, or
    // cut off, would show white there.
    EXPECT_EQ(image.pixelColor(20, 90), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(180, 90), QColor(Qt::blue));
}

// An EMF of w x h pixels (96 dots an inch) around the given records.
QByteArray emfAround(int w, int h, const QByteArray &records)
{
    Bytes b;
    // The header record: type 1, 88 bytes long. The bounds are inclusive, hence the - 1.
    b.u32(1).u32(88).i32(0).i32(0).i32(w - 1).i32(h - 1);
    // The frame is in hundredths of a millimetre, 2540 to the inch: 200 pixels at 96 an inch give
    // 5291.
    b.i32(0).i32(0).i32(w * 2540 / 96).i32(h * 2540 / 96);
    b.u32(0x464D4520u).u32(0x10000).u32(0).u32(0).u16(4).u16(0);
    // The reference device has 1920 x 1080 pixels on 508 x 286 mm. As 508 mm are 20 inches, that
    // makes 96 pixels an inch and agrees with the frame.
    b.u32(0).u32(0).u32(0).i32(1920).i32(1080).i32(508).i32(286);
    b.raw(records);
    b.u32(14).u32(20).u32(0).u32(16).u32(20); // EOF
    // The file size is known only once the records and the end record are in, so byte 48 of the
    // header is filled in last.
    b.put32(48, uint32_t(b.size()));
    return b.data();
}

QByteArray emfWorldScale(float s)
{
    Bytes r;
    uint32_t bits;
    // EMF stores floats as their bit patterns. Copying the bytes gives the pattern without
    // converting the number.
    std::memcpy(&bits, &s, 4);
    const uint32_t zero = 0;
    // A SetWorldTransform record: 8 bytes of head and six floats make 32. The scale goes on the
    // diagonal, and the shear and offset values stay 0.
    r.u32(35).u32(32).u32(bits).u32(zero).u32(zero).u32(bits).u32(zero).u32(zero);
    return r.data();
}

// CreatePen (width in logical units, black), selected, and a line.
QByteArray emfPenLine(int width, int x0, int y0, int x1, int y1)
{
    Bytes r;
    // CreatePen stores the pen as object 1 with a solid style. The next record selects it by that
    // number, and the line is then a MoveToEx to the start and a LineTo to the end.
    r.u32(38).u32(28).u32(1).u32(0).i32(width).i32(0).u32(0);
    r.u32(37).u32(12).u32(1);
    r.u32(27).u32(16).i32(x0).i32(y0);
    r.u32(54).u32(16).i32(x1).i32(y1);
    return r.data();
}

// Rows of column x darker than mid grey.
int darkRows(const QImage &image, int x)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += qGray(image.pixel(x, y)) < 128;
    return n;
}

TEST_F(PictureVariantsTest, EmfPensKeepTheirWidthUnderWorldTransforms)
{
    // A pen 8 units wide: 8 pixels, not a hairline.
    QImage image = load("wide.emf", emfAround(200, 100, emfPenLine(8, 20, 50, 180, 50)));
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_NEAR(darkRows(image, 100), 8, 1);
    // Under a world transform that doubles: 16 pixels.
    image = load("doubled.emf", emfAround(200, 100, emfWorldScale(2.0f) + emfPenLine(8, 10, 25, 90, 25)));
    // The doubled line runs from (20, 50) to (180, 50), as in the first picture, so the same
    // column 100 crosses its middle. The pen has to grow along with the coordinates.
    EXPECT_NEAR(darkRows(image, 100), 16, 1);
    // Under one that shrinks to a quarter, a one-unit pen stays one whole
    // pixel, as GDI draws it.
    image = load("shrunk.emf", emfAround(200, 100, emfWorldScale(0.25f) + emfPenLine(1, 80, 200, 720, 200)));
    // The line again lands on y = 50 between 20 and 180, as 80, 720 and 200 are divided by four.
    // The pen would be a quarter of a pixel wide and too pale to count as dark if it were simply
    // scaled.
    EXPECT_GE(darkRows(image, 100), 1);
    EXPECT_LE(darkRows(image, 100), 2);
}

// EXTCREATEFONTINDIRECTW of "Arial", 40 pixels high (or as given), lfWidth as given;
// selected, and the text at (10, 20).
QByteArray emfFontText(int lfWidth, const QString &text, int height = 40)
{
    Bytes r;
    Bytes lf;
    // A negative height asks for the size of the letters without the leading above them. A width
    // of 0 leaves the font its natural proportions. 400 is the normal weight.
    lf.i32(-height).i32(lfWidth).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    const QString face = QStringLiteral("Arial");
    // The face name always fills 32 UTF-16 units, padded with zeros. That makes the font
    // description 92 bytes and its record 104.
    for (int i = 0; i < 32; ++i)
        lf.u16(i < face.size() ? face[i].unicode() : 0);
    r.u32(82).u32(uint32_t(12 + lf.size())).u32(2).raw(lf.data());
    r.u32(37).u32(12).u32(2);
    r.u32(24).u32(12).u32(0); // SetTextColor black
    r.u32(18).u32(12).u32(1); // SetBkMode transparent
    QByteArray chars;
    for (QChar c : text)
        chars.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // EMF records have to end on a 4-byte boundary. The nine letters of "condensed" take 18 bytes
    // and get two of padding.
    if (chars.size() % 4)
        chars.append(QByteArray(4 - chars.size() % 4, '\0'));
    Bytes t;
    t.i32(0).i32(0).i32(600).i32(100).u32(1).u32(0x3F800000u).u32(0x3F800000u);
    // The text position, the count in characters and not bytes, and 76 as the offset of the string
    // from the start of the record: 8 bytes of head, 28 up to the scales and 40 for this block.
    // The final 0 means that no advances are given.
    t.i32(10).i32(20).u32(uint32_t(text.size())).u32(76).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0);
    t.raw(chars);
    r.u32(84).u32(uint32_t(8 + t.size())).raw(t.data());
    return r.data();
}

// Columns holding dark pixels: the text's extent across.
std::pair<int, int> inkAcross(const QImage &image)
{
    // The start values lie outside the picture on both sides, so a picture without ink gives a
    // right end below the left one. The caller's check for a positive extent catches that.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST_F(PictureVariantsTest, EmfCondensedAndExpandedFontsTakeTheirWidth)
{
    const QString text = QStringLiteral("condensed");
    const auto normal = inkAcross(load("normal.emf", emfAround(600, 100, emfFontText(0, text))));
    ASSERT_GT(normal.second, normal.first);
    // The natural extent is the yardstick. The tests below compare ratios to it and so do not
    // depend on which font the system supplies for Arial.
    const int width = normal.second - normal.first;
    // The font's own average width, as the font reports it, halved and doubled.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(40);
    const double average = QFontMetricsF(font).averageCharWidth();
    // The height stays at 40 while the requested average width is halved, so the letters have to
    // be squeezed and not merely drawn smaller. The next picture asks for one and a half times the
    // width.
    const auto narrow = inkAcross(load("narrow.emf", emfAround(600, 100, emfFontText(int(std::lround(average / 2)), text))));
    const auto wide = inkAcross(load("wide.emf", emfAround(600, 100, emfFontText(int(std::lround(average * 1.5)), text))));
    // Each starts where the normal one does; its extent follows the width.
    EXPECT_NEAR(narrow.first, normal.first, 3);
    EXPECT_NEAR(double(narrow.second - narrow.first) / width, 0.5, 0.08);
    EXPECT_NEAR(double(wide.second - wide.first) / width, 1.5, 0.1);
}

TEST_F(PictureVariantsTest, TextOfABillionPixelsCostsAFailedDrawAtMost)
{
    // The renderer stops the process on such a font: the drawing runs in a
    // child, so the load returns, drawn or refused, and the program goes on.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                           "<text x=\"5\" y=\"40\" font-size=\"1073741836\">Hi</text></svg>";
    for (const auto &[name, bytes] : std::vector<std::pair<const char *, QByteArray>>{
             {"billion.svg", svg}, {"billion.emf", emfAround(100, 50, emfFontText(0, QStringLiteral("Hi"), 1073741836))}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QImage> bitmap;
        QString error;
        // Either outcome is accepted, as it depends on the renderer. What is tested is that the
        // call returns and that its results agree: a bitmap on success, an error text on refusal.
        const bool ok = LoadPicture(bitmap, writeFile(dir, name, bytes), nullptr, &error);
        EXPECT_EQ(ok, bool(bitmap));
        EXPECT_TRUE(ok || !error.isEmpty());
    }
    // An ordinary one still draws, in its own colours.
    const QImage image = load("box.emf", emfRectangle(200, 100, 50, 25, 150, 75));
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::red));
}

TEST_F(PictureVariantsTest, EmfClipPathsAndBitmapsAreDrawn)
{
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(0, 0, 255));
    tile.setPixel(1, 0, qRgb(0, 255, 0));
    tile.setPixel(0, 1, qRgb(0, 255, 0));
    tile.setPixel(1, 1, qRgb(0, 0, 255));
    // 200 x 100 pixels: frame in 0.01 mm at 96 per inch.
    EmfBuilder emf(200 * 2540 / 96, 100 * 2540 / 96, 200, 100);
    // Drawn before the clip path is set. The bitmap covers x from 120 to 180, outside the clip
    // rectangle, and would vanish if the order were turned round.
    emf.bitmap(120, 20, 60, 60, tile);
    emf.clipToRectanglePath(20, 20, 80, 80);
    // The rectangle is larger than the clip area, so only 20 to 80 in each direction may turn red.
    // The probe at (10, 50) lies within the rectangle but outside the clip.
    emf.brush(1, qRgb(255, 0, 0)).select(1).rectangle(0, 0, 100, 100);
    const QImage image = load("clip.emf", emf.finish());
    ASSERT_EQ(image.size(), QSize(200, 100));
    // The 2 x 2 bitmap is stretched to 60 x 60, so each of its pixels becomes a block of 30 x 30.
    const QImage want = reference({200, 100}, [](QPainter &p) {
        p.fillRect(QRect(120, 20, 30, 30), QColor(0, 0, 255));
        p.fillRect(QRect(150, 20, 30, 30), QColor(0, 255, 0));
        p.fillRect(QRect(120, 50, 30, 30), QColor(0, 255, 0));
        p.fillRect(QRect(150, 50, 30, 30), QColor(0, 0, 255));
        p.fillRect(QRect(20, 20, 60, 60), Qt::red);
    });
    // A low limit, because the expected picture has hard borders between the blocks while the
    // stretched bitmap blends across them.
    EXPECT_GE(psnr(image, want), 20.0);
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::white)); // clipped away
    // The bitmap is smoothed as it is stretched: near its colours.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16 && std::abs(qBlue(a) - qBlue(b)) < 16;
    };
    // Probes 10 pixels inside their blocks, away from the inner borders where the two colours mix
    // most.
    EXPECT_TRUE(near(image.pixel(130, 30), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(image.pixel(170, 30), qRgb(0, 255, 0)));
}

TEST_F(PictureVariantsTest, VectorPicturesAreRedrawnAtTheAskedSize)
{
    EmfBuilder emf(200 * 2540 / 96, 100 * 2540 / 96, 200, 100);
    emf.brush(1, qRgb(255, 0, 0)).select(1).select(kNullPen).rectangle(50, 25, 150, 75);
    const QByteArray bytes = emf.finish();
    const QImage natural = load("r.emf", bytes);
    ASSERT_EQ(natural.size(), QSize(200, 100));
    // The size asked for is a square to fit into, not the size to return. The 2 : 1 shape is kept,
    // so the width sets the factor of 8 and the height becomes 800.
    const QImage large = load("r.emf", bytes, nullptr, QSize(1600, 1600));
    ASSERT_EQ(large.size(), QSize(1600, 800));
    // The converter outlines a pen-less rectangle in its fill colour, one
    // unit wide: half a unit (4 pixels here) beyond each side.
    const QImage want = reference({1600, 800}, [](QPainter &p) { p.fillRect(QRect(396, 196, 808, 408), Qt::red); });
    const double redrawn = psnr(large, want);
    // The small picture blown up afterwards, for comparison. Scoring better than this shows that
    // the shapes were drawn again at the large size and not stretched from the natural one.
    const double enlarged = psnr(natural.scaled(1600, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), want);
    EXPECT_GE(redrawn, 30.0);
    EXPECT_GT(redrawn, enlarged);
}

TEST_F(PictureVariantsTest, LargeFormatMetafilesAreScaledToThePixelCap)
{
    // 3.2 m x 4.1 m: over 180 million pixels at 96 per inch.
    EmfBuilder emf(320000, 410000, 12000, 15000);
    emf.brush(1, qRgb(255, 0, 0)).select(1).select(kNullPen).rectangle(0, 0, 6000, 7500);
    PictureInfo info;
    const QImage image = load("poster.emf", emf.finish(), &info);
    ASSERT_FALSE(image.isNull());
    // Multiplied in 64 bits, as the product of two large sides could overflow an int.
    EXPECT_LE(qint64(image.width()) * image.height(), kMaxPicturePixels);
    // The other side of the limit: the picture must use at least nine tenths of the cap, so a
    // loader that shrinks far more than it needs to fails.
    EXPECT_GT(qint64(image.width()) * image.height(), kMaxPicturePixels * 9 / 10);
    EXPECT_NEAR(double(image.width()) / image.height(), 320.0 / 410.0, 0.01);
    // The rectangle covers half the drawing in each direction, so a quarter of the way in is red
    // and three quarters is white at whatever size was chosen.
    EXPECT_EQ(image.pixelColor(image.width() / 4, image.height() / 4), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(image.width() * 3 / 4, image.height() * 3 / 4), QColor(Qt::white));
}

TEST_F(PictureVariantsTest, RotatedEmfTextIsTextNotBars)
{
    for (const bool transparentBack : {true, false}) {
        SCOPED_TRACE(transparentBack ? "transparent background" : "opaque background");
        EmfBuilder emf(200 * 2540 / 96, 200 * 2540 / 96, 200, 200);
        // The angle is in tenths of a degree, so 900 is a quarter turn anticlockwise and the line
        // runs up the picture from its start at (100, 180).
        emf.font(1, -30, 900, QStringLiteral("DejaVu Sans")).select(1);
        if (transparentBack)
            emf.record(18, Bytes().u32(1).data()); // SetBkMode transparent
        emf.text(100, 180, QStringLiteral("Hello"));
        const QImage image = load("rotated.emf", emf.finish());
        ASSERT_EQ(image.size(), QSize(200, 200));
        int dark = 0, left = 200, right = -1, top = 200, bottom = -1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    ++dark;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(dark, 50);
        // Running upwards: taller than wide, and letters, not filled bars.
        EXPECT_GT(bottom - top, 2 * (right - left));
        // Letters leave much of their box empty. Ink on 60 percent of the box or more means solid
        // bars.
        EXPECT_LT(dark, (right - left + 1) * (bottom - top + 1) * 6 / 10);
    }
}


// ---- metafile text in rotated fonts, shapes in paths ----

bool darkInk(QRgb c) { return qGray(c) < 128; }
// Accepts softened edges as well. On white, a red edge has equal green and blue, and these fall
// below 110 once red covers about 57 percent of the pixel.
bool redInk(QRgb c) { return qRed(c) > 160 && qGreen(c) < 110 && qBlue(c) < 110; }

// The share of `a`'s ink that has ink of `b` within `reach` pixels: two
// drawings of the same text by different rasterisers agree closely both ways;
// a bar, a shifted or a cut-off line does not.
double inkFoundIn(const QImage &a, const QImage &b, int reach, bool (*ink)(QRgb) = darkInk)
{
    int total = 0, found = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!ink(a.pixel(x, y)))
                continue;
            ++total;
            bool near = false;
            // Searches a square of 2 * reach + 1 pixels, cut to the edges of the second picture,
            // and stops at the first ink found.
            for (int v = std::max(0, y - reach); v <= std::min(b.height() - 1, y + reach) && !near; ++v)
                for (int u = std::max(0, x - reach); u <= std::min(b.width() - 1, x + reach) && !near; ++u)
                    near = ink(b.pixel(u, v));
            found += near;
        }
    // A first picture without ink gives 0 and not a perfect score, so a blank result cannot pass.
    return total ? double(found) / total : 0.0;
}

int inkCount(const QImage &image, bool (*ink)(QRgb) = darkInk)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += ink(image.pixel(x, y));
    return n;
}

// "Hello" in 30-pixel DejaVu Sans turned `angle` degrees anticlockwise about
// `origin`, the top of its letters there (GDI's default alignment), as
// QPainter draws it; over an optional background, inside an optional clip.
QImage rotatedHello(QPoint origin, int angle, QColor colour = Qt::black, QRect background = {},
                    QColor backgroundColour = {}, QRect clip = {})
{
    // The background and the clip are set before the transform and so are given in picture pixels.
    // An empty rectangle, the default, leaves that step out.
    return reference({200, 200}, [&](QPainter &p) {
        if (!background.isEmpty())
            p.fillRect(background, backgroundColour);
        if (!clip.isEmpty())
            p.setClipRect(clip);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        p.setFont(font);
        p.setPen(colour);
        // The order matters: the origin is moved first and the turn then happens about it.
        // QPainter turns clockwise for positive angles, hence the minus sign.
        p.translate(origin);
        p.rotate(-angle);
        p.drawText(QPointF(0, 27), QStringLiteral("Hello")); // the baseline 0.9 em below the top
    });
}

TEST_F(PictureVariantsTest, RotatedEmfTextLiesWhereGdiDrawsIt)
{
    const QColor yellow(255, 255, 0);
    // The text record that most cases start from. They change the options, rectangle, advances or
    // graphics mode of their copy before adding it.
    const auto hello = [](int x, int y) {
        EmfText t;
        t.x = x;
        t.y = y;
        t.text = QStringLiteral("Hello");
        return t;
    };
    const struct {
        const char *name;
        // In tenths of a degree, while the angle below is in whole degrees. It is 0 in the cases
        // where a world transform does the turning.
        int escapement;
        std::function<void(EmfBuilder &)> draw;
        QPoint origin;
        int angle;
        QRect background, clip;
    } cases[] = {
        {"transparent background", 900,
         [&](EmfBuilder &e) { e.record(18, Bytes().u32(1).data()).text(hello(100, 180)); }, {100, 180}, 90, {}, {}},
        {"opaque background mode", 900,
         [&](EmfBuilder &e) { e.record(18, Bytes().u32(2).data()).text(hello(100, 180)); }, {100, 180}, 90, {}, {}},
        {"opaque rectangle", 900,
         [&](EmfBuilder &e) {
             EmfText t = hello(100, 180);
             t.options = 2; // ETO_OPAQUE
             // Here the rectangle is given by its four edges. The expected background names the
             // same area by corner and size: 95 to 135 and 60 to 185 become 40 x 125.
             t.rect = {95, 60, 135, 185};
             e.record(25, Bytes().u8(255).u8(255).u8(0).u8(0).data()).text(t); // SetBkColor yellow
         },
         {100, 180}, 90, QRect(95, 60, 40, 125), {}},
        {"clip region around the text", 900,
         [&](EmfBuilder &e) { e.record(30, Bytes().i32(80).i32(40).i32(140).i32(190).data()).text(hello(100, 180)); },
         {100, 180}, 90, {}, {}},
        {"clip region across the text", 900,
         [&](EmfBuilder &e) { e.record(30, Bytes().i32(80).i32(150).i32(140).i32(190).data()).text(hello(100, 180)); },
         {100, 180}, 90, {}, QRect(80, 150, 60, 40)},
        // The converter turned the clip region with the text: of a line under
        // a band like this only pieces of strokes stayed, as solid bars.
        {"clip region, a band over part of the line", 900,
         [&](EmfBuilder &e) { e.record(30, Bytes().i32(60).i32(120).i32(200).i32(200).data()).text(hello(100, 180)); },
         {100, 180}, 90, {}, QRect(60, 120, 140, 80)},
        {"clipped to its rectangle", 900,
         [&](EmfBuilder &e) {
             EmfText t = hello(100, 180);
             t.options = 4; // ETO_CLIPPED
             // Takes y from 150 to 190 out of a line that starts at 180 and runs upwards, so only
             // the beginning of the word may remain. It must be cut where the picture's own axes
             // say and not along the turned text.
             t.rect = {80, 150, 140, 190};
             e.text(t);
         },
         {100, 180}, 90, {}, QRect(80, 150, 60, 40)},
        {"advances given", 900,
         [&](EmfBuilder &e) {
             EmfText t = hello(100, 180);
             // One advance per letter. They are near the font's natural ones, so the result is
             // compared with the same expected picture as the cases without advances.
             t.dx = {23, 18, 8, 8, 18}; // the font's own, rounded
             e.text(t);
         },
         {100, 180}, 90, {}, {}},
        {"ANSI record", 900,
         [&](EmfBuilder &e) {
             EmfText t = hello(100, 180);
             t.ansi = true;
             e.text(t);
         },
         {100, 180}, 90, {}, {}},
        {"running downwards", 2700, [&](EmfBuilder &e) { e.text(hello(100, 20)); }, {100, 20}, 270, {}, {}},
        {"turned by a world transform", 0,
         [&](EmfBuilder &e) {
             EmfText t = hello(0, 0);
             t.graphicsMode = 2;
             // The matrix maps (x, y) to (y + 100, 180 - x). Going along the text raises x and so
             // moves up the picture, and the text's origin lands on (100, 180), just as with the
             // 900 escapement.
             e.worldTransform({0, -1, 1, 0, 100, 180}).text(t);
         },
         {100, 180}, 90, {}, {}},
        {"turned by a modified world transform", 0,
         [&](EmfBuilder &e) {
             EmfText t = hello(0, 0);
             t.graphicsMode = 2;
             // Multiplied onto a transform nothing has changed yet, the same matrix has to give
             // the same picture as when it is set outright.
             e.worldTransform({0, -1, 1, 0, 100, 180}, 2).text(t); // MWT_LEFTMULTIPLY
         },
         {100, 180}, 90, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder emf(200 * 2540 / 96, 200 * 2540 / 96, 200, 200);
        emf.font(1, -30, c.escapement, QStringLiteral("DejaVu Sans")).select(1);
        c.draw(emf);
        const QImage image = load("rotated.emf", emf.finish());
        ASSERT_EQ(image.size(), QSize(200, 200));
        const QImage want = rotatedHello(c.origin, c.angle, Qt::black, c.background, yellow, c.clip);
        // Makes sure that the expected picture holds enough ink to compare, even when the clip has
        // cut part of the word away.
        ASSERT_GT(inkCount(want), 100);
        // The same letters in the same place: neither bars, nor moved, nor cut away.
        EXPECT_GE(inkFoundIn(want, image, 2), 0.9);
        // Checked in both directions. The first finds missing or cut letters; this one finds ink
        // where none belongs, such as bars.
        EXPECT_GE(inkFoundIn(image, want, 2), 0.9);
        EXPECT_NEAR(inkCount(image), inkCount(want), inkCount(want) * 0.25);
        if (!c.background.isEmpty()) {
            // Yellow has a grey value of about 210 and so does not count as ink in the comparisons
            // above. The rectangle has to be checked by colour, once inside its left edge at 95
            // and once outside it.
            EXPECT_EQ(image.pixelColor(98, 70), yellow);        // the opaque rectangle, off the letters
            EXPECT_EQ(image.pixelColor(90, 70), QColor(Qt::white)); // beside it
        }
    }
}

TEST_F(PictureVariantsTest, EmfTextInsideAPathIsFilledWithTheBrush)
{
    for (const int use : {62, 63}) { // FillPath, StrokeAndFillPath
        SCOPED_TRACE(use);
        EmfBuilder emf(200 * 2540 / 96, 200 * 2540 / 96, 200, 200);
        emf.font(1, -30, 900, QStringLiteral("DejaVu Sans")).select(1);
        // The text colour is left alone while the brush is red, so red letters show that the path
        // was filled and the text not simply drawn. With no pen, the variant that also strokes has
        // to look the same.
        emf.brush(2, qRgb(255, 0, 0)).select(2).select(kNullPen).record(18, Bytes().u32(1).data());
        // Records 59 and 60 open and close the path. The text between them only adds its outlines;
        // nothing may appear until the record after them uses the path.
        emf.record(59, {}).text(100, 180, QStringLiteral("Hello")).record(60, {});
        emf.record(uint32_t(use), Bytes().i32(0).i32(0).i32(-1).i32(-1).data());
        const QImage image = load("pathtext.emf", emf.finish());
        ASSERT_EQ(image.size(), QSize(200, 200));
        const QImage want = rotatedHello({100, 180}, 90, Qt::red);
        EXPECT_GE(inkFoundIn(want, image, 2, redInk), 0.9);
        EXPECT_GE(inkFoundIn(image, want, 2, redInk), 0.9);
    }
}

// A path bracket holding one shape record, then made a fill, a fill with an
// outline, or the clip region of a red rectangle over the whole picture.
TEST_F(PictureVariantsTest, EmfShapesInsidePathsAreDrawn)
{
    // Returns the builder and not the finished bytes, so shapes that need more than a box can
    // append corner sizes or end points.
    const auto box = [](int l, int t, int r, int b) { return Bytes().i32(l).i32(t).i32(r).i32(b); };
    const QRectF circle(40, 40, 120, 120);
    const struct {
        const char *name;
        uint32_t type;
        QByteArray payload;
        bool clockwise;
        // Builds the expected outline with Qt. Its arc angles start at three o'clock and grow
        // anticlockwise, the default direction of the EMF arcs as well.
        std::function<void(QPainterPath &)> shape;
    } shapes[] = {
        {"rectangle", 43, box(50, 50, 150, 150).data(), false, [](QPainterPath &p) { p.addRect(50, 50, 100, 100); }},
        {"ellipse", 42, box(40, 60, 160, 140).data(), false, [](QPainterPath &p) { p.addEllipse(40, 60, 120, 80); }},
        {"rounded rectangle", 44, box(40, 40, 160, 160).i32(40).i32(40).data(), false,
         [](QPainterPath &p) { p.addRoundedRect(40, 40, 120, 120, 20, 20); }},
        {"chord of three quarters", 46, box(40, 40, 160, 160).i32(100).i32(40).i32(160).i32(100).data(), false,
         [&](QPainterPath &p) {
             // The record's first point, (100, 40), is straight above the centre, 90 degrees. The
             // second, (160, 100), is at 0, so the anticlockwise way between them is 270 degrees.
             p.arcMoveTo(circle, 90);
             p.arcTo(circle, 90, 270);
             p.closeSubpath();
         }},
        {"pie of three quarters", 47, box(40, 40, 160, 160).i32(160).i32(100).i32(100).i32(160).data(), false,
         [&](QPainterPath &p) {
             // A pie includes the centre, so the outline starts there and closing it draws the
             // second straight side. From (160, 100) to (100, 160) is 0 to 270 degrees
             // anticlockwise.
             p.moveTo(100, 100);
             p.arcTo(circle, 0, 270);
             p.closeSubpath();
         }},
        {"pie drawn clockwise", 47, box(40, 40, 160, 160).i32(160).i32(100).i32(100).i32(160).data(), true,
         [&](QPainterPath &p) {
             // The same two points as the pie before, but the other way round gives just the
             // missing quarter. Were the direction record ignored, the three-quarter pie would
             // appear.
             p.moveTo(100, 100);
             p.arcTo(circle, 0, -90);
             p.closeSubpath();
         }},
        {"arc, closed by the fill", 45, box(40, 40, 160, 160).i32(40).i32(100).i32(160).i32(100).data(), false,
         [&](QPainterPath &p) {
             // From the leftmost point to the rightmost one anticlockwise, which is the lower half
             // of the circle. The record leaves the arc open, and filling joins its ends.
             p.arcMoveTo(circle, 180);
             p.arcTo(circle, 180, 180);
             p.closeSubpath();
         }},
    };
    const struct {
        const char *name;
        uint32_t type;
    } uses[] = {{"fill", 62}, {"stroke and fill", 63}, {"clip", 67}};
    // Seven shapes in three uses make 21 small files. The expected picture is the same for all
    // three uses of a shape.
    for (const auto &s : shapes)
        for (const auto &u : uses) {
            SCOPED_TRACE(std::string(s.name) + ", " + u.name);
            EmfBuilder emf(200 * 2540 / 96, 200 * 2540 / 96, 200, 200);
            emf.brush(1, qRgb(255, 0, 0)).select(1).select(kNullPen);
            if (s.clockwise)
                emf.record(57, Bytes().u32(2).data()); // SetArcDirection AD_CLOCKWISE
            emf.record(59, {}).record(s.type, s.payload).record(60, {});
            // As a clip the path itself draws nothing. A red rectangle over the whole picture then
            // shows the shape of the region.
            if (u.type == 67)
                emf.record(67, Bytes().u32(5).data()).rectangle(0, 0, 200, 200); // RGN_COPY
            else
                emf.record(u.type, box(0, 0, -1, -1).data());
            const QImage image = load("shape.emf", emf.finish());
            ASSERT_EQ(image.size(), QSize(200, 200));
            // Drawn with smoothing, so that the edges of the curves come close to those of the
            // loaded picture and the limits below can be tight.
            const QImage want = reference({200, 200}, [&](QPainter &p) {
                QPainterPath path;
                s.shape(path);
                p.setRenderHint(QPainter::Antialiasing);
                p.fillPath(path, Qt::red);
            });
            EXPECT_GE(psnr(image, want), 22.0);
            EXPECT_GE(inkFoundIn(want, image, 1, redInk), 0.98);
            EXPECT_GE(inkFoundIn(image, want, 1, redInk), 0.98);
        }
}

TEST_F(PictureVariantsTest, EmfRecordsOutsidePathShapesStayByteForByte)
{
    // The shared beginning of the files. Calling it twice gives the same first records, which lets
    // the position of later ones be worked out from the length of a file that has nothing more in
    // it.
    const auto start = [] {
        EmfBuilder emf(200 * 2540 / 96, 200 * 2540 / 96, 200, 200);
        emf.brush(1, qRgb(255, 0, 0)).select(1).select(kNullPen).rectangle(10, 10, 30, 30);
        return emf;
    };
    // Nothing to mend: the very same bytes.
    EmfBuilder plain = start();
    plain.clipToRectanglePath(20, 20, 80, 80).font(2, -30, 900, QStringLiteral("DejaVu Sans")).select(2);
    plain.text(100, 180, QStringLiteral("Hello"));
    const QByteArray plainBytes = plain.finish();
    EXPECT_EQ(Metafile::emfForConverter(plainBytes), plainBytes);

    // An ellipse in a path: only its record changes, and the header's counts.
    const QByteArray before = start().finish();
    EmfBuilder shaped = start();
    shaped.record(59, {}).record(42, Bytes().i32(40).i32(60).i32(160).i32(140).data()).record(60, {});
    shaped.record(62, Bytes().i32(0).i32(0).i32(-1).i32(-1).data()).rectangle(150, 150, 190, 190);
    const QByteArray original = shaped.finish();
    const QByteArray mended = Metafile::emfForConverter(original);
    QString error;
    ASSERT_TRUE(Metafile::checkStructure(Metafile::Emf, mended, &error)) << error.toStdString();
    const qsizetype pathAt = before.size() - 20;         // where the end record stood
    // The record that opens the path takes 8 bytes. The ellipse takes 24: 8 of head and four
    // 32-bit edges.
    const qsizetype ellipseAt = pathAt + 8, afterEllipse = ellipseAt + 24;
    // Bytes 48 to 55 hold the file size and the number of records, the two values that must change
    // when one record becomes several. The rest of the 108-byte header and the records up to the
    // ellipse are compared unchanged.
    EXPECT_EQ(mended.left(48), original.left(48));       // header up to its counts
    EXPECT_EQ(mended.mid(56, 52), original.mid(56, 52)); // and after them
    EXPECT_EQ(mended.mid(108, ellipseAt - 108), original.mid(108, ellipseAt - 108));
    // What follows the ellipse has to come through unchanged, only further along in the file, so
    // it is compared from the end.
    EXPECT_TRUE(mended.endsWith(original.mid(afterEllipse)));
    EXPECT_EQ(qsizetype(qFromLittleEndian<quint32>(mended.constData() + 48)), mended.size());
    int records = 0;
    // Walks from record to record by the size stored in the second field of each. The count
    // includes the header and the end record, as the header's own count does.
    for (qsizetype at = 0; at < mended.size(); at += qFromLittleEndian<quint32>(mended.constData() + at + 4))
        ++records;
    EXPECT_EQ(qFromLittleEndian<quint32>(mended.constData() + 52), quint32(records));
    EXPECT_NE(mended.mid(ellipseAt, 8), original.mid(ellipseAt, 8)); // MoveToEx, not Ellipse
}

} // namespace
