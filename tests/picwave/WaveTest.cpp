/*
 * Runs TmWave against small WAV files built in memory and written to a temporary directory, then
 * checks header fields, sample values and drawn pixels. A typical test fills a WaveSpec, hands the
 * written path to SetFileName and calls LoadHeader, stopping if that fails because frame count and
 * data offset come from it. ReadSamples then fills the buffer that Samples() exposes. The drawing
 * tests set the view width and call DeriveZoom first, since its results are the arguments of that
 * read, and DrawWave paints into a QImage last. The two tests at the end need no file and check
 * the zoom setters and the rounding of mulDiv.
 */
#include "Fixtures.h"
#include "TestApp.h"

#include <TmWave.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Builds 16-bit sample data, low byte first. Negative values pass through u16 too: -1000 has to
// come out as the bytes 18 FC to read back as -1000.
QByteArray le16s(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.u16(v);
    return b.data();
}

// Builds 8-bit sample data. These samples are unsigned with silence at 128, so the tables give 0
// to 255 rather than signed values.
QByteArray bytes(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.u8(v);
    return b.data();
}

// googletest constructs a new fixture for each test, so each one has its own directory and file
// names need to be unique only within a test.
class WaveTest : public ::testing::Test
{
protected:
    QString write(const char *name, const WaveSpec &layout) { return writeFile(dir, name, waveFile(layout)); }
    QTemporaryDir dir;
};

