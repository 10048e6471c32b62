// The MP3 header and ID3v1 tag reader on real encoder output and on files
// built from it.
#include "MPEGTestSupport.h"
#include "TMPEGAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mpegtest;

namespace {

// One row per encoded file. The bit rate is in kbit/s and the frequency in Hz, the units
// TMPEGAudio reports; the player in MPEGPlaybackTest.cpp gives bit/s instead.
struct HeaderCase {
    const char* file;
    TMPEGVersion version;
    int bitRate;
    int frequency;
    TMPEGChannelMode mode;
    // An MPEG 1 layer III frame holds 1152 samples and an MPEG 2 one 576, so this has to agree
    // with the version in the same row.
    int samplesPerFrame;
    qint64 durationMs;  // of the encoded tone, up to one frame more
};

} // namespace

TEST(MPEGAudio, ReadsFrameHeadersOfEncodedFiles)
{
    const HeaderCase cases[] = {
        {"tone_22k_mono.mp3", TMPEGVersion::mpegv2, 32, 22050, TMPEGChannelMode::cmMono, 576, 600},
        {"tone_44k_stereo.mp3", TMPEGVersion::mpegv1, 128, 44100, TMPEGChannelMode::cmJointStereo, 1152, 500},
        {"tagged_id3v2_id3v1.mp3", TMPEGVersion::mpegv2, 24, 16000, TMPEGChannelMode::cmMono, 576, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TMPEGAudio audio;
        // A fatal check inside the loop ends the whole test, so the rows after a file that cannot
        // be read are not tried.
        ASSERT_TRUE(audio.SetFileName(dataFile(c.file))) << audio.ErrorText().toStdString();
        EXPECT_TRUE(audio.IsValid());
        EXPECT_EQ(audio.Version(), c.version);
        EXPECT_EQ(audio.Layer(), 3);
        EXPECT_EQ(audio.BitRate(), c.bitRate);
        EXPECT_EQ(audio.Frequency(), c.frequency);
        EXPECT_EQ(audio.ChannelMode(), c.mode);
        EXPECT_EQ(audio.SamplesPerFrame(), c.samplesPerFrame);
        EXPECT_FALSE(audio.VBR());
        // One frame in whole milliseconds: 576 * 1000 / 22050 gives 26, and 576 * 1000 / 16000
        // gives 36. With three frames of slack the 600 ms tone may report up to 678 ms and the 300
        // ms one up to 408.
        const qint64 frameMs = qint64(c.samplesPerFrame) * 1000 / c.frequency;
        // The encoder's info frame counts its own priming frames as well.
        EXPECT_GE(audio.Duration(), c.durationMs);
        EXPECT_LE(audio.Duration(), c.durationMs + 3 * frameMs);
    }
}

TEST(MPEGAudio, ReadsTagsAndSkipsAnId3v2Header)
{
    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromFile(dataFile("tagged_id3v2_id3v1.mp3")));
    EXPECT_TRUE(audio.HasID3v2());
    // An ID3v2 header alone takes 10 bytes, so the first audio frame of a file with such a tag has
    // to start beyond that offset.
    EXPECT_GT(audio.HeaderPosition(), 10);
    EXPECT_EQ(audio.Tag(), "TAG");
    EXPECT_EQ(audio.Artist(), QStringLiteral("Kovács Éva"));
    EXPECT_EQ(audio.Title(), QStringLiteral("Esti dal"));
    EXPECT_EQ(audio.Album(), QStringLiteral("Próba"));
    EXPECT_EQ(audio.Year(), "2001");
    EXPECT_EQ(audio.Comment(), QStringLiteral("rövid"));
    EXPECT_EQ(audio.Track(), 7);

    // A fresh reader, so the empty fields below come from the file and not from a reset between
    // two reads.
    TMPEGAudio untagged;
    ASSERT_TRUE(untagged.ReadFromFile(dataFile("tone_22k_mono.mp3")));
    EXPECT_TRUE(untagged.Tag().isEmpty());
    EXPECT_TRUE(untagged.Artist().isEmpty());
    EXPECT_EQ(untagged.HeaderPosition(), 0);
    // With no tag the genre reads 255, not 0, because 0 is itself a valid ID3v1 genre number.
    EXPECT_EQ(untagged.Genre(), 255);
}

