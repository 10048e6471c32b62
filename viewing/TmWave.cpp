#include "TmWave.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPolygon>

#include <sys/file.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstring>

// Computes a * b / c with a 64-bit product, so the multiplication cannot overflow. Halves move
// away from zero: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4. A zero divisor or a result outside
// int gives -1, which a caller cannot tell from a genuine -1.
int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / c;
    const int64_t r = p % c;
    // Round half away from zero.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > INT_MAX || q < INT_MIN)
        return -1;
    return int(q);
}

namespace {

uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Opens read-only with writers kept out, as the sound files are shared with
// other programs: a file held under an exclusive lock counts as unreadable.
bool openShared(QFile &file, QIODevice::OpenMode extra = {})
{
    if (!file.open(QIODevice::ReadOnly | extra))
        return false;
    // LOCK_NB makes the call fail at once instead of waiting for the holder. The lock lasts until
    // the file is closed, which QFile's destructor does on every return path of the callers.
    if (flock(file.handle(), LOCK_SH | LOCK_NB) != 0) {
        file.close();
        return false;
    }
    return true;
}

constexpr uint16_t kExtensible = 0xFFFE;

bool readExactly(QFile &file, unsigned char *buf, qint64 n)
{
    return file.read(reinterpret_cast<char *>(buf), n) == n;
}

} // namespace

void TmWave::SetFileName(const QString &name)
{
    // Only the name changes here. The header fields still describe the previous file until
    // LoadHeader succeeds.
    if (name != m_fileName)
        m_fileName = name;
}

void TmWave::SetViewRes(int v)
{
    if (v != m_viewRes)
        m_viewRes = v;
}

void TmWave::SetDataZoom(int v)
{
    if (v == m_dataZoom)
        return;
    m_dataZoom = v < 1 ? 1 : v;
    // The product is formed in 64 bits and limited to the int range. A resolution of 500 at zoom 4
    // gives a view width of 2000; a zoom below 1 counts as 1.
    const int64_t width = int64_t(m_viewRes) * m_dataZoom;
    m_viewWidth = width > INT_MAX ? INT_MAX : width < INT_MIN ? INT_MIN : int(width);
}

int TmWave::LoadHeader()
{
    QFileInfo info(m_fileName);
    if (m_fileName.isEmpty() || !info.isFile())
        return lhNoFile;
    QFile file(m_fileName);
    if (!openShared(file))
        return lhNoFile;

    unsigned char head[12] = {};
    const qint64 got = file.read(reinterpret_cast<char *>(head), 12);
    if (got < 4 || std::memcmp(head, "RIFF", 4) != 0)
        return lhNotRiff;
    if (got < 12)
        return lhCutShort;
    if (std::memcmp(head + 8, "WAVE", 4) != 0)
        return lhNotWave;

    // The format chunk, after whatever chunks recorders put first (JUNK,
    // bext, LIST); a "data" chunk before it leaves the sound undescribed.
    qint64 pos = 12;
    uint32_t fmtSize = 0;
    while (true) {
        unsigned char chunk[8];
        if (!file.seek(pos) || !readExactly(file, chunk, 8))
            return lhNoFormat;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            fmtSize = size;
            break;
        }
        if (std::memcmp(chunk, "data", 4) == 0)
            return lhNoFormat;
        pos += 8 + qint64(size) + (size & 1);
    }
    pos += 8;

    unsigned char fmt[40] = {};
    if (!readExactly(file, fmt, 16))
        return lhShortFormat;
    const uint16_t tag = le16(fmt);
    if (tag == kExtensible) {
        // WAVE_FORMAT_EXTENSIBLE: PCM when its sub-format is KSDATAFORMAT_SUBTYPE_PCM.
        static const unsigned char pcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (fmtSize < 40)
            return lhNotPcm;
        if (!readExactly(file, fmt + 16, 24))
            return lhShortFormat;
        if (le16(fmt + 16) < 22 || std::memcmp(fmt + 24, pcmGuid, 16) != 0)
            return lhNotPcm;
    } else if (tag != 1) {
        return lhNotPcm;
    }
    // Values no wave can have: a damaged header, not a sound to describe.
    const uint32_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const uint32_t bytesPerSec = le32(fmt + 8);
    const uint32_t bits = le16(fmt + 14);
    // A rate of 0 is only a missing value: the layout can still be read.
    if (channels == 0 || rate > uint32_t(kMaxSampleRate) || bytesPerSec > uint32_t(INT_MAX)
        || bits == 0 || bits > 64)
        return lhBadFormat;

    m_channels = le16(fmt + 2);
    m_sampleRate = int(le32(fmt + 4));
    m_avgBytesPerSec = int(le32(fmt + 8));
    m_blockSize = le16(fmt + 12);
    m_bitsPerSample = le16(fmt + 14);
    m_wavemode = wmMas;
    if (m_channels == 1 && m_bitsPerSample == 8)
        m_wavemode = wmMono8;
    else if (m_channels == 1 && m_bitsPerSample == 16)
        m_wavemode = wmMono16;
    else if (m_channels == 2 && m_bitsPerSample == 8)
        m_wavemode = wmStereo8;
    else if (m_channels == 2 && m_bitsPerSample == 16)
        m_wavemode = wmStereo16;

    // Walk the chunks after the format block up to "data"; every chunk is
    // padded to an even size.
    pos += qint64(fmtSize) + (fmtSize & 1);
    while (file.seek(pos)) {
        unsigned char chunk[8];
        if (!readExactly(file, chunk, 8))
            break;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            m_dataSize = size;
            // A block size of 0 would divide by zero: such a file has no
            // frames we can step through.
            const uint32_t frames = m_blockSize > 0 ? size / uint32_t(m_blockSize) : 0;
            m_frameCount = frames > uint32_t(INT_MAX) ? INT_MAX : int(frames);
            m_dataOffset = pos + 8;
            break;
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    return lhOk;
}

