/*
 * Builds DIB, BMP, ICO, GIF, EMF and WMF files in memory from small layout descriptions, and
 * measures how closely two pictures match. pixelRows() feeds dibBytes(), whose result bmpFile()
 * wraps in a file header and EmfBuilder::bitmap() splits into header and bits. EmfBuilder gathers
 * records one after another, and finish() closes them and fills in the totals its constructor left
 * at zero. The WMF functions write their records first, then pass them through wmfBody() and put a
 * placeable() header in front. Many sizes and offsets are derived from bytes already built, but
 * some record sizes are literal numbers that have to change along with their fields.
 */
#include "PictureFixtures.h"

#include "Fixtures.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace fixtures {

namespace {

// Asks s.pixel for each position and packs the values into rows padded to four bytes. A 24-bit row
// of width 5 takes (120 + 31) / 32 * 4 = 16 bytes, 15 of pixels and 1 of padding.
QByteArray pixelRows(const DibLayout &s)
{
    Bytes b;
    const int stride = (s.width * s.bits + 31) / 32 * 4;
    for (int stored = 0; stored < s.height; ++stored) {
        // Rows are stored bottom first unless topDown is set, so stored row 0 is then y = height -
        // 1.
        const int y = s.topDown ? stored : s.height - 1 - stored;
        QByteArray row(stride, '\0');
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.pixel(x, y);
            switch (s.bits) {
            case 1: case 2: case 4: case 8: {
                const int per = 8 / s.bits;
                // The leftmost pixel takes the highest bits of its byte: at 4 bits x = 0 shifts by
                // 4 and x = 1 by 0. The mask on the next line keeps a value that is too large from
                // spilling into its neighbour.
                const int shift = 8 - s.bits * (x % per + 1);
                row[x / per] = char(uchar(row[x / per]) | ((v & ((1u << s.bits) - 1)) << shift));
                break;
            }
            case 16:
                row[2 * x] = char(v);
                row[2 * x + 1] = char(v >> 8);
                break;
            case 24:
                // Low byte first, so a value of 0xRRGGBB is stored as blue, green, red.
                row[3 * x] = char(v);
                row[3 * x + 1] = char(v >> 8);
                row[3 * x + 2] = char(v >> 16);
                break;
            case 32:
                for (int i = 0; i < 4; ++i)
                    row[4 * x + i] = char(v >> (8 * i));
                break;
            }
        }
        b.raw(row);
    }
    return b.data();
}

} // namespace

// Writes header, palette, gap and pixels without a file header. With `icon` set, the one-bit mask
// of an icon image follows the pixels.
QByteArray dibBytes(const DibLayout &s, bool icon)
{
    Bytes b;
    // An icon's header counts the colour rows and the mask rows together, and a negative height
    // marks top-down order: 16 rows give 32 for an icon, or -32 when top-down.
    const int height = (icon ? 2 : 1) * (s.topDown ? -s.height : s.height);
    const QByteArray pixels = pixelRows(s);
    if (s.headerSize == 12) {
        b.u32(12).u16(s.width).u16(height).u16(1).u16(s.bits);
    } else {
        b.u32(uint32_t(s.headerSize)).i32(s.width).i32(height).u16(1).u16(s.bits);
        // The fields past the first 16 bytes, as far as the header goes.
        Bytes rest;
        rest.u32(uint32_t(s.compression)).u32(uint32_t(pixels.size())).u32(2835).u32(2835);
        rest.u32(uint32_t(s.palette.size())).u32(0);
        for (uint32_t m : s.masks)
            rest.u32(m);
        if (s.headerSize >= 108) {
            rest.u32(s.embeddedProfile ? 0x4D424544u : 0x73524742u); // 'MBED' or 'sRGB'
            rest.zeros(36 + 12);                                      // endpoints, gamma
        }
        if (s.headerSize >= 124) {
            // The profile is whatever s.gap holds, since the gap is written right after the
            // palette. Its offset counts from the start of the header, so a 124-byte header
            // without a palette gives 124.
            const int paletteEnd = s.headerSize + int(s.palette.size()) * 4;
            rest.u32(4);                                               // intent
            rest.u32(s.embeddedProfile ? uint32_t(paletteEnd) : 0);    // profile offset from the header
            rest.u32(s.embeddedProfile ? uint32_t(s.gap.size()) : 0);  // profile size
            rest.u32(0);
        }
        QByteArray tail = rest.data();
        // One list of fields serves every header size: it is cut for short headers and filled with
        // zeros for long ones. A 40-byte header keeps 24 bytes, which drops the masks. headerSize
        // must be at least 16 here.
        tail.resize(s.headerSize - 16, '\0');
        b.raw(tail);
        // In a 40-byte header the masks were cut off above, so they follow it: three for
        // compression 3, four for 6. Longer headers carry them inside.
        if (s.headerSize == 40 && (s.compression == 3 || s.compression == 6)) {
            for (int i = 0; i < (s.compression == 6 ? 4 : 3); ++i)
                b.u32(s.masks[size_t(i)]);
        }
    }
    // Entries are blue, green, red. The 12-byte header uses three bytes an entry, the others add a
    // zero.
    for (QRgb c : s.palette) {
        b.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        if (s.headerSize != 12)
            b.u8(0);
    }
    b.raw(s.gap);
    b.raw(pixels);
    if (icon) {
        // The mask has one bit a pixel with its own padding to four bytes, in the same row order
        // as the colours. Pixel x = 10 sets bit 0x80 >> 2 = 0x20 of byte 1. Without a `masked`
        // function all bits stay 0.
        const int stride = (s.width + 31) / 32 * 4;
        for (int stored = 0; stored < s.height; ++stored) {
            const int y = s.topDown ? stored : s.height - 1 - stored;
            QByteArray row(stride, '\0');
            for (int x = 0; x < s.width; ++x)
                if (s.masked && s.masked(x, y))
                    row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
            b.raw(row);
        }
    }
    return b.data();
}