// Checks both the cut at 30 bytes and the code page. Byte D5 is Ő in Windows-1250 but Õ in
// Latin-1, and FB is ű against û, so decoding as Latin-1 would fail here.
TEST(MPEGAudio, FullLengthWindows1250TagFields)
{
    // 30-byte fields with no terminator, Hungarian letters outside Latin-1.
    const QByteArray artist = QByteArray("\xD5rs\xE9gi ") + QByteArray(23, 'a');  // Őrségi
    // A hex escape swallows every hex digit that follows it, so a 'b' written in the same literal
    // would become part of the number. Building the tail separately avoids that.
    const QByteArray title = QByteArray("\xFB") + QByteArray(29, 'b');           // ű
    ASSERT_EQ(artist.size(), 30);
    QByteArray file = readAll(dataFile("tone_44k_stereo.mp3"));
    // An ID3v1 tag is the last 128 bytes of a file, so it has to be appended after the audio. The
    // final two arguments come back below as track 0 and genre 12.
    file += id3v1Tag(title, artist, "Album", "1999", "megjegyz\xE9s", 0, 12);

    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromBytes(file));
    EXPECT_EQ(audio.Tag(), "TAG");
    EXPECT_EQ(audio.Artist(), QStringLiteral("Őrségi ") + QString(23, 'a'));
    EXPECT_EQ(audio.Title(), QStringLiteral("ű") + QString(29, 'b'));
    EXPECT_EQ(audio.Artist().size(), 30);
    EXPECT_EQ(audio.Comment(), QStringLiteral("megjegyzés"));
    EXPECT_EQ(audio.Track(), 0);
    EXPECT_EQ(audio.Genre(), 12);
    // The tag is not counted as audio.
    EXPECT_EQ(audio.BitRate(), 128);
    // The file length is that of everything passed in, the tag included, even though the tag bytes
    // are not audio.
    EXPECT_EQ(audio.FileLength(), file.size());
}

TEST(MPEGAudio, FindsTheRealFrameAfterFalseSyncs)
{
    // Bytes that look like a frame header but are not followed by another
    // frame, then the real stream.
    QByteArray junk;
    // Each round adds 4 header bytes and 7 filler bytes. The header promises a 417-byte frame (144
    // * 128000 / 44100), and 417 is 37 rounds of 11 plus 10, so within the junk the next header
    // would be due on a filler byte and the sync is refuted.
    for (int i = 0; i < 40; ++i)
        junk += QByteArray::fromHex("FFFB9064") + QByteArray(7, char(i));
    const QByteArray stream = readAll(dataFile("tone_22k_mono.mp3"));
    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromBytes(junk + stream));
    // The junk is 40 * 11 = 440 bytes long and the tone starts with a frame at its offset 0, so
    // the first real header lies exactly at 440.
    EXPECT_EQ(audio.HeaderPosition(), junk.size());
    EXPECT_EQ(audio.Frequency(), 22050);
    EXPECT_EQ(audio.BitRate(), 32);
}

// Each input goes through a real file and must be refused with an error text and a zero bit rate,
// so no value from a rejected header may remain visible.
TEST(MPEGAudio, RejectsWhatHoldsNoAudio)
{
    QTemporaryDir dir;
    const QByteArray stream = readAll(dataFile("tone_22k_mono.mp3"));
    const QByteArray tag = id3v1Tag("Cim", "Eloado", "", "", "", 0, 0);
    // The last two rows repeat one well-formed sync whose third byte is unusable: in 9C the sample
    // rate bits are 11, which is reserved, and in 00 the bit rate index is 0, which gives no rate
    // to compute a frame length from.
    struct Case {
        // Also used as the file name, so it must be unique and free of slashes.
        const char* name;
        QByteArray bytes;
        // True where the ID3v1 tag is still expected to be read although the file as a whole is
        // refused for lack of audio.
        bool tagged;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"text", QByteArray("Ez egy sz\xF6veges f\xE1jl, nem hang.\r\n").repeated(20), false},
        {"tag only", tag, true},
        {"header cut short", stream.left(3), false},
        {"id3v2 claiming more than the file", QByteArray::fromHex("494433030000007F7F7F7F") + QByteArray(50, 'x'), false},
        {"reserved sample rate", QByteArray::fromHex("FFFB9C64").repeated(200), false},
        {"free format bit rate", QByteArray::fromHex("FFFB0064").repeated(200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".mp3");
        ASSERT_TRUE(writeFile(path, c.bytes));
        TMPEGAudio audio;
        EXPECT_FALSE(audio.ReadFromFile(path));
        EXPECT_FALSE(audio.IsValid());
        EXPECT_FALSE(audio.ErrorText().isEmpty());
        EXPECT_EQ(audio.Tag() == "TAG", c.tagged);
        EXPECT_EQ(audio.BitRate(), 0);
    }
    TMPEGAudio missing;
    EXPECT_FALSE(missing.ReadFromFile(dir.filePath("nincs.mp3")));
    // The text has to name the file, so a caller can show it as it stands.
    EXPECT_TRUE(missing.ErrorText().contains("nincs.mp3"));
}

