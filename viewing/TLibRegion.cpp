/*
 * Copies, compares, measures and paints one region of points with its pen and brush. DrawInto()
 * maps the points from source size to target rectangle with mulDiv(), turns stored colours into
 * QColor with colorFromColorRef(), then strokes a polyline or fills a polygon depending on kind.
 * Bounds() works in unscaled coordinates, so its pen margin is the stored width and not the scaled
 * one that DrawInto() uses. Coordinates are 32-bit in the points but widened to 64 bits for the
 * arithmetic.
 */
#include "TLibRegion.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <limits>

namespace kalvor::formula {

// Red sits in the lowest byte: 0x000000FF gives pure red, while 0xFF00000F is taken as index 15
// and gives (192, 192, 192).
QColor colorFromColorRef(quint32 ref)
{
    if ((ref >> 24) == 0xFF) {
        // System colour indices, with the classic default scheme.
        switch (ref & 0xFF) {
        case 5:  return QColor(255, 255, 255);  // window
        case 13: return QColor(0, 0, 128);      // highlight
        case 14: return QColor(255, 255, 255);  // highlight text
        case 15: return QColor(192, 192, 192);  // button face
        case 16: return QColor(128, 128, 128);  // button shadow
        case 17: return QColor(128, 128, 128);  // grey text
        default: return QColor(0, 0, 0);        // window text and the rest
        }
    }
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// Rounds by comparing twice the remainder with the divisor: 5 * 3 / 2 has quotient 7 and remainder
// 1, 2 >= 2 holds, so the result is 8; with -5 it is -8.
qint64 mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return a;
    // Operands are 32-bit values or differences of them: the product fits in 128 bits.
    const __int128 p = __int128(a) * b;
    const __int128 q = p / c;
    const __int128 r = p % c;
    __int128 result = q;
    const __int128 r2 = (r < 0 ? -r : r) * 2;
    const __int128 ac = c < 0 ? -__int128(c) : __int128(c);
    if (r2 >= ac)
        result += ((p < 0) != (c < 0)) ? -1 : 1;
    // Narrowing an out-of-range quotient would wrap to an unrelated value, so it is pinned to the
    // 64-bit limits first.
    const __int128 lo = std::numeric_limits<qint64>::min();
    const __int128 hi = std::numeric_limits<qint64>::max();
    return qint64(std::clamp(result, lo, hi));
}

}  // namespace kalvor::formula

using kalvor::formula::colorFromColorRef;
using kalvor::formula::mulDiv;

void TLibRegion::Assign(const TLibRegion& source)
{
    // Clearing points below would empty the source too if both are the same object, so
    // self-assignment just drops the selection.
    if (&source == this) {
        selection.clear();
        return;
    }
    points.clear();
    selection.clear();
    points.reserve(source.points.size());
    for (const TLibPoint& p : source.points)
        points.append(p);
    pen = source.pen;
    brush = source.brush;
    kind = source.kind;
}

bool TLibRegion::SameAs(const TLibRegion& other) const
{
    return pen == other.pen && brush == other.brush && kind == other.kind
        && points == other.points;
}

TLibBounds TLibRegion::Bounds() const
{
    TLibBounds b;
    if (points.isEmpty())
        return b;
    // Integer half: width 1 adds no margin, widths 2 and 3 add 1 on each side.
    const qint64 h = pen.width / 2;
    qint64 minX = points.front().x, maxX = minX;
    qint64 minY = points.front().y, maxY = minY;
    for (const TLibPoint& p : points) {
        minX = std::min<qint64>(minX, p.x);
        maxX = std::max<qint64>(maxX, p.x);
        minY = std::min<qint64>(minY, p.y);
        maxY = std::max<qint64>(maxY, p.y);
    }
    b.left = minX - h;
    b.right = maxX + h;
    b.top = minY - h;
    b.bottom = maxY + h;
    return b;
}

namespace {

Qt::PenStyle penStyleOf(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;  // solid, inside-frame and unknown values
    }
}

Qt::BrushStyle brushStyleOf(int style)
{
    switch (style) {
    case 1: return Qt::NoBrush;
    case 2: return Qt::HorPattern;
    case 3: return Qt::VerPattern;
    case 4: return Qt::FDiagPattern;
    case 5: return Qt::BDiagPattern;
    case 6: return Qt::CrossPattern;
    case 7: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

// Pen widths beyond this only cost time; nothing sensible is that wide.
constexpr qint64 kMaxPenWidth = 4096;

}  // namespace

// Each axis is scaled on its own: x 50 in a source 100 wide, drawn into a target from 10 to 310,
// lands at 10 + 50 * 300 / 100 = 160.
void TLibRegion::DrawInto(QPainter& painter, qint64 left, qint64 top, qint64 right,
                          qint64 bottom, qint64 sw, qint64 sh) const
{
    if (points.size() < 2 || (kind != Outline && kind != Filled))
        return;
    const qint64 iw = right - left;
    const qint64 ih = bottom - top;
    QPolygonF mapped;
    mapped.reserve(points.size());
    for (const TLibPoint& p : points) {
        const qint64 x = left + (sw == 0 ? p.x : mulDiv(p.x, iw, sw));
        const qint64 y = top + (sh == 0 ? p.y : mulDiv(p.y, ih, sh));
        mapped.append(QPointF(double(x), double(y)));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (kind == Outline) {
        // One pen width has to serve both axes, so the shorter target side over the shorter source
        // side scales it: width 2 from 100 x 50 into 300 x 100 becomes 2 * 100 / 50 = 4.
        const qint64 smin = std::min(sw, sh);
        qint64 width = smin == 0 ? pen.width : mulDiv(pen.width, std::min(iw, ih), smin);
        // A target with right < left or bottom < top can give a negative width; it becomes 0,
        // which Qt draws as a one-pixel cosmetic line.
        width = std::clamp<qint64>(width, 0, kMaxPenWidth);
        QPen qpen(colorFromColorRef(pen.color), double(width), penStyleOf(pen.style),
                  Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(qpen);
        painter.setBrush(QBrush(Qt::white));
        painter.drawPolyline(mapped);
    } else {
        painter.setPen(Qt::NoPen);
        QPainterPath path;
        // With the odd-even rule, areas the outline encloses twice stay unpainted, so a polygon
        // can carry holes.
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(mapped);
        path.closeSubpath();
        painter.fillPath(path, QBrush(colorFromColorRef(brush.color), brushStyleOf(brush.style)));
    }
    painter.restore();
}
