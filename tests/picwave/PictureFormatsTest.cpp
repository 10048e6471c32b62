// Today's picture formats, each drawn against a decoder that is not the
// loader's: vips (libspng/libpng, libwebp, libtiff, librsvg) and, for HEIF,
// libheif's own converter.  The files are made by the formats' own tools
// from one picture with a transparent part.
#include "Fixtures.h"
#include "TestApp.h"

#include <JpegReader.h>
#include <PictureLoader.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The reference picture and the loader's are both laid over this one opaque colour before they are
// compared, so that transparency shows up as a colour difference.
const QColor kBack(40, 200, 90);

// Returns false when the program cannot be started, is still running after a minute, crashes or
// exits with a code other than 0. `output` gets stdout and stderr together, and stays untouched
// when the wait fails.
bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool have(const char *program) { return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(); }

// An 8-bit binary PPM as vips writes it.
QImage readPpm(const QString &file)
{
    // Returns a null image when the file cannot be opened, is not P6 with a maximum of 255, or
    // holds fewer bytes than its size needs.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    QList<QByteArray> fields;
    qsizetype i = 0;
    // The header is four fields parted by whitespace: magic, width, height and maximum. Comment
    // lines may stand between them, so after one the search for the next field starts again.
    while (fields.size() < 4 && i < d.size()) {
        while (i < d.size() && QChar(d[i]).isSpace())
            ++i;
        if (i < d.size() && d[i] == '#') {
            while (i < d.size() && d[i] != '\n')
                ++i;
            continue;
        }
        const qsizetype s = i;
        while (i < d.size() && !QChar(d[i]).isSpace())
            ++i;
        fields.append(d.mid(s, i - s));
    }
    // Exactly one whitespace byte parts the maximum from the pixels. Skipping more could swallow
    // pixel bytes that happen to equal a space or a newline.
    ++i;
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
        return {};
    const int w = fields[1].toInt(), h = fields[2].toInt();
    // The product is taken in qsizetype, since width times height times 3 can exceed an int.
    if (d.size() < i + qsizetype(w) * h * 3)
        return {};
    QImage out(w, h, QImage::Format_RGB32);
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3)
            out.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    return out;
}

// The reference decoder's picture of `file`, as sRGB of 8 bits laid over
// the back colour.
QImage referenceOf(const QTemporaryDir &dir, const QString &file, const QString &loadOptions = {})
{
    // Works in two steps: the file is converted to sRGB in vips' own format, then written as a PPM
    // with any alpha flattened. Both names are reused by each call, so the old files go first;
    // otherwise a step that fails could leave the previous picture to be read as this one.
    const QString v = dir.filePath(QStringLiteral("ref.v")), ppm = dir.filePath(QStringLiteral("ref.ppm"));
    QFile::remove(v);
    QFile::remove(ppm);
    QString out;
    if (!run(QStringLiteral("vips"), {QStringLiteral("colourspace"), file + loadOptions, v, QStringLiteral("srgb")},
             &out)) {
        ADD_FAILURE() << out.toStdString();
        return {};
    }
    QString bands;
    run(QStringLiteral("vipsheader"), {QStringLiteral("-f"), QStringLiteral("bands"), v}, &bands);
    // After the conversion, 4 bands are RGB with alpha and 2 are grey with alpha. PPM has no
    // alpha, so these are blended with the back colour here, as onBack() does for the loader's
    // picture.
    if (bands.trimmed() == QLatin1String("4") || bands.trimmed() == QLatin1String("2")) {
        const QString back = QStringLiteral("%1 %2 %3").arg(kBack.red()).arg(kBack.green()).arg(kBack.blue());
        if (!run(QStringLiteral("vips"), {QStringLiteral("flatten"), v, ppm, QStringLiteral("--background"), back}, &out))
            ADD_FAILURE() << out.toStdString();
    } else if (!run(QStringLiteral("vips"), {QStringLiteral("copy"), v, ppm}, &out)) {
        ADD_FAILURE() << out.toStdString();
    }
    // If the last step failed there is no PPM, and the caller gets a null image along with the
    // recorded failure.
    return readPpm(ppm);
}

