/*
 * Reads the orientation value out of raw TIFF bytes and applies such a value to a decoded image.
 * The parser walks the first directory only and falls back to 1, which orientedImage passes
 * through unchanged.
 */
#include "ExifOrientation.h"

#include <QTransform>

int exifOrientation(const QByteArray &tiff)
{
    const auto *d = reinterpret_cast<const uchar *>(tiff.constData());
    const qsizetype n = tiff.size();
    if (n < 8)
        return 1;
    bool little;
    if (d[0] == 'I' && d[1] == 'I')
        little = true;
    else if (d[0] == 'M' && d[1] == 'M')
        little = false;
    else
        return 1;
    // Neither reader checks bounds, so each offset must be proved to lie inside the data before
    // the call.
    const auto u16 = [&](qsizetype at) -> quint32 {
        return little ? quint32(d[at]) | quint32(d[at + 1]) << 8 : quint32(d[at]) << 8 | quint32(d[at + 1]);
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    // The first directory describes the main picture.
    const quint32 ifd = u32(4);
    // Widened to 64 bits because an offset such as 0xFFFFFFFF plus 2 would wrap to 1 and pass the
    // test.
    if (ifd < 8 || qint64(ifd) + 2 > n)
        return 1;
    const quint32 count = u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 at = qint64(ifd) + 2 + qint64(i) * 12;
        if (at + 12 > n)
            return 1;
        if (u16(at) != 0x0112)
            continue;
        // SHORT, one value, held in the entry itself.
        if (u16(at + 2) != 3)
            return 1;
        const quint32 v = u16(at + 8);
        return v >= 1 && v <= 8 ? int(v) : 1;
    }
    return 1;
}

QImage orientedImage(const QImage &stored, int orientation)
{
    switch (orientation) {
    case 2: return stored.mirrored(true, false);
    case 3: return stored.mirrored(true, true);
    case 4: return stored.mirrored(false, true);
    // Turning first and then mirroring sends the pixel at (x, y) to (y, x); the reverse order
    // would give case 7.
    case 5: return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return stored.transformed(QTransform().rotate(90));
    case 7: return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return stored.transformed(QTransform().rotate(270));
    default: return stored;
    }
}
