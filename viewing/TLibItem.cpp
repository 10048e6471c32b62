/*
 * Keeps a symbol as a name, a size and an owned list of regions, and converts it to and from lines
 * of tokens that end in underscores. It also draws the symbol, finds the region at a point and
 * measures or shifts the whole by the regions' bounds. m_actReg is a working copy of one region,
 * overwritten by hit testing, stepping and DrawInItemRect; a change to it reaches the list only
 * through SetRegion or AddRegion. Next and Prev find their place by comparing its content with the
 * list, not by a stored index.
 */
#include "TLibItem.h"

#include "TpLoader.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const QString kUserTag = QStringLiteral("%USER");

// Clamps instead of wrapping: 3000000000 becomes 2147483647.
qint32 saturate32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

// Eight zero-padded digits after a dollar sign: 255 gives "$000000FF".
QString hex8(quint32 v)
{
    return QStringLiteral("$%1").arg(v, 8, 16, QChar(u'0')).toUpper();
}

}  // namespace

void TLibItem::SetItemSize(int width, int height)
{
    m_itemWidth = width;
    m_itemHeight = height;
}

// Reads one symbol from `index` on and leaves `index` where the next call must go on, so a list of
// symbols is read by repeated calls. Regions are added to those already held; nothing is cleared
// here.
void TLibItem::FromStringList(const QStringList& lines, int& index)
{
    TpLoader loader(QChar(u'_'));
    const int count = int(lines.size());
    bool headerRead = false;
    // The region being read. Only "RX" puts it in the list, so one left unfinished at the end of
    // the text or at the next symbol is dropped.
    std::unique_ptr<TLibRegion> open;
    if (index < 0)
        index = 0;

    while (index < count) {
        if (lines.at(index) == kUserTag) {
            if (headerRead)
                break;  // the next symbol begins here; leave its "%USER" to the next call
            ++index;
            if (index >= count)
                return;
            loader.SetText(lines.at(index++));
            m_name = loader.NextToken();
            if (index >= count)
                return;
            // If the text ends before this line, the new name stands with the old size.
            loader.SetText(lines.at(index++));
            m_itemWidth = loader.NextInt();
            m_itemHeight = loader.NextInt();
            headerRead = true;
            continue;  // the record line that follows is examined like every other
        }
        loader.SetText(lines.at(index++));
        const QString tag = loader.NextToken();
        if (tag == u"RO" || tag == u"RC") {
            open = std::make_unique<TLibRegion>();  // a region still open is dropped
            open->kind = tag == u"RO" ? TLibRegion::Outline : TLibRegion::Filled;
        } else if (!open) {
            // Pen, brush, point and end records outside a region are skipped; inside one, an
            // unknown tag matches no branch and has no effect.
            continue;
        } else if (tag == u"RP") {
            open->pen.style = loader.NextInt();
            open->pen.width = loader.NextInt();
            open->pen.color = quint32(loader.NextInt());
        } else if (tag == u"RB") {
            open->brush.style = loader.NextInt();
            open->brush.color = quint32(loader.NextInt());
        } else if (tag == u"PL" || tag == u"PA") {
            TLibPoint p;
            p.x = loader.NextInt();
            p.y = loader.NextInt();
            p.flag = tag == u"PA" ? 1 : 0;
            open->points.append(p);
        } else if (tag == u"RX") {
            AddRegion(*open);
            open.reset();
        }
    }
}

void TLibItem::ToStringList(QStringList& lines) const
{
    lines.clear();
    lines << kUserTag << m_name + u'_'
          << QStringLiteral("%1_%2_").arg(m_itemWidth).arg(m_itemHeight);
    for (const auto& r : m_regions) {
        if (r->kind == TLibRegion::Outline)
            lines << QStringLiteral("RO_");
        else if (r->kind == TLibRegion::Filled)
            lines << QStringLiteral("RC_");
        // Only the low seven bits of a style are written: 129 comes out as 1.
        lines << QStringLiteral("RP_%1_%2_%3_").arg(r->pen.style & 0x7F).arg(r->pen.width)
                     .arg(hex8(r->pen.color));
        lines << QStringLiteral("RB_%1_%2_").arg(r->brush.style & 0x7F).arg(hex8(r->brush.color));
        for (const TLibPoint& p : r->points) {
            if (p.flag == 0)
                lines << QStringLiteral("PL_%1_%2_").arg(p.x).arg(p.y);
            else if (p.flag == 1)
                lines << QStringLiteral("PA_%1_%2_").arg(p.x).arg(p.y);
        }
        lines << QStringLiteral("RX_");
    }
}