QImage onBack(const QImage &picture)
{
    // The opaque target makes the painter blend: a pixel with alpha 128 comes out about half back
    // colour, and one with alpha 0 entirely so.
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(kBack);
    QPainter p(&out);
    p.drawImage(0, 0, picture);
    return out;
}

// The largest difference of any channel of any pixel; -1 when the sizes
// differ.
int maxDifference(const QImage &a, const QImage &b)
{
    // The -1 would pass a check that only sets an upper limit, so a caller has to check the sizes
    // as well.
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// A picture that shows which way up it is: colour ramps, a red corner at
// the top left, and a half-transparent band and a clear hole.
QImage sourcePicture(int w = 64, int h = 48)
{
    // At 64 x 48 the half-transparent band covers rows 24 to 29 and the hole columns 54 to 59 of
    // rows 4 to 9. Red rises from 0 to 255 left to right while blue falls, and green rises
    // downwards. Width and height must be at least 2, as the ramps divide by one less.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int a = 255;
            if (y >= h / 2 && y < h / 2 + 6)
                a = 128;
            if (x >= w - 10 && x < w - 4 && y >= 4 && y < 10)
                a = 0;
            img.setPixel(x, y, qRgba(x * 255 / (w - 1), y * 255 / (h - 1), 255 - x * 255 / (w - 1), a));
        }
    // Painted last, so the corner is opaque whatever the ramps put there. It also breaks the
    // symmetry, so a flipped or turned picture cannot match.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, qRgba(255, 0, 0, 255));
    return img;
}

QString save(const QTemporaryDir &dir, const QString &name, const QImage &image, const char *format)
{
    const QString path = dir.filePath(name);
    // The format is passed explicitly, not left to the name. A failed write is recorded without
    // stopping the test, and the path is returned all the same.
    QImageWriter w(path, format);
    if (!w.write(image))
        ADD_FAILURE() << "cannot write " << name.toStdString();
    return path;
}

class PictureFormatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        // Skipping in SetUp() keeps the test body from running, so the tests can use vips without
        // asking again.
        if (!have("vips"))
            GTEST_SKIP() << "vips is not installed";
        source = save(dir, QStringLiteral("source.png"), sourcePicture(), "png");
        // One flat opaque colour, quite unlike the source: a loader that took the second frame or
        // page of a file would be far outside the tolerance.
        QImage second(64, 48, QImage::Format_RGB32);
        second.fill(Qt::yellow);
        other = save(dir, QStringLiteral("other.png"), second, "png");
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
    QString source, other;
};

// One row of the format table. An empty `program` means the source PNG is copied as it is. A
// `tool` other than "heif-convert" takes the vips path.
struct Made {
    const char *name;       // the file made
    QString format;         // what the loader is to call it
    QString program;        // the tool that makes it from the source picture
    QStringList args;       // %S the source, %O the second picture, %F the file
    QString tool;           // reference decoder: "vips" or "heif-convert"
    int tolerance;          // largest channel difference allowed
    QString loadOptions;    // of the reference decoder, appended to the file
};

} // namespace

