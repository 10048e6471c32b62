// A library symbol: a name, its own coordinate size and an ordered list of
// regions, with the line-oriented text form ("%USER" blocks) and the editing
// operations of the symbol editor.
#pragma once

#include "TLibRegion.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TLibItem {
public:
    TLibItem() = default;
    TLibItem(const TLibItem&) = delete;
    TLibItem& operator=(const TLibItem&) = delete;

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    int ItemWidth() const { return m_itemWidth; }
    int ItemHeight() const { return m_itemHeight; }
    // Sets both sizes directly (SetItemWidth/SetItemHeight derive them from the regions).
    void SetItemSize(int width, int height);

    // The active region: a copy of one region of the list, or empty.
    TLibRegion& ActReg() { return m_actReg; }
    const TLibRegion& ActReg() const { return m_actReg; }
    const TLibRegion& Region(int index) const { return *m_regions.at(size_t(index)); }

    // Reads one symbol starting at lines[index]; the regions read are appended.
    // Index rule: reading stops in front of the next "%USER" line once a header has
    // been read (the line is not consumed), or at the end of the list; a call that
    // starts inside the list always consumes at least one line, so calling again
    // while index < lines.size() reads the symbols of a list one after the other.
    void FromStringList(const QStringList& lines, int& index);
    // Empties lines and writes the symbol.
    void ToStringList(QStringList& lines) const;

    // Every region except the one at skipIndex, then the active region when it has
    // points; each with its own bounds as source size, placed at (x, y) + its own
    // coordinates: (0, 0) draws every region where it is, at its own pen width.
    void Draw(QPainter& painter, int x, int y, int skipIndex);
    // Draws the symbol scaled into a formula item's rectangle, inside a margin of a
    // tenth of each side (at least 1 pixel). Regions are drawn in list order; the
    // active region is left as a copy of the last one.
    void DrawInItemRect(QPainter& painter, qint64 left, qint64 top, qint64 right, qint64 bottom);

    int AddRegion(const TLibRegion& region);
    void ClearRegions();
    // Index outside 0 .. count - 1 does nothing.
    void DeleteRegion(int index);
    void InitItem();
    void Assign(const TLibItem& source);
    // Index of the region at point p (last region first), -1 when none. On a hit
    // the active region becomes a copy of it with every point selected.
    int GetRegion(QPoint p, int tolerance);
    // Outside 0 .. count - 1 the region is appended; otherwise copied into the slot.
    bool SetRegion(const TLibRegion& region, int index);
    int IndexOf(const TLibRegion& region) const;
    // Step the active region to the next / previous region of the list, wrapping
    // around. False (nothing changes) when there are no regions.
    bool Next();
    bool Prev();
    int GetCount() const { return int(m_regions.size()); }
    // Size from the regions' bounds: trimmed (max - min) or from the origin (max);
    // 0 becomes 1. -1 and no change when there are no regions.
    int SetItemWidth(bool trim);
    int SetItemHeight(bool trim);
    // Moves every point so that the smallest region bounds' left and top become 0.
    void SetBoundingRegions();

private:
    QString m_name;
    int m_itemWidth = 0;
    int m_itemHeight = 0;
    std::vector<std::unique_ptr<TLibRegion>> m_regions;
    TLibRegion m_actReg;
};
