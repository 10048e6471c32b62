/*
 * Decodes bitmaps from BMP files, single icon images and whole icon files into a Picture. BMP and
 * icon bitmaps share one path: the header is read and checked, the palette and the start of the
 * pixels are worked out, and a decoder fills an ARGB32 image. A BMP file can state where its
 * pixels start; an icon image cannot, and carries a transparency mask after its colours. Embedded
 * JPEG and PNG data is handed to Qt instead. Each reader returns false with a reason on failure,
 * and the Picture may be used only after true.
 */
#include "DibReader.h"

#include "PictureLoader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Dib {
namespace {

// Also keeps the width and row count within int, to which the decoder narrows them.
constexpr int kMaxSide = 65535;

// The values as stored in the header. In headers taken for OS/2 ones 3 and 4 mean something else,
// so readHeader turns those away before these names are applied.
enum Compression { biRgb = 0, biRle8 = 1, biRle4 = 2, biBitfields = 3, biJpeg = 4, biPng = 5, biAlphaBitfields = 6 };

// The result is false every time, so a check can report and leave in one return statement. A null
// error is allowed.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Bitmap and icon files are little-endian. Putting the value together byte by byte works on any
// machine and at any alignment, but the caller must have checked that 2 or 4 bytes are there.
uint32_t u16(const uchar *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t u32(const uchar *p) { return u16(p) | (u16(p + 2) << 16); }

// One channel of a bit-field pixel: where the mask lies and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // For 0x03E0 the lowest set bit is bit 5 and the run is 5 long, so shift and bits are both 5.
    // A zero mask must return first, since the search for a set bit would not end; bits then stays
    // 0 and marks the channel as absent.
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        // Only the contiguous run from the lowest set bit counts.
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    // The channel widened (or narrowed) to 8 bits by scaling: a full
    // channel is 255 whatever its width.
    int value(uint32_t pixel) const
    {
        // An absent channel reads as 0. For alpha that would mean invisible, so uncompressed tests
        // a.bits and uses 255 instead.
        if (!bits)
            return 0;
        // Adding max / 2 rounds to the nearest value. With 5 bits max is 31: 16 becomes (4080 +
        // 15) / 31 = 132 and 31 becomes 255. The 64-bit types are needed because a mask may be up
        // to 32 bits wide.
        const uint64_t max = (uint64_t(1) << bits) - 1;
        const uint64_t v = (pixel >> shift) & max;
        return int((v * 255 + max / 2) / max);
    }
};

// The header's fields in one form for all layouts. For an icon the height covers the colour rows
// and the mask rows until readDib halves it.
struct Header {
    int headerSize = 0;
    int64_t width = 0;
    int64_t height = 0; // negative: rows top-down
    int bits = 0;
    int compression = biRgb;
    uint32_t colours = 0; // palette entries the header states
    // In the order red, green, blue, alpha. They count only with bit-field compression; for biRgb
    // uncompressed puts its defaults in their place.
    uint32_t masks[4] = {0, 0, 0, 0};
    bool hasMasks = false;
    bool core = false; // 3-byte palette entries
    // 12 or 16 when the masks stand between a short header and the palette, otherwise 0. readDib
    // adds it to find the palette.
    int maskBytesAfterHeader = 0;
};

bool readHeader(const uchar *p, qint64 size, Header &h, QString *error)
{
    if (size < 4)
        return fail(error, QStringLiteral("the bitmap header is cut short"));
    const uint32_t hs = u32(p);
    // 12 is the core header; the longer layout needs at least 16 bytes to reach the bit count at
    // offset 14, so 13 to 15 fit neither. As the header must lie inside the data, the reads below
    // need only compare hs with the field's end.
    if (hs < 12 || hs > uint32_t(size) || (hs > 12 && hs < 16))
        return fail(error, hs > uint32_t(size) && hs <= 1024 ? QStringLiteral("the bitmap header is cut short")
                                                              : QStringLiteral("not a bitmap: unknown header size"));
    h.headerSize = int(hs);
    if (hs == 12) {
        h.core = true;
        h.width = u16(p + 4);
        h.height = int16_t(u16(p + 6));
        h.bits = int(u16(p + 10));
    } else {
        h.width = int32_t(u32(p + 4));
        h.height = int32_t(u32(p + 8));
        h.bits = int(u16(p + 14));
        // A header that ends before a field leaves the default: biRgb here, and 0 colours below.
        if (hs >= 20)
            h.compression = int(u32(p + 16));
        if (hs >= 36)
            h.colours = u32(p + 32);
        // OS/2 2.x headers (16 to 64 bytes other than 40, 52, 56) number
        // their compressions differently: 3 is Huffman, 4 is RLE24.
        const bool os2 = hs != 40 && hs != 52 && hs != 56 && hs < 108;
        if (os2 && (h.compression == 3 || h.compression == 4))
            return fail(error, QStringLiteral("OS/2 Huffman and RLE24 bitmaps are not read"));
        if (hs >= 52 && !os2) {
            // These headers hold the masks themselves, at offsets 40, 44 and 48, and from 56 bytes
            // on the alpha mask at 52.
            for (int i = 0; i < 3; ++i)
                h.masks[i] = u32(p + 40 + 4 * i);
            if (hs >= 56)
                h.masks[3] = u32(p + 52);
            h.hasMasks = true;
        }
    }
    if (h.compression == biBitfields || h.compression == biAlphaBitfields) {
        if (h.headerSize < 52) {
            // The masks follow a 40-byte header.
            const int n = h.compression == biAlphaBitfields ? 4 : 3;
            if (size < hs + 4 * n)
                return fail(error, QStringLiteral("the bitmap's colour masks are cut short"));
            for (int i = 0; i < n; ++i)
                h.masks[i] = u32(p + hs + 4 * i);
            h.maskBytesAfterHeader = 4 * n;
        }
        h.hasMasks = true;
    }
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return fail(error, QStringLiteral("the bitmap has no size"));
    const int64_t rows = h.height < 0 ? -h.height : h.height;
    // The side limits are tested first, so the product stays far inside 64 bits. For an icon the
    // rows still include the mask, so the limits apply to the doubled height.
    if (h.width > kMaxSide || rows > kMaxSide || h.width * rows > kMaxPicturePixels)
        return fail(error, QStringLiteral("the picture is too large"));
    switch (h.compression) {
    case biRgb:
    case biBitfields:
    case biAlphaBitfields:
        if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return fail(error, QStringLiteral("a bitmap of %1 bits per pixel is not read").arg(h.bits));
        // Masks pick channels out of a whole 16-bit or 32-bit pixel value, which the other depths
        // do not have.
        if (h.compression != biRgb && h.bits != 16 && h.bits != 32)
            return fail(error, QStringLiteral("bit fields with %1 bits per pixel are not read").arg(h.bits));
        break;
    case biRle8:
        if (h.bits != 8)
            return fail(error, QStringLiteral("an RLE8 bitmap must have 8 bits per pixel"));
        break;
    case biRle4:
        if (h.bits != 4)
            return fail(error, QStringLiteral("an RLE4 bitmap must have 4 bits per pixel"));
        break;
    case biJpeg:
    case biPng:
        break;
    default:
        return fail(error, QStringLiteral("the bitmap's compression %1 is not known").arg(h.compression));
    }
    return true;
}

// Turns pixel data into an image through either uncompressed or runLength. It refers to the
// caller's header and palette without copying them, so both must outlive it, and an icon's height
// must be halved before it is built. The caller has to check image() for null before decoding.
class Decoder
{
public:
    Decoder(const Header &h, const std::vector<QRgb> &palette) : m_h(h), m_palette(palette)
    {
        m_rows = int(h.height < 0 ? -h.height : h.height);
        m_image = QImage(int(h.width), m_rows, QImage::Format_ARGB32);
    }