void TmWave::DeriveZoom()
{
    // Whole-number division finds how often kCapacity + 1 fits into the view width; the resolution
    // then follows from that zoom. If kCapacity were 999, a width of 2500 would give zoom 2 and
    // resolution 1250. A narrower view gives zoom 0, which the next line must not divide by.
    m_dataZoom = kCapacity > 0 ? m_viewWidth / (kCapacity + 1) : 1;
    m_viewRes = m_dataZoom > 0 ? m_viewWidth / m_dataZoom : 0;
}

void TmWave::ReadSamples(int start, int count, int step)
{
    if (m_fileName.isEmpty() || !QFileInfo(m_fileName).isFile())
        return;
    QFile file(m_fileName);
    const bool open = openShared(file, QIODevice::Unbuffered);

    const int64_t block = m_blockSize;
    const int64_t base = m_dataOffset + block * int64_t(start);
    const int last = count < kCapacity - 1 ? count : kCapacity - 1;
    int slot = 0;
    for (int i = 0; i <= last && slot < kCapacity; ++i) {
        unsigned char b[4] = {};
        bool ok = open;
        const int64_t at = base + int64_t(i) * int64_t(step) * block;
        if (ok)
            ok = at >= 0 && file.seek(at);
        Sample s;
        bool store = true;
        if (ok) {
            if (block == 1) {
                ok = readExactly(file, b, 1);
                s.left = s.right = int16_t((b[0] - 128) * 256);
            } else if (block == 2 && m_channels == 1) {
                // The frame is two bytes; a sample at the very end of the file
                // has no further two to read, which is not a failure.
                ok = file.read(reinterpret_cast<char *>(b), 4) >= 2;
                s.left = int16_t(le16(b));
            } else if (block == 2) {
                ok = readExactly(file, b, 2);
                s.left = int16_t((b[0] - 128) * 256);
                s.right = int16_t((b[1] - 128) * 256);
            } else if (block == 4 && m_channels == 2 && m_bitsPerSample == 16) {
                ok = readExactly(file, b, 4);
                s.left = int16_t(le16(b));
                s.right = int16_t(le16(b + 2));
            } else if (generalLayout()) {
                ok = readFrame(file, s);
            } else {
                store = false;
            }
        }
        if (!ok) {
            for (int k = slot; k <= last; ++k)
                m_samples[size_t(k)] = Sample();
            break;
        }
        if (store)
            m_samples[size_t(slot++)] = s;
    }
}

bool TmWave::generalLayout() const
{
    const int bytes = (m_bitsPerSample + 7) / 8;
    return m_channels >= 1 && bytes >= 1 && bytes <= 4 && m_blockSize == m_channels * bytes;
}

