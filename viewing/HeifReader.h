#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// HEIC and AVIF pictures (the HEIF container) through libheif.  The primary
// picture is decoded, turned and mirrored as the file says, with its alpha
// channel when it has one.  When `atLeast` is given and the file carries a
// thumbnail that covers it, the thumbnail is decoded instead.  A picture of
// more than `maxPixels` pixels is refused before decoding, with `tooLarge`
// set.
bool readHeif(const QString &fileName, QImage &image, int *depth, QString *error, qint64 maxPixels,
              bool *tooLarge, const QSize &atLeast = {});