QByteArray bmpFile(const DibLayout &s)
{
    const QByteArray dib = dibBytes(s);
    // Subtracting the pixels from the whole covers header, masks, palette and gap in any mix. A
    // 2x2 picture at 24 bits with a plain 40-byte header has 16 bytes of pixels in a DIB of 56, so
    // pixelsAt is 40 and the file header says 54.
    const int pixelsAt = int(dib.size() - pixelRows(s).size());
    Bytes b;
    b.text("BM").u32(uint32_t(14 + dib.size())).u32(0).u32(uint32_t(14 + pixelsAt));
    b.raw(dib);
    return b.data();
}

QByteArray icoFile(const std::vector<QByteArray> &entries, int dirBits, int dirPlanes, int dirSize)
{
    Bytes b;
    b.u16(0).u16(1).u16(int(entries.size()));
    // The images start after the 6-byte header and 16 bytes of directory an entry, so at 38 for
    // two entries. The second loop must write them in the same order for the offsets to hold.
    uint32_t at = uint32_t(6 + 16 * entries.size());
    for (const QByteArray &e : entries) {
        // Size, planes and bit count come from the arguments and not from the images, so a test
        // can make the directory disagree with them.
        b.u8(dirSize).u8(dirSize).u8(0).u8(0).u16(dirPlanes).u16(dirBits);
        b.u32(uint32_t(e.size())).u32(at);
        at += uint32_t(e.size());
    }
    for (const QByteArray &e : entries)
        b.raw(e);
    return b.data();
}