TEST_F(WaveTest, EachLayoutIsReadPastAListChunk)
{
    // Expected 8-bit values are (byte - 128) * 256: 255 gives 32512, 0 gives -32768 and 64 gives
    // -16384. Mono differs by width: 8-bit mono appears on both sides, while 16-bit mono leaves
    // the right side at 0.
    const struct {
        const char *name;
        int channels, bits, block;
        QByteArray data;
        TmWave::TWaveMode mode;
        int frames;
        TmWave::Sample first, second;
    } cases[] = {
        {"m8.wav", 1, 8, 1, bytes({128, 255, 0, 128, 128}), TmWave::wmMono8, 5, {0, 0}, {127 * 256, 127 * 256}},
        {"m16.wav", 1, 16, 2, le16s({-1000, 20000, 7}), TmWave::wmMono16, 3, {-1000, 0}, {20000, 0}},
        {"s8.wav", 2, 8, 2, bytes({0, 255, 192, 64}), TmWave::wmStereo8, 2, {-128 * 256, 127 * 256}, {64 * 256, -64 * 256}},
        {"s16.wav", 2, 16, 4, le16s({100, -100, 32767, -32768}), TmWave::wmStereo16, 2, {100, -100}, {32767, -32768}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WaveSpec layout;
        layout.channels = c.channels;
        layout.bitsPerSample = c.bits;
        layout.blockSize = c.block;
        layout.sampleRate = 11025;
        layout.data = c.data;
        // The odd LIST size forces a pad byte that the chunk walk must skip, or the following
        // chunks are missed. The 99 in "fact" matches no case's frame count, which shows that
        // FrameCount comes from the data size.
        layout.chunksBefore = listChunk(27) + Bytes().text("fact").u32(4).u32(99).data();
        layout.fmtExtra = 2;
        TmWave wave;
        wave.SetFileName(write(c.name, layout));
        ASSERT_EQ(wave.LoadHeader(), 0);
        EXPECT_EQ(wave.Wavemode(), c.mode);
        EXPECT_EQ(wave.Channels(), c.channels);
        EXPECT_EQ(wave.BitsPerSample(), c.bits);
        EXPECT_EQ(wave.BlockSize(), c.block);
        EXPECT_EQ(wave.SampleRate(), 11025);
        EXPECT_EQ(wave.AvgBytesPerSec(), 11025 * c.block);
        EXPECT_EQ(int(wave.DataSize()), c.data.size());
        EXPECT_EQ(wave.FrameCount(), c.frames);
        // RIFF header 12, fmt 8 + 18, LIST 8 + 28 (27 and a pad), fact 12, data header 8.
        EXPECT_EQ(wave.DataOffset(), 12 + 26 + 36 + 12 + 8);
        // The second argument is the last buffer index to fill, inclusive. Ten is more than any of
        // these files holds, so the read also runs past the end of the data.
        wave.ReadSamples(0, 10, 1);
        EXPECT_EQ(wave.Samples()[0].left, c.first.left);
        EXPECT_EQ(wave.Samples()[0].right, c.first.right);
        EXPECT_EQ(wave.Samples()[1].left, c.second.left);
        EXPECT_EQ(wave.Samples()[1].right, c.second.right);
    }
}

// Recorders write PCM as WAVE_FORMAT_EXTENSIBLE and put their own chunks
// ahead of "fmt "; both are the PCM they say they are.
TEST_F(WaveTest, TodaysRecordersLayoutsReadAsPcm)
{
    const QByteArray junk = Bytes().text("JUNK").u32(28).zeros(28).data();
    const QByteArray bext = Bytes().text("bext").u32(5).text("abcd").u8('e').u8(0).data(); // odd, padded
    // Each offset adds the 12-byte RIFF header, the chunks in front, 8 plus the fmt body (16, or
    // 40 when extensible) and the 8-byte data header. For bext-list-first that is 12 + 14 + 18 +
    // 24 + 8 = 76, both odd chunks counted with their pad.
    const struct {
        const char *name;
        int formatTag;
        QByteArray fmtTail;
        QByteArray before;
        qint64 dataOffset;
    } cases[] = {
        {"extensible.wav", 0xFFFE, extensibleTail(16, 1), {}, 12 + 8 + 40 + 8},
        {"junk-first.wav", 1, {}, junk, 12 + 36 + 8 + 16 + 8},
        {"bext-list-first.wav", 1, {}, bext + listChunk(9), 12 + 14 + 18 + 8 + 16 + 8},
        {"both.wav", 0xFFFE, extensibleTail(16, 1), junk + listChunk(4), 12 + 36 + 12 + 8 + 40 + 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WaveSpec layout;
        // With tag 0xFFFE the real format sits in the fmt tail, here 16 bits and subformat 1
        // (PCM), so the loader has to look there before it accepts the file.
        layout.formatTag = c.formatTag;
        layout.channels = 2;
        layout.blockSize = 4;
        layout.sampleRate = 48000;
        layout.fmtTail = c.fmtTail;
        layout.chunksBeforeFormat = c.before;
        layout.data = le16s({300, -300, 12000, -12000, 5, 6});
        TmWave wave;
        wave.SetFileName(write(c.name, layout));
        ASSERT_EQ(wave.LoadHeader(), 0);
        EXPECT_EQ(wave.Wavemode(), TmWave::wmStereo16);
        EXPECT_EQ(wave.SampleRate(), 48000);
        EXPECT_EQ(wave.FrameCount(), 3);
        EXPECT_EQ(wave.DataOffset(), c.dataOffset);
        // Frame 1 is compared because its two sides differ in sign: a data offset wrong by one
        // sample would swap or shift them.
        wave.ReadSamples(0, 3, 1);
        EXPECT_EQ(wave.Samples()[1].left, 12000);
        EXPECT_EQ(wave.Samples()[1].right, -12000);
    }
}

// One TmWave object goes through all the bad files. LoadHeader must therefore commit new values
// only once the whole header is accepted, or a field of a refused file would show up in the
// checks.
TEST_F(WaveTest, RejectedFilesKeepThePreviousHeader)
{
    WaveSpec good;
    good.channels = 2;
    good.bitsPerSample = 16;
    good.blockSize = 4;
    good.sampleRate = 44100;
    good.data = QByteArray(400, '\x01');
    TmWave wave;
    wave.SetFileName(write("good.wav", good));
    ASSERT_EQ(wave.LoadHeader(), 0);

    // Channels and rate differ from the good file on purpose, so a partly applied header would be
    // noticed.
    WaveSpec adpcm = good;
    adpcm.formatTag = 2;
    adpcm.channels = 1;
    adpcm.sampleRate = 8000;
    adpcm.fmtExtra = 34;
    QByteArray rifx = waveFile(good);
    rifx[3] = 'X';
    QByteArray wavx = waveFile(good);
    wavx[11] = 'X';
    QByteArray listFirst = waveFile(good);
    // Offset 12 is the id of the fmt chunk. Renamed to LIST it is skipped like any other chunk,
    // and the data chunk arrives with no format known.
    listFirst.replace(12, 4, "LIST");
    WaveSpec floatExt = good;
    floatExt.formatTag = 0xFFFE;
    floatExt.bitsPerSample = 32;
    floatExt.blockSize = 8;
    floatExt.fmtTail = extensibleTail(32, 3);
    // Extensible tag with only 2 extra bytes: there is no subformat to read, so the file can't be
    // shown to be PCM and is refused like a foreign format.
    WaveSpec shortExt = good;
    shortExt.formatTag = 0xFFFE;
    shortExt.fmtExtra = 2;
    // A complete fmt chunk does follow here, but only after a data chunk. The format has to come
    // first, so the result is the same code as for no format at all.
    const QByteArray dataFirst = Bytes().text("RIFF").u32(0).text("WAVE").text("data").u32(4).u32(0)
                                     .raw(waveFile(good).mid(12)).data();
    WaveSpec badRate = good;
    // This rate still fits a signed 32-bit integer, so the refusal rests on a limit for the rate
    // and not on overflow.
    badRate.sampleRate = 16187648;
    QByteArray badByteRate = waveFile(good);
    // The field occupies bytes 28 to 31, low byte first, so byte 31 is the top one and 0x80 sets
    // its sign bit.
    badByteRate[31] = char(0x80); // average bytes per second above 2^31
    WaveSpec noChannels = good;
    noChannels.channels = 0;
    // Codes by cause: -2 no RIFF mark, -3 no WAVE mark, -4 no format before the data, -5 fmt chunk
    // cut short (30 bytes end 10 into its body), -6 not PCM, -7 file ends inside the 12-byte RIFF
    // header, -8 values out of range. Three bytes give -2 rather than -7, as even the RIFF mark is
    // incomplete.
    const struct {
        const char *name;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"adpcm.wav", waveFile(adpcm), -6},
        {"rifx.wav", rifx, -2},
        {"tiny.wav", QByteArray("RIF"), -2},
        {"wavx.wav", wavx, -3},
        {"list.wav", listFirst, -4},
        {"cut.wav", waveFile(good).left(30), -5},
        {"float-extensible.wav", waveFile(floatExt), -6},
        {"short-extensible.wav", waveFile(shortExt), -6},
        {"data-first.wav", dataFirst, -4},
        {"eleven.wav", waveFile(good).left(11), -7},
        {"rate.wav", waveFile(badRate), -8},
        {"byterate.wav", badByteRate, -8},
        {"no-channels.wav", waveFile(noChannels), -8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wave.SetFileName(writeFile(dir, c.name, c.bytes));
        EXPECT_EQ(wave.LoadHeader(), c.code);
        EXPECT_EQ(wave.Wavemode(), TmWave::wmStereo16);
        EXPECT_EQ(wave.Channels(), 2);
        EXPECT_EQ(wave.SampleRate(), 44100);
        EXPECT_EQ(wave.BlockSize(), 4);
        EXPECT_EQ(wave.FrameCount(), 100);
        EXPECT_EQ(wave.DataOffset(), 44);
    }
    // This name is never written, so opening fails with -1, and that path must leave the old
    // header alone too.
    wave.SetFileName(dir.filePath("missing.wav"));
    EXPECT_EQ(wave.LoadHeader(), -1);
    EXPECT_EQ(wave.SampleRate(), 44100);
}

// A file without a data chunk still loads: mode and rate are replaced, while data size and offset
// stay from the file before. Both files use 2-byte blocks, so 200 / 2 = 100 frames fits either
// header.
TEST_F(WaveTest, HeaderWithoutDataChunkKeepsTheDataValues)
{
    WaveSpec first;
    first.data = QByteArray(200, '\0');
    TmWave wave;
    wave.SetFileName(write("first.wav", first));
    ASSERT_EQ(wave.LoadHeader(), 0);
    QByteArray noData = Bytes().text("RIFF").u32(0).text("WAVEfmt ").u32(16).u16(1).u16(2)
                            .u32(8000).u32(16000).u16(2).u16(8).raw(listChunk(5)).data();
    wave.SetFileName(writeFile(dir, "nodata.wav", noData));
    ASSERT_EQ(wave.LoadHeader(), 0);
    EXPECT_EQ(wave.Wavemode(), TmWave::wmStereo8);
    EXPECT_EQ(wave.SampleRate(), 8000);
    EXPECT_EQ(wave.FrameCount(), 100);
    EXPECT_EQ(wave.DataOffset(), 44);
}

TEST_F(WaveTest, TwentyFourBitStereoIsMixedModeAndStoresNoSamples)
{
    // Fills the buffer with other values first, so the 0x4040 found later can only come from the
    // 24-bit read.
    WaveSpec s16;
    s16.channels = 2;
    s16.blockSize = 4;
    s16.data = le16s({1111, 2222, 3333, 4444});
    TmWave wave;
    wave.SetFileName(write("s16.wav", s16));
    ASSERT_EQ(wave.LoadHeader(), 0);
    wave.ReadSamples(0, 1, 1);
    ASSERT_EQ(wave.Samples()[1].right, 4444);

    WaveSpec s24;
    s24.channels = 2;
    s24.bitsPerSample = 24;
    s24.blockSize = 6;
    // 60 bytes in blocks of 6 make 10 frames. Each sample is 0x404040, and dropping its low byte
    // leaves 0x4040.
    s24.data = QByteArray(60, '\x40');
    wave.SetFileName(write("s24.wav", s24));
    ASSERT_EQ(wave.LoadHeader(), 0);
    EXPECT_EQ(wave.Wavemode(), TmWave::wmMas);
    EXPECT_EQ(wave.FrameCount(), 10);
    // 24-bit samples are read too, by their top two bytes.
    wave.ReadSamples(0, 10, 1);
    EXPECT_EQ(wave.Samples()[0].left, 0x4040);
    EXPECT_EQ(wave.Samples()[1].right, 0x4040);
}

TEST_F(WaveTest, WideAndManyChannelLayoutsAreReadAsTheyAreHeard)
{
    // The cast to quint32 makes the shifts work on the two's complement bits, so negative values
    // are split correctly: 0x12345678 becomes 78 56 34 12.
    auto le32s = [](std::initializer_list<qint32> v) {
        QByteArray b;
        for (qint32 x : v)
            for (int i = 0; i < 4; ++i)
                b += char((quint32(x) >> (8 * i)) & 0xFF);
        return b;
    };
    // 32-bit mono: the top half of each value, on the left alone.
    WaveSpec m32;
    m32.channels = 1;
    m32.bitsPerSample = 32;
    m32.blockSize = 4;
    m32.data = le32s({0x12345678, -0x20000000});
    TmWave wave;
    wave.SetFileName(write("m32.wav", m32));
    ASSERT_EQ(wave.LoadHeader(), 0);
    EXPECT_EQ(wave.Wavemode(), TmWave::wmMas);
    wave.ReadSamples(0, 1, 1);
    EXPECT_EQ(wave.Samples()[0].left, 0x1234);
    EXPECT_EQ(wave.Samples()[1].left, -0x2000);
    EXPECT_EQ(wave.Samples()[1].right, 0);
    // 16-bit, four channels: channels 0 and 2 averaged to the left, 1 and 3 to the right.
    WaveSpec q16;
    q16.channels = 4;
    q16.bitsPerSample = 16;
    q16.blockSize = 8;
    // Left is (1000 + 3000) / 2 = 2000 and right is (-2000 - 4000) / 2 = -3000. One frame is
    // enough, hence the last index 0 in the read below.
    q16.data = le16s({1000, -2000, 3000, -4000});
    wave.SetFileName(write("q16.wav", q16));
    ASSERT_EQ(wave.LoadHeader(), 0);
    wave.ReadSamples(0, 0, 1);
    EXPECT_EQ(wave.Samples()[0].left, 2000);
    EXPECT_EQ(wave.Samples()[0].right, -3000);
    // A rate of 0 is a missing value, not a refused header.
    WaveSpec noRate;
    noRate.channels = 1;
    noRate.bitsPerSample = 8;
    noRate.blockSize = 1;
    noRate.sampleRate = 0;
    noRate.data = QByteArray(10, char(200));
    wave.SetFileName(write("norate.wav", noRate));
    ASSERT_EQ(wave.LoadHeader(), 0);
    EXPECT_EQ(wave.SampleRate(), 0);
    EXPECT_EQ(wave.Wavemode(), TmWave::wmMono8);
}

TEST_F(WaveTest, LinesAndLabelsStayVisibleOnADarkBackground)
{
    // Text drawing needs the application object, so it has to exist before DrawWave paints the
    // labels.
    testApp();
    WaveSpec layout;
    layout.channels = 2;
    layout.blockSize = 4;
    layout.data = QByteArray(16, '\0');
    TmWave wave;
    wave.SetFileName(write("dark.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    // The line colour follows the background: the other drawing tests find black lines on white,
    // while here LineColor() must turn light.
    wave.SetColorBack(Qt::black);
    // A short file: the traces fall off the left edge, the lines stay.
    wave.SetViewWidth(wave.FrameCount());
    wave.DeriveZoom();
    wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
    QImage image(300, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    wave.DrawWave(painter, QRect(0, 0, 300, 200));
    painter.end();
    // The centre lines, beyond the short traces, and the labels' pixels.
    EXPECT_EQ(image.pixelColor(299, 50), wave.LineColor());
    EXPECT_EQ(image.pixelColor(299, 150), wave.LineColor());
    EXPECT_GT(qGray(wave.LineColor().rgb()), 128);
    int label = 0;
    // Scans a strip just under the upper centre line at y = 50, starting at 52 to keep the line
    // out of the count. The low threshold leaves room for different fonts.
    for (int y = 52; y < 70; ++y)
        for (int x = 0; x < 30; ++x)
            label += image.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(label, 10) << "the word left is drawn";
}

// A block size of 0 is accepted, unlike 0 channels. The frame count must then avoid the division
// and give 0, while the data size is still reported.
TEST_F(WaveTest, ZeroBlockSizeGivesNoFrames)
{
    WaveSpec layout;
    layout.blockSize = 0;
    layout.data = QByteArray(10, '\0');
    TmWave wave;
    wave.SetFileName(write("zero.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    EXPECT_EQ(wave.FrameCount(), 0);
    EXPECT_EQ(wave.DataSize(), 10u);
}

TEST_F(WaveTest, FramesPastTheEndOfTheFileReadAsZero)
{
    WaveSpec layout;
    layout.data = le16s({500, 600, 700, 800});
    TmWave wave;
    wave.SetFileName(write("short.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    // Puts 800 at index 3, so the zero expected there after the second read proves that old buffer
    // contents are overwritten.
    wave.ReadSamples(0, 3, 1);
    ASSERT_EQ(wave.Samples()[3].left, 800);
    // Step 2: frames 0 and 2 exist, frame 4 lies past the end.
    wave.ReadSamples(0, 3, 2);
    EXPECT_EQ(wave.Samples()[0].left, 500);
    EXPECT_EQ(wave.Samples()[1].left, 700);
    EXPECT_EQ(wave.Samples()[2].left, 0);
    EXPECT_EQ(wave.Samples()[3].left, 0);
}

// 10 seconds of 16-bit mono at 22 050 Hz; frame f holds f / 8.
QByteArray rampMono16(int frames)
{
    QByteArray data(frames * 2, '\0');
    // Each value is held for 8 frames so that the ramp stays in 16-bit range: the last of 220500
    // frames holds 220499 / 8 = 27562.
    for (int f = 0; f < frames; ++f) {
        data[2 * f] = char((f / 8) & 0xFF);
        data[2 * f + 1] = char(((f / 8) >> 8) & 0xFF);
    }
    return data;
}

TEST_F(WaveTest, TenSecondsDeriveTheZoomAndTheTraceEnd)
{
    testApp();
    WaveSpec layout;
    layout.data = rampMono16(220500);
    TmWave wave;
    wave.SetFileName(write("ten.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    ASSERT_EQ(wave.DataSize(), 441000u);
    ASSERT_EQ(wave.FrameCount(), 220500);
    wave.SetViewStart(0);
    wave.SetViewWidth(wave.FrameCount());
    wave.DeriveZoom();
    // The resolution follows from the whole-number zoom: 220500 / 107 = 2060, remainder dropped.
    // Buffer index i then holds frame i * 107, so index 1000 reads 107000 / 8 = 13375.
    EXPECT_EQ(wave.DataZoom(), 107);
    EXPECT_EQ(wave.ViewRes(), 2060);
    wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
    for (int i : {0, 1, 2, 1000, 2047})
        EXPECT_EQ(wave.Samples()[size_t(i)].left, i * 107 / 8) << i;

    // The trace ends at x = W * 2047 / 2060: 1024 for a width of 1030.
    QImage image(1030, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The rectangle starts at 40,40 but the checks count from 0,0: only its width and height
    // matter to DrawWave. An applied origin would move the end of the trace to 1064.
    wave.DrawWave(painter, QRect(40, 40, 1030, 200));
    painter.end();
    // Columns are scanned left to right, so this ends as the rightmost red one, or stays -1 if no
    // trace was drawn.
    int lastRed = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == QColor(Qt::red))
                lastRed = x;
    EXPECT_EQ(lastRed, 1024);
    EXPECT_EQ(image.pixelColor(1029, 100), QColor(Qt::black)); // centre line
    EXPECT_EQ(image.pixelColor(1029, 10), QColor(Qt::white));  // background
}

TEST_F(WaveTest, ShortFileDerivesZeroAndDrawsOnlyTheCentreLine)
{
    testApp();
    WaveSpec layout;
    layout.data = le16s({20000, 20000, 20000});
    TmWave wave;
    wave.SetFileName(write("three.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    wave.SetViewWidth(wave.FrameCount());
    wave.DeriveZoom();
    EXPECT_EQ(wave.DataZoom(), 0);
    EXPECT_EQ(wave.ViewRes(), 0);
    // Zoom and resolution are both 0 here. The read must cope with that by filling index 0 alone
    // and leaving the rest at zero.
    wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
    EXPECT_EQ(wave.Samples()[0].left, 20000);
    EXPECT_EQ(wave.Samples()[1].left, 0);

    QImage image(300, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    wave.DrawWave(painter, QRect(0, 0, 300, 100));
    painter.end();
    // Starts at 1 because the whole trace collapses into column 0. The image was never filled, so
    // the white at y = 20 also relies on DrawWave painting the background.
    for (int x = 1; x < 300; ++x) {
        EXPECT_EQ(image.pixelColor(x, 50), QColor(Qt::black)) << x;
        EXPECT_EQ(image.pixelColor(x, 20), QColor(Qt::white)) << x;
    }
}

TEST_F(WaveTest, EightBitStereoSilenceDrawsFlatTracesOnTheCentreLines)
{
    testApp();
    WaveSpec layout;
    layout.channels = 2;
    layout.bitsPerSample = 8;
    layout.blockSize = 2;
    // 128 is silence in 8-bit data, so both traces must lie exactly on their centre lines, a
    // quarter and three quarters down the image.
    layout.data = QByteArray(2 * 4096, char(128));
    TmWave wave;
    wave.SetFileName(write("silence.wav", layout));
    ASSERT_EQ(wave.LoadHeader(), 0);
    wave.SetViewWidth(wave.FrameCount());
    wave.DeriveZoom();
    ASSERT_EQ(wave.DataZoom(), 1);
    ASSERT_EQ(wave.ViewRes(), 4096);
    wave.ReadSamples(0, wave.ViewRes(), 1);

    QImage image(400, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    wave.DrawWave(painter, QRect(0, 0, 400, 200));
    painter.end();
    // 2048 samples over a view of 4096 steps span the left half.
    for (int x = 0; x < 200; ++x) {
        EXPECT_EQ(image.pixelColor(x, 50), QColor(Qt::red)) << x;
        EXPECT_EQ(image.pixelColor(x, 150), QColor(Qt::blue)) << x;
    }
    // No other row may hold a trace colour, which catches a silence level that is off or a trace
    // thicker than one pixel. ASSERT ends the test at the first bad pixel instead of reporting
    // thousands.
    for (int y = 0; y < 200; ++y) {
        if (y == 50 || y == 150)
            continue;
        for (int x = 0; x < 400; ++x) {
            const QColor c = image.pixelColor(x, y);
            ASSERT_NE(c, QColor(Qt::red)) << x << "," << y;
            ASSERT_NE(c, QColor(Qt::blue)) << x << "," << y;
        }
    }
    EXPECT_EQ(image.pixelColor(399, 50), QColor(Qt::black));
}

// View width is zoom times resolution, and a new object starts with zoom 1 and resolution 1024.
// Setting the zoom changes the width, 5 * 1024 = 5120, and values below 1 are raised to 1. Setting
// the resolution leaves the zoom alone.
TEST(WaveZoom, DataZoomSetterKeepsTheResolution)
{
    TmWave wave;
    EXPECT_EQ(wave.DataZoom(), 1);
    wave.SetDataZoom(5);
    EXPECT_EQ(wave.ViewWidth(), 5 * 1024);
    wave.SetDataZoom(-3);
    EXPECT_EQ(wave.DataZoom(), 1);
    EXPECT_EQ(wave.ViewWidth(), 1024);
    wave.SetViewRes(300);
    EXPECT_EQ(wave.ViewRes(), 300);
    EXPECT_EQ(wave.DataZoom(), 1);
}

// 2047 * 1030 / 2060 is 1023.5 and gives 1024; -15 / 2 is -7.5 and gives -8. A zero divisor
// returns -1, and so does a result too big for int, such as 2000000000 * 4 / 2.
TEST(WaveZoom, MulDivRoundsHalfAwayFromZero)
{
    const struct {
        int a, b, c, expected;
    } cases[] = {
        {2047, 1030, 2060, 1024}, {2047, 400, 4096, 200}, {-5, 3, 2, -8}, {5, 3, 2, 8},
        {7, 1, 3, 2}, {1, 1, 0, -1}, {-32768, 50, 32767, -50}, {2000000000, 4, 2, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

} // namespace
