// The MP3 header and ID3v1 tag reader on real encoder output and on files
// built from it.
#include "MPEGTestSupport.h"
#include "NewItem.h"
#include "TMPEGAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mpegtest;

namespace {

struct HeaderCase {
    const char* file;
    TMPEGVersion version;
    int bitRate;
    int frequency;
    TMPEGChannelMode mode;
    int samplesPerFrame;
    // Lower bound for Duration(); the test adds three frames to it for the upper bound.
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
        // SetFileName has to read the file at once, since the getters below are asked without
        // another call. A failure here ends the whole test, not just this case.
        ASSERT_TRUE(audio.SetFileName(dataFile(c.file))) << audio.ErrorText().toStdString();
        EXPECT_TRUE(audio.IsValid());
        EXPECT_EQ(audio.Version(), c.version);
        EXPECT_EQ(audio.Layer(), 3);
        EXPECT_EQ(audio.BitRate(), c.bitRate);
        EXPECT_EQ(audio.Frequency(), c.frequency);
        EXPECT_EQ(audio.ChannelMode(), c.mode);
        EXPECT_EQ(audio.SamplesPerFrame(), c.samplesPerFrame);
        EXPECT_FALSE(audio.VBR());
        // Whole milliseconds, rounded down: 576 samples at 22050 Hz give 26, so the 600 ms tone
        // may be reported as anything from 600 to 678 ms.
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
    // An ID3v2 header alone takes 10 bytes, so the first audio frame of a tagged file has to lie
    // beyond that.
    EXPECT_GT(audio.HeaderPosition(), 10);
    EXPECT_EQ(audio.Tag(), "TAG");
    EXPECT_EQ(audio.Artist(), QStringLiteral("Kovács Éva"));
    EXPECT_EQ(audio.Title(), QStringLiteral("Esti dal"));
    EXPECT_EQ(audio.Album(), QStringLiteral("Próba"));
    EXPECT_EQ(audio.Year(), "2001");
    EXPECT_EQ(audio.Comment(), QStringLiteral("rövid"));
    EXPECT_EQ(audio.Track(), 7);

    TMPEGAudio untagged;
    ASSERT_TRUE(untagged.ReadFromFile(dataFile("tone_22k_mono.mp3")));
    EXPECT_TRUE(untagged.Tag().isEmpty());
    EXPECT_TRUE(untagged.Artist().isEmpty());
    EXPECT_EQ(untagged.HeaderPosition(), 0);
    // Without a version 1 tag the genre is 255. It cannot be 0, because 0 is a genre of its own in
    // ID3v1.
    EXPECT_EQ(untagged.Genre(), 255);
}

// With every byte of a field in use, the reader must stop at the field's width and not look for a
// zero byte, or the title would run on into the artist.
TEST(MPEGAudio, FullLengthWindows1250TagFields)
{
    // 30-byte fields with no terminator, Hungarian letters outside Latin-1.
    const QByteArray artist = QByteArray("\xD5rs\xE9gi ") + QByteArray(23, 'a');  // Őrségi
    const QByteArray title = QByteArray("\xFB") + QByteArray(29, 'b');           // ű
    ASSERT_EQ(artist.size(), 30);
    QByteArray file = readAll(dataFile("tone_44k_stereo.mp3"));
    // Track 0 makes id3v1Tag write the long comment field without a track number, which is why
    // Track() is expected to be 0 below.
    file += id3v1Tag(title, artist, "Album", "1999", "megjegyz\xE9s", 0, 12);

    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromBytes(file));
    EXPECT_EQ(audio.Tag(), "TAG");
    EXPECT_EQ(audio.Artist(), QStringLiteral("Őrségi ") + QString(23, 'a'));
    EXPECT_EQ(audio.Title(), QStringLiteral("ű") + QString(29, 'b'));
    // Counted in characters: Windows-1250 has one byte per letter, so 30 bytes become 30
    // characters, accents included.
    EXPECT_EQ(audio.Artist().size(), 30);
    EXPECT_EQ(audio.Comment(), QStringLiteral("megjegyzés"));
    EXPECT_EQ(audio.Track(), 0);
    EXPECT_EQ(audio.Genre(), 12);
    // The tag is not counted as audio.
    EXPECT_EQ(audio.BitRate(), 128);
    // FileLength covers everything handed in, with the 128 bytes of the tag.
    EXPECT_EQ(audio.FileLength(), file.size());
}