    QImage &image() { return m_image; }
    bool alphaUsed() const { return m_alphaUsed; }

    // A pixel may name an entry that a short palette lacks; it comes out black instead of reading
    // past the end.
    QRgb paletteColour(uint32_t index) const
    {
        return index < m_palette.size() ? m_palette[index] : qRgb(0, 0, 0);
    }

    // Stored row i (bottom-up unless the height is negative) to image row.
    int imageRow(int stored) const { return m_h.height < 0 ? stored : m_rows - 1 - stored; }

    // alphaFromPixels matters only for 32-bit pixels without bit fields. readDib sets it for
    // icons; in a plain BMP the top byte is ignored and the picture is opaque.
    bool uncompressed(const uchar *p, qint64 size, bool alphaFromPixels, QString *error)
    {
        // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4
        // gives 32 bytes.
        const qint64 stride = (m_h.width * m_h.bits + 31) / 32 * 4;
        if (size / stride < m_rows)
            return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
        uint32_t masks[4] = {m_h.masks[0], m_h.masks[1], m_h.masks[2], m_h.masks[3]};
        if (!m_h.hasMasks || (m_h.compression == biRgb)) {
            // Defaults: 5-5-5 for 16 bits, 8-8-8 for 32, the top byte of a
            // 32-bit pixel alpha only where the caller says so.
            if (m_h.bits == 16) {
                masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; masks[3] = 0;
            } else {
                masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; masks[3] = alphaFromPixels ? 0xFF000000u : 0;
            }
        }
        const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
        const int w = int(m_h.width);
        bool anyAlpha = false;
        for (int y = 0; y < m_rows; ++y) {
            const uchar *row = p + qint64(y) * stride;
            auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(imageRow(y)));
            switch (m_h.bits) {
            case 1: case 2: case 4: case 8: {
                const int per = 8 / m_h.bits;
                const uint32_t lowMask = (1u << m_h.bits) - 1;
                for (int x = 0; x < w; ++x) {
                    // The leftmost pixel sits in the highest bits. With 4 bits x = 0 shifts by 4
                    // and x = 1 by 0; with 1 bit x = 9 reads byte 1 shifted by 6.
                    const int shift = 8 - m_h.bits * (x % per + 1);
                    out[x] = paletteColour((row[x / per] >> shift) & lowMask);
                }
                break;
            }
            case 24:
                // The bytes are stored as blue, green, red.
                for (int x = 0; x < w; ++x)
                    out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 16:
            case 32:
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = m_h.bits == 16 ? u16(row + 2 * x) : u32(row + 4 * x);
                    const int alpha = a.bits ? a.value(v) : 255;
                    // Looks at the raw bits, because a small value in a channel wider than 8 bits
                    // can scale to 0.
                    if (a.bits && (v & a.mask))
                        anyAlpha = true;
                    out[x] = qRgba(r.value(v), g.value(v), b.value(v), alpha);
                }
                break;
            }
        }
        // When this is true, readDib keeps the alpha channel and leaves an icon's mask unread.
        m_alphaUsed = a.bits > 0 && anyAlpha;
        if (a.bits && !anyAlpha)
            makeOpaque(); // an alpha mask over all-zero alpha: an opaque picture
        return true;
    }

    // RLE8 and RLE4.  Pixels the runs never reach keep palette colour 0.
    bool runLength(const uchar *p, qint64 size, QString *error)
    {
        m_image.fill(paletteColour(0));
        const bool four = m_h.compression == biRle4;
        const int w = int(m_h.width);
        int x = 0, y = 0;
        qint64 at = 0;
        // Pixels outside the picture are dropped but x still moves on, so a run too long for its
        // row is clipped and does not wrap into the next one.
        const auto put = [&](uint32_t index) {
            if (x < w && y < m_rows)
                reinterpret_cast<QRgb *>(m_image.scanLine(imageRow(y)))[x] = paletteColour(index);
            ++x;
        };
        // Codes come in pairs of bytes: a count above 0 repeats the value, and a count of 0 makes
        // the second byte a command. Only the end-of-bitmap command leads to success; data that
        // merely stops is an error.
        while (true) {
            if (at + 2 > size)
                return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
            const int count = p[at], value = p[at + 1];
            at += 2;
            if (count > 0) {
                // An RLE4 value holds two colours used in turn, high half first: count 3 with
                // value 0x4F gives 4, 15, 4.
                for (int i = 0; i < count; ++i)
                    put(four ? (i % 2 ? value & 15 : value >> 4) : value);
                continue;
            }
            if (value == 0) { // end of line
                x = 0;
                ++y;
            } else if (value == 1) { // end of bitmap
                return true;
            } else if (value == 2) { // delta
                if (at + 2 > size)
                    return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
                // Both steps are unsigned, so a delta moves only to the right and on to later
                // rows.
                x += p[at];
                y += p[at + 1];
                at += 2;
            } else { // a literal run, padded to a whole word
                // The count is in pixels. Five RLE4 pixels take 3 bytes and one of padding; four
                // RLE8 pixels take 4 and none.
                const int bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > size)
                    return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
                for (int i = 0; i < value; ++i)
                    put(four ? (i % 2 ? p[at + i / 2] & 15 : p[at + i / 2] >> 4) : p[at + i]);
                at += bytes + (bytes & 1);
            }
            // y equal to m_rows is allowed, since an end of line may follow the last row; put
            // draws nothing there.
            if (y > m_rows)
                return fail(error, QStringLiteral("the bitmap's runs go past its last row"));
        }
    }

    void makeOpaque()
    {
        for (int y = 0; y < m_rows; ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            for (int x = 0; x < m_image.width(); ++x)
                line[x] |= 0xFF000000u;
        }
    }

