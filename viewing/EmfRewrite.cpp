#include "EmfRewrite.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace Metafile {
namespace {

// Record types (MS-EMF 2.1.1).
enum : uint32_t {
    EmrPolyBezierTo = 5,
    EmrPolyLineTo = 6,
    EmrEof = 14,
    EmrSetTextColor = 24,
    EmrSetBkColor = 25,
    EmrMoveToEx = 27,
    EmrIntersectClipRect = 30,
    EmrSaveDc = 33,
    EmrRestoreDc = 34,
    EmrSelectObject = 37,
    EmrCreatePen = 38,
    EmrCreateBrushIndirect = 39,
    EmrDeleteObject = 40,
    EmrAngleArc = 41,
    EmrEllipse = 42,
    EmrRectangle = 43,
    EmrRoundRect = 44,
    EmrArc = 45,
    EmrChord = 46,
    EmrPie = 47,
    EmrLineTo = 54,
    EmrArcTo = 55,
    EmrSetArcDirection = 57,
    EmrBeginPath = 59,
    EmrEndPath = 60,
    EmrCloseFigure = 61,
    EmrFillPath = 62,
    EmrStrokeAndFillPath = 63,
    EmrStrokePath = 64,
    EmrSelectClipPath = 67,
    EmrAbortPath = 68,
    EmrExtTextOutA = 83,
    EmrExtTextOutW = 84,
    EmrPolyBezierTo16 = 88,
    EmrPolyLineTo16 = 89,
    EmrExtCreateFontIndirectW = 82,
    EmrExtCreatePen = 95,
};

// What a font's face name carries through the converter when the font is
// condensed or expanded (its lfWidth): "Arial#w7" for an average character
// width of 7 logical units.
constexpr char kWidthMark[] = "#w";

constexpr uint32_t kStockObject = 0x80000000u;
constexpr uint32_t kNullPen = 0x80000008u;
constexpr uint32_t kEtoOpaque = 0x0002, kEtoClipped = 0x0004;
constexpr double kPi = 3.14159265358979323846;

uint32_t le32(const QByteArray &d, qsizetype at)
{
    return uint32_t(uchar(d[at])) | (uint32_t(uchar(d[at + 1])) << 8) | (uint32_t(uchar(d[at + 2])) << 16)
        | (uint32_t(uchar(d[at + 3])) << 24);
}
int32_t s32(const QByteArray &d, qsizetype at) { return int32_t(le32(d, at)); }
int16_t s16(const QByteArray &d, qsizetype at) { return int16_t(uchar(d[at]) | (uchar(d[at + 1]) << 8)); }
// The bits are copied with memcpy because reading them through a float pointer would break the
// aliasing rules and could be misaligned.
float f32(const QByteArray &d, qsizetype at)
{
    const uint32_t bits = le32(d, at);
    float f;
    static_assert(sizeof f == sizeof bits);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// Overwrites four bytes in place, lowest first, so the bytes must already exist; append32 is the
// one that grows the array.
void put32(QByteArray &d, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xFF);
}
void append32(QByteArray &d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xFF));
}

// Builds a record from its type, its size in bytes and its 32-bit fields. The size counts the two
// leading words as well: a rectangle with four fields gives 8 + 4 * 4 = 24, the least shapeFigure
// accepts for one.
QByteArray record(uint32_t type, std::initializer_list<uint32_t> words)
{
    QByteArray r;
    append32(r, type);
    append32(r, uint32_t(8 + 4 * words.size()));
    for (const uint32_t w : words)
        append32(r, w);
    return r;
}

struct Pt {
    double x, y;
};

// Where long has more than 32 bits, the clamp pins a coordinate outside the int32 range to the
// nearest end instead of letting the cast wrap it.
int32_t rounded(double v) { return int32_t(std::clamp(std::lround(v), long(INT32_MIN), long(INT32_MAX))); }

// A figure of a path: its start, then cubic segments of three points each
// (straight sides have their control points on their ends).
struct Figure {
    // Holds 3n + 1 points for n segments. figureRecords relies on this when it steps through them
    // in threes after the first.
    std::vector<Pt> points;
    bool closed = true;
    bool joinedToCurrent = false; // begins with a line from the current position
    bool fromCurrent = false;     // ... which starts the path's first figure
    Pt current{0, 0};

