// Thumbnails: their sizes, making them from pictures and formula sheets,
// finding them in the album archive and folders, saving them.
#include "AlbumArchive.h"
#include "CardMedia.h"
#include "HiveFiles.h"
#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "Thumbnails.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A picture with structure in both directions, so scaling faults show.
QImage pattern(int w, int h, QRgb tint = qRgb(40, 120, 200)) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Both ramps start at 0 and stop short of 255: at width 1600 the last column gives
            // 1599 * 255 / 1600 = 254. Averaging with the tint keeps each channel within 0 to 255,
            // so nothing wraps in qRgb.
            const int u = x * 255 / w, v = y * 255 / h;
            line[x] = qRgb((u + qRed(tint)) / 2, (v + qGreen(tint)) / 2, ((u ^ v) + qBlue(tint)) / 2);
        }
    }
    return img;
}

QImage plain(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Peak signal-to-noise ratio in decibels over the three colour channels; higher means more alike.
// A mean squared error of 65, about 8 levels per channel, gives 10 * log10(65025 / 65), which is
// about 30.
double psnr(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    // EXPECT_EQ records the mismatch but does not leave the function. Returning 0 fails the
    // callers' thresholds and keeps the loops from reading pixels outside the smaller picture.
    if (a.size() != b.size()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
        }
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical pictures have no error and would divide by zero, so they get a finite value above
    // the thresholds used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QRgb centre(const QImage& img) { return img.pixel(img.width() / 2, img.height() / 2); }

// Compares channel by channel with an inclusive limit, because a plain colour can shift a little
// when stored as JPEG. With the default, a red of 220 matches 208 to 232.
bool near(QRgb a, QRgb b, int tolerance = 12) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Creates the parent folders first, since opening a file for writing does not. The function
// returns void because ASSERT_TRUE needs that; a failed open ends this helper but not the test
// calling it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An album archive as the family's other programs write it: a 64-byte
// header, 276-byte entries (length-prefixed name, 16 bytes we do not read,
// little-endian offset), the JPEGs one after another.
void writeArchive(const QString& kap, const QList<QPair<QByteArray, QImage>>& entries) {
    // The images file starts with 8 bytes of its own, so the first picture's offset is 8, not 0.
    // Offsets count from the start of that file.
    QByteArray index(64, 'H'), images("IGK-HEAD");
    for (const auto& [name, picture] : entries) {
        QByteArray entry(276, '\0');
        // The length takes one byte and the name starts right after it, so a name may have at most
        // 255 bytes before it would run into the field at 256. Replacing equal lengths keeps the
        // entry at 276 bytes.
        entry[0] = char(name.size());
        entry.replace(1, name.size(), name);
        entry.replace(256, 16, QByteArray(16, '\x7f'));
        // Taken before the JPEG is appended, so that it points at the picture's first byte.
        const quint32 offset = quint32(images.size());
        // Writes the lowest byte first whatever the byte order of the machine: offset 8 becomes 08
        // 00 00 00, and 0x1234 becomes 34 12 00 00.
        for (int i = 0; i < 4; ++i) entry[272 + i] = char((offset >> (8 * i)) & 0xff);
        index += entry;
        QString error;
        images += encodeJpeg(picture, 95, &error);
    }
    // Cuts the four characters of ".kap", so Hive.kap leads to Hive.igx and Hive.igk beside it.
    // The path passed in must end in a suffix of that length.
    const QString base = kap.left(kap.size() - 4);
    writeFile(base + ".igx", index + QByteArray(100, 'x'));  // a partial entry at the end is ignored
    writeFile(base + ".igk", images);
}

}  // namespace

// The exact ties separate this rounding from rounding halves up: 101 * 100 / 200 = 50.5 must give
// 50, not 51, while 51.5 gives 52 either way. An empty picture yields a default QSize, which is
// invalid (-1 x -1) and not 0 x 0.
TEST(Thumbnails, SizeKeepsTheLongerSideAt100AndRoundsTiesToEven) {
    struct Case { QSize picture, thumb; };
    const Case cases[] = {
        {{400, 200}, {100, 50}}, {{200, 400}, {50, 100}}, {{300, 300}, {100, 100}},
        {{200, 201}, {100, 100}},  // 99.5 rounds to the even 100
        {{200, 203}, {99, 100}},   // 98.52
        {{200, 101}, {100, 50}},   // 50.5 rounds to the even 50
        {{200, 103}, {100, 52}},   // 51.5 rounds to the even 52
        {{40, 30}, {100, 75}},     // small pictures are enlarged
        {{5000, 10}, {100, 1}},    // a line keeps one pixel
        {{0, 10}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnails::thumbnailSize(c.picture), c.thumb) << c.picture.width() << "x" << c.picture.height();
}

TEST(Thumbnails, JpegDecodedAtReducedScaleLooksLikeTheFullPictureScaled) {
    QTemporaryDir dir;
    const QImage full = pattern(1600, 1200);
    // The upper-case suffix makes MakeThumbnail prove that it takes a JPEG whatever the case of
    // its extension.
    const QString file = dir.filePath("photo.JPG");
    QString error;
    ASSERT_TRUE(writeJpeg(full, file, 95, &error)) << error.toStdString();

    // The reader picks 1/8 (200 x 150) for a 100-pixel target, never smaller.
    QImage scaled;
    ASSERT_TRUE(readJpegFitting(file, 100, scaled, &error));
    EXPECT_EQ(scaled.size(), QSize(200, 150));
    // For 300 pixels 1/8 would give only 200 x 150, so the reader has to step up to 1/4, which is
    // 400 x 300.
    ASSERT_TRUE(readJpegFitting(file, 300, scaled, &error));
    EXPECT_EQ(scaled.size(), QSize(400, 300));

    const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(file, dir.filePath("IGK/"));
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    EXPECT_EQ(made.picture.size(), QSize(100, 75));
    EXPECT_TRUE(made.thumbName.isEmpty());
    // The reference is scaled from the full picture in one step, while the thumbnail comes from a
    // JPEG read at reduced scale. The 30 dB limit leaves room for both the JPEG loss and that
    // difference.
    const QImage reference = full.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(psnr(made.picture, reference), 30.0);
}

TEST(Thumbnails, MadeFromOtherPicturesAndFormulaSheets) {
    QTemporaryDir dir;
    const QString bmp = dir.filePath("tall.bmp");
    ASSERT_TRUE(pattern(120, 480).save(bmp, "BMP"));
    auto made = thumbnails::MakeThumbnail(bmp, dir.filePath("IGK/"));
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    // The longer side, 480, becomes 100, so the width is 120 * 100 / 480 = 25.
    EXPECT_EQ(made.picture.size(), QSize(25, 100));
    // A bitmap loses nothing when saved, so the limit is stricter than for the JPEG: 35 dB is a
    // mean squared error of about 21.
    EXPECT_GT(psnr(made.picture, pattern(120, 480).scaled(25, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 35.0);

    // The macro is a string literal joined to the path at compile time, so the source tree must
    // still be in place when the test runs.
    const QString sheet = QStringLiteral(KALVOR_SOURCE_DIR "/fuzz/formula/corpus/sheet/v11.frm");
    made = thumbnails::MakeThumbnail(sheet, dir.filePath("IGK/"));
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    EXPECT_EQ(std::max(made.picture.width(), made.picture.height()), 100);
    // The sheet draws on white with dark strokes: both must be there.
    int dark = 0, light = 0;
    // Counts pixels on either side of mid-grey. An empty sheet would fail the check for dark
    // pixels, and one drawn with its colours swapped would fail the check that light ones prevail.
    for (int y = 0; y < made.picture.height(); ++y)
        for (int x = 0; x < made.picture.width(); ++x) (qGray(made.picture.pixel(x, y)) < 128 ? dark : light)++;
    EXPECT_GT(dark, 0);
    EXPECT_GT(light, dark);
}

TEST(Thumbnails, FailuresLeaveNoPictureAndSayWhy) {
    QTemporaryDir dir;
    const QString damaged = dir.filePath("damaged.jpg");
    writeFile(damaged, QByteArray("\xff\xd8\xff\xe0 not really a JPEG", 24));
    const QString cases[] = {dir.filePath("missing.jpg"), damaged, dir.filePath("text.xyz")};
    // This file exists and can be read, so its failure has to come from its kind, unlike that of
    // missing.jpg.
    writeFile(cases[2], "hello");
    for (const QString& file : cases) {
        const auto made = thumbnails::MakeThumbnail(file, dir.filePath("IGK/"));
        EXPECT_FALSE(made.ok) << file.toStdString();
        EXPECT_TRUE(made.picture.isNull());
        EXPECT_TRUE(made.thumbName.isEmpty());
        EXPECT_FALSE(made.error.isEmpty());
    }
}

TEST(Thumbnails, AnAlbumBitmapOfAnEightCharacterNameIsShared) {
    QTemporaryDir dir;
    const QString album = dir.filePath("IGK/");
    struct Case { QString file; QString shared; };
    // Each row with an empty name breaks one condition and meets the others: the length of the
    // name, the bitmap suffix, or lying under the album folder. The first two rows show that the
    // case of the suffix does not matter.
    const Case cases[] = {
        {album + "A001/A0010005.BMP", "A0010005"},
        {album + "A001/A0010006.bmp", "A0010006"},
        {album + "A001/A001005.bmp", ""},    // seven characters
        {album + "A001/A0010007.jpg", ""},   // not a bitmap
        {dir.filePath("elsewhere/A0010008.bmp"), ""},
    };
    for (const Case& c : cases) {
        QDir().mkpath(QFileInfo(c.file).path());
        ASSERT_TRUE(c.file.endsWith("jpg") ? writeJpeg(plain(10, 10, Qt::red), c.file, 90, nullptr)
                                           : plain(10, 10, qRgb(255, 0, 0)).save(c.file, "BMP"));
        const auto made = thumbnails::MakeThumbnail(c.file, album);
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.thumbName, c.shared) << c.file.toStdString();
    }
}

TEST(Thumbnails, FetchTakesTheArchiveFirstThenBitmapsBeforeJpegs) {
    QTemporaryDir dir;
    const QString kap = dir.filePath("Hive.kap");
    const QString album = dir.filePath("album/");
    const QString hiveAlbum = thumbnails::hiveAlbumDir(kap);
    // Each competing source gets a colour of its own, so the centre pixel tells which one
    // fetchThumbnail used.
    const QRgb red = qRgb(220, 20, 20), green = qRgb(20, 200, 20), blue = qRgb(20, 20, 220),
               grey = qRgb(128, 128, 128), yellow = qRgb(230, 230, 20);

    // A0010001: in the archive and as a file; the archive wins.
    writeArchive(kap, {{"pics\\a0010001.jpg", plain(40, 30, red)},
                       {"A0010002.JPG", plain(30, 40, green)},
                       {"other/a0010002.jpg", plain(30, 40, grey)}});  // a later duplicate is not used
    QDir().mkpath(album + "A001");
    ASSERT_TRUE(plain(10, 10, blue).save(thumbnails::thumbnailFile(album, "A0010001", ".bmp"), "BMP"));
    // A0010003: ".bmp" and ".jpg" in the album folder; the bitmap wins.
    ASSERT_TRUE(plain(10, 10, blue).save(thumbnails::thumbnailFile(album, "A0010003", ".bmp"), "BMP"));
    ASSERT_TRUE(writeJpeg(plain(10, 10, yellow), thumbnails::thumbnailFile(album, "A0010003", ".jpg"), 90, nullptr));
    // A0010004: only in the hive's folder.
    QDir().mkpath(hiveAlbum + "A001");
    ASSERT_TRUE(writeJpeg(plain(12, 10, yellow), thumbnails::thumbnailFile(hiveAlbum, "A0010004", ".jpg"), 90, nullptr));
    // A0010005: an unreadable bitmap in the album, a good one in the hive folder.
    writeFile(thumbnails::thumbnailFile(album, "A0010005", ".bmp"), "BM broken");
    ASSERT_TRUE(plain(10, 10, green).save(thumbnails::thumbnailFile(hiveAlbum, "A0010005", ".bmp"), "BMP"));

    AlbumArchive archive;
    ASSERT_TRUE(archive.load(kap));
    // Both entries for A0010002 are counted, although a lookup gives the first. The 100 bytes at
    // the end of the index are less than one 276-byte entry and add nothing.
    EXPECT_EQ(archive.entryCount(), 3);

    struct Case { QString name; bool found; QRgb colour; QSize size; };
    // An entry is found by its bare name, without folder, suffix or letter case: "A0010001"
    // matches "pics\a0010001.jpg" and "a0010002" matches "A0010002.JPG".
    const Case cases[] = {
        {"A0010001", true, red, {40, 30}},
        {"a0010002", true, green, {30, 40}},
        {"A0010003", true, blue, {10, 10}},
        {"A0010004", true, yellow, {12, 10}},
        {"A0010005", true, green, {10, 10}},
        {"A0010009", false, 0, {}},
        {"-", false, 0, {}},
    };
    for (const Case& c : cases) {
        // Starts as a real picture, so the rows that find nothing prove that fetchThumbnail clears
        // it instead of leaving the caller's old one.
        QImage picture = plain(3, 3, Qt::black);
        EXPECT_EQ(thumbnails::fetchThumbnail(c.name, archive, album, hiveAlbum, picture), c.found)
            << c.name.toStdString();
        if (!c.found) {
            EXPECT_TRUE(picture.isNull()) << c.name.toStdString();
            continue;
        }
        EXPECT_EQ(picture.size(), c.size) << c.name.toStdString();
        EXPECT_TRUE(near(centre(picture), c.colour)) << c.name.toStdString() << " " << std::hex << centre(picture);
    }

    // Without the images file there is no archive, and the files are used.
    QFile::remove(dir.filePath("Hive.igk"));
    // The same object loaded successfully before, so the failed load must leave it acting as an
    // empty archive. A0010001 then comes from the blue bitmap in the album and no longer from the
    // red archive entry.
    EXPECT_FALSE(archive.load(kap));
    QImage picture;
    ASSERT_TRUE(thumbnails::fetchThumbnail("A0010001", archive, album, hiveAlbum, picture));
    EXPECT_TRUE(near(centre(picture), blue));
}

TEST(Thumbnails, ArchiveEntriesPastTheImagesFileAreNotRead) {
    QTemporaryDir dir;
    const QString kap = dir.filePath("Hive.kap");
    writeArchive(kap, {{"A0010001.jpg", plain(10, 10, qRgb(1, 2, 3))}});
    // Point the entry far past the end of the images file.
    QFile index(dir.filePath("Hive.igx"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    // The offset field of the first entry is at 64 + 272 = byte 336 of the index.
    index.seek(64 + 272);
    // Read with the lowest byte first this is 0x0fffffff, or 268435455. It stays positive even as
    // a signed 32-bit number, so a test for negative offsets would not catch it; it has to be
    // compared with the file's size.
    index.write(QByteArray("\xff\xff\xff\x0f", 4));
    index.close();
    AlbumArchive archive;
    // Loading must still succeed: the bad offset is reported when that entry is asked for.
    ASSERT_TRUE(archive.load(kap));
    QString error;
    EXPECT_TRUE(archive.entryBytes("A0010001", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QImage picture;
    EXPECT_FALSE(archive.fetch("A0010001", picture));
}

TEST(Thumbnails, SavedAsJpegUnderTheIdentifierOrRefusedWithTheRightMessage) {
    QTemporaryDir dir;
    const QString album = dir.filePath("IGK/");
    const QImage picture = pattern(100, 75);
    // The identifier loses its first letter to give the file name A0020011, and the first four
    // characters of that name give the folder A002.
    auto saved = thumbnails::saveThumbnail(picture, album, "PA0020011");
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.thumbName, "A0020011");
    EXPECT_EQ(saved.file, album + "A002/A0020011.jpg");
    QImage back;
    ASSERT_TRUE(readJpeg(saved.file, back, nullptr, nullptr));
    EXPECT_GT(psnr(back, picture), 30.0);
    EXPECT_TRUE(QDir(album + "A002").entryList(QDir::Files) == QStringList{"A0020011.jpg"});  // no temporary left

    // A file where the folder should be: "4015".
    writeFile(dir.filePath("blocked/IGK"), "in the way");
    saved = thumbnails::saveThumbnail(picture, dir.filePath("blocked/IGK/"), "PA0020011");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.errorId, "4015");
    // A folder where the file should be: "4014", and nothing else changed.
    QDir().mkpath(album + "A002/A0020012.jpg");
    saved = thumbnails::saveThumbnail(picture, album, "PA0020012");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.errorId, "4014");
    EXPECT_TRUE(QFileInfo(album + "A002/A0020012.jpg").isDir());

    // Deleting removes both kinds of file of the item.
    ASSERT_TRUE(picture.save(album + "A002/A0020011.bmp", "BMP"));
    EXPECT_TRUE(thumbnails::deleteThumbnailFiles(album, "PA0020011"));
    EXPECT_FALSE(QFileInfo::exists(album + "A002/A0020011.bmp"));
    EXPECT_FALSE(QFileInfo::exists(album + "A002/A0020011.jpg"));
}

TEST(Thumbnails, ManyAreMadeInFileOrderAndAStopSkipsTheRest) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 24; ++i) {
        const QString file = dir.filePath(QString("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        // Each file's width tells it apart in the result.
        ASSERT_TRUE(writeJpeg(pattern(200, 100 + 4 * i), file, 90, nullptr));
        files << file;
    }
    // Moves the later files up by one: p05 is now at index 6 and p23 at 24, with 25 files in all.
    files.insert(5, dir.filePath("missing.jpg"));
    QList<int> order;
    QList<QSize> sizes;
    // The lists are filled without a lock, so the test relies on the callback not running twice at
    // the same time. Returning true asks for the next result.
    thumbnails::makeThumbnails(files, dir.filePath("IGK/"), 2, [&](int index, thumbnails::MadeThumbnail&& made) {
        order << index;
        sizes << made.picture.size();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
        // return a bool.
        EXPECT_EQ(made.ok, index != 5);
        return true;
    });
    ASSERT_EQ(order.size(), files.size());
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(sizes[0], thumbnails::thumbnailSize({200, 100}));
    EXPECT_EQ(sizes[24], thumbnails::thumbnailSize({200, 100 + 4 * 23}));

    int seen = 0;
    // Returns true for the first two results and false for the third. A count of exactly 3 shows
    // that no result is delivered after the stop, even if more were already made.
    thumbnails::makeThumbnails(files, QString(), 2, [&](int, thumbnails::MadeThumbnail&&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

// A crafted offset past the images file: it is no entry, and it does not make
// its neighbour's picture reach to it (gigabytes read into memory).
TEST(Thumbnails, AHugeArchiveOffsetIsRefusedWithoutStretchingItsNeighbour) {
    QTemporaryDir dir;
    const QString kap = dir.filePath("Hive.kap");
    writeArchive(kap, {{"A0010001.jpg", plain(10, 10, qRgb(200, 20, 20))}, {"A0010002.jpg", plain(10, 10, qRgb(20, 200, 20))}});
    QFile index(dir.filePath("Hive.igx"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    index.seek(64 + 276 + 272);
    index.write(QByteArray("\x00\xff\xff\xff", 4));
    index.close();
    AlbumArchive archive;
    ASSERT_TRUE(archive.load(kap));
    const qint64 images = QFileInfo(dir.filePath("Hive.igk")).size();
    QString error;
    const QByteArray first = archive.entryBytes("A0010001", &error);
    EXPECT_FALSE(first.isEmpty()) << error.toStdString();
    EXPECT_LE(first.size(), images);
    QImage picture;
    ASSERT_TRUE(archive.fetch("A0010001", picture));
    EXPECT_TRUE(near(centre(picture), qRgb(200, 20, 20)));
    EXPECT_FALSE(archive.fetch("A0010002", picture));
}

// Names from outside never leave the album folder, and nothing planted there
// is followed: a linked sub-folder is refused, a link under the file's name is
// replaced by the file (its target untouched).
TEST(Thumbnails, AlbumFilesAreWrittenOnlyBelowTheAlbumAndNeverThroughALink) {
    QTemporaryDir dir;
    const QString album = dir.filePath("IGK/");
    const QString outside = dir.filePath("outside/");
    QDir().mkpath(outside);
    QDir().mkpath(album);
    const QImage picture = pattern(100, 75);
    const QString victim = outside + "victim.jpg";
    writeFile(victim, "not the album's");

    for (const char* id : {"P../../x1", "PA0/20011", "PA0\\20011", "PA002\n011", "P..", "P"}) {
        const auto saved = thumbnails::saveThumbnail(picture, album, QString::fromLatin1(id));
        EXPECT_FALSE(saved.ok) << id;
        EXPECT_EQ(saved.errorId, "6300") << id;
        EXPECT_FALSE(thumbnails::deleteThumbnailFiles(album, QString::fromLatin1(id))) << id;
    }
    EXPECT_TRUE(QDir(album).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 2);

    // A link under the file's name: the link goes, the target stays.
    QDir().mkpath(album + "A002");
    ASSERT_TRUE(QFile::link(victim, album + "A002/A0020011.jpg"));
    auto saved = thumbnails::saveThumbnail(picture, album, "PA0020011");
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FALSE(QFileInfo(album + "A002/A0020011.jpg").isSymLink());
    QImage back;
    EXPECT_TRUE(readJpeg(album + "A002/A0020011.jpg", back, nullptr, nullptr));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("not the album's"));
    v.close();

    // A linked sub-folder: refused with its own message, nothing written or deleted outside.
    ASSERT_TRUE(QFile::link(outside, album + "A003"));
    saved = thumbnails::saveThumbnail(picture, album, "PA0030001");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.errorId, "6301");
    writeFile(outside + "A0030001.jpg", "outside");
    EXPECT_FALSE(thumbnails::deleteThumbnailFiles(album, "PA0030001"));
    EXPECT_TRUE(QFileInfo::exists(outside + "A0030001.jpg"));
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A name that would climb out is not even looked up.
    QImage found;
    AlbumArchive none;
    // IGK/ + "../A" + "/" + "../A0020011" + ".bmp" would lead to the folder above the album.
    QDir().mkpath(dir.filePath("A"));
    ASSERT_TRUE(picture.save(dir.filePath("A0020011.bmp"), "BMP"));
    EXPECT_FALSE(thumbnails::fetchThumbnail("../A0020011", none, album, QString(), found));
}

TEST(CardMedia, TheGridsThumbnailAndTheProjectorsSourceComeFromTheCard) {
    QTemporaryDir dir;
    const QString kap = dir.filePath("Hive.kap");
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, kap));
    // A name of two lines; the thumbnail by the identifier.
    TStringList first = {"#NAME", "PA0010001", "$DENOM", "Alma", "masodik sor", "$KEYS", "gy\xFCm\xF6lcs",
                         "$PROPS", "KEPEK", "alma.jpg", "2027.01.03 08:00"};
    ASSERT_TRUE(db.AppendRecord(&first));
    // No thumbnail, and a label the catalogue does not hold.
    ItemRecord second;
    second.id = "PA0010002";
    second.name = QString::fromUtf8("Körte");
    second.keys = {"gyümölcs"};
    second.label = "NINCS";
    second.sourceFile = "korte.jpg";
    second.dia = "-";
    TStringList lines;
    ASSERT_TRUE(second.toLines(lines));
    ASSERT_TRUE(db.AppendRecord(&lines));
    writeArchive(kap, {{"A0010001.jpg", plain(20, 10, qRgb(220, 20, 20))}});
    AlbumArchive album;
    ASSERT_TRUE(album.load(kap));
    LabelCatalogue catalogue;
    ASSERT_TRUE(catalogue.open(dir.filePath("cat")));
    ASSERT_TRUE(catalogue.setLabelPaths("KEPEK", {dir.filePath("kepek")}));

    const QImage thumb = cardThumbnail(db, "PA0010001", album, dir.filePath("album/"), kap);
    ASSERT_EQ(thumb.size(), QSize(20, 10));
    EXPECT_TRUE(near(centre(thumb), qRgb(220, 20, 20)));
    EXPECT_TRUE(cardThumbnail(db, "PA0010002", album, dir.filePath("album/"), kap).isNull());
    EXPECT_TRUE(cardThumbnail(db, "PA0010009", album, dir.filePath("album/"), kap).isNull());

    const struct Case {
        const char* id;
        int result;
        bool labelMissing;
        QString label, name, path;
    } cases[] = {
        {"PA0010001", 0, false, "KEPEK", "Alma", "alma.jpg"},
        {"PA0010002", 0, true, "NINCS", QString::fromUtf8("Körte"), {}},
        {"PA0010009", -3, false, {}, {}, {}},  // gone from the hive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TSlideSource s = slideSourceOf(db, catalogue, c.id);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.labelMissing, c.labelMissing);
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.path, c.path);
    }
}
