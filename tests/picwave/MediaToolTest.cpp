/*
 * Runs the kalvor-media program as a separate process and judges it by its exit status, its two
 * output streams and the pictures it writes. Each test puts input files into the fixture's
 * temporary folder, passes their paths to media() and compares the ToolRun that comes back. The
 * tests cover the info command, the failures with their statuses, and the render command for
 * bitmaps, metafiles and waves.
 */
#include "Fixtures.h"
#include "TestApp.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The status stays -1 when the tool did not start, ran out of time or crashed, so such a run
// cannot pass for a real exit code.
struct ToolRun {
    int status = -1;
    QString out, err;
};

// The tool lands beside the test program; KALVOR_TEST_BIN names that folder
// when the test runner sets it.
QString binFolder()
{
    const QString bin = qEnvironmentVariable("KALVOR_TEST_BIN");
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin;
}

// Runs the tool to its end with the given arguments and collects what it printed. The call blocks
// for up to 60 seconds.
ToolRun media(const QStringList &args)
{
    QProcess p;
    p.start(binFolder() + QStringLiteral("/kalvor-media"), args);
    ToolRun r;
    // The exit code means something only after a normal exit, so a crash returns the untouched
    // defaults.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class MediaToolTest : public ::testing::Test
{
protected:
    // binFolder() may ask for applicationDirPath(), which needs an application object to exist.
    void SetUp() override { testApp(); }
    QTemporaryDir dir;
};

TEST_F(MediaToolTest, InfoDescribesPicturesAndWaves)
{
    WaveSpec layout;
    layout.channels = 2;
    layout.blockSize = 4;
    layout.sampleRate = 44100;
    layout.data = QByteArray(4 * 44100, '\0');
    // The data offset of 62 expected below is 12 bytes of RIFF header, 24 of format chunk, 18 of
    // LIST chunk (8 + 9 + 1 for padding) and 8 of data chunk header.
    layout.chunksBefore = listChunk(9);
    const struct {
        QString file;
        QStringList lines;
    } cases[] = {
        {writeFile(dir, "p.bmp", bmpRle8(30, 20)),
         {"kind: picture", "format: BMP", "width: 30", "height: 20", "depth: 8 bits"}},
        {writeFile(dir, "p.gif", gifStripes(7, 5, true)), {"format: GIF", "width: 7", "height: 5", "depth: 2 bits"}},
        {writeFile(dir, "p.emf", emfRectangle(120, 80, 0, 0, 10, 10)), {"format: EMF", "width: 120", "depth: vector"}},
        {writeFile(dir, "s.wav", waveFile(layout)),
         {"kind: wave", "mode: wmStereo16", "channels: 2", "sample rate: 44100 Hz", "bits per sample: 16",
          "block size: 4 bytes", "data size: 176400 bytes", "data offset: 62", "frame count: 44100",
          "duration: 1.000 s"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ToolRun r = media({"info", c.file});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList got = r.out.split('\n');
        // Whole lines are compared, so "width: 30" would not match "width: 300"; further lines in
        // the output do no harm.
        for (const QString &line : c.lines)
            EXPECT_TRUE(got.contains(line)) << line.toStdString() << "\n" << r.out.toStdString();
    }
}

// Status 1 stands for wrong arguments, 2 for input that cannot be read and 3 for output that
// cannot be written. Standard output must stay empty in each case. The table is filled from top to
// bottom before the loop runs, so the "--size" row can name the ok.bmp made by the row before it.
TEST_F(MediaToolTest, UnreadableFilesGiveAMessageAndAStatus)
{
    WaveSpec adpcm;
    adpcm.formatTag = 2;
    adpcm.data = QByteArray(100, '\0');
    const struct {
        QStringList args;
        int status;
        const char *says;
    } cases[] = {
        {{"info", writeFile(dir, "cut.gif", gifStripes(20, 20, false).left(30))}, 2, "cannot read the picture"},
        {{"info", writeFile(dir, "a.wav", waveFile(adpcm))}, 2, "not PCM"},
        {{"info", writeFile(dir, "eleven.wav", waveFile(adpcm).left(11))}, 2, "cut short"},
        {{"info", writeFile(dir, "rate.wav", [&] { WaveSpec w; w.sampleRate = 16187648; return waveFile(w); }())}, 2,
         "values no sound can have"},
        {{"render", writeFile(dir, "x.wmf", "nothing"), dir.filePath("x.png")}, 2, "cannot read the picture"},
        {{"info", writeFile(dir, "notes.txt", "text")}, 2, "\"txt\" are not known"},
        {{"info", dir.filePath("gone.bmp")}, 2, "no such file"},
        {{"render", writeFile(dir, "ok.bmp", bmp24(4, 4)), dir.filePath("no/such/dir/x.png")}, 3, "cannot write"},
        {{"render", dir.filePath("ok.bmp"), dir.filePath("y.png"), "--size", "0x5"}, 1, "--size"},
        {{"frobnicate", "x"}, 1, "usage"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = media(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

TEST_F(MediaToolTest, RenderWritesPicturesAndWaveDrawings)
{
    const QString bmp = writeFile(dir, "p.bmp", bmp24(40, 10));
    ASSERT_EQ(media({"render", bmp, dir.filePath("p.png")}).status, 0);
    QImage picture(dir.filePath("p.png"));
    ASSERT_EQ(picture.size(), QSize(40, 10));
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(39, 9), QColor(Qt::blue));

    // The box is a limit and the proportions are kept: 40 x 10 into 20 x 20 is halved to 20 x 5.
    ASSERT_EQ(media({"render", bmp, dir.filePath("small.png"), "--size", "20x20"}).status, 0);
    EXPECT_EQ(QImage(dir.filePath("small.png")).size(), QSize(20, 5));

    // A metafile is redrawn into the given box, not enlarged from its own size.
    const QString emf = writeFile(dir, "r.emf", emfRectangle(200, 100, 50, 25, 150, 75));
    ASSERT_EQ(media({"render", emf, dir.filePath("big.png"), "--size", "800x800"}).status, 0);
    const QImage big(dir.filePath("big.png"));
    // Scaling by 4 puts the red block at (200,100) to (600,300), so (400,200) is inside it and
    // (100,50) outside.
    ASSERT_EQ(big.size(), QSize(800, 400));
    EXPECT_EQ(big.pixelColor(400, 200), QColor(Qt::red));
    EXPECT_EQ(big.pixelColor(100, 50), QColor(Qt::white));

    WaveSpec layout;
    layout.bitsPerSample = 8;
    layout.blockSize = 1;
    // Samples of 8 bits are unsigned around 128, so 255 is 127 steps up, and 127 * 256 gives
    // 32512.
    layout.data = QByteArray(8192, char(255));
    ASSERT_EQ(media({"render", writeFile(dir, "loud.wav", waveFile(layout)), dir.filePath("w.png"), "--size", "300x100"}).status, 0);
    const QImage wave(dir.filePath("w.png"));
    ASSERT_EQ(wave.size(), QSize(300, 100));
    // 32512 of 32767 over a half height of 50 rounds to 50: the top row.
    EXPECT_EQ(wave.pixelColor(150, 0), QColor(Qt::red));
    EXPECT_EQ(wave.pixelColor(260, 0), QColor(Qt::white)); // past the 2048 samples
    EXPECT_EQ(wave.pixelColor(150, 50), QColor(Qt::black));
}

} // namespace