    // Needs a start point already in the list, since it continues from the last one. A side from
    // (0,0) to (10,0) appends (0,0), (10,0), (10,0), which is the form figureRecords recognises as
    // straight.
    void lineTo(Pt p)
    {
        const Pt from = points.back();
        points.insert(points.end(), {from, p, p});
    }
    // The ellipse of centre c and radii rx, ry from angle t0 to t1 (radians,
    // anticlockwise as seen, y growing downwards), in quarters at most.
    void arc(Pt c, double rx, double ry, double t0, double t1)
    {
        // The sine is subtracted because y grows downwards; along is the derivative of at, so it
        // gives the direction of the tangent control arms.
        const auto at = [&](double t) { return Pt{c.x + rx * std::cos(t), c.y - ry * std::sin(t)}; };
        const auto along = [&](double t) { return Pt{-rx * std::sin(t), -ry * std::cos(t)}; };
        // With points already present the arc goes on from the last of them, so the caller must
        // have brought the figure to the angle t0 first.
        if (points.empty())
            points.push_back(at(t0));
        // The small allowance keeps a quarter turn that comes out a hair over 1 through rounding
        // from being cut into two segments.
        const int n = std::max(1, int(std::ceil(std::abs(t1 - t0) / (kPi / 2) - 1e-9)));
        for (int i = 0; i < n; ++i) {
            const double a0 = t0 + (t1 - t0) * i / n, a1 = t0 + (t1 - t0) * (i + 1) / n;
            // Usual arm length for a cubic that follows an arc: a quarter turn gives 4/3 *
            // tan(22.5 degrees), about 0.5523 of the radius. With t1 below t0 the factor turns
            // negative, so the same formula serves clockwise arcs.
            const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
            const Pt p0 = at(a0), p3 = at(a1), d0 = along(a0), d1 = along(a1);
            points.insert(points.end(), {{p0.x + k * d0.x, p0.y + k * d0.y}, {p3.x - k * d1.x, p3.y - k * d1.y}, p3});
        }
    }
    // Swapping the order of all the points leaves each cubic the same curve run backwards, with
    // its two control points exchanged, so the layout of 3n + 1 points survives.
    void reverse() { std::reverse(points.begin(), points.end()); }
};

struct Box {
    double l, t, r, b;
    Pt centre() const { return {(l + r) / 2, (t + b) / 2}; }
    double rx() const { return (r - l) / 2; }
    double ry() const { return (b - t) / 2; }
};