QByteArray gifFile(const GifLayout &s)
{
    // A colour table holds a power of two entries: five colours need tableBits 3 and are filled up
    // to 8 with black. The packed byte has three bits for the size, which limits s.colours to 256.
    int tableBits = 1;
    while ((1 << tableBits) < int(s.colours.size()))
        ++tableBits;
    Bytes b;
    b.text("GIF89a").u16(s.screenWidth).u16(s.screenHeight);
    b.u8(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)).u8(s.background).u8(0);
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < int(s.colours.size()) ? s.colours[size_t(i)] : qRgb(0, 0, 0);
        b.u8(qRed(c)).u8(qGreen(c)).u8(qBlue(c));
    }
    // Writes one image: an optional graphic control block, the descriptor, then LZW data in which
    // every pixel is its own literal code, so no string table has to be kept.
    const auto frame = [&b](int left, int top, int w, int h, int transparent, int disposal, int codeSize,
                            const std::function<int(int, int)> &index) {
        if (transparent >= 0 || disposal) {
            b.u8(0x21).u8(0xF9).u8(4).u8((disposal << 2) | (transparent >= 0 ? 1 : 0)).u16(10);
            b.u8(transparent >= 0 ? transparent : 0).u8(0);
        }
        b.u8(0x2C).u16(left).u16(top).u16(w).u16(h).u8(0);
        // Codes of width codeSize + 1, a clear code before the width would grow.
        const int clear = 1 << codeSize;
        const int width = std::min(codeSize + 1, 12);
        // A decoder adds table entries as codes arrive and would widen its codes once the table
        // fills. With codeSize 2, clear is 4, end is 5 and width is 3, so a clear code goes out
        // after every 8 - 6 = 2 pixels. The lower limit of 1 matters for codeSize 1, where the
        // difference is 0.
        const int perClear = std::max(1, (1 << width) - (clear + 2)); // codes before the table grows past the width
        QByteArray packed;
        uint32_t acc = 0;
        int bitsHeld = 0;
        const auto put = [&](int code) {
            // Codes are packed from the lowest bit up. At most 7 bits are left over between calls,
            // so with 12 more the accumulator stays far below 32.
            acc |= uint32_t(code) << bitsHeld;
            bitsHeld += width;
            while (bitsHeld >= 8) {
                packed.append(char(acc & 0xFF));
                acc >>= 8;
                bitsHeld -= 8;
            }
        };
        int sinceClear = 0;
        put(clear);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (sinceClear == perClear) {
                    put(clear);
                    sinceClear = 0;
                }
                put(index(x, y));
                ++sinceClear;
            }
        // The end code is followed by a flush of the last partial byte, without which the end code
        // could be cut off.
        put(clear + 1);
        if (bitsHeld > 0)
            packed.append(char(acc & 0xFF));
        b.u8(codeSize);
        // A length byte limits each sub-block to 255 bytes, so 600 bytes go out as 255, 255 and
        // 90. The zero after the loop ends the chain.
        for (qsizetype at = 0; at < packed.size(); at += 255) {
            const QByteArray block = packed.mid(at, 255);
            b.u8(int(block.size())).raw(block);
        }
        b.u8(0);
    };
    // GIF wants a code size of at least 2 even for two colours. A nonzero s.codeSize overrides
    // this.
    const int codeSize = s.codeSize ? s.codeSize : std::max(2, tableBits);
    frame(s.left, s.top, s.width, s.height, s.transparent, s.disposal, codeSize, s.index);
    if (s.secondFrame)
        frame(0, 0, s.screenWidth, s.screenHeight, -1, 0, std::max(2, tableBits), [](int, int) { return 0; });
    b.u8(0x3B);
    return b.data();
}

EmfBuilder::EmfBuilder(int frameW, int frameH, int pixelW, int pixelH)
{
    Bytes b;
    // Bounds include their last pixel, hence the - 1. The frame on the next line is in hundredths
    // of a millimetre.
    b.u32(1).u32(108).i32(0).i32(0).i32(pixelW - 1).i32(pixelH - 1);
    b.i32(0).i32(0).i32(frameW).i32(frameH);
    // The two zeros after the version sit at offsets 48 and 52, the file size and record count
    // that finish() writes.
    b.u32(0x464D4520u).u32(0x10000).u32(0).u32(0).u16(16).u16(0);
    b.u32(0).u32(0).u32(0).i32(1920).i32(1080).i32(508).i32(286);
    b.u32(0).u32(0).u32(0).i32(508000).i32(285750); // no pixel format, no OpenGL, size in micrometres
    m_bytes = b.data();
}

EmfBuilder &EmfBuilder::record(uint32_t type, const QByteArray &payload)
{
    QByteArray body = payload;
    // Records are whole multiples of four bytes, and the size includes the 8 bytes of type and
    // size: a payload of 10 is padded to 12 and recorded as 20.
    body.resize((body.size() + 3) / 4 * 4, '\0');
    m_bytes += Bytes().u32(type).u32(uint32_t(8 + body.size())).raw(body).data();
    ++m_records;
    return *this;
}

EmfBuilder &EmfBuilder::brush(int handle, QRgb c)
{
    return record(39, Bytes().u32(uint32_t(handle)).u32(0).u8(qRed(c)).u8(qGreen(c)).u8(qBlue(c)).u8(0).u32(0).data());
}

EmfBuilder &EmfBuilder::select(uint32_t handle) { return record(37, Bytes().u32(handle).data()); }

EmfBuilder &EmfBuilder::rectangle(int l, int t, int r, int b)
{
    return record(43, Bytes().i32(l).i32(t).i32(r).i32(b).data());
}