private:
    const Header &m_h;
    const std::vector<QRgb> &m_palette;
    int m_rows = 0;
    QImage m_image;
    bool m_alphaUsed = false;
};

// Converts to ARGB32 or RGB32, the same two formats readDib delivers for its own pictures. The
// depth is left to the caller.
bool embedded(const QByteArray &bytes, const char *format, Picture &out, QString *error)
{
    QImage image;
    if (!image.loadFromData(bytes, format))
        return fail(error, QStringLiteral("the bitmap's embedded %1 picture cannot be read").arg(QLatin1String(format)));
    out.image = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                        : image.convertToFormat(QImage::Format_RGB32);
    return true;
}

// Reads a DIB from `dib` (header first).  `pixelsAt` is where the pixel data
// starts (-1: right after the palette); `icon` halves the height and applies
// the AND mask after the pixels.
bool readDib(const QByteArray &dib, qint64 pixelsAt, bool icon, Picture &out, QString *error)
{
    const auto *p = reinterpret_cast<const uchar *>(dib.constData());
    const qint64 size = dib.size();
    Header h;
    if (!readHeader(p, size, h, error))
        return false;
    if (icon) {
        // The header of an icon 32 pixels high states 64 rows, half of them mask. The height is
        // halved here, before the size checks and the decoder use it; a top-down icon is refused.
        if (h.height < 0 || h.height % 2)
            return fail(error, QStringLiteral("the icon's bitmap has no room for its mask"));
        h.height /= 2;
    }
    if (h.compression == biJpeg || h.compression == biPng) {
        // Without an offset the embedded picture starts right after the header, as no palette is
        // looked for.
        const qint64 from = pixelsAt >= 0 ? pixelsAt : h.headerSize;
        if (from >= size)
            return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
        out.depth = 24;
        return embedded(dib.mid(from), h.compression == biJpeg ? "jpeg" : "png", out, error);
    }

    // The palette follows the header (and any masks after it), whatever the
    // header's size.
    std::vector<QRgb> palette;
    const qint64 paletteAt = h.headerSize + h.maskBytesAfterHeader;
    const int entryBytes = h.core ? 3 : 4;
    qint64 entries = h.colours;
    // A count of 0 stands for the full palette, and a larger one is cut down to it: 16 entries for
    // 4 bits.
    if (h.bits <= 8 && (entries == 0 || entries > (1 << h.bits)))
        entries = qint64(1) << h.bits;
    if (h.bits > 8 && entries > 256)
        entries = 0; // only a hint for deeper pictures; skipped
    // Where the whole palette would end, even if fewer entries can be read: 40 + 256 * 4 = 1064
    // for 8 bits and a 40-byte header.
    const qint64 paletteEnd = paletteAt + entries * entryBytes;
    if (h.bits <= 8) {
        // A palette cut short by the pixel offset holds what fits.
        const qint64 limit = std::min(size, pixelsAt >= 0 ? std::max(pixelsAt, paletteAt) : size);
        // If the pixels start at 104 behind a 40-byte header, only (104 - 40) / 4 = 16 entries are
        // taken. They are stored as blue, green, red; a fourth byte is ignored.
        for (qint64 i = 0; i < entries && paletteAt + (i + 1) * entryBytes <= limit; ++i) {
            const uchar *e = p + paletteAt + i * entryBytes;
            palette.push_back(qRgb(e[2], e[1], e[0]));
        }
        if (palette.empty())
            return fail(error, QStringLiteral("the bitmap's palette is missing"));
    }
    if (pixelsAt < 0) {
        pixelsAt = paletteEnd;
        // A V5 header's embedded colour profile written between the palette
        // and the pixels pushes them back.
        if (h.headerSize >= 124 && u32(p + 56) == 0x4D424544u /* 'MBED' */ && u32(p + 112) == uint32_t(paletteEnd))
            pixelsAt = paletteEnd + qint64(u32(p + 116));
    }
    if (pixelsAt > size)
        return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));

    const uchar *pixels = p + pixelsAt;
    const qint64 left = size - pixelsAt;
    const bool runs = h.compression == biRle8 || h.compression == biRle4;
    // An icon's colour data is never run-length coded: its mask could not
    // be found after it.
    if (icon && runs)
        return fail(error, QStringLiteral("an icon's picture cannot be run-length coded"));
    // Uncompressed data must all be there: checked before the picture is
    // made, so a short file cannot ask for a large one.
    const qint64 stride = (h.width * h.bits + 31) / 32 * 4;
    if (!runs && left / stride < (h.height < 0 ? -h.height : h.height))
        return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));

    Decoder decoder(h, palette);
    if (decoder.image().isNull())
        return fail(error, QStringLiteral("out of memory"));
    // Set before decoding, so out may be partly filled when this returns false.
    out.depth = h.bits;
    if (runs) {
        if (!decoder.runLength(pixels, left, error))
            return false;
        decoder.makeOpaque();
    } else if (!decoder.uncompressed(pixels, left, icon && h.bits == 32, error)) {
        return false;
    }

    bool transparent = decoder.alphaUsed();
    // Real alpha in the pixels takes precedence over the mask. An icon whose alpha is all zero was
    // made opaque by the decoder and gets its transparency from the mask here.
    if (icon && !decoder.alphaUsed() && h.compression != biRle8 && h.compression != biRle4) {
        // The AND mask: set bits are transparent.  A missing mask leaves the
        // icon opaque.
        const qint64 xorStride = (h.width * h.bits + 31) / 32 * 4;
        // The height is halved and positive by now, so this is the end of the colour rows, counted
        // from the header.
        qint64 maskAt = pixelsAt + xorStride * h.height;
        // The mask follows the colour data; a V5 header's colour profile
        // written there comes before it, and is never read as the mask.
        if (h.headerSize >= 124 && u32(p + 56) == 0x4D424544u /* 'MBED' */ && u32(p + 112) == uint32_t(maskAt))
            maskAt += qint64(u32(p + 116));
        // The mask has one bit per pixel and is padded like the colours: a row of 48 pixels takes
        // (48 + 31) / 32 * 4 = 8 bytes.
        const qint64 maskStride = (h.width + 31) / 32 * 4;
        const int rows = int(h.height);
        if (maskAt + maskStride * rows <= size) {
            for (int y = 0; y < rows; ++y) {
                const uchar *m = p + maskAt + maskStride * y;
                // The mask rows run bottom-up like the colour rows, so the same mapping applies.
                auto *line = reinterpret_cast<QRgb *>(decoder.image().scanLine(decoder.imageRow(y)));
                for (int x = 0; x < int(h.width); ++x) {
                    if (m[x / 8] & (0x80 >> (x % 8))) {
                        line[x] = 0;
                        transparent = true;
                    }
                }
            }
        }
    }
    // Without a transparent pixel the picture is given out as RGB32, so its format tells whether
    // alpha matters.
    out.image = transparent ? std::move(decoder.image()) : decoder.image().convertToFormat(QImage::Format_RGB32);
    return true;
}