// The edges are sorted because a record may name its corners in either order; rx and ry are
// therefore never negative.
Box boxAt(const QByteArray &rec, qsizetype at)
{
    const double l = s32(rec, at), t = s32(rec, at + 4), r = s32(rec, at + 8), b = s32(rec, at + 12);
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// The angle of the point of an ellipse on its radial through p.
double radialAngle(const Box &box, Pt p)
{
    const Pt c = box.centre();
    const double rx = std::max(box.rx(), 1e-9), ry = std::max(box.ry(), 1e-9);
    return std::atan2(-(p.y - c.y) / ry, (p.x - c.x) / rx);
}

// The outline a shape record adds to a path, or nothing for other records.
// `clockwise` is the arc direction the file set.
bool shapeFigure(uint32_t type, const QByteArray &rec, bool clockwise, Figure &f)
{
    // Records too short for their fields return false before f is touched, so the caller keeps
    // them as they came.
    const qsizetype size = rec.size();
    switch (type) {
    case EmrRectangle:
    case EmrEllipse:
    case EmrRoundRect: {
        if (size < (type == EmrRoundRect ? 32 : 24))
            return false;
        const Box box = boxAt(rec, 8);
        if (type == EmrRectangle) {
            // From the top right corner, anticlockwise.
            f.points = {{box.r, box.t}};
            f.lineTo({box.l, box.t});
            f.lineTo({box.l, box.b});
            f.lineTo({box.r, box.b});
        } else if (type == EmrEllipse) {
            f.arc(box.centre(), box.rx(), box.ry(), 0, 2 * kPi);
        } else {
            // The record gives the full width and height of the corner ellipse, hence the halves,
            // and a corner may take up at most half the box. In a box of 100 by 40, corners of 60
            // by 60 get radii of 30 and 20.
            const double ex = std::min(std::abs(double(s32(rec, 24))) / 2, box.rx());
            const double ey = std::min(std::abs(double(s32(rec, 28))) / 2, box.ry());
            f.points = {{box.r - ex, box.t}};
            f.lineTo({box.l + ex, box.t});
            f.arc({box.l + ex, box.t + ey}, ex, ey, kPi / 2, kPi);
            f.lineTo({box.l, box.b - ey});
            f.arc({box.l + ex, box.b - ey}, ex, ey, kPi, 1.5 * kPi);
            f.lineTo({box.r - ex, box.b});
            f.arc({box.r - ex, box.b - ey}, ex, ey, 1.5 * kPi, 2 * kPi);
            f.lineTo({box.r, box.t + ey});
            f.arc({box.r - ex, box.t + ey}, ex, ey, 0, kPi / 2);
        }
        // The outline above runs anticlockwise. Direction matters when a path is filled by
        // winding, where figures running in opposite ways cancel out.
        if (clockwise)
            f.reverse();
        return true;
    }
    case EmrArc:
    case EmrArcTo:
    case EmrChord:
    case EmrPie: {
        if (size < 40)
            return false;
        const Box box = boxAt(rec, 8);
        double t0 = radialAngle(box, {double(s32(rec, 24)), double(s32(rec, 28))});
        // Both angles come from atan2, so the end may lie on the wrong side of the start and is
        // moved by a full turn in the set direction. From 90 to 0 degrees, anticlockwise makes the
        // end 360, a sweep of 270; clockwise leaves it at 0, a quarter turn back.
        double t1 = radialAngle(box, {double(s32(rec, 32)), double(s32(rec, 36))});
        // The same radial twice is the whole ellipse.
        if (!clockwise)
            t1 = t1 <= t0 + 1e-12 ? t1 + 2 * kPi : t1;
        else
            t1 = t1 >= t0 - 1e-12 ? t1 - 2 * kPi : t1;
        if (type == EmrPie) {
            // The side from the centre to where the arc begins.
            const Pt start{box.centre().x + box.rx() * std::cos(t0), box.centre().y - box.ry() * std::sin(t0)};
            // Starting at the centre and closing the figure later supplies both straight sides of
            // the pie; the arc then continues from start.
            f.points = {box.centre()};
            f.lineTo(start);
        }
        f.arc(box.centre(), box.rx(), box.ry(), t0, t1);
        f.closed = type == EmrChord || type == EmrPie;
        f.joinedToCurrent = type == EmrArcTo;
        return true;
    }
    case EmrAngleArc: {
        if (size < 28)
            return false;
        const Pt c{double(s32(rec, 8)), double(s32(rec, 12))};
        const double radius = std::abs(double(le32(rec, 16)));
        // These angles are in degrees and are taken as true angles on a circle, so they need no
        // radialAngle. Values that are not finite, or huge sweeps, are refused before any
        // trigonometry.
        const double start = f32(rec, 20), sweep = f32(rec, 24);
        if (!std::isfinite(start) || !std::isfinite(sweep) || std::abs(sweep) > 1e6)
            return false;
        const double t0 = start * kPi / 180, t1 = (start + sweep) * kPi / 180;
        // Several turns draw the circle over itself.
        f.arc(c, radius, radius, t0, std::abs(t1 - t0) > 2 * kPi ? t0 + std::copysign(2 * kPi, sweep) : t1);
        f.closed = false;
        f.joinedToCurrent = true;
        return true;
    }
    default:
        return false;
    }
}

// Records that begin or continue a figure of a path.
bool isDrawing(uint32_t type)
{
    return (type >= 2 && type <= 8) || type == EmrMoveToEx || (type >= EmrAngleArc && type <= EmrPie)
        || type == EmrLineTo || type == EmrArcTo || type == 56 || (type >= 85 && type <= 92);
}

QByteArray pointsRecord(uint32_t type, const std::vector<Pt> &points)
{
    QByteArray r;
    append32(r, type);
    // Type and size take 8 bytes, the bounds 16, the count 4 and each point 8, so three points
    // make 52 bytes.
    append32(r, uint32_t(8 + 16 + 4 + 8 * points.size()));
    // The bounds start inside out so that the first point sets all four. They are taken from the
    // rounded values, to agree with the points written below; the list must not be empty.
    int32_t l = INT32_MAX, t = INT32_MAX, rr = INT32_MIN, b = INT32_MIN;
    for (const Pt &p : points) {
        l = std::min(l, rounded(p.x));
        t = std::min(t, rounded(p.y));
        rr = std::max(rr, rounded(p.x));
        b = std::max(b, rounded(p.y));
    }
    for (const int32_t v : {l, t, rr, b})
        append32(r, uint32_t(v));
    append32(r, uint32_t(points.size()));
    for (const Pt &p : points) {
        append32(r, uint32_t(rounded(p.x)));
        append32(r, uint32_t(rounded(p.y)));
    }
    return r;
}

// The path records of a figure: Bézier curves, or straight lines when the
// path becomes a clip region (the converter's clip paths take lines only).
QList<QByteArray> figureRecords(const Figure &f, bool linesOnly)
{
    QList<QByteArray> out;
    if (f.points.empty())
        return out;
    const Pt start = f.points.front();
    // An arc joined to the current position starts with a line from there. If it is the first
    // figure in the path, that position is stated by a move of its own, so the records are move,
    // line, curve.
    if (f.fromCurrent)
        out.append(record(EmrMoveToEx, {uint32_t(rounded(f.current.x)), uint32_t(rounded(f.current.y))}));
    out.append(record(f.joinedToCurrent ? EmrLineTo : EmrMoveToEx,
                      {uint32_t(rounded(start.x)), uint32_t(rounded(start.y))}));
    std::vector<Pt> rest(f.points.begin() + 1, f.points.end());
    if (linesOnly) {
        std::vector<Pt> lines;
        Pt p0 = start;
        // Each cubic is sampled at 16 even steps, so an ellipse of four quarters becomes 64
        // points. A straight side needs a single step, where u is 1 and the formula gives exactly
        // its end.
        for (size_t i = 0; i + 2 < rest.size(); i += 3) {
            const Pt c1 = rest[i], c2 = rest[i + 1], p3 = rest[i + 2];
            const bool straight = c1.x == p0.x && c1.y == p0.y && c2.x == p3.x && c2.y == p3.y;
            const int steps = straight ? 1 : 16;
            for (int s = 1; s <= steps; ++s) {
                const double u = double(s) / steps, v = 1 - u;
                lines.push_back({v * v * v * p0.x + 3 * v * v * u * c1.x + 3 * v * u * u * c2.x + u * u * u * p3.x,
                                 v * v * v * p0.y + 3 * v * v * u * c1.y + 3 * v * u * u * c2.y + u * u * u * p3.y});
            }
            p0 = p3;
        }
        rest = lines;
    }
    if (!rest.empty())
        out.append(pointsRecord(linesOnly ? EmrPolyLineTo : EmrPolyBezierTo, rest));
    if (f.closed)
        out.append(record(EmrCloseFigure, {}));
    return out;
}

// What the pass follows of the device context.
struct DcState {
    uint32_t textColour = 0x000000;
    uint32_t bkColour = 0xFFFFFF;
    uint32_t brush = kStockObject + 0; // white brush
    uint32_t pen = kStockObject + 7;   // black pen
    bool clockwise = false;
};

struct GdiObject {
    bool isBrush = false;
    bool solid = false; // a solid brush or a pen that draws
    uint32_t colour = 0;
};

// The colour an object draws with, when it draws with one.
bool objectColour(const std::map<uint32_t, GdiObject> &objects, uint32_t handle, bool wantBrush, uint32_t &colour)
{
    if (handle & kStockObject) {
        static const int brushes[] = {0xFF, 0xC0, 0x80, 0x40, 0x00};
        const uint32_t index = handle & 0x7FFFFFFFu;
        if (wantBrush && index < 5) {
            colour = uint32_t(brushes[index]) * 0x010101u;
            return true;
        }
        if (!wantBrush && (index == 6 || index == 7)) {
            colour = index == 6 ? 0xFFFFFFu : 0;
            return true;
        }
        return false;
    }
    const auto it = objects.find(handle);
    if (it == objects.end() || it->second.isBrush != wantBrush || !it->second.solid)
        return false;
    colour = it->second.colour;
    return true;
}

class Rewriter
{
public:
    explicit Rewriter(const QByteArray &emf) : m_in(emf) {}

    QByteArray run()
    {
        // The first record is the header, and its own size field tells where the second begins.
        const qsizetype headerSize = le32(m_in, 4);
        if (m_in.size() < 88 || headerSize < 88 || headerSize > m_in.size())
            return m_in;
        // The header's handle count is also the first index not in use, which drawText takes for
        // its brush.
        m_handles = uint32_t(uchar(m_in[56]) | (uchar(m_in[57]) << 8));
        m_out = m_in.left(headerSize);
        // The header is itself a record and is copied without put, so it is counted here.
        m_records = 1;
        qsizetype at = headerSize;
        while (at + 8 <= m_in.size()) {
            const uint32_t type = le32(m_in, at);
            const qsizetype size = le32(m_in, at + 4);
            if (size < 8 || at + size > m_in.size())
                break;
            // The record where it lies in the input, which outlives the pass.
            const QByteArray rec = QByteArray::fromRawData(m_in.constData() + at, size);
            // A path still held must be written before the end record, or it would land behind it.
            if (type == EmrEof)
                flushPath(false);
            take(type, rec);
            at += size;
            if (type == EmrEof)
                break;
        }
        if (!m_changed)
            return m_in;
        // Needed when the loop stopped at a malformed size or ran out of data without meeting an
        // end record; otherwise the path was written already.
        flushPath(false);
        m_out.append(m_in.mid(at)); // whatever follows the end record
        // The header states the total bytes and the number of records, and both have changed:
        // shapes split into several records and texts gain some.
        put32(m_out, 48, uint32_t(m_out.size()));
        put32(m_out, 52, m_records);
        if (m_newHandle) {
            m_out[56] = char(m_handles & 0xFF);
            m_out[57] = char(m_handles >> 8);
        }
        return m_out;
    }

private:
    void put(const QByteArray &rec)
    {
        m_out.append(converted(rec));
        ++m_records;
    }

    // Records the converter reads otherwise than GDI, in a form it reads
    // right: a pen made by CREATEPEN (whose width the converter drops) as
    // the same pen made by EXTCREATEPEN, and a condensed or expanded font
    // with its width carried in its face name for the SVG pass.
    static bool convertible(uint32_t type, const QByteArray &rec)
    {
        if (type == EmrCreatePen)
            return rec.size() >= 28;
        if (type == EmrExtCreateFontIndirectW)
            return rec.size() >= 104 && s32(rec, 16) != 0;
        return false;
    }

    static QByteArray converted(const QByteArray &rec)
    {
        const uint32_t type = le32(rec, 0);
        if (!convertible(type, rec))
            return rec;
        if (type == EmrCreatePen) {
            const uint32_t style = le32(rec, 12) & 0xFF;
            const int32_t width = std::abs(s32(rec, 16));
            // Width 0 or 1 is GDI's one-pixel cosmetic pen; wider ones scale.
            const uint32_t kind = width > 1 ? 0x00010000u : 0;
            return record(EmrExtCreatePen,
                          {le32(rec, 8), 0, 0, 0, 0, style | kind, uint32_t(std::max(width, 1)), 0,
                           le32(rec, 24), 0, 0});
        }
        QByteArray out = rec;
        QString face;
        for (int i = 0; i < 32; ++i) {
            const char16_t c = char16_t(uchar(rec[40 + 2 * i]) | (uchar(rec[40 + 2 * i + 1]) << 8));
            if (c == 0)
                break;
            face += QChar(c);
        }
        const QString marked = face + QLatin1String(kWidthMark) + QString::number(std::abs(s32(rec, 16)));
        if (face.isEmpty() || marked.size() > 31)
            return rec;
        for (int i = 0; i < 32; ++i) {
            const char16_t c = i < marked.size() ? marked[i].unicode() : 0;
            out[40 + 2 * i] = char(c & 0xFF);
            out[40 + 2 * i + 1] = char(c >> 8);
        }
        return out;
    }

    void follow(uint32_t type, const QByteArray &rec)
    {
        const qsizetype size = rec.size();
        switch (type) {
        case EmrMoveToEx:
        case EmrLineTo:
            if (size >= 16)
                m_pos = {double(s32(rec, 8)), double(s32(rec, 12))};
            break;
        case EmrPolyLineTo:
        case EmrPolyBezierTo:
        case EmrPolyLineTo16:
        case EmrPolyBezierTo16:
            // The pen ends on the last point; the 16 forms keep 16-bit points.
            if (size >= 28) {
                const bool wide = type == EmrPolyLineTo || type == EmrPolyBezierTo;
                const qint64 n = le32(rec, 24), step = wide ? 8 : 4;
                // The stated count is checked against the record's real size before the last point
                // is read. A wide record with 3 points needs 28 + 24 = 52 bytes, and its last
                // point lies at 44.
                if (n > 0 && 28 + step * n <= size) {
                    const qsizetype at = 28 + step * (n - 1);
                    m_pos = wide ? Pt{double(s32(rec, at)), double(s32(rec, at + 4))} : Pt{double(s16(rec, at)), double(s16(rec, at + 2))};
                }
            }
            break;
        case EmrSetTextColor:
            if (size >= 12)
                m_dc.textColour = le32(rec, 8) & 0xFFFFFF;
            break;
        case EmrSetBkColor:
            if (size >= 12)
                m_dc.bkColour = le32(rec, 8) & 0xFFFFFF;
            break;
        case EmrSetArcDirection:
            if (size >= 12)
                m_dc.clockwise = le32(rec, 8) == 2;
            break;
        case EmrSaveDc:
            m_saved.push_back(m_dc);
            break;
        case EmrRestoreDc:
            if (size >= 12) {
                const int32_t n = s32(rec, 8);
                // Relative (negative) or absolute (1 is the first saved).
                const qsizetype keep = n < 0 ? qsizetype(m_saved.size()) + n : qsizetype(n) - 1;
                // With two states saved, -1 gives keep 1, restoring the second and leaving one
                // saved; 1 gives keep 0, restoring the first and leaving none. Zero or a level
                // that does not exist changes nothing.
                if (keep >= 0 && keep < qsizetype(m_saved.size())) {
                    m_dc = m_saved[size_t(keep)];
                    m_saved.resize(size_t(keep));
                }
            }
            break;
        case EmrCreateBrushIndirect:
            if (size >= 24)
                m_objects[le32(rec, 8)] = {true, le32(rec, 12) == 0, le32(rec, 16) & 0xFFFFFF};
            break;
        case EmrCreatePen:
            if (size >= 28)
                m_objects[le32(rec, 8)] = {false, (le32(rec, 12) & 0xF) != 5, le32(rec, 24) & 0xFFFFFF};
            break;
        case EmrExtCreatePen:
            if (size >= 44)
                m_objects[le32(rec, 8)] = {false, (le32(rec, 28) & 0xF) != 5 && le32(rec, 36) == 0,
                                           le32(rec, 40) & 0xFFFFFF};
            break;
        case EmrSelectObject:
            if (size >= 12) {
                const uint32_t h = le32(rec, 8);
                // Stock indices 5 and 8 count here although objectColour has no colour for them:
                // selecting one must still replace the earlier brush or pen. Handles known as
                // neither, such as fonts, are ignored.
                const bool stockBrush = (h & kStockObject) && (h & 0x7FFFFFFFu) <= 5;
                const bool stockPen = (h & kStockObject) && (h & 0x7FFFFFFFu) >= 6 && (h & 0x7FFFFFFFu) <= 8;
                const auto it = m_objects.find(h);
                if (stockBrush || (it != m_objects.end() && it->second.isBrush))
                    m_dc.brush = h;
                else if (stockPen || (it != m_objects.end() && !it->second.isBrush))
                    m_dc.pen = h;
            }
            break;
        case EmrDeleteObject:
            if (size >= 12)
                m_objects.erase(le32(rec, 8));
            break;
        default:
            break;
        }
    }

    void take(uint32_t type, const QByteArray &rec)
    {
        follow(type, rec);
        if (convertible(type, rec))
            m_changed = true;
        if (type == EmrBeginPath) {
            flushPath(false); // a new bracket discards an unused path
            m_path.append(rec);
            m_pathOpen = m_pathPending = true;
            m_pathDrawn = false;
            return;
        }
        if (m_pathPending) {
            if (type == EmrAbortPath) {
                m_pathText.clear();
                m_path.append(rec);
                flushPath(false);
                return;
            }
            if (m_pathOpen) {
                if (type == EmrEndPath)
                    m_pathOpen = false;
                if (type == EmrExtTextOutA || type == EmrExtTextOutW) {
                    m_pathText.append(rec);
                    m_changed = true;
                    return;
                }
                Figure f;
                if (type != EmrEndPath && shapeFigure(type, rec, m_dc.clockwise, f)) {
                    f.fromCurrent = f.joinedToCurrent && !m_pathDrawn;
                    f.current = m_pos;
                    if (f.joinedToCurrent)
                        m_pos = f.points.back();
                    m_pathFigures[m_path.size()] = f;
                    m_changed = true;
                }
                m_pathDrawn = m_pathDrawn || isDrawing(type);
                m_path.append(rec);
                return;
            }
            const bool used = type == EmrFillPath || type == EmrStrokeAndFillPath || type == EmrStrokePath
                || type == EmrSelectClipPath;
            m_path.append(rec);
            if (used) {
                flushPath(type == EmrSelectClipPath);
                if (type != EmrSelectClipPath)
                    drawPathText(type);
                m_pathText.clear();
            }
            return;
        }
        if ((type == EmrExtTextOutA || type == EmrExtTextOutW) && rec.size() >= 76) {
            drawText(rec);
            return;
        }
        put(rec);
    }

    // Writes the held path bracket, its shapes as outlines.
    void flushPath(bool forClip)
    {
        // One shape may turn into several records; put counts each. The original shape record is
        // not written.
        for (qsizetype i = 0; i < m_path.size(); ++i) {
            const auto it = m_pathFigures.find(i);
            if (it == m_pathFigures.end()) {
                put(m_path[i]);
                continue;
            }
            for (const QByteArray &r : figureRecords(it->second, forClip))
                put(r);
        }
        m_path.clear();
        m_pathFigures.clear();
        m_pathOpen = m_pathPending = false;
    }

    // Text that was part of a path: drawn in the colour the path took.
    void drawPathText(uint32_t use)
    {
        if (m_pathText.isEmpty())
            return;
        uint32_t colour = m_dc.textColour;
        // A stroke takes the pen's colour; a fill takes the brush's, or the pen's if the brush has
        // no single colour, as with a hatched one. If neither has one, the text keeps its own
        // colour.
        if (use == EmrStrokePath || !objectColour(m_objects, m_dc.brush, true, colour))
            objectColour(m_objects, m_dc.pen, false, colour);
        const bool recolour = colour != m_dc.textColour;
        if (recolour)
            put(record(EmrSetTextColor, {colour}));
        for (const QByteArray &text : std::as_const(m_pathText))
            put(text);
        if (recolour)
            put(record(EmrSetTextColor, {m_dc.textColour}));
    }

    // Text with its opaque rectangle filled first and its clipping applied.
    void drawText(const QByteArray &rec)
    {
        const uint32_t options = le32(rec, 52);
        const int32_t l = s32(rec, 56), t = s32(rec, 60), r = s32(rec, 64), b = s32(rec, 68);
        // An empty or inverted rectangle cannot be filled or clipped to, so such a text passes
        // through unchanged.
        const bool box = r > l && b > t;
        const bool opaque = box && (options & kEtoOpaque);
        const bool clipped = box && (options & kEtoClipped);
        if (!opaque && !clipped) {
            put(rec);
            return;
        }
        m_changed = true;
        // The save lets one restore bring back the brush, the pen and the clip region together.
        put(record(EmrSaveDc, {}));
        uint32_t brush = 0;
        if (opaque) {
            if (!m_newHandle) {
                // Index 0 stands for the metafile itself, so the new handle is at least 1. One
                // index serves all texts, because the brush is deleted after each.
                m_newHandle = std::max<uint32_t>(m_handles, 1);
                m_handles = m_newHandle + 1;
            }
            brush = m_newHandle;
            put(record(EmrCreateBrushIndirect, {brush, 0, m_dc.bkColour, 0}));
            put(record(EmrSelectObject, {brush}));
            // Without the null pen the rectangle would also get an outline in the current pen.
            put(record(EmrSelectObject, {kNullPen}));
            put(record(EmrRectangle, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)}));
        }
        if (clipped)
            put(record(EmrIntersectClipRect, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)}));
        put(rec);
        put(record(EmrRestoreDc, {uint32_t(-1)}));
        // The delete follows the restore, since by then the brush is no longer selected.
        if (opaque)
            put(record(EmrDeleteObject, {brush}));
    }

    // A reference, and records cut from it share its bytes, so the input must outlive the
    // rewriter.
    const QByteArray &m_in;
    QByteArray m_out;
    uint32_t m_records = 0;
    uint32_t m_handles = 0;
    uint32_t m_newHandle = 0;
    bool m_changed = false;

    DcState m_dc;
    std::vector<DcState> m_saved;
    std::map<uint32_t, GdiObject> m_objects;

    QList<QByteArray> m_path;             // the held bracket, from its BEGINPATH
    std::map<qsizetype, Figure> m_pathFigures; // shape records in it, by position
    QList<QByteArray> m_pathText;
    bool m_pathDrawn = false;   // a figure was begun in it
    Pt m_pos{0, 0};             // the current position, where known
    bool m_pathOpen = false;    // between BEGINPATH and ENDPATH
    bool m_pathPending = false; // held until the path is used
};

