/*
 * Reads formula sheets from bytes and paints them. LoadFormula reads a file within the size limit
 * and passes the bytes to LoadFormulaData, which splits them into lines, takes the version from
 * the second and scans the rest for tagged blocks that fill the grid settings, the font list and
 * m_items. DrawSheet paints background and grid, then hands the items in list order to DrawItem,
 * which picks strokes or text by kind. The version must be known before an item is read, as it
 * decides the layout of the style line. Drawing computes in 64 bits, so sums on 32-bit coordinates
 * do not overflow.
 */
#include "TmFormula.h"

#include "Collation.h"
#include "SymbolFont.h"
#include "TpLoader.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kalvor::formula {

QString decodeCp1250(const QByteArray& bytes)
{
    const std::u16string u = kalvor::collation::toUtf16(std::string_view(bytes.constData(), size_t(bytes.size())));
    // The length goes along with the pointer, so fromUtf16 does not look for a terminating zero;
    // the QString holds its own copy once the local string is gone.
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}


// Turns one byte into one character: the Symbol table is asked first, and where it gives 0 the
// result of unicodeOf stands in. No byte is dropped, so the text is as long as the input.
QString decodeSymbolFontText(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char can be signed; without the cast a code such as 0xE5 would become -27.
        const unsigned char b = static_cast<unsigned char>(c);
        const char16_t u = symbolFontChar(b);
        out.append(QChar(u != 0 ? u : kalvor::collation::unicodeOf(b)));
    }
    return out;
}

}  // namespace kalvor::formula

using kalvor::formula::decodeCp1250;

// Decodes as Windows-1250 whatever the kind, so for an item in the Symbol font this differs from
// what DrawItem paints.
QString TFormulaItem::Text() const
{
    return decodeCp1250(text);
}

namespace {

// Both tags are compared with the whole line, case included; "%item" or a tag with a trailing
// blank is passed over like an unknown line.
const QByteArray kPropTag("%PROP");
const QByteArray kItemTag("%Item");
const QString kDefaultFont = QStringLiteral("Times New Roman");
const QString kSymbolFont = QStringLiteral("Symbol");

// One line's "_"-separated values; a value past the line's end is empty.
class Fields {
public:
    // Values are looked up by position: "10_20_T" has 10 at 0, 20 at 1 and T at 2. Two underscores
    // in a row give an empty value, which keeps the later positions in place.
    explicit Fields(const QByteArray& line) : m_values(line.split('_')) {}
    QByteArray text(qsizetype i) const { return i < m_values.size() ? m_values[i] : QByteArray(); }
    int integer(qsizetype i) const
    {
        return kalvor::formula::parseInt32(QString::fromLatin1(text(i)), false);
    }
    bool flag(qsizetype i) const
    {
        // The first character decides: "T" and "True" are true, "t" and "1" are false.
        const QByteArray v = text(i);
        return !v.isEmpty() && v.front() == 'T';  // an empty value is false
    }

private:
    QList<QByteArray> m_values;
};

// Lines end with CR LF, LF or CR; a last line without an ending counts.
QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        // Blank lines are kept as empty entries, because item blocks are read by line offset and a
        // dropped line would shift the values after it.
        lines.append(data.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Data that ends in a line ending leaves start at n, so no empty last line is added.
    if (start < n)
        lines.append(data.mid(start));
    return lines;
}

// Finds the number behind "ersion:", which leaves the case of the first letter open. Numbers from
// 1.1 up to but not including 1.2 give fv1_1; a missing, unreadable or other number gives fv1_0.
// "Version: 1,15" becomes 1.15, times 10 is 11.5, cut to 11, hence fv1_1.
TFormulaVersion versionOf(const QByteArray& line)
{
    const qsizetype at = line.indexOf("ersion:");
    if (at < 0)
        return fv1_0;
    // Sheets were written with either decimal separator.
    QByteArray number = line.mid(at + 7).trimmed().replace(',', '.');
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return fv1_0;
    return std::trunc(v * 10.0) == 11.0 ? fv1_1 : fv1_0;
}

// Pins a value out of range at the nearest 32-bit limit, where a plain cast would wrap: 4294967295
// becomes 2147483647 instead of -1.
qint32 saturate32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

}  // namespace