TEST(MPEGAudio, FindsTheRealFrameAfterFalseSyncs)
{
    // Bytes that look like a frame header but are not followed by another
    // frame, then the real stream.
    QByteArray junk;
    // Each piece is 4 header bytes and 7 filler bytes, 440 bytes in all. A 128 kbit/s frame at
    // 44.1 kHz is 417 bytes long, and 417 is not a multiple of 11, so no false header finds
    // another one where its next frame should begin.
    for (int i = 0; i < 40; ++i)
        junk += QByteArray::fromHex("FFFB9064") + QByteArray(7, char(i));
    const QByteArray stream = readAll(dataFile("tone_22k_mono.mp3"));
    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromBytes(junk + stream));
    // The position counts from the start of the data, so the 440 bytes of junk are part of it.
    EXPECT_EQ(audio.HeaderPosition(), junk.size());
    EXPECT_EQ(audio.Frequency(), 22050);
    EXPECT_EQ(audio.BitRate(), 32);
}

TEST(MPEGAudio, RejectsWhatHoldsNoAudio)
{
    QTemporaryDir dir;
    const QByteArray stream = readAll(dataFile("tone_22k_mono.mp3"));
    const QByteArray tag = id3v1Tag("Cim", "Eloado", "", "", "", 0, 0);
    // The last two cases repeat a 4-byte header 200 times, so sync patterns are plentiful and the
    // refusal has to come from the header's fields. The ID3v2 case claims 268435455 bytes, the
    // largest size four 7-bit bytes can hold, in a file of 60.
    struct Case {
        const char* name;
        QByteArray bytes;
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
        // The case name doubles as the file name, so it must stay unique and free of slashes.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".mp3");
        ASSERT_TRUE(writeFile(path, c.bytes));
        TMPEGAudio audio;
        EXPECT_FALSE(audio.ReadFromFile(path));
        EXPECT_FALSE(audio.IsValid());
        EXPECT_FALSE(audio.ErrorText().isEmpty());
        // Tag and audio are judged apart: a file that is nothing but a tag fails to read, yet its
        // tag is still reported.
        EXPECT_EQ(audio.Tag() == "TAG", c.tagged);
        EXPECT_EQ(audio.BitRate(), 0);
    }
    TMPEGAudio missing;
    EXPECT_FALSE(missing.ReadFromFile(dir.filePath("nincs.mp3")));
    // A file that cannot be opened must be named in the error text, or the user could not tell
    // which one is meant.
    EXPECT_TRUE(missing.ErrorText().contains("nincs.mp3"));
}

TEST(MPEGAudio, ATruncatedStreamStillDescribesItsFirstFrame)
{
    const QByteArray stream = readAll(dataFile("tone_44k_stereo.mp3"));
    TMPEGAudio audio;
    // A frame at this rate takes about 418 bytes, so 2000 bytes have room for four whole frames
    // and part of a fifth. The torn end must not make the read fail.
    ASSERT_TRUE(audio.ReadFromBytes(stream.left(2000)));
    EXPECT_EQ(audio.Frequency(), 44100);
    EXPECT_EQ(audio.BitRate(), 128);
}