// The order matters: the polygon becomes part of the path only between BeginPath and EndPath, and
// only a finished path can be selected as the clip. Polygon closes its own outline, so four
// corners are enough.
EmfBuilder &EmfBuilder::clipToRectanglePath(int l, int t, int r, int b)
{
    record(59, {});                             // BeginPath
    Bytes polygon;                              // Polygon16
    polygon.i32(l).i32(t).i32(r).i32(b).u32(4);
    for (const auto &[x, y] : {std::pair{l, t}, {r, t}, {r, b}, {l, b}})
        polygon.u16(x).u16(y);
    record(86, polygon.data());
    record(60, {});                             // EndPath
    return record(67, Bytes().u32(5).data());   // SelectClipPath, RGN_COPY
}

EmfBuilder &EmfBuilder::bitmap(int x, int y, int w, int h, const QImage &picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    DibLayout dib;
    dib.width = img.width();
    dib.height = img.height();
    dib.bits = 24;
    dib.pixel = [&img](int px, int py) { return uint32_t(img.pixel(px, py) & 0xFFFFFF); };
    const QByteArray bytes = dibBytes(dib);
    // The split at 40 relies on DibLayout's defaults giving a 40-byte header with no palette,
    // masks or gap.
    const QByteArray bits = bytes.mid(40);
    Bytes p;
    p.i32(x).i32(y).i32(x + w - 1).i32(y + h - 1);           // bounds
    p.i32(x).i32(y).i32(0).i32(0).i32(img.width()).i32(img.height());
    // Offsets count from the start of the record: 8 bytes of type and size plus 72 of fixed fields
    // give 80 for the header, and its 40 bytes put the bits at 120.
    p.u32(80).u32(40).u32(120).u32(uint32_t(bits.size()));   // header and bits, from the record start
    p.u32(0).u32(0x00CC0020u).i32(w).i32(h);                 // DIB_RGB_COLORS, SRCCOPY
    p.raw(bytes.left(40)).raw(bits);
    return record(81, p.data());
}

EmfBuilder &EmfBuilder::font(int handle, int height, int escapement, const QString &face)
{
    Bytes p;
    p.u32(uint32_t(handle)).i32(height).i32(0).i32(escapement).i32(escapement).i32(400);
    p.u8(0).u8(0).u8(0).u8(1).u8(0).u8(0).u8(0).u8(0);
    QByteArray name(64, '\0');
    // The name field holds 32 UTF-16 units. Stopping after 31 leaves a zero to end it, and longer
    // names are cut.
    for (int i = 0; i < face.size() && i < 31; ++i) {
        name[2 * i] = char(face[i].unicode() & 0xFF);
        name[2 * i + 1] = char(face[i].unicode() >> 8);
    }
    p.raw(name);
    return record(82, p.data());
}

EmfBuilder &EmfBuilder::text(int x, int y, const QString &text)
{
    EmfText t;
    t.x = x;
    t.y = y;
    t.text = text;
    return this->text(t);
}

EmfBuilder &EmfBuilder::text(const EmfText &t)
{
    const int n = int(t.text.size());
    // 8 bytes of type and size, 64 of fields including the four of t.rect, and 4 for the advance
    // offset make 76, where the string begins.
    const int stringAt = 76;
    // The string is padded so that the advances after it stay aligned: three UTF-16 characters
    // take 6 bytes, padded to 8, and the advances start at 84.
    const int stringBytes = ((t.ansi ? n : 2 * n) + 3) / 4 * 4;
    Bytes p;
    p.i32(0).i32(0).i32(-1).i32(-1);            // bounds: not given
    p.u32(uint32_t(t.graphicsMode)).u32(0).u32(0); // scales unused
    p.i32(t.x).i32(t.y).u32(uint32_t(n)).u32(uint32_t(stringAt)).u32(t.options);
    for (const int v : t.rect)
        p.i32(v);
    p.u32(uint32_t(stringAt + stringBytes));   // advances after the string
    QByteArray chars(stringBytes, '\0');
    for (int i = 0; i < n; ++i) {
        if (t.ansi) {
            chars[i] = char(t.text[i].toLatin1());
        } else {
            chars[2 * i] = char(t.text[i].unicode() & 0xFF);
            chars[2 * i + 1] = char(t.text[i].unicode() >> 8);
        }
    }
    p.raw(chars);
    for (int i = 0; i < n; ++i)
        p.i32(size_t(i) < t.dx.size() ? t.dx[size_t(i)] : 0); // none: the font's own
    return record(t.ansi ? 83 : 84, p.data());
}