TEST(MPEGAudio, ATruncatedStreamStillDescribesItsFirstFrame)
{
    const QByteArray stream = readAll(dataFile("tone_44k_stereo.mp3"));
    TMPEGAudio audio;
    // At 128 kbit/s and 44.1 kHz a frame takes 417 or 418 bytes, so 2000 bytes hold about four
    // whole frames and a piece of another. That is still enough to confirm the first header by
    // those after it.
    ASSERT_TRUE(audio.ReadFromBytes(stream.left(2000)));
    EXPECT_EQ(audio.Frequency(), 44100);
    EXPECT_EQ(audio.BitRate(), 128);
}

TEST(MPEGAudio, ReadingAgainForgetsThePreviousFile)
{
    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromFile(dataFile("tagged_id3v2_id3v1.mp3")));
    // The second read fails on purpose: the old values must be cleared before parsing starts, not
    // just overwritten when a new file succeeds.
    ASSERT_FALSE(audio.ReadFromBytes(QByteArray("nothing here")));
    EXPECT_TRUE(audio.Tag().isEmpty());
    EXPECT_TRUE(audio.Artist().isEmpty());
    EXPECT_EQ(audio.Frequency(), 0);
    EXPECT_FALSE(audio.HasID3v2());
}

namespace {

// One MPEG 1 layer III frame at 44.1 kHz, stereo, of the given bit rate
// index, its body zero.
QByteArray layer3Frame(int rateIndex, int kbits)
{
    // 1152 samples are 144 bytes per bit of rate, and the division drops the remainder: 128 kbit/s
    // gives 417 bytes, 64 gives 208 and 320 gives 1044. The padding bit stays clear, so these
    // lengths are what a reader computes from the header.
    QByteArray frame(144 * kbits * 1000 / 44100, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    // The upper four bits carry the bit rate index. The zero bits below it mean 44.1 kHz and no
    // padding. rateIndex and kbits must match, or the next frame is not where the header says.
    frame[2] = char(rateIndex << 4);
    frame[3] = 0;
    return frame;
}

} // namespace

// A VBR file whose end was cut off: the Xing header counts frames that are
// not there, so the length and the mean bit rate come from those present.
TEST(MPEGAudio, CutOffVbrFileMeansTheFramesPresent)
{
    QByteArray xing = layer3Frame(9, 128);
    // Offset 36 is the 4-byte header plus the 32 bytes of side information of an MPEG 1 stereo
    // frame. The explicit 12 is needed because the literal contains zero bytes. Flag 1 announces
    // the frame count, and 03E8 is 1000.
    xing.replace(36, 12, QByteArray("Xing\0\0\0\x01\0\0\x03\xE8", 12)); // 1000 frames
    QByteArray stream = xing;
    qint64 bytes = 0;
    for (int i = 0; i < 10; ++i) {
        const QByteArray f = i % 2 ? layer3Frame(14, 320) : layer3Frame(5, 64);
        // Sums the ten audio frames only, five of 1044 and five of 208 bytes, 6260 in all. The
        // Xing frame is left out because it carries no sound and must not weigh on the mean.
        bytes += f.size();
        stream += f;
    }
    // 100 of 208 bytes: the header is there but the body is not, so this frame must not be
    // counted.
    const QByteArray cut = stream + layer3Frame(5, 64).left(100); // a torn last frame

    // 11520000 / 44100 gives 261 ms. Bits per millisecond are kbit/s, so the mean expected below
    // is 6260 * 8 / 261 = 191.
    const qint64 durationMs = 10 * 1152 * 1000 / 44100;
    TMPEGAudio fromBytes;
    ASSERT_TRUE(fromBytes.ReadFromBytes(cut));
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.mp3");
    {
        // The inner scope closes the file before it is read back, so buffered bytes are on disk by
        // then.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cut);
    }
    TMPEGAudio fromFile;
    ASSERT_TRUE(fromFile.ReadFromFile(path));
    // Reading from memory and reading from a file must reach the same result for the same bytes.
    for (const TMPEGAudio* audio : {&fromBytes, &fromFile}) {
        EXPECT_TRUE(audio->VBR());
        EXPECT_EQ(audio->FrameCount(), 10);
        EXPECT_EQ(audio->Duration(), durationMs);
        // Half the frames at 64, half at 320 kbit/s: a mean near 192.
        EXPECT_EQ(audio->BitRate(), int(bytes * 8 / durationMs));
        EXPECT_GT(audio->BitRate(), 180);
        EXPECT_LT(audio->BitRate(), 200);
    }

    // Whole, the header's count holds.
    TMPEGAudio whole;
    QByteArray full = stream;
    // Ten frames are already in the stream, so 990 more make the 1000 that the header announces.
    // The Xing frame itself is not among them.
    for (int i = 10; i < 1000; ++i)
        full += layer3Frame(9, 128);
    ASSERT_TRUE(whole.ReadFromBytes(full));
    EXPECT_EQ(whole.FrameCount(), 1000);
}