// Reads the numbers and fixed pieces of a transform attribute.
struct TurnParser {
    const char *at;
    const char *end;
    // Moves on only if the text matches in full, so a failed attempt leaves the position where it
    // was.
    bool literal(QByteArrayView text)
    {
        if (end - at < text.size() || std::memcmp(at, text.data(), size_t(text.size())) != 0)
            return false;
        at += text.size();
        return true;
    }
    // Takes a minus sign, digits and points, but no exponent: 1e5 stops at the e, the literal
    // expected next fails, and the text element is left alone.
    bool number(double &v)
    {
        const char *from = at;
        if (at < end && *at == '-')
            ++at;
        while (at < end && ((*at >= '0' && *at <= '9') || *at == '.'))
            ++at;
        bool ok = false;
        v = QByteArrayView(from, at - from).toDouble(&ok);
        return ok;
    }
};

} // namespace

QByteArray emfForConverter(const QByteArray &emf)
{
    return Rewriter(emf).run();
}

namespace {

QByteArray turnedTextMended(const QByteArray &svg)
{
    // The converter writes a text in a rotated font as
    //   <text ... transform="rotate(A, X, Y) translate(0, T)" ... y="Y">
    // where Y is the reference point T (0.9 em) lower: turned about that
    // lower point the line lands T along its own direction from where it
    // belongs.  Turned about the reference point itself, with no move, it
    // lies where GDI draws it.
    static const QByteArray textStart("<text "), textEnd("</text>"), moved(") translate(0, ");
    static const QByteArray turnStart("transform=\"rotate("), clipStart("clip-path=\"");
    if (!svg.contains(moved))
        return svg;
    QByteArray out;
    out.reserve(svg.size() + 1024);
    qsizetype done = 0;
    for (qsizetype at = svg.indexOf(textStart); at >= 0; at = svg.indexOf(textStart, at + 1)) {
        if (at < done)
            continue; // inside a text already copied
        const qsizetype tagEnd = svg.indexOf('>', at);
        if (tagEnd < 0)
            break;
        const QByteArrayView tag(svg.constData() + at, tagEnd - at);
        const qsizetype turnAt = tag.indexOf(turnStart);
        if (turnAt < 0)
            continue;
        // rotate(A, X, Y) translate(0, T)"
        TurnParser p{tag.data() + turnAt + turnStart.size(), tag.data() + tag.size()};
        double angle = 0, x = 0, y = 0, t = 0;
        if (!(p.number(angle) && p.literal(", ") && p.number(x) && p.literal(", ") && p.number(y)
              && p.literal(moved) && p.number(t) && p.literal(")\"")))
            continue;
        const qsizetype turnEnd = p.at - tag.data();
        const qsizetype end = svg.indexOf(textEnd, tagEnd);
        if (end < 0)
            break;
        const QByteArray turned = "transform=\"rotate(" + QByteArray::number(angle, 'g', 10) + ", "
            + QByteArray::number(x, 'f', 4) + ", " + QByteArray::number(y - t, 'f', 4) + ")\"";
        // A clip region on the text would turn with it: it goes on a group
        // around the text instead, in the picture's coordinates.
        qsizetype clipAt = tag.indexOf(clipStart), clipEnd = -1;
        if (clipAt >= 0)
            clipEnd = tag.indexOf('"', clipAt + clipStart.size());
        if (clipEnd < 0)
            clipAt = -1;
        QByteArray newTag;
        newTag.reserve(tag.size() + 16);
        qsizetype copied = 0;
        const auto copyUpTo = [&](qsizetype to) {
            newTag.append(tag.data() + copied, to - copied);
            copied = to;
        };
        if (clipAt >= 0 && clipAt < turnAt) {
            copyUpTo(clipAt);
            copied = clipEnd + 1;
        }
        copyUpTo(turnAt);
        newTag.append(turned);
        copied = turnEnd;
        if (clipAt > turnAt) {
            copyUpTo(clipAt);
            copied = clipEnd + 1;
        }
        copyUpTo(tag.size());
        out.append(svg.constData() + done, at - done);
        if (clipAt >= 0)
            out.append("<g ").append(tag.data() + clipAt, clipEnd + 1 - clipAt).append('>');
        out.append(newTag);
        out.append(svg.constData() + tagEnd, end + textEnd.size() - tagEnd);
        if (clipAt >= 0)
            out.append("</g>");
        done = end + textEnd.size();
    }
    out.append(svg.constData() + done, svg.size() - done);
    return out;
}


// The average character width of a face at a pixel size, as GDI's
// tmAveCharWidth gives it (the font's own average, from its metrics); without
// a screen to ask, the common proportion of text faces.
double averageCharWidth(const QString &face, double pixelSize)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font(face);
        font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
        const double w = QFontMetricsF(font).averageCharWidth();
        if (w > 0)
            return w;
    }
    return 0.45 * pixelSize;
}