// The order of the two start fonts matters: readItem gives symbol texts of a version 1.0 sheet
// index 1 and its other items index 0.
TmFormula::TmFormula()
    : m_colorBk(255, 255, 255)      // the classic window colour
    , m_colorGrid(128, 128, 128)    // the classic grey-text colour
    , m_fonts{kDefaultFont, kSymbolFont}
{
}

// The reference points into the vector, so it must not be used after another item is added or the
// items are cleared.
TFormulaItem& TmFormula::AddItem()
{
    m_items.emplace_back();
    return m_items.back();
}

// Grid settings, colours and version stay as they are. The cut spares the two fonts that version
// 1.0 items refer to by index.
void TmFormula::ClearItems()
{
    m_items.clear();
    if (m_fonts.size() > 2)
        m_fonts.resize(2);
}

int TmFormula::LoadFormula(const QString& fileName)
{
    // The old items go before the file is opened, so a failed load leaves an empty sheet and not
    // the previous one.
    ClearItems();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return 0;
    // Asks for one byte more than the limit, so a file that grew after the size check is still
    // noticed by the length of the result.
    const QByteArray data = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > MaxFileSize)
        return 0;
    return LoadFormulaData(data);
}

// Fills an item from the five lines after its tag at index "at": kind, rectangle, text, style and
// colour. The caller must have checked that line at + 5 exists, as the lines are indexed directly.
bool TmFormula::readItem(const QList<QByteArray>& lines, qsizetype at, TFormulaItem& item) const
{
    // The mask keeps the kind in 0 to 255: 270 becomes 14, and -1 becomes 255, which draws
    // nothing.
    item.kind = Fields(lines[at + 1]).integer(0) & 0xFF;
    const Fields rect(lines[at + 2]);
    item.bounds = {rect.integer(0), rect.integer(1), rect.integer(2), rect.integer(3)};
    // The bytes are stored undecoded, because the font found at drawing time decides how they are
    // read. The text ends at the first underscore.
    item.text = Fields(lines[at + 3]).text(0);
    const Fields style(lines[at + 4]);
    // i walks the style line because version 1.1 puts a font index in front: "2_12_T_F_F" is font
    // 2, size 12, bold. In version 1.0 the same style is "12_T_F_F" and the font follows from the
    // kind.
    qsizetype i = 0;
    if (m_version == fv1_1)
        item.fontIndex = style.integer(i++);
    else
        item.fontIndex = item.kind == kSymbolText ? 1 : 0;
    item.fontSize = style.integer(i++);
    item.bold = style.flag(i++);
    item.italic = style.flag(i++);
    item.selected = style.flag(i++);
    const Fields rgb(lines[at + 5]);
    // The masks keep the parts within 0 to 255, the range QColor accepts; 256 becomes 0.
    item.colour = QColor(rgb.integer(0) & 0xFF, rgb.integer(1) & 0xFF, rgb.integer(2) & 0xFF);
    // For a library symbol the text line holds the symbol's name.
    if (item.kind == kLibSymbol) {
        item.libSymbol = std::make_unique<TLibItem>();
        item.libSymbol->SetName(decodeCp1250(item.text));
    }
    return true;
}