TEST_F(PictureFormatsTest, EachFormatDrawsAsAnotherDecoderDrawsIt)
{
    const QString pal = QStringLiteral("--palette");
    // The tolerances are 2 for files made without loss and 3 for the lossy ones. For the 16-bit
    // PNG, `--shift` scales the 8-bit values up to the 16-bit range; without it they would stay
    // below 256 and the picture would be almost black.
    const std::vector<Made> cases = {
        {"alpha.png", "PNG", {}, {}, "vips", 2, {}},
        {"sixteen.png", "PNG", "sh",
         {"-c", "vips cast %S t16.v ushort --shift && vips copy t16.v %F --interpretation rgb16"}, "vips", 2, {}},
        {"palette.png", "PNG", "vips", {"pngsave", "%S", "%F", pal}, "vips", 2, {}},
        {"lossless.webp", "WEBP", "cwebp", {"-quiet", "-lossless", "-exact", "%S", "-o", "%F"}, "vips", 2, {}},
        {"lossy.webp", "WEBP", "cwebp", {"-quiet", "-q", "80", "%S", "-o", "%F"}, "vips", 3, {}},
        {"animated.webp", "WEBP", "img2webp", {"-lossless", "%S", "%O", "-o", "%F"}, "vips", 2, {}},
        {"pages.tif", "TIFF", "sh", {"-c", "vips tiffsave %S p1.tif && vips tiffsave %O p2.tif && tiffcp p1.tif p2.tif %F"},
         "vips", 2, {}},
        {"deflate.tiff", "TIFF", "vips", {"tiffsave", "%S", "%F", "--compression", "deflate"}, "vips", 2, {}},
        {"photo.heic", "HEIC", "heif-enc", {"-q", "90", "%S", "-o", "%F"}, "heif-convert", 3, {}},
        {"photo.avif", "AVIF", "heif-enc", {"-A", "-q", "90", "%S", "-o", "%F"}, "heif-convert", 3, {}},
    };
    for (const Made &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        if (!c.program.isEmpty()) {
            QStringList args;
            // Each argument is taken by value because replace() changes the string in place, and
            // the table is const.
            for (QString a : c.args)
                args << a.replace(QLatin1String("%S"), source).replace(QLatin1String("%O"), other).replace(QLatin1String("%F"), file);
            QProcess p;
            // The shell commands write intermediate files such as t16.v and p1.tif by bare name,
            // so they have to run inside the temporary directory.
            p.setWorkingDirectory(dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(c.program, args);
            // An ASSERT leaves the whole test, so a tool that cannot be run also ends the check of
            // the formats after it. The trace above names the one at fault.
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        } else {
            QFile::copy(source, file);
        }
        QImage reference;
        // The converter's PNG still has its alpha, so it goes through referenceOf() as well, to be
        // laid over the same back colour.
        if (c.tool == QLatin1String("heif-convert")) {
            const QString png = path("heif-ref.png");
            QFile::remove(png);
            QString out;
            ASSERT_TRUE(run(QStringLiteral("heif-convert"), {file, png}, &out)) << out.toStdString();
            reference = referenceOf(dir, png);
        } else {
            reference = referenceOf(dir, file, c.loadOptions);
        }
        ASSERT_FALSE(reference.isNull());

        std::unique_ptr<QImage> bitmap;
        PictureInfo info;
        QString error;
        ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error)) << error.toStdString();
        EXPECT_EQ(info.format, c.format);
        const int diff = maxDifference(onBack(*bitmap), reference);
        // Differing sizes give -1, which the tolerance check below would let through; this line
        // catches them.
        EXPECT_GE(diff, 0) << bitmap->width() << "x" << bitmap->height();
        EXPECT_LE(diff, c.tolerance);
        // The transparent hole shows the back colour (the animated file's
        // first frame and the TIFF's first page are the source picture).
        const QColor hole = onBack(*bitmap).pixelColor(57, 6);
        // Pixel (57, 6) lies in the hole. Were its alpha ignored, it would show the ramp, red 230
        // and green 32, a sum of 190 + 168 = 358. The yellow second picture would give 215 + 55 =
        // 270. Both are far above 8.
        EXPECT_LE(std::abs(hole.green() - kBack.green()) + std::abs(hole.red() - kBack.red()), 8)
            << hole.name().toStdString();
    }
}

