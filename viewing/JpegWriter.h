#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// JPEG encoding straight through libjpeg.  The file is written whole or not
// at all: the bytes go to a temporary file beside the target, which replaces
// the target only once everything is on disk.
bool writeJpeg(const QImage &image, const QString &fileName, int quality, QString *error);

// The same encoding into memory (empty on failure).
QByteArray encodeJpeg(const QImage &image, int quality, QString *error);
