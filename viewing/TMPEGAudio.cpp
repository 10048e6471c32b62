#include "TMPEGAudio.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr qint64 kTagSize = 128;
// The most of an ID3v2 tag read for its names (pictures can make a tag
// large; the text frames come first in practice).
constexpr qint64 kMaxId3v2Read = 4 * 1024 * 1024;
// How far after the start (or an ID3v2 tag) a first frame is looked for.
constexpr qint64 kSearchWindow = 256 * 1024;

// Bit rates in kbit/s by [table][index]; tables: MPEG 1 layer I, II, III,
// MPEG 2/2.5 layer I, MPEG 2/2.5 layers II and III.
constexpr std::array<std::array<int, 16>, 5> kBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
}};

struct Header {
    TMPEGVersion version = TMPEGVersion::mpegvUnknown;
    int layer = 0;
    int bitRate = 0;
    int frequency = 0;
    bool padding = false;
    bool crc = false;
    int mode = 0;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;
    int frameLength = 0;
    int samplesPerFrame = 0;
};

quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Decodes four header bytes; false for anything that is not a usable frame
// header (reserved version, layer, rate or emphasis, or free-format bit rate,
// whose frame length cannot be told from the header).
bool decodeHeader(const uchar* p, Header& h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int rateIndex = (p[2] >> 4) & 15;
    const int freqIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3
        || (p[3] & 3) == 2)
        return false;
    static constexpr int kFrequencies[3] = {44100, 48000, 32000};
    h.version = versionBits == 3 ? TMPEGVersion::mpegv1
        : versionBits == 2       ? TMPEGVersion::mpegv2
                                 : TMPEGVersion::mpegv25;
    h.layer = 4 - layerBits;
    const bool v1 = h.version == TMPEGVersion::mpegv1;
    const int table = v1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitRate = kBitRates[table][rateIndex];
    h.frequency = kFrequencies[freqIndex] / (v1 ? 1 : h.version == TMPEGVersion::mpegv2 ? 2 : 4);
    h.crc = (p[1] & 1) == 0;
    h.padding = (p[2] & 2) != 0;
    h.mode = (p[3] >> 6) & 3;
    h.copyright = (p[3] & 8) != 0;
    h.original = (p[3] & 4) != 0;
    h.emphasis = p[3] & 3;
    const int pad = h.padding ? 1 : 0;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameLength = (12 * h.bitRate * 1000 / h.frequency + pad) * 4;
    } else if (h.layer == 2 || v1) {
        h.samplesPerFrame = 1152;
        h.frameLength = 144 * h.bitRate * 1000 / h.frequency + pad;
    } else {
        h.samplesPerFrame = 576;
        h.frameLength = 72 * h.bitRate * 1000 / h.frequency + pad;
    }
    return h.frameLength >= 4;
}

// Two frames in a row with the same version, layer and rate make a real
// start; a lone match is accepted only where the data ends right after it.
bool confirmed(QByteArrayView head, qint64 pos, const Header& h)
{
    const qint64 next = pos + h.frameLength;
    if (next + 4 > head.size())
        return next >= head.size() - 1;
    Header n;
    const auto* p = reinterpret_cast<const uchar*>(head.data()) + next;
    return decodeHeader(p, n) && n.version == h.version && n.layer == h.layer
        && n.frequency == h.frequency;
}

struct FramesPresent {
    qint64 frames = 0;
    qint64 bytes = 0;
};

// Walks the whole frames from `pos` up to `end` that match the first frame's
// version, layer and rate, stopping after `enough` of them.
template <typename Peek>
FramesPresent framesPresent(const Peek& peek, qint64 pos, qint64 end, const Header& first, qint64 enough)
{
    FramesPresent present;
    uchar bytes[4];
    Header h;
    while (present.frames < enough && pos + 4 <= end && peek(pos, bytes) && decodeHeader(bytes, h)
           && h.version == first.version && h.layer == first.layer && h.frequency == first.frequency
           && pos + h.frameLength <= end) {
        ++present.frames;
        present.bytes += h.frameLength;
        pos += h.frameLength;
    }
    return present;
}