// Colour depth a PNG states: bits per sample times samples per pixel.
int pngDepth(const QByteArray &png)
{
    if (png.size() < 26)
        return 32;
    // The signature, the chunk head and the width and height take 8 bytes each, which puts the bit
    // depth at 24 and the colour type at 25.
    const int bitDepth = uchar(png[24]);
    static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int type = uchar(png[25]);
    // Type 6 with 8 bits gives 32, and type 3 gives 8, as a palette pixel is a single sample.
    // Types with no sample count fall back to 32.
    return type < 7 && samples[type] ? bitDepth * samples[type] : 32;
}

} // namespace

bool readBmp(const QByteArray &file, Picture &out, QString *error)
{
    if (file.size() < 2 || !file.startsWith("BM"))
        return fail(error, QStringLiteral("not a BMP file"));
    if (file.size() < 14 + 12)
        return fail(error, QStringLiteral("the bitmap header is cut short"));
    const auto *p = reinterpret_cast<const uchar *>(file.constData());
    // Counted from the start of the file, while readDib counts from the header, 14 bytes later.
    const qint64 offset = u32(p + 10);
    const QByteArray dib = file.mid(14);
    // An offset inside the headers is a writer's slip: the pixels then
    // follow the palette.
    const qint64 headerSize = u32(p + 14);
    // With a 40-byte header an offset of 54 gives 40 and is used; an offset of 0 gives -14 and
    // becomes -1.
    const qint64 pixelsAt = offset - 14 >= headerSize ? offset - 14 : -1;
    if (pixelsAt > dib.size())
        return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
    return readDib(dib, pixelsAt, false, out, error);
}

