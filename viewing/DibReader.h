#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Device-independent bitmaps as bitmap files and icons hold them, read here
// rather than by Qt's or gdk-pixbuf's readers: each of those refuses or
// misreads header variants that common editors write (52- and 56-byte
// headers, the 16-byte OS/2 2.x header, palettes after longer headers, masks
// of other than 5 or 8 bits, colour profiles), and both widen a 5-bit channel
// by shifting, so white comes out as 248.
//
// Headers of 12 (core), 16 to 64 (OS/2 2.x) and 40 bytes and more (info, V4,
// V5, and any longer one); 1, 2, 4, 8, 16, 24 and 32 bits per pixel;
// uncompressed, bit fields (with or without alpha), RLE8 and RLE4; embedded
// JPEG and PNG through Qt.  Channels of any mask width are widened to 8 bits
// by scaling, so a full channel is 255.
namespace Dib {

struct Picture {
    QImage image;   // ARGB32 when the bitmap has transparency, else RGB32
    int depth = 0;  // bits per pixel the bitmap states
};

// A whole .bmp file, its 14-byte file header first.
bool readBmp(const QByteArray &file, Picture &out, QString *error);

// A bitmap as an icon directory entry holds it: no file header, the pixels
// after the palette, the height doubled and an AND mask after the pixels.
bool readIconBitmap(const QByteArray &dib, Picture &out, QString *error);

// An .ico file: the largest picture of its directory (the deepest of equal
// sizes).  Entries are read by what their data says, whatever bit count or
// size the directory claims.
bool readIco(const QByteArray &file, Picture &out, QString *error);

} // namespace Dib