// One frame of any PCM layout of 1 to 4 bytes a sample (8 bits unsigned,
// more signed): the even channels averaged into the left value, the odd
// ones into the right, as the player mixes them down to be heard; one
// channel goes to the left alone, as the canonical mono layouts do.
bool TmWave::readFrame(QFile &file, Sample &s) const
{
    const int bytes = (m_bitsPerSample + 7) / 8;
    unsigned char frame[256 * 4];
    if (m_blockSize > int(sizeof frame) || !readExactly(file, frame, m_blockSize))
        return false;
    int64_t sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (int c = 0; c < m_channels; ++c) {
        const unsigned char *p = frame + c * bytes;
        int32_t v = 0;
        if (bytes == 1) {
            v = (int32_t(p[0]) - 128) * 256;
        } else {
            // The top two bytes of a little-endian signed sample.
            v = int16_t(uint16_t(p[bytes - 2] | (p[bytes - 1] << 8)));
        }
        sum[c % 2] += v;
        ++count[c % 2];
    }
    s.left = int16_t(sum[0] / count[0]);
    s.right = m_channels == 1 ? 0 : int16_t(sum[1] / std::max(count[1], 1));
    return true;
}

void TmWave::Clear()
{
    m_channels = 0;
    m_sampleRate = 0;
    m_frameCount = 0;
    m_avgBytesPerSec = 0;
    m_bitsPerSample = 0;
    m_dataSize = 0;
    m_dataOffset = 0;
    m_blockSize = 0;
    m_wavemode = wmLeft;
    m_samples.fill(Sample());
}

QColor TmWave::LineColor() const
{
    // Black as on paper, light grey where the background is dark.
    return qGray(m_colorBack.rgb()) < 128 ? QColor(0xA0, 0xA0, 0xA0) : QColor(Qt::black);
}

void TmWave::DrawWave(QPainter &canvas, const QRect &rect) const
{
    const int w = rect.width();
    const int h = rect.height();
    const int half = h / 2;
    const int quarter = h / 4;

    canvas.save();
    canvas.setPen(QPen(LineColor(), 1));
    canvas.setBrush(m_colorBack);
    canvas.fillRect(QRect(0, 0, w, h), m_colorBack);
    QFont font = canvas.font();
    font.setPointSize(8);
    canvas.setFont(font);

    if (m_channels == 1) {
        canvas.drawLine(0, half, w, half);
        QPolygon trace;
        trace.reserve(kCapacity + 1);
        trace << QPoint(0, half);
        for (int i = 0; i < kCapacity; ++i)
            trace << QPoint(mulDiv(i, w, m_viewRes), half - mulDiv(m_samples[size_t(i)].left, half, 32767));
        canvas.setPen(QPen(m_colorLeft, 1));
        canvas.drawPolyline(trace);
    } else {
        canvas.drawLine(0, quarter, w, quarter);
        canvas.drawLine(0, 3 * quarter, w, 3 * quarter);
        const int ascent = canvas.fontMetrics().ascent();
        canvas.drawText(0, quarter + 2 + ascent, QStringLiteral("left"));
        canvas.drawText(0, 3 * quarter + 2 + ascent, QStringLiteral("right"));
        QPolygon left, right;
        left.reserve(kCapacity + 1);
        right.reserve(kCapacity + 1);
        left << QPoint(0, quarter - mulDiv(m_samples[0].left, quarter, 32767));
        right << QPoint(0, half + quarter - mulDiv(m_samples[0].right, quarter, 32767));
        for (int i = 0; i < kCapacity; ++i) {
            const int x = mulDiv(i, w, m_viewRes);
            left << QPoint(x, quarter - mulDiv(m_samples[size_t(i)].left, quarter, 32767));
            right << QPoint(x, half + quarter - mulDiv(m_samples[size_t(i)].right, quarter, 32767));
        }
        canvas.setPen(QPen(m_colorLeft, 1));
        canvas.drawPolyline(left);
        canvas.setPen(QPen(m_colorRight, 1));
        canvas.drawPolyline(right);
    }
    canvas.restore();
}

const char *TmWave::modeName(TWaveMode mode)
{
    switch (mode) {
    case wmLeft: return "wmLeft";
    case wmRight: return "wmRight";
    case wmMono8: return "wmMono8";
    case wmMono16: return "wmMono16";
    case wmStereo8: return "wmStereo8";
    case wmStereo16: return "wmStereo16";
    case wmMas: return "wmMas";
    }
    // Reached only by a value that is none of the listed modes. The results are string literals,
    // so the caller must not free them.
    return "?";
}