QString tagText(QByteArrayView field)
{
    qsizetype n = field.size();
    while (n > 0 && (field[n - 1] == '\0' || field[n - 1] == ' '))
        --n;
    // Stop at an inner zero: what follows it is not text.
    const qsizetype zero = field.first(n).indexOf('\0');
    if (zero >= 0)
        n = zero;
    QStringDecoder decoder("windows-1250");
    if (!decoder.isValid())
        return QString::fromLatin1(field.first(n));
    return decoder.decode(field.first(n));
}

// Size of an ID3v2 tag at p (header, body and footer), or 0.
qint64 id3v2Size(QByteArrayView data)
{
    if (data.size() < 10 || !data.startsWith("ID3"))
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    if (p[3] == 0xFF || p[4] == 0xFF || ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    const qint64 body = (qint64(p[6]) << 21) | (qint64(p[7]) << 14) | (qint64(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its zero.
QByteArray resync(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
        if (uchar(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0')
            ++i;
    }
    return out;
}

quint32 synchsafe(const uchar* p) { return quint32(p[0]) << 21 | quint32(p[1]) << 14 | quint32(p[2]) << 7 | p[3]; }

// The first value of a text frame: its encoding byte (0 ISO-8859-1, 1
// UTF-16 with a byte order mark, 2 UTF-16 big-endian, 3 UTF-8), then the
// text up to its end or a zero.
QString frameText(QByteArrayView body)
{
    if (body.isEmpty())
        return {};
    const int encoding = uchar(body[0]);
    QByteArrayView text = body.sliced(1);
    QString out;
    if (encoding == 1 || encoding == 2) {
        bool little = false;
        if (encoding == 1 && text.size() >= 2) {
            if (uchar(text[0]) == 0xFF && uchar(text[1]) == 0xFE) {
                little = true;
                text = text.sliced(2);
            } else if (uchar(text[0]) == 0xFE && uchar(text[1]) == 0xFF) {
                text = text.sliced(2);
            }
        }
        for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
            const char16_t c = little ? char16_t(uchar(text[i]) | uchar(text[i + 1]) << 8)
                                      : char16_t(uchar(text[i]) << 8 | uchar(text[i + 1]));
            if (c == 0)
                break;
            out += QChar(c);
        }
    } else if (encoding == 3) {
        const qsizetype zero = text.indexOf('\0');
        out = QString::fromUtf8(zero >= 0 ? text.first(zero) : text);
    } else if (encoding == 0) {
        const qsizetype zero = text.indexOf('\0');
        out = QString::fromLatin1(zero >= 0 ? text.first(zero) : text);
    }
    return out.trimmed();
}

} // namespace

void TMPEGAudio::readId3v2(QByteArrayView tag)
{
    if (tag.size() < 10 || !tag.startsWith("ID3"))
        return;
    const auto* h = reinterpret_cast<const uchar*>(tag.data());
    const int version = h[3];
    const int flags = h[5];
    if (version < 2 || version > 4)
        return;
    QByteArray body(tag.sliced(10).data(), tag.size() - 10);
    // Versions 2 and 3 unsynchronise the whole tag; version 4 each frame.
    if ((flags & 0x80) && version < 4)
        body = resync(body);
    qsizetype pos = 0;
    if ((flags & 0x40) && version >= 3 && body.size() >= 4) {
        const auto* e = reinterpret_cast<const uchar*>(body.constData());
        pos = version == 3 ? qsizetype(be32(e)) + 4 : qsizetype(synchsafe(e));
    }
    const int idLength = version == 2 ? 3 : 4;
    const int headLength = version == 2 ? 6 : 10;
    const QByteArray titleId = version == 2 ? "TT2" : "TIT2";
    const QByteArray artistId = version == 2 ? "TP1" : "TPE1";
    while (pos >= 0 && pos + headLength <= body.size()) {
        const auto* f = reinterpret_cast<const uchar*>(body.constData() + pos);
        if (f[0] == 0)
            break;  // padding
        const QByteArray id(body.constData() + pos, idLength);
        qint64 size = version == 2 ? (qint64(f[3]) << 16 | f[4] << 8 | f[5])
                    : version == 3 ? qint64(be32(f + 4))
                                   : qint64(synchsafe(f + 4));
        if (size < 0 || pos + headLength + size > body.size())
            break;
        QByteArrayView data(body.constData() + pos + headLength, qsizetype(size));
        QByteArray frameBody;
        if (version == 4) {
            const int formatFlags = f[9];
            if (formatFlags & 0x01)
                data = data.size() >= 4 ? data.sliced(4) : QByteArrayView();  // data length indicator
            if (formatFlags & 0x02) {
                frameBody = resync(data);
                data = frameBody;
            }
            // Compressed or encrypted frames are not read.
            if (formatFlags & 0x0C)
                data = QByteArrayView();
        } else if (version == 3 && (f[9] & 0xC0)) {
            data = QByteArrayView();
        }
        if (id == titleId && m_v2Title.isEmpty())
            m_v2Title = frameText(data);
        else if (id == artistId && m_v2Artist.isEmpty())
            m_v2Artist = frameText(data);
        pos += headLength + qsizetype(size);
    }
}

QString TMPEGAudio::NameArtist() const { return HasV2Names() ? m_v2Artist : m_artist; }
QString TMPEGAudio::NameTitle() const { return HasV2Names() ? m_v2Title : m_title; }

void TMPEGAudio::reset()
{
    const QString name = m_fileName;
    *this = TMPEGAudio();
    m_fileName = name;
}

bool TMPEGAudio::ReadFromFile(const QString& fileName)
{
    m_fileName = fileName;
    reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString());
        return false;
    }
    const qint64 length = file.size();
    QByteArray start = file.read(std::min<qint64>(length, 10));
    qint64 headOffset = id3v2Size(start);
    if (headOffset >= length)
        headOffset = 0;  // a broken tag size: search from the start instead
    QByteArray head;
    if (file.seek(headOffset))
        head = file.read(std::min(kSearchWindow, length - headOffset));
    QByteArray tail;
    if (length >= kTagSize && file.seek(length - kTagSize))
        tail = file.read(kTagSize);
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    m_id3v2Size = headOffset;
    if (headOffset > 0 && file.seek(0))
        readId3v2(file.read(std::min(headOffset, kMaxId3v2Read)));
    const Peek peek = [&file](qint64 pos, uchar out[4]) {
        return file.seek(pos) && file.read(reinterpret_cast<char*>(out), 4) == 4;
    };
    return parse(head, headOffset, tail, length, peek);
}

bool TMPEGAudio::ReadFromBytes(QByteArrayView data)
{
    m_fileName.clear();
    reset();
    const qint64 length = data.size();
    qint64 headOffset = id3v2Size(data);
    if (headOffset >= length)
        headOffset = 0;
    m_id3v2Size = headOffset;
    if (headOffset > 0)
        readId3v2(data.first(std::min(headOffset, kMaxId3v2Read)));
    const QByteArrayView head = data.sliced(headOffset, std::min(kSearchWindow, length - headOffset));
    const QByteArrayView tail = length >= kTagSize ? data.last(kTagSize) : QByteArrayView();
    const Peek peek = [data](qint64 pos, uchar out[4]) {
        if (pos < 0 || pos + 4 > data.size())
            return false;
        std::memcpy(out, data.data() + pos, 4);
        return true;
    };
    return parse(head, headOffset, tail, length, peek);
}

bool TMPEGAudio::parse(QByteArrayView head, qint64 headOffset, QByteArrayView tail, qint64 fileLength,
                       const Peek& peek)
{
    m_fileLength = fileLength;
    if (tail.size() == kTagSize && tail.startsWith("TAG"))
        readTag(tail);
    const qint64 audioEnd = fileLength - (m_tag.isEmpty() ? 0 : kTagSize);
    if (!readFrame(head, headOffset, audioEnd, peek)) {
        m_error = QStringLiteral("No MPEG audio frame found");
        return false;
    }
    return true;
}

void TMPEGAudio::readTag(QByteArrayView tag)
{
    m_tag = QStringLiteral("TAG");
    m_title = tagText(tag.sliced(3, 30));
    m_artist = tagText(tag.sliced(33, 30));
    m_album = tagText(tag.sliced(63, 30));
    m_year = tagText(tag.sliced(93, 4));
    const QByteArrayView comment = tag.sliced(97, 30);
    // Version 1.1 keeps a track number in the last comment byte after a zero.
    if (comment[28] == '\0' && comment[29] != '\0') {
        m_track = static_cast<uchar>(comment[29]);
        m_comment = tagText(comment.first(28));
    } else {
        m_comment = tagText(comment);
    }
    m_genre = static_cast<uchar>(tag[127]);
}

bool TMPEGAudio::readFrame(QByteArrayView head, qint64 headOffset, qint64 audioEnd, const Peek& peek)
{
    const auto* bytes = reinterpret_cast<const uchar*>(head.data());
    // The tag may lie inside the searched bytes of a short file.
    const qint64 limit = std::min<qint64>(head.size(), audioEnd - headOffset);
    const QByteArrayView audio = head.first(std::max<qint64>(limit, 0));
    Header h;
    qint64 pos = 0;
    for (; pos + 4 <= audio.size(); ++pos) {
        if (decodeHeader(bytes + pos, h) && confirmed(audio, pos, h))
            break;
    }
    if (pos + 4 > audio.size())
        return false;

    m_valid = true;
    m_headerPos = headOffset + pos;
    m_version = h.version;
    m_layer = h.layer;
    m_bitRate = h.bitRate;
    m_frequency = h.frequency;
    m_channelMode = static_cast<TMPEGChannelMode>(h.mode);
    m_padding = h.padding;
    m_crc = h.crc;
    m_copyright = h.copyright;
    m_original = h.original;
    m_emphasis = h.emphasis;
    m_frameLength = h.frameLength;
    m_samplesPerFrame = h.samplesPerFrame;

    const qint64 audioBytes = std::max<qint64>(audioEnd - m_headerPos, 0);
    // A Xing or Info frame sits after the side information of the first
    // frame; a VBRI frame 32 bytes after the header.
    const bool v1 = h.version == TMPEGVersion::mpegv1;
    const bool mono = h.mode == 3;
    const qint64 xing = pos + 4 + (v1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const qint64 vbri = pos + 4 + 32;
    qint64 frames = 0;
    if (h.layer == 3 && xing + 12 <= audio.size()
        && (audio.sliced(xing, 4) == "Xing" || audio.sliced(xing, 4) == "Info")) {
        const quint32 flags = be32(bytes + xing + 4);
        if (flags & 1)
            frames = be32(bytes + xing + 8);
        m_vbr = audio.sliced(xing, 4) == "Xing";
    } else if (h.layer == 3 && vbri + 18 <= audio.size() && audio.sliced(vbri, 4) == "VBRI") {
        frames = be32(bytes + vbri + 14);
        m_vbr = true;
    }
    if (m_vbr && frames > 0) {
        // A file cut off after its VBR header was written holds fewer frames
        // than the header counts: what is there gives the length and the mean.
        const FramesPresent present = framesPresent(peek, m_headerPos + h.frameLength, audioEnd, h, frames);
        if (present.frames < frames) {
            m_frames = present.frames;
            m_duration = present.frames * h.samplesPerFrame * 1000 / h.frequency;
            m_bitRate = m_duration > 0 ? static_cast<int>(present.bytes * 8 / m_duration) : h.bitRate;
            return true;
        }
    }
    m_frames = frames;
    if (frames > 0) {
        m_duration = frames * h.samplesPerFrame * 1000 / h.frequency;
        if (m_vbr && m_duration > 0)
            m_bitRate = static_cast<int>(audioBytes * 8 / m_duration);
    } else {
        m_duration = audioBytes * 8 / h.bitRate;
        m_frames = h.frameLength > 0 ? audioBytes / h.frameLength : 0;
    }
    return true;
}