TEST(MPEGAudio, ReadingAgainForgetsThePreviousFile)
{
    TMPEGAudio audio;
    ASSERT_TRUE(audio.ReadFromFile(dataFile("tagged_id3v2_id3v1.mp3")));
    // The second read fails, and that is the point: the fields have to be cleared before parsing,
    // not only replaced after a success, or the old artist would be shown for the new data.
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
    // The division drops the fraction, which is right for frames without the padding bit: 64
    // kbit/s gives 208 bytes, 128 gives 417 and 320 gives 1044. A reader steps from frame to frame
    // by this length, so the size has to agree with the header.
    QByteArray frame(144 * kbits * 1000 / 44100, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    // The index fills the upper four bits and must belong to kbits, as in 5 for 64, 9 for 128 and
    // 14 for 320. The lower bits stay zero: 44.1 kHz and no padding.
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
    // frame. After the name come the flags, where 1 says that a frame count follows, and the
    // count, 0x3E8. The length 12 is given because the text holds zero bytes.
    xing.replace(36, 12, QByteArray("Xing\0\0\0\x01\0\0\x03\xE8", 12)); // 1000 frames
    QByteArray stream = xing;
    qint64 bytes = 0;
    // Five frames of 208 bytes and five of 1044 make 6260 bytes. The Xing frame is left out of
    // this sum, as it carries no sound and must not be counted by the reader either.
    for (int i = 0; i < 10; ++i) {
        const QByteArray f = i % 2 ? layer3Frame(14, 320) : layer3Frame(5, 64);
        bytes += f.size();
        stream += f;
    }
    const QByteArray cut = stream + layer3Frame(5, 64).left(100); // a torn last frame

    // 11520000 / 44100 gives 261 ms, and 6260 * 8 / 261 gives the expected mean of 191 kbit/s.
    // Bits per millisecond are kbit/s, so no further factor is needed.
    const qint64 durationMs = 10 * 1152 * 1000 / 44100;
    TMPEGAudio fromBytes;
    ASSERT_TRUE(fromBytes.ReadFromBytes(cut));
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.mp3");
    {
        // The inner block closes the file, which flushes it, before ReadFromFile opens the same
        // path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cut);
    }
    TMPEGAudio fromFile;
    ASSERT_TRUE(fromFile.ReadFromFile(path));
    // Both ways of reading must agree, since each has to notice that the file ends long before the
    // 1000 frames promised.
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
    // Starts at 10 because stream already holds ten sound frames after the Xing frame; 990 more
    // bring the file to the 1000 of its header.
    for (int i = 10; i < 1000; ++i)
        full += layer3Frame(9, 128);
    ASSERT_TRUE(whole.ReadFromBytes(full));
    EXPECT_EQ(whole.FrameCount(), 1000);
}

namespace {

// Keeps the low byte of each value, so callers can pass shifted numbers without masking them:
// 0x1234 >> 8 and 0x1234 give 0x12 and 0x34.
QByteArray bytesOf(std::initializer_list<quint32> values)
{
    QByteArray b;
    for (quint32 v : values)
        b += char(v & 0xFF);
    return b;
}
QByteArray be32(quint32 v) { return bytesOf({v >> 24, v >> 16, v >> 8, v}); }
// The size format of ID3v2: four bytes of 7 bits each, highest first, with the top bit clear so
// that no size byte can look like a sync. 200 becomes 0, 0, 1, 72, as 1 * 128 + 72. Values of 2^28
// and more lose their upper bits.
QByteArray syncsafe(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (7 * (3 - i))) & 0x7F);
    return b;
}

// A text frame's body: the encoding byte, then the text in it.
QByteArray textBody(int encoding, const QString& text)
{
    QByteArray b(1, char(encoding));
    // The bodies end differently on purpose of coverage: encodings 0 and 2 have no terminator, 1
    // ends with two zero bytes and 3 with one, so a reader has to accept text with and without it.
    switch (encoding) {
    case 0: b += text.toLatin1(); break;
    case 1:
        // The byte order mark for little-endian, so the low byte of each character follows first.
        // Encoding 2 has no mark and puts the high byte first.
        b += "\xff\xfe";
        for (QChar c : text) b += QByteArray(1, char(c.unicode() & 0xFF)) + QByteArray(1, char(c.unicode() >> 8));
        b += QByteArray(2, 0);
        break;
    case 2:
        for (QChar c : text) b += QByteArray(1, char(c.unicode() >> 8)) + QByteArray(1, char(c.unicode() & 0xFF));
        break;
    default: b += text.toUtf8() + QByteArray(1, 0); break;
    }
    return b;
}