// A text in a condensed or expanded font (its face name carries the width
// the rewrite pass found) is scaled across about its start, so that its
// characters have the average width the font asked for.
QByteArray condensedTextMended(const QByteArray &svg)
{
    static const QByteArray family("font-family=\""), mark(kWidthMark);
    if (!svg.contains(mark))
        return svg;
    QByteArray out;
    out.reserve(svg.size() + 256);
    qsizetype done = 0;
    for (qsizetype at = svg.indexOf("<text "); at >= 0; at = svg.indexOf("<text ", at + 1)) {
        const qsizetype tagEnd = svg.indexOf('>', at);
        if (tagEnd < 0)
            break;
        const QByteArray tag = svg.mid(at, tagEnd - at);
        const qsizetype f = tag.indexOf(family);
        const qsizetype fEnd = f < 0 ? -1 : tag.indexOf('"', f + family.size());
        if (fEnd < 0)
            continue;
        const QByteArray name = tag.mid(f + family.size(), fEnd - f - family.size());
        const qsizetype m = name.lastIndexOf(mark);
        if (m < 0)
            continue;
        bool ok = false;
        const double width = name.mid(m + mark.size()).toDouble(&ok);
        const QByteArray face = name.left(m);
        const auto number = [&tag](const char *attribute) {
            const QByteArray key = QByteArray(" ") + attribute + "=\"";
            const qsizetype k = tag.indexOf(key);
            if (k < 0)
                return 0.0;
            const qsizetype e = tag.indexOf('"', k + key.size());
            return tag.mid(k + key.size(), e - k - key.size()).toDouble();
        };
        const double size = number("font-size"), x = number("x");
        QByteArray newTag = tag.left(f + family.size()) + face + tag.mid(fEnd);
        if (ok && width > 0 && size > 0) {
            const double r = width / averageCharWidth(QString::fromUtf8(face), size);
            const QByteArray scale = "translate(" + QByteArray::number(x, 'f', 4) + " 0) scale(" +
                                     QByteArray::number(r, 'f', 4) + " 1) translate(" + QByteArray::number(-x, 'f', 4) +
                                     " 0)";
            const qsizetype t = newTag.indexOf(" transform=\"");
            if (t >= 0) {
                // Applied first, in the text's own coordinates: last in the list.
                const qsizetype te = newTag.indexOf('"', t + 12);
                newTag.insert(te, " " + scale);
            } else {
                newTag += " transform=\"" + scale + "\"";
            }
        }
        out.append(svg.constData() + done, at - done);
        out.append(newTag);
        done = tagEnd;
    }
    out.append(svg.constData() + done, svg.size() - done);
    return out;
}

