#pragma once

#include <QByteArray>
#include <QImage>

// The orientation tag (1 to 8) of EXIF data: the bytes of a JPEG APP1
// segment after its "Exif\0\0" mark (a TIFF header and directories), or of
// the EXIF item of a HEIF file.  1 when the data holds none or is damaged.
int exifOrientation(const QByteArray &tiff);

// The picture as it is meant to be seen when it was stored in `orientation`
// (1 as stored, 2 mirrored left to right, 3 turned half round, 4 mirrored top
// to bottom, 5 mirrored along the main diagonal, 6 to be turned a quarter
// clockwise, 7 mirrored along the other diagonal, 8 to be turned a quarter
// anticlockwise).
QImage orientedImage(const QImage &stored, int orientation);