EmfBuilder &EmfBuilder::worldTransform(const std::array<float, 6> &m, int modifyMode)
{
    Bytes p;
    for (const float f : m) {
        uint32_t bits;
        // Copies the float's bit pattern, as a plain conversion would turn 0.5 into 0. 1.0f is
        // written as 0x3F800000.
        std::memcpy(&bits, &f, sizeof bits);
        p.u32(bits);
    }
    if (modifyMode)
        p.u32(uint32_t(modifyMode));
    // Without a mode the matrix replaces the current transform (35); with one it is combined with
    // it (36), and the mode follows the matrix.
    return record(modifyMode ? 36 : 35, p.data());
}

// Has to be the last call and made once: the EOF record is added to m_bytes itself, so a second
// call would append another. The totals are patched only after that record is counted.
QByteArray EmfBuilder::finish()
{
    record(14, Bytes().u32(0).u32(16).u32(20).data()); // EOF: no palette
    Bytes b;
    b.raw(m_bytes);
    b.put32(48, uint32_t(b.size()));
    b.put32(52, uint32_t(m_records));
    return b.data();
}

namespace {

QByteArray placeable(int left, int top, int right, int bottom, int inch)
{
    Bytes b;
    b.u32(0x9AC6CDD7u).u16(0).u16(left).u16(top).u16(right).u16(bottom).u16(inch).u32(0);
    // The checksum is the XOR of the ten 16-bit words before it, which are the 20 bytes written so
    // far.
    uint16_t checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= uint16_t(uchar(b.data()[2 * i]) | (uchar(b.data()[2 * i + 1]) << 8));
    b.u16(checksum);
    return b.data();
}

QByteArray wmfBody(const QByteArray &records)
{
    Bytes b;
    // Declares two object slots, which is as many as the callers below have alive at once. The
    // size at offset 6 counts 16-bit words and is filled in once the end record is there, so
    // records must have an even length.
    b.u16(1).u16(9).u16(0x0300).u32(0).u16(2).u32(64).u16(0);
    b.raw(records);
    b.u32(3).u16(0); // end
    b.put32(6, uint32_t(b.size() / 2));
    return b.data();
}

} // namespace

QByteArray wmfPlaceableRectangle(int inch, int left, int top, int w, int h, int x0, int y0, int x1, int y1,
                                 int windowFactor)
{
    Bytes r;
    // Only the window is scaled by the factor. The placeable box stays unscaled, and x0 to y1 are
    // written as given, so they are in window units.
    const int f = windowFactor;
    r.u32(5).u16(0x020B).u16(top * f).u16(left * f);          // SetWindowOrg (y, x)
    r.u32(5).u16(0x020C).u16(h * f).u16(w * f);               // SetWindowExt (y, x)
    r.u32(7).u16(0x02FC).u16(0).u32(0x000000FFu).u16(0);       // CreateBrushIndirect, solid red
    r.u32(4).u16(0x012D).u16(0);                              // SelectObject
    r.u32(8).u16(0x02FA).u16(5).u16(0).u16(0).u32(0);         // CreatePenIndirect, PS_NULL: no outline
    r.u32(4).u16(0x012D).u16(1);                              // SelectObject
    // WMF stores parameters last first, hence bottom, right, top, left. The leading number is the
    // record size in words: 3 for size and function plus 4 parameters make 7.
    r.u32(7).u16(0x041B).u16(y1).u16(x1).u16(y0).u16(x0);     // Rectangle
    return placeable(left, top, left + w, top + h, inch) + wmfBody(r.data());
}

