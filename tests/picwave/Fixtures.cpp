/*
 * Builds small sound and picture files in memory for tests, plus helpers that write and read them
 * on disk. The WAVE, BMP, WMF and EMF builders append little-endian fields through the chained
 * calls of Bytes, and some patch a total size afterwards with put32. GIF and JPEG data comes from
 * giflib and libjpeg, collected in memory. Pictures use simple patterns of known colours, so the
 * expected value of a pixel follows from its position. Failures to create a GIF encoder or to
 * write a file are thrown as exceptions.
 */
#include "Fixtures.h"

#include <QFile>

#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdio>

#include <cstring>
#include <stdexcept>

namespace fixtures {

// Keeps only the low 8 bits, which lets the wider writers pass shifted values unmasked. Returning
// the object itself allows chaining.
Bytes &Bytes::u8(int v)
{
    m_data.append(char(v & 0xFF));
    return *this;
}
// Low byte first: 0x0102 becomes 02 01.
Bytes &Bytes::u16(int v) { return u8(v).u8(v >> 8); }
Bytes &Bytes::u32(uint32_t v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
// Appends the characters without their terminating zero, as chunk names need.
Bytes &Bytes::text(const char *s)
{
    m_data.append(s, qsizetype(std::strlen(s)));
    return *this;
}
Bytes &Bytes::raw(const QByteArray &b)
{
    m_data.append(b);
    return *this;
}
Bytes &Bytes::zeros(int n)
{
    m_data.append(QByteArray(n, '\0'));
    return *this;
}
// Overwrites four existing bytes, low byte first, without changing the length. The range from at
// to at + 3 must already have been written.
void Bytes::put32(int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_data[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Writes the given values without checking them against each other, so a caller can also describe
// an inconsistent format.
QByteArray waveFile(const WaveSpec &s)
{
    Bytes b;
    // The size is unknown until the end, so 0 holds its place at offset 4.
    b.text("RIFF").u32(0).text("WAVE").raw(s.chunksBeforeFormat);
    // The 16 fixed bytes plus both optional parts; this must match what is appended below or a
    // reader would miss the next chunk.
    b.text("fmt ").u32(uint32_t(16 + s.fmtExtra + s.fmtTail.size()));
    b.u16(s.formatTag).u16(s.channels).u32(uint32_t(s.sampleRate));
    b.u32(uint32_t(s.sampleRate * s.blockSize)).u16(s.blockSize).u16(s.bitsPerSample);
    b.zeros(s.fmtExtra);
    b.raw(s.fmtTail);
    b.raw(s.chunksBefore);
    b.text("data").u32(uint32_t(s.data.size())).raw(s.data);
    // The size leaves out the chunk name and the size field itself. With a plain format and 100
    // data bytes the file has 12 + 24 + 8 + 100 = 144 bytes, and 136 is stored.
    b.put32(4, uint32_t(b.size() - 8));
    return b.data();
}

// Meant to follow the 16 fixed format bytes. The leading 22 counts what comes after it: 2 + 4 + 16
// bytes. The tail is thus 24 bytes long and the format chunk 40.
QByteArray extensibleTail(int validBits, uint32_t subFormat)
{
    Bytes b;
    b.u16(22).u16(validBits).u32(0x4);
    // Only the first four bytes of the 16-byte identifier vary with the subformat; the rest is
    // fixed.
    b.u32(subFormat).u16(0x0000).u16(0x0010);
    for (int v : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        b.u8(v);
    return b.data();
}

// payloadSize includes the four letters of INFO, so it must be at least 4.
QByteArray listChunk(int payloadSize)
{
    Bytes b;
    b.text("LIST").u32(uint32_t(payloadSize)).text("INFO");
    for (int i = 4; i < payloadSize; ++i)
        b.u8('a' + i % 26);
    // Chunks start at even offsets, and the filler byte is not counted in the size. A payload of 7
    // takes 8 + 7 + 1 = 16 bytes.
    if (payloadSize & 1)
        b.u8(0);
    return b.data();
}

namespace {

// Expects pixels already encoded for the given depth and compression. The positive height means
// that rows are stored from the bottom up.
QByteArray bmpWithPalette(int w, int h, int bits, int compression, const QByteArray &pixels,
                          const std::vector<QColor> &palette)
{
    Bytes b;
    const int paletteBytes = int(palette.size()) * 4;
    // Pixels follow the 14-byte file header, the 40-byte info header and four bytes per palette
    // entry: 66 with three colours, 54 with none.
    const int offset = 14 + 40 + paletteBytes;
    b.text("BM").u32(uint32_t(offset + pixels.size())).u32(0).u32(uint32_t(offset));
    b.u32(40).i32(w).i32(h).u16(1).u16(bits).u32(uint32_t(compression)).u32(uint32_t(pixels.size()));
    b.u32(2835).u32(2835).u32(uint32_t(palette.size())).u32(0);
    for (const QColor &c : palette)
        b.u8(c.blue()).u8(c.green()).u8(c.red()).u8(0);
    b.raw(pixels);
    return b.data();
}

// The run-length pictures use y % 3 as an index here, so rows from the top go red, green, blue and
// repeat.
const std::vector<QColor> kRgbPalette = {Qt::red, Qt::green, Qt::blue};

} // namespace

// The left half is red and the right half blue; an odd width gives the extra column to blue. All
// rows are equal, so their storage order does not show.
QByteArray bmp24(int w, int h)
{
    QByteArray pixels;
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16.
    const int stride = (w * 3 + 3) & ~3;
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QColor c = x < w / 2 ? QColor(Qt::red) : QColor(Qt::blue);
            row.append(char(c.blue())).append(char(c.green())).append(char(c.red()));
        }
        row.append(QByteArray(stride - row.size(), '\0'));
        pixels.append(row);
    }
    return bmpWithPalette(w, h, 24, 0, pixels, {});
}

QByteArray bmpRle8(int w, int h)
{
    // Bottom-up rows; each row one run of w pixels (runs of at most 255).
    Bytes p;
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        // The first row in the file is the lowest one, so the colour is taken from its distance to
        // the top.
        const int y = h - 1 - fileRow;
        // A width of 300 becomes runs of 255 and 45.
        for (int left = w; left > 0; left -= 255)
            p.u8(qMin(left, 255)).u8(y % 3);
        p.u8(0).u8(0); // end of line
    }
    p.u8(0).u8(1); // end of bitmap
    return bmpWithPalette(w, h, 8, 1, p.data(), kRgbPalette);
}

QByteArray bmpRle4(int w, int h)
{
    Bytes p;
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        const int y = h - 1 - fileRow;
        const int index = y % 3;
        // The count is in pixels, and the byte holds two alternating indexes. Both are equal here,
        // so index 2 gives 0x22 and a plain run. A width of 300 becomes 254 and 46.
        for (int left = w; left > 0; left -= 254)
            p.u8(qMin(left, 254)).u8((index << 4) | index);
        p.u8(0).u8(0);
    }
    p.u8(0).u8(1);
    return bmpWithPalette(w, h, 4, 2, p.data(), kRgbPalette);
}

QByteArray wmfRectangle(int w, int h, int x0, int y0, int x1, int y1)
{
    Bytes b;
    // Placeable header, 96 units per inch: one unit is one pixel.
    b.u32(0x9AC6CDD7u).u16(0).u16(0).u16(0).u16(w).u16(h).u16(96).u32(0);
    // Exclusive or of the ten 16-bit words written so far, which is the whole placeable header
    // before its checksum.
    uint16_t checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= uint16_t(uchar(b.data()[2 * i]) | (uchar(b.data()[2 * i + 1]) << 8));
    b.u16(checksum);
    const int headerAt = b.size();
    // These 9 words are the standard header. The 0 in the middle is the total size, patched below,
    // and 7 is the length of the longest record in words.
    b.u16(1).u16(9).u16(0x0300).u32(0).u16(1).u32(7).u16(0);
    // Record lengths count 16-bit words and include the length field. Parameters are stored last
    // one first, hence height before width and y1, x1, y0, x0 for the rectangle.
    b.u32(5).u16(0x020B).u16(0).u16(0);                   // SetWindowOrg
    b.u32(5).u16(0x020C).u16(h).u16(w);                   // SetWindowExt
    b.u32(7).u16(0x02FC).u16(0).u32(0x000000FFu).u16(0);   // CreateBrushIndirect, solid red
    b.u32(4).u16(0x012D).u16(0);                          // SelectObject
    b.u32(7).u16(0x041B).u16(y1).u16(x1).u16(y0).u16(x0); // Rectangle
    b.u32(3).u16(0);                                      // end
    // The total is in words and leaves out the placeable header: 9 for the header and 31 for the
    // records make 40.
    b.put32(headerAt + 6, uint32_t((b.size() - headerAt) / 2));
    return b.data();
}

QByteArray emfRectangle(int w, int h, int x0, int y0, int x1, int y1)
{
    Bytes b;
    // Header: bounds in pixels, frame in 0.01 mm at 96 dots per inch.
    b.u32(1).u32(88).i32(0).i32(0).i32(w - 1).i32(h - 1);
    // Converts pixels to hundredths of a millimetre: 96 pixels give 2540, or 25.4 mm.
    b.i32(0).i32(0).i32(w * 2540 / 96).i32(h * 2540 / 96);
    // The 5 counts all records, header and end included. The 2 counts handles: the brush uses
    // index 1, because index 0 is reserved. Adding a record or object means changing these.
    b.u32(0x464D4520u).u32(0x10000).u32(0).u32(5).u16(2).u16(0);
    b.u32(0).u32(0).u32(0).i32(1920).i32(1080).i32(508).i32(286);
    // Unlike in WMF, record lengths are in bytes and parameters come in natural order.
    b.u32(39).u32(24).u32(1).u32(0).u32(0x000000FFu).u32(0); // CreateBrushIndirect
    b.u32(37).u32(12).u32(1);                                // SelectObject
    b.u32(43).u32(24).i32(x0).i32(y0).i32(x1).i32(y1);       // Rectangle
    b.u32(14).u32(20).u32(0).u32(16).u32(20);                // EOF
    // Offset 48 holds the file size in bytes, here 88 + 24 + 12 + 24 + 20 = 168.
    b.put32(48, uint32_t(b.size()));
    return b.data();
}

namespace {
struct GifSink {
    QByteArray bytes;
};
// Returning n tells giflib that everything was written; a smaller count would be taken as an
// error.
int gifWrite(GifFileType *gif, const GifByteType *data, int n)
{
    static_cast<GifSink *>(gif->UserData)->bytes.append(reinterpret_cast<const char *>(data), n);
    return n;
}
} // namespace

// Every fourth column (x = 3, 7, ...) is blue; elsewhere even rows are red and odd rows green.
QByteArray gifStripes(int w, int h, bool interlaced, bool transparentBlue)
{
    GifSink sink;
    int error = 0;
    GifFileType *gif = EGifOpen(&sink, gifWrite, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    // Selects GIF89a, which the transparency extension belongs to. It must precede the screen
    // descriptor, as the version is written with it.
    EGifSetGifVersion(gif, true);
    // Background index 3 (white).
    EGifPutScreenDesc(gif, w, h, 2, 3, map);
    // A control block applies to the image that follows, so it has to go out before the image
    // descriptor. Index 2 is blue.
    if (transparentBlue) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = 2;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
    std::vector<GifPixelType> row(size_t(w), 0);
    auto putRow = [&](int y) {
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = GifPixelType(x % 4 == 3 ? 2 : y % 2);
        EGifPutLine(gif, row.data(), w);
    };
    // giflib stores lines in the order given, so the interlaced order is made here. Ten rows go
    // out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < h; y += step[pass])
                putRow(y);
    } else {
        for (int y = 0; y < h; ++y)
            putRow(y);
    }
    // Closing writes the trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return sink.bytes;
}

// One flat colour, with the four values stored as given and not inverted. Compression is lossy, so
// decoded values may differ slightly.
QByteArray jpegCmyk(int w, int h, int c, int m, int y, int k)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate and enlarge it; the caller has to free
    // it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Derives the file's colour space from in_color_space, so that must be set before, and the
    // quality after, as the defaults would reset it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(w) * 4);
    for (int x = 0; x < w; ++x) {
        row[size_t(x) * 4] = uchar(c);
        row[size_t(x) * 4 + 1] = uchar(m);
        row[size_t(x) * 4 + 2] = uchar(y);
        row[size_t(x) * 4 + 3] = uchar(k);
    }
    // libjpeg advances next_scanline itself; the same row is sent each time.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after the compression has finished. The bytes are copied here
    // because destroying the compressor does not free the buffer, which is released just below.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Returns the full path and throws on failure, so a test does not go on with a missing or partial
// file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
    return path;
}

// Does not throw, unlike writeFile: a file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace fixtures