TEST_F(PictureFormatsTest, SvgWithTextDrawsAsLibrsvgsOwnConverterDrawsIt)
{
    if (!have("rsvg-convert"))
        GTEST_SKIP() << "rsvg-convert is not installed";
    const QByteArray svg =
        "<?xml version=\"1.0\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"90\">"
        "<rect x=\"10\" y=\"10\" width=\"60\" height=\"40\" fill=\"#c03030\"/>"
        "<circle cx=\"120\" cy=\"45\" r=\"30\" fill=\"#3050c0\" fill-opacity=\"0.5\"/>"
        "<text x=\"12\" y=\"80\" font-family=\"Nimbus Sans\" font-size=\"18\" fill=\"black\">a² + b² = c²</text>"
        "</svg>";
    // No size but a view box: the view box's units are the pixels.
    const QByteArray boxed =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 50 20\"><rect width=\"50\" height=\"20\" fill=\"red\"/></svg>";
    const QString file = writeFile(dir, "sheet.svg", svg);
    const QString ref = path("svg-ref.png");
    QString out;
    ASSERT_TRUE(run(QStringLiteral("rsvg-convert"), {file, QStringLiteral("-o"), ref}, &out)) << out.toStdString();
    // The converter's PNG has a transparent ground, so it too is flattened onto the back colour.
    const QImage reference = referenceOf(dir, ref);
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error)) << error.toStdString();
    EXPECT_EQ(info.format, QStringLiteral("SVG"));
    EXPECT_EQ(bitmap->size(), QSize(160, 90));
    EXPECT_LE(maxDifference(onBack(*bitmap), reference), 2);
    // The text is there: dark pixels below the rectangle.
    int dark = 0;
    // The half-transparent circle reaches down to row 75, into this area, and its blue has a grey
    // value of about 86. Only the alpha test keeps it, and the empty ground with its alpha of 0,
    // from counting as text.
    for (int y = 62; y < 88; ++y)
        for (int x = 10; x < 150; ++x)
            dark += qGray(bitmap->pixel(x, y)) < 100 && qAlpha(bitmap->pixel(x, y)) > 200;
    EXPECT_GT(dark, 40);

    std::unique_ptr<QImage> box;
    ASSERT_TRUE(LoadPicture(box, writeFile(dir, "box.svg", boxed), &info, &error)) << error.toStdString();
    EXPECT_EQ(box->size(), QSize(50, 20));
    // Redrawn to fit a given size, keeping its shape.
    ASSERT_TRUE(LoadPicture(box, file, &info, &error, QSize(320, 320)));
    // The width allows a factor of 320 / 160 = 2 and the height 320 / 90, about 3.6. The smaller
    // one rules, which gives 320 x 180.
    EXPECT_EQ(box->size(), QSize(320, 180));
}

TEST_F(PictureFormatsTest, ContentDecidesWhenTheNameSaysOtherwise)
{
    // The same PNG bytes under a wrong extension and under none, so a loader that went by the name
    // would report another format or fail.
    QFile::copy(source, path("renamed.jpg"));
    QFile::copy(source, path("no-extension"));
    QFile::copy(source, path("picture.gif"));
    const QImage reference = referenceOf(dir, source);
    for (const char *name : {"renamed.jpg", "no-extension", "picture.gif"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QImage> bitmap;
        PictureInfo info;
        QString error;
        ASSERT_TRUE(LoadPicture(bitmap, path(name), &info, &error)) << error.toStdString();
        EXPECT_EQ(info.format, QStringLiteral("PNG"));
        EXPECT_LE(maxDifference(onBack(*bitmap), reference), 2);
    }
    // Text named as a picture is still no picture.
    std::unique_ptr<QImage> bitmap;
    QString error;
    // The info argument may be null. A refusal has to leave the bitmap pointer empty and give a
    // reason.
    EXPECT_FALSE(LoadPicture(bitmap, writeFile(dir, "notes.png", "just some notes\n"), nullptr, &error));
    EXPECT_FALSE(bitmap);
    EXPECT_FALSE(error.isEmpty());
    // Damaged files of the new kinds fail without a bitmap.
    QFile src(source);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray png = src.readAll();
    // Each file starts as its format should, so it gets past recognition and fails in decoding.
    // The PNG keeps its whole header (33 bytes) and 27 bytes more; the HEIC is a complete 24-byte
    // `ftyp` box with nothing after it. Explicit lengths keep the embedded zero bytes, and the
    // split literal stops the "f" of "ftyp" from being read as part of the hex escape \x18.
    for (const auto &[name, bytes] : std::vector<std::pair<const char *, QByteArray>>{
             {"cut.png", png.left(60)},
             {"cut.webp", QByteArray("RIFF\x20\0\0\0WEBPVP8L", 16) + QByteArray(8, '\xff')},
             {"cut.tif", QByteArray("II*\0\x08\0\0\0\xff\xff", 10)},
             {"cut.heic", QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)},
             {"bad.svg", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"")}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QImage> b;
        QString why;
        EXPECT_FALSE(LoadPicture(b, writeFile(dir, name, bytes), nullptr, &why));
        EXPECT_FALSE(b);
        EXPECT_FALSE(why.isEmpty());
    }
}

