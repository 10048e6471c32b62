#pragma once

// Builders for the media files the tests read: every file is made byte for
// byte here, so what each test feeds the readers is plain to see.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace fixtures {

// Little-endian byte writer.
class Bytes
{
public:
    Bytes &u8(int v);
    Bytes &u16(int v);
    Bytes &u32(uint32_t v);
    Bytes &i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes &text(const char *fourcc);
    Bytes &raw(const QByteArray &b);
    Bytes &zeros(int n);
    void put32(int at, uint32_t v);
    int size() const { return int(m_data.size()); }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

// A RIFF/WAVE file.  `chunksBefore` go between "fmt " and "data".
struct WaveSpec {
    int formatTag = 1;
    int channels = 1;
    int sampleRate = 22050;
    int bitsPerSample = 16;
    int blockSize = 2;
    QByteArray data;
    QByteArray chunksBefore;
    int fmtExtra = 0; // bytes added to the format chunk (cbSize and more)
    QByteArray fmtTail;            // written after those zeros, inside the format chunk
    QByteArray chunksBeforeFormat; // between "WAVE" and "fmt "
};
// The 24 bytes WAVE_FORMAT_EXTENSIBLE adds to its format chunk: cbSize 22,
// valid bits, channel mask and the sub-format GUID whose first word is given
// (1 PCM, 3 IEEE float).
QByteArray extensibleTail(int validBits, uint32_t subFormat);
QByteArray waveFile(const WaveSpec &layout);
QByteArray listChunk(int payloadSize); // a "LIST" chunk, padded when odd

// Pictures.  Each draws the same scene where the format allows: a white
// field with a red block from (x0,y0) up to (x1,y1).
QByteArray bmp24(int w, int h);                  // red left half, blue right half
QByteArray bmpRle8(int w, int h);                // rows of palette index y % 3 (red, green, blue)
QByteArray bmpRle4(int w, int h);                // same with 4-bit runs
QByteArray wmfRectangle(int w, int h, int x0, int y0, int x1, int y1);
QByteArray emfRectangle(int w, int h, int x0, int y0, int x1, int y1);
// GIF through giflib's encoder: rows alternate red / green, every fourth
// column index 2 (blue) unless `transparentBlue`, which marks blue transparent.
QByteArray gifStripes(int w, int h, bool interlaced, bool transparentBlue = false);

// A CMYK JPEG through libjpeg's encoder, every pixel the given four stored
// bytes (libjpeg marks it with an Adobe marker: Adobe's inverted convention).
QByteArray jpegCmyk(int w, int h, int c, int m, int y, int k);

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace fixtures