QByteArray frame(int version, const QByteArray& id, const QByteArray& body, int formatFlags = 0)
{
    // Version 2.2 has a 6-byte frame header, made of a 3-letter name and a 3-byte size, without
    // flags. The id passed in must have the length that fits the version.
    if (version == 2)
        return id + bytesOf({quint32(body.size()) >> 16, quint32(body.size()) >> 8, quint32(body.size())}) + body;
    // The size is a plain 32-bit number in 2.3 but 7 bits per byte in 2.4. The two agree below 128
    // and part from there on: 200 is 00 00 00 C8 in one and 00 00 01 48 in the other.
    return id + (version == 3 ? be32(quint32(body.size())) : syncsafe(quint32(body.size()))) +
           QByteArray(1, 0) + QByteArray(1, char(formatFlags)) + body;
}

QByteArray tag(int version, const QByteArray& frames, int flags = 0, int padding = 64)
{
    // The zero padding counts towards the size in the tag header, while the 10 bytes of that
    // header do not. Audio therefore starts at 10 plus this size.
    const QByteArray body = frames + QByteArray(padding, 0);
    return "ID3" + QByteArray(1, char(version)) + QByteArray(1, 0) + QByteArray(1, char(flags)) +
           syncsafe(quint32(body.size())) + body;
}

// Inserts a zero after every 0xFF, as an unsynchronising writer does.
QByteArray unsync(const QByteArray& b)
{
    // FF FE becomes FF 00 FE. The result is longer than the input, so sizes that cover
    // unsynchronised bytes must be taken from it.
    QByteArray out;
    for (char c : b) {
        out += c;
        if (uchar(c) == 0xFF)
            out += '\0';
    }
    return out;
}

} // namespace

