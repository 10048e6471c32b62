#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QColor>

class TSvgDocument;

#include <functional>

// Windows metafiles (WMF through libwmf, EMF through libemf2svg) turned into
// SVG and drawn by librsvg (which, unlike Qt SVG, draws the clip paths and
// embedded bitmaps the converters write).  The file's record structure is checked here first;
// the conversion itself runs in a short-lived child process, so a metafile
// that upsets a converter costs a failed load, never the program.
namespace Metafile {

enum Kind { Wmf, Emf };

// Checks the header and that every record lies inside the data and the
// record list ends with an end record.
bool checkStructure(Kind kind, const QByteArray &data, QString *error);

// The SVG text of a metafile, or an empty array with the reason.  A file
// above the size or record caps, or whose conversion needs more memory or
// output than the converter may take, is refused with `tooLarge` set.
QByteArray toSvg(Kind kind, const QByteArray &data, QString *error, bool *tooLarge = nullptr);

// The SVG text drawn for a metafile: toSvg's, with a WMF's text turned from
// its font's code page into UTF-8.
QByteArray drawingSvg(Kind kind, const QByteArray &data, QString *error, bool *tooLarge = nullptr);

// Runs `work` in a child process and returns what it produced: empty, with
// the reason, when it produced nothing, crashed or ran longer than
// `timeoutMs`.  The child may take a bounded amount of memory beyond what
// it starts with; `tooLarge` tells a child that ran out of it, ran out of
// time or wrote more than an SVG may hold.
QByteArray runIsolated(const std::function<QByteArray()> &work, QString *error, int timeoutMs = 10000,
                       bool *tooLarge = nullptr);

// Size in pixels for a picture of `natural` size: fitted into `fit` keeping
// its shape when `fit` is given, then scaled down, keeping its shape, to at
// most 16384 pixels a side and kMaxPicturePixels in all.
QSize pixelSize(const QSizeF &natural, const QSize &fit = {});

// Draws an SVG document on a new bitmap of `size` filled with `back`, mapped
// by `place`, in a child process (see runIsolated): a drawing that stops the
// renderer costs a failed draw, never the program.
bool drawIsolated(const TSvgDocument &drawing, const QSize &size, const QTransform &place, const QColor &back,
                  QImage &image, QString *error, bool *tooLarge = nullptr);

// Draws the metafile on a white bitmap of the picture's own size (96 pixels
// per inch), or redrawn to fit into `fit` when that is given.  A picture
// larger than the caps is drawn scaled down to them.
bool render(Kind kind, const QString &fileName, QImage &image, QString *error, const QSize &fit = {},
            bool *tooLarge = nullptr);

} // namespace Metafile
