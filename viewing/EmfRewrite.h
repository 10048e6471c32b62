#pragma once

#include <QByteArray>

// Two passes around the EMF to SVG converter, for records it draws otherwise
// than GDI does.  Both leave alone what they do not mend.
namespace Metafile {

// The EMF's records as the converter can draw them; everything else byte
// for byte:
// - a rectangle, ellipse, rounded rectangle, arc, chord or pie inside a path
//   bracket becomes the lines and Bézier curves of its outline (flattened
//   into lines when the path becomes the clip region), which the converter
//   takes, where the shape records make it write a broken drawing;
// - text inside a path bracket is drawn, in the brush's colour, once the
//   path is filled or stroked (a path made into the clip region drops it);
// - text with an opaque rectangle gets that rectangle filled in the
//   background colour first, and text clipped to its rectangle is clipped.
// The header's size, record count and handle count follow the records.
// Expects records whose sizes were checked (Metafile::checkStructure).
QByteArray emfForConverter(const QByteArray &emf);

// The converter's SVG with text written in a rotated font placed as GDI
// places it: turned about its reference point (the converter turns it about
// a point below it and moves it along again), and clipped by the clip region
// in the picture's own coordinates rather than in the text's turned ones.
QByteArray mendEmfSvg(const QByteArray &svg);

} // namespace Metafile