// GDI draws no line thinner than one device pixel, whatever the world
// transform; the converter's strokes inside a shrinking transform become
// hairlines thinner than that, and are widened to one pixel.
QByteArray strokesMended(const QByteArray &svg)
{
    static const QByteArray width("stroke-width=\"");
    if (!svg.contains(width))
        return svg;
    QByteArray out;
    out.reserve(svg.size() + 256);
    std::vector<double> scales{1.0};
    qsizetype done = 0;
    for (qsizetype at = svg.indexOf('<'); at >= 0 && at < svg.size(); at = svg.indexOf('<', at + 1)) {
        const qsizetype tagEnd = svg.indexOf('>', at);
        if (tagEnd < 0)
            break;
        if (std::strncmp(svg.constData() + at, "</g", 3) == 0) {
            if (scales.size() > 1)
                scales.pop_back();
            continue;
        }
        const QByteArrayView tag(svg.constData() + at, tagEnd - at);
        const bool group = tag.startsWith("<g") && (tag.size() == 2 || tag[2] == ' ' || tag[2] == '>');
        if (group) {
            double s = scales.back();
            const qsizetype m = tag.indexOf("matrix(");
            if (m >= 0) {
                double v[4] = {};
                TurnParser p{tag.data() + m + 7, tag.data() + tag.size()};
                bool ok = true;
                for (int i = 0; i < 4 && ok; ++i) {
                    while (p.at < p.end && (*p.at == ' ' || *p.at == ','))
                        ++p.at;
                    ok = p.number(v[i]);
                }
                if (ok)
                    s *= std::sqrt(std::abs(v[0] * v[3] - v[1] * v[2]));
            }
            if (!tag.endsWith('/'))
                scales.push_back(s);
            continue;
        }
        const qsizetype w = tag.indexOf(width);
        if (w < 0)
            continue;
        const qsizetype valueAt = at + w + width.size();
        const qsizetype valueEnd = svg.indexOf('"', valueAt);
        bool ok = false;
        const double stroke = svg.mid(valueAt, valueEnd - valueAt).toDouble(&ok);
        const double s = scales.back();
        if (!ok || !(s > 0) || stroke * s >= 1.0)
            continue;
        out.append(svg.constData() + done, valueAt - done);
        out.append(QByteArray::number(1.0 / s, 'f', 4));
        done = valueEnd;
    }
    out.append(svg.constData() + done, svg.size() - done);
    return out;
}

} // namespace

QByteArray mendEmfSvg(const QByteArray &svg)
{
    return strokesMended(condensedTextMended(turnedTextMended(svg)));
}

} // namespace Metafile