// A sheet without a property block keeps the grid settings in force before the call; with several
// such blocks the last one wins.
int TmFormula::LoadFormulaData(const QByteArray& data)
{
    ClearItems();
    const QList<QByteArray> lines = splitLines(data);
    // The first line is not examined and the second carries the version, so the scan for blocks
    // starts at index 2.
    if (lines.size() < 2)
        return 0;
    m_version = versionOf(lines[1]);

    int count = 0;
    qsizetype i = 2;
    while (i < lines.size()) {
        const QByteArray& line = lines[i];
        if (line == kPropTag) {
            // The line after the tag holds the two grid steps and the visibility, as in "10_10_T";
            // if the data ends at the tag, an empty line stands in.
            const Fields grid(i + 1 < lines.size() ? lines[i + 1] : QByteArray());
            m_gridx = grid.integer(0);
            m_gridy = grid.integer(1);
            m_gridVisible = grid.flag(2);
            // The sheet's own list replaces the default fonts, so a font index counts from the
            // first name in this block.
            m_fonts.clear();
            i += 2;
            // A blank line is stored as an empty name here, which keeps the indexes of the names
            // after it.
            while (i < lines.size() && !lines[i].startsWith('%'))
                m_fonts.append(decodeCp1250(Fields(lines[i++]).text(0)));
            continue;  // the "%" line that ended the fonts is examined next
        }
        if (line == kItemTag) {
            TFormulaItem item;
            if (i + 5 < lines.size()) {
                bool ok = false;
                try {
                    ok = readItem(lines, i, item);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
                if (!ok)
                    return -1;
                // Skips the tag and its five lines at once, so an item text that happens to read
                // "%PROP" is not taken for a tag.
                i += 6;
            } else {
                ++i;  // a block cut short keeps its defaults; the lines after it are scanned
            }
            // A block cut short is added and counted too; its default kind 17 draws nothing.
            m_items.push_back(std::move(item));
            ++count;
            continue;
        }
        ++i;
    }
    return count;
}

// Shifts the items so that the smallest left and the smallest top become 0. Lefts of -20 and 10
// become 0 and 30.
void TmFormula::NormalizeOrigin()
{
    if (m_items.empty())
        return;
    qint64 minL = std::numeric_limits<qint64>::max();
    qint64 minT = std::numeric_limits<qint64>::max();
    for (const TFormulaItem& it : m_items) {
        minL = std::min<qint64>(minL, it.bounds.left);
        minT = std::min<qint64>(minT, it.bounds.top);
    }
    // A sheet spanning more than 32 bits is pinned at the largest coordinate.
    for (TFormulaItem& it : m_items) {
        // minL is 64 bits wide, so the difference cannot wrap before it is pinned: 2147483647 less
        // -2147483648 is 4294967295.
        it.bounds.left = saturate32(it.bounds.left - minL);
        it.bounds.right = saturate32(it.bounds.right - minL);
        it.bounds.top = saturate32(it.bounds.top - minT);
        it.bounds.bottom = saturate32(it.bounds.bottom - minT);
    }
}

TFormulaRect TmFormula::GetSheetBounds() const
{
    if (m_items.empty())
        return {};
    TFormulaRect r = m_items.front().bounds;
    // The scan starts at the second item, so a box in first place merely starts the union. An item
    // with an all-zero rectangle, such as one from a block cut short, pulls the union to the
    // origin.
    for (size_t i = 1; i < m_items.size(); ++i) {
        const TFormulaRect& b = m_items[i].bounds;
        if (m_items[i].kind == kBox)
            return b;
        r.left = std::min(r.left, b.left);
        r.top = std::min(r.top, b.top);
        r.right = std::max(r.right, b.right);
        r.bottom = std::max(r.bottom, b.bottom);
    }
    return r;
}

namespace {

// The part of the painter's device that can show anything, in the painter's
// coordinates, widened by a pixel; the whole range when the device is unknown.
struct Visible {
    qint64 left, top, right, bottom;
};

// Maps the device's rectangle back through the painter's transform. A device 200 pixels wide at
// scale 2 shows 0 to 100, widened to -1 to 101. Under rotation the result is the bounding
// rectangle, which may be too large but cuts nothing off.
Visible visibleArea(const QPainter& painter)
{
    Visible v{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::min(),
              std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max()};
    const QPaintDevice* dev = painter.device();
    if (!dev)
        return v;
    bool invertible = false;
    const QTransform inv = painter.combinedTransform().inverted(&invertible);
    if (!invertible)
        return v;
    const QRectF r = inv.mapRect(QRectF(0, 0, dev->width(), dev->height()));
    v.left = qint64(std::floor(r.left())) - 1;
    v.top = qint64(std::floor(r.top())) - 1;
    v.right = qint64(std::ceil(r.right())) + 1;
    v.bottom = qint64(std::ceil(r.bottom())) + 1;
    return v;
}

// First value of start, start + step, ... that is at least from (step > 0).
qint64 firstStep(qint64 start, qint64 step, qint64 from)
{
    if (from <= start)
        return start;
    // Rounds the number of steps up, so the grid keeps its phase: start 3, step 10 and from 25
    // give (22 + 9) / 10 = 3 steps, hence 33, the first of 3, 13, 23, 33 that reaches 25.
    return start + ((from - start + step - 1) / step) * step;
}

// A one-pixel pen needs the square cap for its end point to be covered; wider pens get round caps
// and joins, which close the corners between strokes.
void setPen(QPainter& p, const QColor& colour, int width)
{
    QPen pen(colour, width, Qt::SolidLine, width > 1 ? Qt::RoundCap : Qt::SquareCap,
             width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
    p.setPen(pen);
}

void line(QPainter& p, qint64 x1, qint64 y1, qint64 x2, qint64 y2)
{
    // Doubles hold these 64-bit sums exactly, where QPoint would cut them to int.
    p.drawLine(QPointF(double(x1), double(y1)), QPointF(double(x2), double(y2)));
}

void polyline(QPainter& p, std::initializer_list<std::pair<qint64, qint64>> pts)
{
    // The line stays open; a closed shape repeats its first point at the end.
    QPolygonF poly;
    for (const auto& [x, y] : pts)
        poly << QPointF(double(x), double(y));
    p.drawPolyline(poly);
}

// The arc of the ellipse inscribed in (l, t, r, b) that runs counterclockwise from
// the ray through (x1, y1) to the ray through (x2, y2). As with the classic
// canvas, the ellipse stays inside the right and bottom edges; equal rays give
// the whole ellipse.
void arc(QPainter& p, qint64 l, qint64 t, qint64 r, qint64 b, qint64 x1, qint64 y1, qint64 x2,
         qint64 y2)
{
    const double cx = (double(l) + double(r)) / 2.0;
    const double cy = (double(t) + double(b)) / 2.0;
    const double ax = (double(r) - double(l)) / 2.0;
    const double ay = (double(b) - double(t)) / 2.0;
    // Angle of the ray in degrees, measured after scaling the ellipse to a circle, since path arcs
    // count their angles that way. For an ellipse 20 wide and 40 high, the ray to the top right
    // corner is at 45 degrees, not 63. cy - y turns the downward y axis up; a zero axis is left
    // undivided.
    auto angle = [&](double x, double y) {
        double dx = x - cx, dy = cy - y;
        if (ax != 0) dx /= std::fabs(ax);
        if (ay != 0) dy /= std::fabs(ay);
        return std::atan2(dy, dx) * 180.0 / M_PI;
    };
    const double start = angle(double(x1), double(y1));
    double span = angle(double(x2), double(y2)) - start;
    // Brings the span into the range above 0 up to 360. From the top (90) to the bottom (-90) the
    // difference is -180, which becomes 180: the left half.
    while (span <= 0)
        span += 360.0;
    const QRectF rect(double(l), double(t), double(r - l - 1), double(b - t - 1));
    QPainterPath path;
    // Without this move the path would begin with a line from the origin to the start of the arc.
    path.arcMoveTo(rect, start);
    path.arcTo(rect, start, span);
    p.drawPath(path);
}

}  // namespace

// With a single font in the list, a symbol text of index 1 is drawn in that font.
QString TmFormula::fontNameFor(const TFormulaItem& item) const
{
    // An index outside the list falls back to the first font, or the default one.
    if (item.fontIndex >= 0 && item.fontIndex < m_fonts.size())
        return m_fonts[item.fontIndex];
    return m_fonts.isEmpty() ? kDefaultFont : m_fonts.front();
}

void TmFormula::DrawSheet(QPainter& painter, const TFormulaRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qint64 L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    // rect limits the background and the grid; items go by their own bounds. An empty or reversed
    // rect gets no background.
    if (R > L && B > T)
        painter.fillRect(QRectF(double(L), double(T), double(R - L), double(B - T)), m_colorBk);

    // Steps of 0 or below would never end; such a sheet is drawn without a grid.
    if (m_gridVisible && m_gridx > 0 && m_gridy > 0) {
        // Limiting the loops to what the device can show ties their length to its size, not to the
        // sheet's, which may span the whole 32-bit range.
        const Visible vis = visibleArea(painter);
        const qint64 x0 = firstStep(L, m_gridx, vis.left);
        // The grid may run up to one step past the edge: from 0 to 95 in steps of 10, the limit is
        // 105 and the last column is 100.
        const qint64 x1 = std::min(R + m_gridx, vis.right);
        const qint64 y0 = firstStep(T, m_gridy, vis.top);
        const qint64 y1 = std::min(B + m_gridy, vis.bottom);
        if (m_gridMode == gridDot) {
            // Width 0 is a cosmetic pen: dots stay one device pixel at any scale.
            painter.setPen(QPen(m_colorGrid, 0));
            QPolygon row;
            for (qint64 y = y0; y <= y1; y += m_gridy) {
                row.clear();
                for (qint64 x = x0; x <= x1; x += m_gridx)
                    row << QPoint(int(x), int(y));
                painter.drawPoints(row);
            }
        } else {
            setPen(painter, m_colorGrid, 1);
            const qint64 top = std::max(T, vis.top), bottom = std::min(B, vis.bottom);
            const qint64 left = std::max(L, vis.left), right = std::min(R, vis.right);
            for (qint64 x = x0; x <= x1; x += m_gridx)
                line(painter, x, top, x, bottom);
            for (qint64 y = y0; y <= y1; y += m_gridy)
                line(painter, left, y, right, y);
        }
    }

    for (TFormulaItem& item : m_items)
        DrawItem(painter, item);
    painter.restore();
}

// Draws one item within its bounds. The pen starts one pixel wide in the item's colour and the
// cases widen it as needed; save and restore keep such changes from the next item.
void TmFormula::DrawItem(QPainter& p, TFormulaItem& item)
{
    const qint64 L = item.bounds.left, T = item.bounds.top;
    const qint64 R = item.bounds.right, B = item.bounds.bottom;
    const qint64 W = R - L, H = B - T;
    const QColor c = item.colour;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    setPen(p, c, 1);

    switch (item.kind) {
    // With W = 50 and H = 40, d is 9, s is 2 and k is 10: a short lead-in at half height, a thick
    // stroke down to (9, 38), a thin one up to (13, 2), the roof to (48, 2) and a tick down to
    // (48, 10).
    case kRoot: {
        const qint64 d = std::min<qint64>(W / 5, 9);
        const qint64 s = d > 4 ? 2 : 0;
        const qint64 m = H / 2;
        const qint64 k = std::min<qint64>(H / 2, 10);
        line(p, L + 1, T + m, L + 2 + s, T + m);
        setPen(p, c, 2);
        line(p, L + 2 + s, T + m, L + d, B - 2);
        setPen(p, c, 1);
        polyline(p, {{L + d, B - 2}, {L + d + 2 * s, T + 3}, {L + d + 2 * s, T + 2},
                     {R - 2, T + 2}, {R - 2, T + k}});
        break;
    }
    case kSum: {
        const qint64 m = H / 2;
        const qint64 w = W - 2;
        const qint64 s = w > 4 ? 2 : 0;
        polyline(p, {{L + w, T + 5}, {L + w, T + 2}, {L + 2 + s, T + 2}, {L + w / 2 + 2, T + m},
                     {L + 2, B - 2}, {L + w, B - 2}, {L + w, B - 5}});
        // A second, thicker pass one pixel further in strengthens the two diagonals, while the
        // horizontal strokes stay thin.
        setPen(p, c, 2);
        polyline(p, {{L + 3 + s, T + 3}, {L + w / 2 + 3, T + m}, {L + 3, B - 3}});
        break;
    }
    case kLeftParen: {
        const qint64 w = W / 2;
        // From the top centre counterclockwise to the bottom centre is the left half of the
        // ellipse. The second arc, one pixel to the right, thickens the stroke.
        arc(p, L, T, R, B, L + w, T, L + w, B);
        arc(p, L + 1, T, R + 1, B, L + w, T, L + w, B);
        break;
    }
    case kRightParen: {
        const qint64 w = W / 2;
        // The rays are swapped against the left parenthesis, so the counterclockwise arc runs from
        // the bottom up the right side.
        arc(p, L - 1, T, R - 1, B, L + w, B, L + w, T);
        arc(p, L - 2, T, R - 2, B, L + w, B, L + w, T);
        break;
    }
    case kLeftBracket: {
        const qint64 s = std::min<qint64>(W / 2, 10);
        polyline(p, {{L + s + 1, T + 2}, {L + 1, T + 2}, {L + 1, B - 2}, {L + s + 1, B - 2}});
        // A second stem beside the first makes the upright two pixels wide.
        line(p, L + 2, T + 2, L + 2, B - 2);
        break;
    }
    case kRightBracket: {
        const qint64 s = std::min<qint64>(W / 2, 10);
        polyline(p, {{R - s - 2, T + 2}, {R - 2, T + 2}, {R - 2, B - 2}, {R - s - 2, B - 2}});
        line(p, R - 3, T + 2, R - 3, B - 2);
        break;
    }
    case kLeftBrace:
    case kRightBrace: {
        const qint64 L1 = L + 1, R1 = R - 1, B1 = B - 1;
        qint64 T1 = T + 1;
        // An even height makes both halves equal, so they meet in the tip: with T = 0 and B = 41,
        // T1 moves from 1 to 2, h is 19 and the tip lies at 21 from either end.
        if ((B1 - T1) % 2 != 0)
            T1 += 1;
        const qint64 h = (B1 - T1) / 2;
        const qint64 q = (R1 - L1) / 4;
        const qint64 e = (B1 - T1) / 16;
        const bool left = item.kind == kLeftBrace;
        // Below 8 pixels between L1 and R1, or 48 between T1 and B1, the quarter arcs would be too
        // small, and straight segments take their place.
        if (q < 2 || e < 3) {
            setPen(p, c, 1);
            if (left) {
                polyline(p, {{L1 + 3 * q, T1}, {L1 + 2 * q, T1 + e}, {L1 + 2 * q, T1 + h - e},
                             {L1 + q, T1 + h}});
                polyline(p, {{L1 + 3 * q, B1}, {L1 + 2 * q, B1 - e}, {L1 + 2 * q, T1 + h + e},
                             {L1 + q, T1 + h}});
            } else {
                polyline(p, {{R1 - 3 * q, T1}, {R1 - 2 * q, T1 + e}, {R1 - 2 * q, T1 + h - e},
                             {R1 - q, T1 + h}});
                polyline(p, {{R1 - 3 * q, B1}, {R1 - 2 * q, B1 - e}, {R1 - 2 * q, T1 + h + e},
                             {R1 - q, T1 + h}});
            }
        } else {
            setPen(p, c, 2);
            if (left) {
                // Quarter arcs join two stems to the ends and the tip. With W = 42, q is 10: the
                // tip is at L + 11, the stem at L + 21 and the ends at L + 31. The right brace
                // mirrors this with its rays swapped, as arcs run counterclockwise.
                arc(p, L1 + 2 * q, T1, L1 + 4 * q, T1 + 2 * e, L1 + 3 * q, T1, L1 + 2 * q, T1 + e);
                line(p, L1 + 2 * q, T1 + e, L1 + 2 * q, T1 + h - e);
                arc(p, L1, T1 + h - 2 * e, L1 + 2 * q, T1 + h, L1 + q, T1 + h, L1 + 2 * q,
                    T1 + h - e);
                arc(p, L1, T1 + h, L1 + 2 * q, T1 + h + 2 * e, L1 + 2 * q, T1 + h + e, L1 + q,
                    T1 + h);
                line(p, L1 + 2 * q, T1 + h + e, L1 + 2 * q, B1 - e);
                arc(p, L1 + 2 * q, B1 - 2 * e, L1 + 4 * q, B1, L1 + 2 * q, B1 - e, L1 + 3 * q, B1);
            } else {
                arc(p, R1 - 4 * q, T1, R1 - 2 * q, T1 + 2 * e, R1 - 2 * q, T1 + e, R1 - 3 * q, T1);
                line(p, R1 - 2 * q, T1 + e, R1 - 2 * q, T1 + h - e);
                arc(p, R1 - 2 * q, T1 + h - 2 * e, R1, T1 + h, R1 - 2 * q, T1 + h - e, R1 - q,
                    T1 + h);
                arc(p, R1 - 2 * q, T1 + h, R1, T1 + h + 2 * e, R1 - q, T1 + h, R1 - 2 * q,
                    T1 + h + e);
                line(p, R1 - 2 * q, T1 + h + e, R1 - 2 * q, B1 - e);
                arc(p, R1 - 4 * q, B1 - 2 * e, R1 - 2 * q, B1, R1 - 3 * q, B1, R1 - 2 * q, B1 - e);
            }
        }
        break;
    }
    case kHorizontalBar:
        setPen(p, c, H < 5 ? 1 : 2);
        line(p, L + 1, T + H / 2, R - 1, T + H / 2);
        break;
    case kVerticalBar:
        setPen(p, c, W < 5 ? 1 : 2);
        line(p, L + W / 2, T + 2, L + W / 2, B - 2);
        break;
    case kIntegral: {
        const qint64 w = W / 2, h = H / 2, g = h / 2;
        const qint64 T1 = T + 1, B1 = B - 1;
        setPen(p, c, 2);
        // The stem stands at R - w, where both hooks end: the upper starts towards the top right
        // corner, the lower towards the bottom left, and each spans about 135 degrees.
        arc(p, R - w, T1, R, T1 + h, R, T1, R - w, T1 + g);
        line(p, R - w, T1 + g, R - w, B1 - g);
        arc(p, L, B1 - h, R - w, B1, L, B1, R - w, B1 - g);
        break;
    }
    case kLibSymbol:
        // A symbol without content is skipped; the selection frame below is still drawn.
        if (item.libSymbol && item.libSymbol->GetCount() > 0)
            item.libSymbol->DrawInItemRect(p, L, T, R, B);
        break;
    case kText:
    case kSymbolText: {
        const QString family = fontNameFor(item);
        QFont font(family);
        // Sizes are points on a 96 dpi screen, the resolution the sheets were made at.
        const int points = item.fontSize <= 0 ? 13 : std::min(item.fontSize, 1000);
        // A pixel size makes the text independent of the device's own resolution: 13 points give
        // 13 * 96 / 72 = 17.3, rounded to 17 pixels.
        font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
        font.setBold(item.bold);
        font.setItalic(item.italic);
        p.setFont(font);
        p.setPen(c);
        p.setBackgroundMode(Qt::TransparentMode);
        QString text;
        // The font name, not the kind, selects the decoding: a plain text set in Symbol is read as
        // Symbol codes. QFontInfo below names the font actually found, which may be a substitute
        // for the one asked for.
        if (family.compare(kSymbolFont, Qt::CaseInsensitive) != 0) {
            text = decodeCp1250(item.text);
        } else if (QFontDatabase::writingSystems(QFontInfo(font).family())
                       .contains(QFontDatabase::Symbol)) {
            // A symbol-encoded font takes the bytes as its own character codes.
            text = QString::fromLatin1(item.text);
        } else {
            // Any other font stands in with the Unicode characters the codes mean.
            text = kalvor::formula::decodeSymbolFontText(item.text);
        }
        const QFontMetrics fm(font, p.device());
        // drawText expects the baseline, so the ascent is added to put the top of the text at T +
        // 2.
        p.drawText(QPointF(double(L + 2), double(T + 2 + fm.ascent())), text);
        break;
    }
    case kBox:
        polyline(p, {{L + 1, T + 1}, {R - 2, T + 1}, {R - 2, B - 2}, {L + 1, B - 2}, {L + 1, T + 1}});
        break;
    default:
        break;  // 11, 12, 17 and above draw nothing
    }

    // Drawn last, so the dotted frame lies over the item; R - 1 and B - 1 are the last pixels
    // inside the exclusive bounds.
    if (item.selected) {
        p.setPen(QPen(m_colorGrid, 1, Qt::DotLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        polyline(p, {{L, T}, {R - 1, T}, {R - 1, B - 1}, {L, B - 1}, {L, T}});
    }
    p.restore();
}
