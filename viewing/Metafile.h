#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// Windows metafiles (WMF through libwmf, EMF through libemf2svg) turned into
// SVG and drawn by Qt SVG.  The file's record structure is checked here first;
// the conversion itself runs in a short-lived child process, so a metafile
// that upsets a converter costs a failed load, never the program.
namespace Metafile {

enum Kind { Wmf, Emf };

// Checks the header and that every record lies inside the data and the
// record list ends with an end record.
bool checkStructure(Kind kind, const QByteArray &data, QString *error);

// The SVG text of a metafile, or an empty array with the reason.
QByteArray toSvg(Kind kind, const QByteArray &data, QString *error);

// Runs `work` in a child process and returns what it produced: empty, with
// the reason, when it produced nothing, crashed or ran longer than
// `timeoutMs`.
QByteArray runIsolated(const std::function<QByteArray()> &work, QString *error, int timeoutMs = 10000);

// Draws the metafile on a white bitmap of the picture's own size.
bool render(Kind kind, const QString &fileName, QImage &image, QString *error);

} // namespace Metafile
