#pragma once

#include <QImage>
#include <QString>

// JPEG decoding straight through libjpeg.  Errors of the library come back as
// a false result with its message; the process is never ended.  A file that
// ends before its picture is complete counts as damaged.
// scaleDenom 1, 2, 4 or 8 decodes at that fraction of the size (thumbnails).
bool readJpeg(const QString &fileName, QImage &image, int *depth, QString *error,
              int scaleDenom = 1);
