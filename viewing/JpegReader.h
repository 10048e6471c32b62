#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// JPEG decoding straight through libjpeg.  Errors of the library come back as
// a false result with its message; the process is never ended.  A file that
// ends before its picture is complete counts as damaged.
// scaleDenom 1, 2, 4 or 8 decodes at that fraction of the size (thumbnails).
bool readJpeg(const QString &fileName, QImage &image, int *depth, QString *error,
              int scaleDenom = 1);

// Decodes at the smallest of the scales 1/8, 1/4, 1/2 and 1 that keeps the
// longer side at least `longSide` (the entropy decoder still reads the whole
// file, but the inverse transform and colour work shrink with the scale).
bool readJpegFitting(const QString &fileName, int longSide, QImage &image, QString *error);

// A JPEG picture held in memory (an album archive entry).
bool readJpegData(const QByteArray &data, QImage &image, QString *error);

// What a decode found besides the picture.
struct JpegOutcome {
    int width = 0, height = 0;  // as stored in the file
    int orientation = 1;        // its EXIF orientation
    bool tooLarge = false;      // refused for its size, not for damage
};

// A JPEG as it is to be seen: turned by its EXIF orientation, and decoded
// at the smallest of the scales 1/8, 1/4, 1/2 and 1 whose picture still
// fills a fit into `fit` (as seen; the full size when `fit` is empty).  A
// picture above the loader's pixel cap is decoded at the largest of those
// scales within it, and refused (tooLarge) when even 1/8 is above it.
bool readJpegToShow(const QString &fileName, const QSize &fit, QImage &image, int *depth, QString *error,
                    JpegOutcome *outcome = nullptr);
