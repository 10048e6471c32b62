#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

enum class TMPEGVersion { mpegvUnknown, mpegv1, mpegv2, mpegv25 };
enum class TMPEGChannelMode { cmStereo, cmJointStereo, cmDualChannel, cmMono, cmUnknown };

// Reads what an MP3 file says about itself without decoding it: the first
// MPEG audio frame header (after an ID3v2 tag, when there is one), a Xing,
// Info or VBRI frame count when present, and the ID3 version 1 tag in the
// last 128 bytes, and the title and artist of an ID3v2 tag. Tag texts are Windows-1250 bytes, trailing zeros and blanks
// removed; each is at most 30 characters (Year 4).
class TMPEGAudio
{
public:
    // Reads a file; false when it cannot be read or holds no MPEG audio frame
    // (the tag is still filled when it has one). ErrorText() says why.
    bool ReadFromFile(const QString& fileName);
    // Same for bytes already in memory (the whole file).
    bool ReadFromBytes(QByteArrayView data);

    QString FileName() const { return m_fileName; }
    // Setting the file name reads the file.
    bool SetFileName(const QString& fileName) { return ReadFromFile(fileName); }
    QString ErrorText() const { return m_error; }

    bool IsValid() const { return m_valid; }
    qint64 FileLength() const { return m_fileLength; }
    qint64 HeaderPosition() const { return m_headerPos; }  // offset of the first frame
    TMPEGVersion Version() const { return m_version; }
    int Layer() const { return m_layer; }  // 1 to 3, 0 when not valid
    int BitRate() const { return m_bitRate; }  // kbit/s; the mean for variable streams
    int Frequency() const { return m_frequency; }  // sampling rate in Hz
    TMPEGChannelMode ChannelMode() const { return m_channelMode; }
    int Channels() const { return m_channelMode == TMPEGChannelMode::cmMono ? 1 : 2; }
    bool Padding() const { return m_padding; }
    bool CRC() const { return m_crc; }
    bool Copyright() const { return m_copyright; }
    bool Original() const { return m_original; }
    int Emphasis() const { return m_emphasis; }
    int FrameLength() const { return m_frameLength; }  // bytes of the first frame
    int SamplesPerFrame() const { return m_samplesPerFrame; }
    bool VBR() const { return m_vbr; }
    qint64 FrameCount() const { return m_frames; }
    qint64 Duration() const { return m_duration; }  // milliseconds
    bool HasID3v2() const { return m_id3v2Size > 0; }

    // "TAG" when the file ends in an ID3 version 1 tag, otherwise empty.
    QString Tag() const { return m_tag; }
    QString Title() const { return m_title; }
    QString Artist() const { return m_artist; }
    QString Album() const { return m_album; }
    QString Year() const { return m_year; }
    QString Comment() const { return m_comment; }
    int Track() const { return m_track; }  // 0 when the tag has none
    int Genre() const { return m_genre; }  // 255 when none

    // Title and artist of an ID3 version 2 tag (2.2, 2.3 and 2.4; Latin-1,
    // UTF-16 and UTF-8 frames), empty when there are none.
    QString V2Title() const { return m_v2Title; }
    QString V2Artist() const { return m_v2Artist; }
    bool HasV2Names() const { return !m_v2Title.isEmpty() || !m_v2Artist.isEmpty(); }
    // The names a file goes by: version 2 when it has them, else version 1.
    bool HasNames() const { return HasV2Names() || m_tag == QLatin1String("TAG"); }
    QString NameArtist() const;
    QString NameTitle() const;

private:
    void reset();
    // Four bytes at a file position, false past the end or on a read error.
    using Peek = std::function<bool(qint64 pos, uchar out[4])>;
    bool parse(QByteArrayView head, qint64 headOffset, QByteArrayView tail, qint64 fileLength, const Peek &peek);
    void readTag(QByteArrayView tag);
    void readId3v2(QByteArrayView tag);
    bool readFrame(QByteArrayView head, qint64 headOffset, qint64 audioEnd, const Peek &peek);

    QString m_fileName;
    QString m_error;
    bool m_valid = false;
    qint64 m_fileLength = 0;
    qint64 m_headerPos = -1;
    qint64 m_id3v2Size = 0;
    TMPEGVersion m_version = TMPEGVersion::mpegvUnknown;
    int m_layer = 0;
    int m_bitRate = 0;
    int m_frequency = 0;
    TMPEGChannelMode m_channelMode = TMPEGChannelMode::cmUnknown;
    bool m_padding = false;
    bool m_crc = false;
    bool m_copyright = false;
    bool m_original = false;
    int m_emphasis = 0;
    int m_frameLength = 0;
    int m_samplesPerFrame = 0;
    bool m_vbr = false;
    qint64 m_frames = 0;
    qint64 m_duration = 0;

    QString m_tag;
    QString m_title;
    QString m_artist;
    QString m_album;
    QString m_year;
    QString m_comment;
    int m_track = 0;
    int m_genre = 255;
    QString m_v2Title;
    QString m_v2Artist;
};