// Title and artist from ID3v2 in every version and encoding, and the name
// rule of the wizard and the collection built on them.
TEST(MPEGAudio, Id3v2NamesInEveryVersionAndEncoding)
{
    const QByteArray audio = readAll(dataFile("tone_22k_mono.mp3"));
    const QString title = QStringLiteral("Őszi dal ünnepre");
    const QString artist = QStringLiteral("Kovács Éva");
    const QString latinTitle = QStringLiteral("Été à Paris");
    // An empty title or artist means that the tag holds no frame for it and the reader must report
    // it as empty.
    struct Case {
        const char* what;
        QByteArray tag;
        QString title, artist;
    } cases[] = {
        {"2.3 UTF-16", tag(3, frame(3, "TIT2", textBody(1, title)) + frame(3, "TPE1", textBody(1, artist))), title, artist},
        {"2.3 Latin-1", tag(3, frame(3, "TPE1", textBody(0, QStringLiteral("Abc"))) + frame(3, "TIT2", textBody(0, latinTitle))),
         latinTitle, QStringLiteral("Abc")},
        {"2.4 UTF-8", tag(4, frame(4, "TIT2", textBody(3, title)) + frame(4, "TPE1", textBody(3, artist))), title, artist},
        {"2.4 UTF-16BE", tag(4, frame(4, "TIT2", textBody(2, title)) + frame(4, "TPE1", textBody(2, artist))), title, artist},
        {"2.2", tag(2, frame(2, "TT2", textBody(1, title)) + frame(2, "TP1", textBody(0, QStringLiteral("X")))), title,
         QStringLiteral("X")},
        // Unsynchronised as a whole (2.3): the UTF-16 byte order mark holds 0xFF.
        {"2.3 unsynchronised",
         QByteArray("ID3\x03\x00\x80", 6) + syncsafe(quint32(unsync(frame(3, "TIT2", textBody(1, title))).size())) +
             unsync(frame(3, "TIT2", textBody(1, title))),
         title, QString()},
        // 2.4 with an extended header and a frame of its own unsynchronised with a length indicator.
        {"2.4 extended header",
         [&] {
             // In 2.4 the extended header's size counts itself: 4 size bytes, a flag byte count of
             // 1 and one empty flag byte make 6. Not skipping exactly these would make the reader
             // take them for a frame.
             const QByteArray ext = syncsafe(6) + QByteArray(1, 1) + QByteArray(1, 0);
             const QByteArray raw = textBody(1, artist);
             // The length indicator gives the size before unsynchronising: 1 + 2 + 20 + 2 = 25
             // bytes for this artist. Below 128 a plain number and a 7-bit one look alike, so be32
             // will do here; a longer text would need syncsafe.
             const QByteArray body = be32(quint32(raw.size())) + unsync(raw);
             const QByteArray fr = QByteArray("TPE1") + syncsafe(quint32(body.size())) + QByteArray(1, 0) +
                                   QByteArray(1, 0x03) + body;
             return QByteArray("ID3\x04\x00\x40", 6) + syncsafe(quint32(ext.size() + fr.size())) + ext + fr;
         }(),
         QString(), artist},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMPEGAudio a;
        ASSERT_TRUE(a.ReadFromBytes(QByteArray(c.tag + audio)));
        EXPECT_EQ(a.V2Title(), c.title);
        EXPECT_EQ(a.V2Artist(), c.artist);
        EXPECT_TRUE(a.IsValid()) << "the audio after the tag is still found";
        // The name the wizard and the collection give the file.
        const QString file = dir.filePath(QStringLiteral("t.mp3"));
        ASSERT_TRUE(writeFile(file, c.tag + audio));
        // The separator stays even if one side is missing: the 2.3 unsynchronised case gives " - "
        // and the title, the 2.4 extended header case the artist and " - ".
        EXPECT_EQ(NewItem::mp3TagName(file, QStringLiteral(" - "), 63), (c.artist + " - " + c.title).left(63));
    }

    // Version 2 names win over version 1; without them version 1 stands.
    const QByteArray v1 = id3v1Tag("Regi cim", "Regi eloado", "", "", "", 0, 0);
    const QString file = dir.filePath(QStringLiteral("both.mp3"));
    ASSERT_TRUE(writeFile(file, tag(3, frame(3, "TIT2", textBody(1, title))) + audio + v1));
    // The version 1 artist does not fill the gap: as soon as version 2 gives a title, both names
    // come from version 2, and the artist stays empty.
    EXPECT_EQ(NewItem::mp3TagName(file, QStringLiteral(": "), 62), QStringLiteral(": ") + title);
    // A version 2 tag with only a genre frame has no name to offer, so here both names come from
    // version 1.
    ASSERT_TRUE(writeFile(file, tag(3, frame(3, "TCON", textBody(0, QStringLiteral("Pop")))) + audio + v1));
    EXPECT_EQ(NewItem::mp3TagName(file, QStringLiteral(": "), 62), QStringLiteral("Regi eloado: Regi cim"));
    // A damaged frame size stops the reading without harm.
    QByteArray bad = tag(3, frame(3, "TIT2", textBody(1, title)));
    // Offset 14 is the size field of the first frame, after 10 bytes of tag header and 4 of frame
    // name. Added to the body's offset of 20, this size passes the range of a signed 32-bit
    // number. The tag's own size is still right, so the audio is found.
    bad.replace(14, 4, be32(0x7FFFFFF0));
    TMPEGAudio a;
    EXPECT_TRUE(a.ReadFromBytes(QByteArray(bad + audio)));
    EXPECT_TRUE(a.V2Title().isEmpty());
}