// An APP1 "Exif" segment holding only the orientation tag, put after SOI.
QByteArray withOrientation(const QByteArray &jpeg, int orientation, bool bigEndian)
{
    QByteArray tiff;
    // These two write numbers in the chosen byte order. The 32-bit 8 becomes 00 00 00 08 for "MM"
    // and 08 00 00 00 for "II".
    const auto u16 = [&](int v) {
        if (bigEndian)
            tiff.append(char(v >> 8)).append(char(v));
        else
            tiff.append(char(v)).append(char(v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        if (bigEndian) {
            u16(int(v >> 16));
            u16(int(v & 0xFFFF));
        } else {
            u16(int(v & 0xFFFF));
            u16(int(v >> 16));
        }
    };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    // The directory's offset counts from the "MM" or "II", not from the start of the segment: it
    // follows directly after this 8-byte header.
    u32(8);
    u16(2);
    // An entry is 12 bytes: tag, type, count and a 4-byte value field. "Cam" with its terminating
    // zero just fills that field, so it is stored in place. A reader has to step over this entry
    // to reach the orientation.
    u16(0x010F); u16(2); u32(4); tiff.append("Cam", 4);  // a make before it
    // A 16-bit value sits in the first two bytes of the value field in either byte order, hence
    // the padding after it.
    u16(0x0112); u16(3); u32(1); u16(orientation); u16(0);
    u32(0);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray seg("\xFF\xE1", 2);
    // The segment length is big-endian whatever the TIFF part uses, and counts its own two bytes
    // but not the marker. Here the payload is 6 + 38 = 44 bytes, so 46 is written.
    seg.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    return jpeg.left(2) + seg + jpeg.mid(2);
}

TEST_F(PictureFormatsTest, PhotosAreTurnedAsTheirExifOrientationSays)
{
    // JPEG has no alpha. The sides differ so that a quarter turn also shows in the size.
    QImage stored = sourcePicture(40, 24).convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpg").write(stored));
    for (int o = 1; o <= 8; ++o) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(QStringLiteral("orientation %1 %2").arg(o).arg(big ? "MM" : "II").toStdString());
            const QString file = writeFile(dir, QStringLiteral("o%1%2.jpg").arg(o).arg(big), withOrientation(jpeg, o, big));
            const QString turned = path("turned.v");
            QFile::remove(turned);
            QString out;
            // vips turns the picture by the same tag, so the reference does not rest on a table of
            // the eight orientations in this test.
            ASSERT_TRUE(run(QStringLiteral("vips"), {QStringLiteral("autorot"), file, turned}, &out)) << out.toStdString();
            const QImage reference = referenceOf(dir, turned);
            std::unique_ptr<QImage> bitmap;
            PictureInfo info;
            QString error;
            ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error)) << error.toStdString();
            // Orientations 5 to 8 include a quarter turn and swap the sides. The source size in
            // the info is that of the turned picture too.
            EXPECT_EQ(bitmap->size(), o >= 5 ? QSize(24, 40) : QSize(40, 24));
            EXPECT_EQ(QSize(info.sourceWidth, info.sourceHeight), bitmap->size());
            EXPECT_LE(maxDifference(*bitmap, reference), 1);
        }
    }
}