QByteArray wmfText(int w, int h, int charset, const QByteArray &text)
{
    Bytes r;
    r.u32(5).u16(0x020B).u16(0).u16(0);
    r.u32(5).u16(0x020C).u16(h).u16(w);
    // CreateFontIndirect: height 24, weight 400, the character set, "Arial".
    Bytes font;
    font.u16(uint16_t(-24)).u16(0).u16(0).u16(0).u16(400).u8(0).u8(0).u8(0).u8(charset);
    font.u8(0).u8(0).u8(0).u8(0).text("Arial").u8(0);
    QByteArray f = font.data();
    // Records count in words, so an odd face name gets a filler byte. "Arial" gives 18 + 6 = 24
    // bytes and a record of 3 + 12 = 15 words.
    if (f.size() % 2)
        f.append('\0');
    r.u32(uint32_t(3 + f.size() / 2)).u16(0x02FB).raw(f);
    r.u32(4).u16(0x012D).u16(0);                                // SelectObject
    r.u32(5).u16(0x0209).u32(0);                                // SetTextColor black
    r.u32(4).u16(0x0102).u16(1);                                // SetBkMode transparent
    QByteArray t = text;
    // The length is taken before padding, so the filler byte is not drawn. Five characters are
    // stored in 6 bytes, and the record has 3 + 1 + 3 + 2 = 9 words.
    const int n = int(t.size());
    if (t.size() % 2)
        t.append('\0');
    r.u32(uint32_t(3 + 1 + t.size() / 2 + 2)).u16(0x0521).u16(n).raw(t).u16(10).u16(10); // TextOut (y, x)
    return placeable(0, 0, w, h, 96) + wmfBody(r.data());
}

QByteArray wmfLines(int w, int h, const std::vector<WmfLine> &lines)
{
    Bytes r;
    r.u32(5).u16(0x020B).u16(0).u16(0);
    r.u32(5).u16(0x020C).u16(h).u16(w);
    r.u32(5).u16(0x0209).u32(0);  // SetTextColor black
    r.u32(4).u16(0x0102).u16(1);  // SetBkMode transparent
    // Each font made, selected, used and deleted again: every one takes
    // the first slot of the object table.
    for (const WmfLine &l : lines) {
        Bytes font;
        font.u16(uint16_t(-24)).u16(0).u16(0).u16(0).u16(400).u8(0).u8(0).u8(0).u8(l.charset);
        font.u8(0).u8(0).u8(0).u8(0).text(l.face).u8(0);
        QByteArray f = font.data();
        if (f.size() % 2)
            f.append('\0');
        r.u32(uint32_t(3 + f.size() / 2)).u16(0x02FB).raw(f);
        r.u32(4).u16(0x012D).u16(0);  // SelectObject
        QByteArray t = l.text;
        const int n = int(t.size());
        if (t.size() % 2)
            t.append('\0');
        r.u32(uint32_t(3 + 1 + t.size() / 2 + 2)).u16(0x0521).u16(n).raw(t).u16(l.y).u16(l.x);
        // Without this the next font would land in another slot, while SelectObject above goes on
        // choosing slot 0.
        r.u32(4).u16(0x01F0).u16(0);  // DeleteObject
    }
    return placeable(0, 0, w, h, 96) + wmfBody(r.data());
}

// Sets a window but no viewport, so a reader has to work out the scale from elsewhere. The red and
// blue rectangles share the edge xm, which shows where the mapping puts it.
QByteArray wmfAnisotropicNoViewport(int w, int h, int x0, int y0, int xm, int x1, int y1)
{
    Bytes r;
    r.u32(4).u16(0x0103).u16(8);  // SetMapMode: anisotropic
    r.u32(5).u16(0x020B).u16(0).u16(0);
    r.u32(5).u16(0x020C).u16(h).u16(w);
    r.u32(4).u16(0x0106).u16(1);  // SetPolyFillMode
    r.u32(7).u16(0x02FC).u16(0).u32(0x000000FFu).u16(0);  // red brush
    r.u32(4).u16(0x012D).u16(0);
    r.u32(7).u16(0x041B).u16(y1).u16(xm).u16(y0).u16(x0);
    r.u32(7).u16(0x02FC).u16(0).u32(0x00FF0000u).u16(0);  // blue brush
    // The red brush still holds slot 0, so the blue one is slot 1.
    r.u32(4).u16(0x012D).u16(1);
    r.u32(7).u16(0x041B).u16(y1).u16(x1).u16(y0).u16(xm);
    return placeable(0, 0, w, h, 96) + wmfBody(r.data());
}

// Peak signal-to-noise ratio in dB over red, green and blue; alpha plays no part. Pictures of
// different size give -1, which no real comparison can, as even black against white gives 0.
double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]),
                      db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    // Equal pictures would divide by zero below. Infinity passes any lower limit a test sets.
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    // The mean is taken over three channels a pixel. If every channel is off by 1, it is 1 and the
    // result about 48.1 dB.
    const double mse = sum / (3.0 * x.width() * x.height());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace fixtures