void TLibItem::Draw(QPainter& painter, int x, int y, int skipIndex)
{
    auto drawOne = [&](const TLibRegion& r) {
        // The target is as large as the region's own bounds, which are also passed as the source
        // size, so a region 40 wide drawn at x 10 gets a right edge of 50.
        const TLibBounds b = r.Bounds();
        const qint64 w = b.right - b.left;
        const qint64 h = b.bottom - b.top;
        r.DrawInto(painter, x, y, qint64(x) + w, qint64(y) + h, w, h);
    };
    for (int i = 0; i < GetCount(); ++i) {
        if (i != skipIndex)
            drawOne(*m_regions[size_t(i)]);
    }
    // The active copy is drawn last, over the list; skipIndex lets a caller leave out the stored
    // region it stands for.
    if (!m_actReg.points.isEmpty())
        drawOne(m_actReg);
}

void TLibItem::DrawInItemRect(QPainter& painter, qint64 left, qint64 top, qint64 right,
                              qint64 bottom)
{
    // Stepping with Next() would skip a region equal to the one before it and start
    // after whatever region is active; the picture must show every region in order.
    const qint64 mx = std::max<qint64>((right - left) / 10, 1);
    // The margin is a tenth of the side, but at least 1: a cell 50 high leaves 5 above and below,
    // one 6 high leaves 1.
    const qint64 my = std::max<qint64>((bottom - top) / 10, 1);
    for (const auto& r : m_regions) {
        // This replaces the active region; after the loop it is a copy of the last one.
        m_actReg.Assign(*r);
        m_actReg.DrawInto(painter, left + mx, top + my, right - mx, bottom - my,
                          m_itemWidth, m_itemHeight);
    }
}

// Stores a copy made by Assign and returns its index, so the caller keeps its own region and may
// discard it.
int TLibItem::AddRegion(const TLibRegion& region)
{
    auto copy = std::make_unique<TLibRegion>();
    copy->Assign(region);
    m_regions.push_back(std::move(copy));
    return GetCount() - 1;
}

void TLibItem::ClearRegions()
{
    m_regions.clear();
}

// An index outside the list is ignored. The regions after the deleted one move down by one, so
// indexes held elsewhere shift.
void TLibItem::DeleteRegion(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    m_regions.erase(m_regions.begin() + index);
}

void TLibItem::InitItem()
{
    ClearRegions();
    m_name.clear();
    m_itemWidth = 100;
    m_itemHeight = 100;
}

void TLibItem::Assign(const TLibItem& source)
{
    // Without this test ClearRegions would empty the source before its regions are copied.
    if (&source == this)
        return;
    m_name = source.m_name;
    m_itemWidth = source.m_itemWidth;
    m_itemHeight = source.m_itemHeight;
    ClearRegions();
    for (const auto& r : source.m_regions)
        AddRegion(*r);
}

namespace {

// Accepts the bounds in either order and leaves out both ends, so equal bounds match nothing.
bool strictlyBetween(qint64 v, qint64 a, qint64 b)
{
    return (a < v && v < b) || (b < v && v < a);
}

bool segmentHit(QPoint p, const TLibPoint& a, const TLibPoint& b, int t)
{
    // Widened before subtracting, as the difference of two 32-bit coordinates may not fit in 32
    // bits. Vertical segments are dealt with first because the slope below divides by dx; a
    // segment of no length ends there too and is never hit.
    const qint64 dx = qint64(b.x) - a.x;
    const qint64 dy = qint64(b.y) - a.y;
    if (dx == 0)
        return std::llabs(qint64(p.x()) - a.x) <= t && strictlyBetween(p.y(), a.y, b.y);
    if (dy == 0)
        return std::llabs(qint64(p.y()) - a.y) <= t && strictlyBetween(p.x(), a.x, b.x);
    // Vertical distance to the line through a and b; the x range plays no part.
    const double onLine = double(a.y) + double(qint64(p.x()) - a.x) * double(dy) / double(dx);
    // On a line from (0,0) to (10,20), x 3 gives y 6, so with a tolerance of 2 the points from y 4
    // to 8 hit.
    return std::fabs(double(p.y()) - onLine) <= double(t);
}

}  // namespace