TEST_F(PictureFormatsTest, HugeJpegIsDecodedAtTheScaleItIsShownAt)
{
    // 12,000 x 9,000 pixels: above the pixel cap at full size.
    QImage big(12000, 9000, QImage::Format_RGB32);
    ASSERT_FALSE(big.isNull());
    big.fill(Qt::darkCyan);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&big).fillRect(0, 0, 6000, 9000, Qt::red);
    const QString file = save(dir, QStringLiteral("huge.jpg"), big, "jpg");
    // Frees the 432 MB of pixels (12,000 x 9,000 x 4 bytes) before the loader allocates its own.
    big = QImage();

    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    // Fitted to a 1920 x 1080 screen (1440 x 1080): an eighth still fills it;
    // a 2560 x 1600 screen needs a quarter.
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(1920, 1080))) << error.toStdString();
    // An eighth is 1500 x 1125, enough for 1440 x 1080. The second screen fits the picture at
    // about 2133 x 1600, which an eighth falls short of and a quarter, 3000 x 2250, covers.
    EXPECT_EQ(bitmap->size(), QSize(1500, 1125));
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(2560, 1600))) << error.toStdString();
    EXPECT_EQ(bitmap->size(), QSize(3000, 2250));
    EXPECT_EQ(QSize(info.sourceWidth, info.sourceHeight), QSize(12000, 9000));
    EXPECT_TRUE(info.reduced);
    // At a quarter the colours meet at x = 1500, so x = 100 is in the red half and x = 2900 in the
    // cyan one, whose red is 0.
    EXPECT_EQ(QColor(bitmap->pixel(100, 100)).red() > 200, true);
    EXPECT_LT(QColor(bitmap->pixel(2900, 100)).red(), 60);
    // Thumbnails: an eighth.
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(100, 100)));
    EXPECT_EQ(bitmap->size(), QSize(1500, 1125));
    // Without a fit: the largest scale within the cap (a half).
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error));
    EXPECT_EQ(bitmap->size(), QSize(6000, 4500));
    EXPECT_FALSE(info.tooLarge);
}

TEST_F(PictureFormatsTest, LargePngIsReducedAsItIsReadForItsFit)
{
    // 1000 x 750 fitted into 100 x 100: squares of 5 x 5 averaged, 200 x 150;
    // with transparency and without.
    for (const bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "transparent");
        const QImage picture = opaque ? sourcePicture(1000, 750).convertToFormat(QImage::Format_RGB32) : sourcePicture(1000, 750);
        const QString file = save(dir, opaque ? QStringLiteral("opaque.png") : QStringLiteral("large.png"), picture, "png");
        const QImage reference = referenceOf(dir, file);
        // The averaging below reads the reference up to pixel (199 * 5 + 4, 149 * 5 + 4) = (999,
        // 749), so the size has to be right before going on.
        ASSERT_EQ(reference.size(), QSize(1000, 750));
        std::unique_ptr<QImage> bitmap;
        PictureInfo info;
        QString error;
        ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(100, 100))) << error.toStdString();
        EXPECT_EQ(bitmap->size(), QSize(200, 150));
        EXPECT_EQ(QSize(info.sourceWidth, info.sourceHeight), QSize(1000, 750));
        EXPECT_TRUE(info.reduced);
        // Each pixel is the average of its square of the other decoder's
        // picture (laid over the back colour, so transparency averages too).
        const QImage shown = onBack(*bitmap);
        int worst = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) {
                        const QRgb p = reference.pixel(x * 5 + dx, y * 5 + dy);
                        r += qRed(p), g += qGreen(p), b += qBlue(p);
                    }
                const QRgb q = shown.pixel(x, y);
                // Adding 12 before dividing by 25 rounds to the nearest value: a sum of 1262 gives
                // 50 and 1263 gives 51.
                worst = std::max({worst, std::abs(qRed(q) - (r + 12) / 25), std::abs(qGreen(q) - (g + 12) / 25),
                                  std::abs(qBlue(q) - (b + 12) / 25)});
            }
        EXPECT_LE(worst, 2);
    }
    // The transparent picture, written by the first pass of the loop above.
    const QString file = dir.filePath(QStringLiteral("large.png"));
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    // Without a fit, or for a small picture, the whole picture.
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error));
    EXPECT_EQ(bitmap->size(), QSize(1000, 750));
    // The fit is 800 x 600, and even halving would leave only 500 x 375, so nothing can be
    // reduced.
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(800, 800)));
    EXPECT_EQ(bitmap->size(), QSize(1000, 750));
}

