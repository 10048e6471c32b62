#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// What the loader found out about a picture file.
struct PictureInfo {
    QString format;  // "BMP", "JPEG", "WMF", "EMF", "ICO" or "GIF"
    int width = 0;
    int height = 0;
    int depth = 0;   // colour depth of the file in bits per pixel (0 for metafiles)
};

// Turns a picture file into a bitmap, the decoder chosen by the extension
// (BMP, JPG/JPEG, WMF, EMF, ICO, GIF; case does not matter).
//
// When `bitmap` is empty the loader creates one and, when decoding fails,
// leaves it empty again.  A bitmap the caller passed in is replaced only on
// success; on failure it keeps its picture.  Returns true when the file was
// decoded; a missing file, an unknown extension and a damaged file give
// false, with the reason in `error` when given.
//
// Transparent parts of GIF, icon and bitmap pictures stay transparent (the
// image has an alpha channel): whoever shows the picture puts its own back
// colour behind it.  Metafiles are drawn on white at their stated size, or,
// when `vectorSize` is given, redrawn to fit into it keeping their shape.
bool LoadPicture(std::unique_ptr<QImage> &bitmap, const QString &fileName,
                 PictureInfo *info = nullptr, QString *error = nullptr, const QSize &vectorSize = {});

// Largest picture the loader decodes, in pixels (width times height).
constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;
