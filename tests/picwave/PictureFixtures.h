#pragma once

// Builders for the picture variants the loader must read as their makers
// drew them: bitmap headers and pixel layouts, icon directories, GIF files
// with any LZW code size, and metafiles with text, clipping and bitmaps.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures {

// A device-independent bitmap.  `pixel` gives the stored value of each pixel
// (x, y from the top): a palette index up to 8 bits, the packed value for 16
// and 32 bits, 0xRRGGBB for 24.
struct DibLayout {
    int headerSize = 40;     // 12 core, 16 OS/2 2.x, 40 info, 52, 56, 108, 124 ...
    int width = 4;
    int height = 3;          // written negative when topDown
    bool topDown = false;
    int bits = 24;
    int compression = 0;     // 0 RGB, 3 bit fields, 6 alpha bit fields
    std::array<uint32_t, 4> masks{}; // in the header from 52 bytes on, else after it
    std::vector<QRgb> palette;
    QByteArray gap;          // between the palette and the pixels
    bool embeddedProfile = false; // a V5 header naming the gap as its profile
    std::function<uint32_t(int x, int y)> pixel;
    std::function<bool(int x, int y)> masked; // icons: AND mask bit (transparent)
};
// The header, palette, gap and pixels, and for icons (`icon`) the doubled
// height and the AND mask after the pixels.
QByteArray dibBytes(const DibLayout &layout, bool icon = false);
// A .bmp file: the file header, whose pixel offset skips the gap, then the DIB.
QByteArray bmpFile(const DibLayout &layout);
// An .ico file of the given entries (DIBs or PNGs), each directory entry
// stating `dirBits` bits and `dirPlanes` planes whatever the data holds.
QByteArray icoFile(const std::vector<QByteArray> &entries, int dirBits, int dirPlanes, int dirSize = 0);

// A GIF with one picture (optionally a second one after it) on a logical
// screen, written with "uncompressed" LZW codes of any start code size (2 to
// 11): every pixel one code, a clear code before the code width would grow.
struct GifLayout {
    int screenWidth = 8, screenHeight = 4;
    int background = 0;             // background colour index of the screen
    std::vector<QRgb> colours;      // global table (padded to a power of two)
    int left = 0, top = 0, width = 8, height = 4;
    int transparent = -1;           // transparent index in a control block
    int disposal = 0;
    int codeSize = 0;               // 0: the smallest the table allows
    std::function<int(int x, int y)> index;
    bool secondFrame = false;       // a second, opaque picture of index 0 over the whole screen
};
QByteArray gifFile(const GifLayout &layout);

// One EXTTEXTOUTW (or EXTTEXTOUTA) record.
struct EmfText {
    int x = 0, y = 0;
    QString text;
    uint32_t options = 0;                  // ETO_OPAQUE 2, ETO_CLIPPED 4
    std::array<int, 4> rect{0, 0, -1, -1}; // the options' rectangle: left, top, right, bottom
    std::vector<int> dx;                   // advances; none: zeros
    int graphicsMode = 1;                  // GM_COMPATIBLE 1, GM_ADVANCED 2
    bool ansi = false;                     // EXTTEXTOUTA with the text's Latin-1 bytes
};

// Metafile records.
class EmfBuilder
{
public:
    // Header: bounds in device pixels, frame in 0.01 mm for the given size.
    EmfBuilder(int frameWidth001mm, int frameHeight001mm, int pixelWidth, int pixelHeight);
    EmfBuilder &record(uint32_t type, const QByteArray &payload);
    EmfBuilder &brush(int handle, QRgb colour);     // create a solid brush
    EmfBuilder &select(uint32_t handle);
    EmfBuilder &rectangle(int l, int t, int r, int b);
    EmfBuilder &clipToRectanglePath(int l, int t, int r, int b); // a polygon path selected as the clip
    EmfBuilder &bitmap(int x, int y, int w, int h, const QImage &picture); // StretchDIBits of a 24-bit DIB
    EmfBuilder &font(int handle, int height, int escapement, const QString &face);
    EmfBuilder &text(int x, int y, const QString &text);
    EmfBuilder &text(const EmfText &text);
    // SETWORLDTRANSFORM, or MODIFYWORLDTRANSFORM with the given mode.
    EmfBuilder &worldTransform(const std::array<float, 6> &m, int modifyMode = 0);
    QByteArray finish();

private:
    QByteArray m_bytes;
    int m_records = 1;
};

// A WMF with a placeable header whose bounds (in units of `unitsPerInch`)
// are (left, top) to (left + w, top + h), its window the same box in units
// `windowFactor` times finer, and a red rectangle at the given window
// coordinates.
QByteArray wmfPlaceableRectangle(int unitsPerInch, int left, int top, int w, int h, int x0, int y0, int x1,
                                 int y1, int windowFactor = 1);
// A WMF (placeable, 96 units per inch, w x h) with one line of text in the
// given character set, its bytes as given.
QByteArray wmfText(int w, int h, int charset, const QByteArray &text);

// Lines of text, each in its own font (face name, character set) at (x, y).
struct WmfLine {
    const char *face;
    int charset;
    QByteArray text;
    int x, y;
};
QByteArray wmfLines(int w, int h, const std::vector<WmfLine> &lines);

// A placeable WMF (w x h at 96 units per inch) in the anisotropic mapping
// mode with a window of w x h and no viewport extent: a red rectangle over
// (x0, y0)-(xm, y1), a blue one over (xm, y0)-(x1, y1).
QByteArray wmfAnisotropicNoViewport(int w, int h, int x0, int y0, int xm, int x1, int y1);

// Peak signal-to-noise ratio of two equal-sized pictures in dB over RGB
// (infinity when equal); -1 when the sizes differ.
double psnr(const QImage &a, const QImage &b);

} // namespace fixtures