TEST_F(PictureFormatsTest, HeifThumbnailServesASmallFitAndTheWholePictureALargeOne)
{
    if (!have("heif-enc"))
        GTEST_SKIP() << "heif-enc is not installed";
    // 400 x 300 with a thumbnail of at most 100 pixels, as phones write them.
    const QString big = save(dir, QStringLiteral("photo400.png"), sourcePicture(400, 300), "png");
    const QString file = path("thumbed.heic");
    QString out;
    ASSERT_TRUE(run(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"), QStringLiteral("-t"),
                                                  QStringLiteral("100"), big, QStringLiteral("-o"), file},
                    &out))
        << out.toStdString();
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(60, 60))) << error.toStdString();
    // The fit is 60 x 45, which the thumbnail covers, so the loader is to return the thumbnail at
    // its own size.
    EXPECT_EQ(bitmap->width(), 100);
    EXPECT_NEAR(bitmap->height(), 75, 1);  // the encoder keeps sides even
    // Its colours are the picture's: the red corner, the blue-violet right.
    EXPECT_GT(qRed(bitmap->pixel(1, 1)), 200);
    // The 8 x 8 red corner shrinks to 2 x 2 in the thumbnail, so (1, 1) is still inside it. The
    // limits are wide because scaling and lossy coding blur so small a patch.
    EXPECT_LT(qGreen(bitmap->pixel(1, 1)), 60);
    // A fit the thumbnail does not fill, or none: the whole picture.
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error, {}, QSize(200, 200)));
    EXPECT_EQ(bitmap->size(), QSize(400, 300));
    ASSERT_TRUE(LoadPicture(bitmap, file, &info, &error));
    EXPECT_EQ(bitmap->size(), QSize(400, 300));
}

TEST_F(PictureFormatsTest, PicturesTooLargeEvenScaledAreRefusedAsTooLarge)
{
    // A PNG header claiming 20,000 x 20,000 pixels, and a tiny progressive
    // JPEG claiming 65,000 x 65,000 (its scans need the whole picture's
    // coefficients at once, whatever the scale): neither is decoded.
    QFile src(source);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    QByteArray png = src.readAll();
    // PNG numbers are big-endian. After the 8-byte signature come the chunk's length and type, so
    // the width is at 16, the height at 20 and, past the 13 data bytes, the checksum at 29.
    const auto put32 = [](QByteArray &b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (24 - 8 * i));
    };
    put32(png, 16, 20000);
    put32(png, 20, 20000);
    // The header's checksum made right again, so only the size is wrong.
    quint32 crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and data, bytes 12 to 28, but not its length. `0u -
    // (crc & 1u)` is all ones or zero, so the polynomial is applied just when the lowest bit is
    // set.
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(png, 29, ~crc);
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter progressive(&buffer, "jpg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(small));
    // FF C2 marks a progressive frame header. After the marker come two length bytes and one for
    // the precision, so the height is at +5 and the width at +7; 0xFDE8 is 65,000.
    const qsizetype sof = jpeg.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0);
    jpeg[sof + 5] = char(0xFD);
    jpeg[sof + 6] = char(0xE8);
    jpeg[sof + 7] = char(0xFD);
    jpeg[sof + 8] = char(0xE8);
    for (const auto &[name, bytes] : std::vector<std::pair<const char *, QByteArray>>{{"wide.png", png}, {"wide.jpg", jpeg}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QImage> bitmap;
        PictureInfo info;
        QString error;
        EXPECT_FALSE(LoadPicture(bitmap, writeFile(dir, name, bytes), &info, &error));
        // The flag tells a refusal for size from one for damage, which would also return false
        // without a bitmap.
        EXPECT_TRUE(info.tooLarge) << error.toStdString();
        EXPECT_FALSE(bitmap);
    }
}