bool readIconBitmap(const QByteArray &dib, Picture &out, QString *error)
{
    return readDib(dib, -1, true, out, error);
}

// Picks one picture out of the file by what was really decoded, not by the sizes the directory
// states. Entries that cannot be read are skipped, so one good entry is enough.
bool readIco(const QByteArray &file, Picture &out, QString *error)
{
    const auto *p = reinterpret_cast<const uchar *>(file.constData());
    if (file.size() < 6 || u16(p) != 0 || (u16(p + 2) != 1 && u16(p + 2) != 2))
        return fail(error, QStringLiteral("not an icon file"));
    const int count = int(u16(p + 4));
    if (count == 0)
        return fail(error, QStringLiteral("the icon file holds no picture"));
    if (file.size() < 6 + 16 * qint64(count))
        return fail(error, QStringLiteral("the icon directory is cut short"));
    Picture best;
    QString firstError;
    for (int i = 0; i < count; ++i) {
        const uchar *e = p + 6 + 16 * i;
        // Held in 64 bits, so the sum tested below cannot wrap around.
        const qint64 bytes = u32(e + 8), at = u32(e + 12);
        if (at >= file.size() || bytes == 0 || at + bytes > file.size()) {
            firstError = QStringLiteral("an icon picture lies outside the file");
            continue;
        }
        const QByteArray data = file.mid(at, bytes);
        Picture one;
        QString why;
        bool ok;
        // An entry holds either a whole PNG or a bitmap without the BMP file header; the PNG
        // signature tells them apart.
        if (data.startsWith("\x89PNG\r\n\x1A\n")) {
            ok = embedded(data, "png", one, &why);
            one.depth = pngDepth(data);
        } else {
            ok = readIconBitmap(data, one, &why);
        }
        if (!ok) {
            if (firstError.isEmpty())
                firstError = why;
            continue;
        }
        const qint64 area = qint64(one.image.width()) * one.image.height();
        const qint64 bestArea = qint64(best.image.width()) * best.image.height();
        // The largest area wins, then the greater depth: 32x32 at 8 bits beats 16x16 at 32. On a
        // full tie the earlier entry stays.
        if (best.image.isNull() || area > bestArea || (area == bestArea && one.depth > best.depth))
            best = std::move(one);
    }
    if (best.image.isNull())
        return fail(error, firstError.isEmpty() ? QStringLiteral("the icon file holds no picture") : firstError);
    out = std::move(best);
    return true;
}

} // namespace Dib
