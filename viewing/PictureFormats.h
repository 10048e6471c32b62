#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The kinds of picture file the loader reads, told by their first bytes.
enum class TPictureFormat { pfNone, pfBmp, pfJpeg, pfGif, pfPng, pfWebp, pfTiff, pfSvg, pfHeic, pfAvif, pfWmf, pfEmf, pfIco };

// The format the first bytes of a file (at least 64 of them, or the whole
// file; up to 4 KiB are looked at for SVG text) show, or pfNone.
TPictureFormat sniffPictureFormat(const QByteArray &head);

// The format a file extension (without its dot, any case) names, or pfNone.
TPictureFormat formatOfExtension(const QString &extension);

// The loader's name of a format: "BMP", "JPEG", "GIF", "PNG", "WEBP", "TIFF",
// "SVG", "HEIC", "AVIF", "WMF", "EMF", "ICO"; empty for pfNone.
QString pictureFormatName(TPictureFormat format);

// The patterns of the picture kinds read besides bitmaps, JPEG, GIF,
// metafiles and icons, as the picture filters append them.
inline constexpr char kNewerPicturePatterns[] = "*.png;*.webp;*.tif;*.tiff;*.svg;*.heic;*.heif;*.avif";

// Every file pattern of a picture the loader reads, lower case ("*.bmp",
// "*.rle", ... "*.png", "*.heic"), in the order the picture filters list them.
QStringList pictureFilePatterns();