// Searches from the last region back, since Draw paints later regions over earlier ones. A hit
// makes the region active with all its points selected and returns its index; a miss returns -1
// and leaves the active region alone.
int TLibItem::GetRegion(QPoint p, int tolerance)
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        const TLibRegion& r = *m_regions[size_t(i)];
        if (r.points.isEmpty())
            return -1;
        bool hit = false;
        for (qsizetype k = 1; k < r.points.size() && !hit; ++k) {
            // Flag 1 marks a point not joined to the one before it: with A, B, C and D, where C
            // has the flag, A-B and C-D are tested but B-C is not.
            if (r.points[k].flag == 1)
                continue;
            hit = segmentHit(p, r.points[k - 1], r.points[k], tolerance);
        }
        if (!hit && r.kind == TLibRegion::Filled) {
            QPolygon poly;
            for (const TLibPoint& q : r.points)
                poly << QPoint(q.x, q.y);
            // The flags play no part here: all points form one closed polygon, and under the
            // odd-even rule an area enclosed twice counts as outside.
            hit = poly.containsPoint(p, Qt::OddEvenFill);
        }
        if (hit) {
            m_actReg.Assign(r);
            for (int k = 0; k < r.points.size(); ++k)
                m_actReg.selection.append(k);
            return i;
        }
    }
    return -1;
}

// An index outside the list appends, so the -1 of a failed GetRegion or IndexOf adds a new region.
bool TLibItem::SetRegion(const TLibRegion& region, int index)
{
    if (index < 0 || index >= GetCount())
        AddRegion(region);
    else
        m_regions[size_t(index)]->Assign(region);
    return true;
}

// Compares by content and returns the first match, so of equal regions the earliest is found.
int TLibItem::IndexOf(const TLibRegion& region) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (m_regions[size_t(i)]->SameAs(region))
            return i;
    }
    return -1;
}

bool TLibItem::Next()
{
    if (m_regions.empty())
        return false;
    const int i = IndexOf(m_actReg);
    // Wraps from the last region to the first, and also starts at the first when the active region
    // is not in the list.
    const int next = (i < 0 || i + 1 >= GetCount()) ? 0 : i + 1;
    m_actReg.Assign(*m_regions[size_t(next)]);
    return true;
}

bool TLibItem::Prev()
{
    if (m_regions.empty())
        return false;
    const int i = IndexOf(m_actReg);
    // Both the first region (0) and one not found (-1) lead to the last.
    const int prev = i <= 0 ? GetCount() - 1 : i - 1;
    m_actReg.Assign(*m_regions[size_t(prev)]);
    return true;
}

// Trimmed, the width is the span of all bounds; otherwise it is the right edge counted from 0.
// Bounds from 10 to 50 give 40 or 50. Without regions it returns -1 and keeps the old width.
int TLibItem::SetItemWidth(bool trim)
{
    if (m_regions.empty())
        return -1;
    qint64 minL = std::numeric_limits<qint64>::max();
    qint64 maxR = std::numeric_limits<qint64>::min();
    for (const auto& r : m_regions) {
        const TLibBounds b = r->Bounds();
        minL = std::min(minL, b.left);
        maxR = std::max(maxR, b.right);
    }
    qint32 w = saturate32(trim ? maxR - minL : maxR);
    // A width of 0 is stored as 1, so this method never leaves the item with no width.
    m_itemWidth = w == 0 ? 1 : w;
    return m_itemWidth;
}

int TLibItem::SetItemHeight(bool trim)
{
    if (m_regions.empty())
        return -1;
    qint64 minT = std::numeric_limits<qint64>::max();
    qint64 maxB = std::numeric_limits<qint64>::min();
    for (const auto& r : m_regions) {
        const TLibBounds b = r->Bounds();
        minT = std::min(minT, b.top);
        maxB = std::max(maxB, b.bottom);
    }
    // As with the width, but untrimmed it includes the space above the topmost region.
    qint32 h = saturate32(trim ? maxB - minT : maxB);
    m_itemHeight = h == 0 ? 1 : h;
    return m_itemHeight;
}

// Moves the symbol so that its bounds start at 0,0. The minima are taken over all regions before a
// point is moved, so the regions keep their distances: left edges at 5 and 12 become 0 and 7. The
// item's size is not changed here.
void TLibItem::SetBoundingRegions()
{
    if (m_regions.empty())
        return;
    qint64 minL = std::numeric_limits<qint64>::max();
    qint64 minT = std::numeric_limits<qint64>::max();
    for (const auto& r : m_regions) {
        const TLibBounds b = r->Bounds();
        minL = std::min(minL, b.left);
        minT = std::min(minT, b.top);
    }
    for (auto& r : m_regions) {
        for (TLibPoint& p : r->points) {
            p.x = saturate32(qint64(p.x) - minL);
            p.y = saturate32(qint64(p.y) - minT);
        }
    }
}
