#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A PNG decoded straight into a reduced picture for a fit into `fit`: each
// pixel of the result is the average of a square of the file's pixels, so
// that the whole picture is never held.  The square's side is chosen so that
// the result is still at least twice what a fit into `fit` needs.  Alpha is
// kept (premultiplied).  Interlaced files and pictures no larger than twice
// the fit are not read here: false with `notReduced` set, for the common
// reader to take them.  `own` receives the file's own size, `depth` its bits
// per pixel.
bool readPngReduced(const QString &fileName, const QSize &fit, QImage &image, QSize *own, int *depth,
                    bool *notReduced, QString *error);
