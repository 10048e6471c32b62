#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

// What the loader found out about a picture file.
struct PictureInfo {
    QString format;  // "BMP", "JPEG", "GIF", "PNG", "WEBP", "TIFF", "SVG", "HEIC", "AVIF", "WMF", "EMF" or "ICO"
    int width = 0;   // of the bitmap made
    int height = 0;
    int depth = 0;   // colour depth of the file in bits per pixel (0 for metafiles)
    // The picture's own size as it is seen (after its orientation); larger
    // than the bitmap when a JPEG was decoded at a reduced scale.
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool reduced = false;   // the bitmap is smaller than the picture's own size
    bool tooLarge = false;  // refused because of its size (also on failure)
    // Why the picture was refused, for a message in the user's language (the
    // `error` text of LoadPicture is plain English, for the command line).
    enum Failure { fNone, fMissing, fNotAFile, fUnreadable, fUnknownKind, fDamaged, fTooLarge, fNoPicture };
    Failure failure = fNone;
    QString kind;  // the extension refused (fUnknownKind) or the format found damaged (fDamaged)
};

// Turns a picture file into a bitmap, the decoder chosen by the file's
// content (BMP, JPEG, GIF, PNG, WebP, TIFF, SVG, HEIC, AVIF, WMF, EMF, ICO);
// the extension decides only for content that shows no kind.  Photos are
// turned as their EXIF orientation says (HEIF files as their own
// transformations say); animated and multi-page files give their first
// picture.
//
// When `bitmap` is empty the loader creates one and, when decoding fails,
// leaves it empty again.  A bitmap the caller passed in is replaced only on
// success; on failure it keeps its picture.  Returns true when the file was
// decoded; a missing file, an unknown extension and a damaged file give
// false, with the reason in `error` when given.
//
// Transparent parts of GIF, icon and bitmap pictures stay transparent (the
// image has an alpha channel): whoever shows the picture puts its own back
// colour behind it (PNG, WebP, TIFF, SVG, HEIC and AVIF too).  Metafiles are
// drawn on white at their stated size, SVG on transparency, or, when
// `vectorSize` is given, both redrawn to fit into it keeping their shape.
//
// `rasterFit`, when given, is the box the picture is going to be fitted
// into: a JPEG is then decoded at the smallest reduced scale that still
// fills such a fit, a HEIF file's own thumbnail is used when it does.
// Without it, a JPEG above the pixel cap is decoded at the largest reduced
// scale within the cap; any other picture above the cap is refused, with
// `info->tooLarge` set.
bool LoadPicture(std::unique_ptr<QImage> &bitmap, const QString &fileName,
                 PictureInfo *info = nullptr, QString *error = nullptr, const QSize &vectorSize = {},
                 const QSize &rasterFit = {});

// Why a picture was refused (`info` as LoadPicture left it), in the language
// of `localText(id, Hungarian default)`.
QString pictureFailureText(const PictureInfo &info,
                           const std::function<QString(const QString &, const QString &)> &localText);

// Largest picture the loader decodes, in pixels (width times height).
constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;
