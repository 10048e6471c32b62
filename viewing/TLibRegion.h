// One region of a library symbol: an open polyline or a filled polygon with its
// own pen and brush, in the symbol's coordinates.
#pragma once

#include <QColor>
#include <QList>
#include <QtGlobal>

class QPainter;

struct TLibPoint {
    qint32 x = 0;
    qint32 y = 0;
    int flag = 0;  // 0 written "PL", 1 written "PA"; picking skips segments ending at flag 1
    bool operator==(const TLibPoint&) const = default;
};

// Pen and brush settings as the text form carries them. Styles are the ordinals
// of the classic style lists (pen: solid, dash, dot, dash-dot, dash-dot-dot,
// clear, inside-frame; brush: solid, clear, horizontal, vertical, forward
// diagonal, backward diagonal, cross, diagonal cross). Colours are 32-bit
// 0x00BBGGRR values.
struct TLibPen {
    static constexpr int ModeCopy = 4;
    int style = 0;
    int width = 1;
    quint32 color = 0x00000000;
    int mode = ModeCopy;
    bool operator==(const TLibPen&) const = default;
};

struct TLibBrush {
    int style = 0;
    quint32 color = 0x00FFFFFF;
    bool operator==(const TLibBrush&) const = default;
};

// Bounds of a region or symbol. 64-bit so that pen margins around extreme
// coordinates cannot overflow.
struct TLibBounds {
    qint64 left = -1;
    qint64 top = -1;
    qint64 right = -1;
    qint64 bottom = -1;
};

class TLibRegion {
public:
    enum Kind { Outline = 0, Filled = 1 };

    QList<int> selection;     // indices of the selected points
    TLibPen pen;
    TLibBrush brush;
    int kind = Outline;       // other values draw nothing
    QList<TLibPoint> points;

    // Region copy: points, pen, brush and kind are taken; the selection is emptied,
    // never copied.
    void Assign(const TLibRegion& source);

    // Pens, brushes, kind and every point (with its flag) equal, in order.
    bool SameAs(const TLibRegion& other) const;

    // Smallest and largest x and y widened by half the pen width; -1 for all four
    // when the region has no points.
    TLibBounds Bounds() const;

    // Draws the region mapped from a source size sw x sh into the target rectangle
    // (left, top, right, bottom). A source extent of 0 maps that axis unscaled.
    void DrawInto(QPainter& painter, qint64 left, qint64 top, qint64 right, qint64 bottom,
                  qint64 sw, qint64 sh) const;
};

namespace kalvor::formula {
// A 32-bit 0x00BBGGRR colour as a QColor. Values with 0xFF in the high byte name
// system colours; the usual defaults are used for them.
QColor colorFromColorRef(quint32 ref);
// Rounded a * b / c (halves away from zero); c == 0 gives a.
qint64 mulDiv(qint64 a, qint64 b, qint64 c);
}  // namespace kalvor::formula
