// Formula sheets (.FRM): a list of positioned items - texts, symbols drawn with
// lines and arcs, and references to library symbols - read from a Windows-1250
// text file and painted on any QPainter.
#pragma once

#include "TLibItem.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPainter;

enum TGridMode { gridDot, gridLine };
enum TFormulaVersion { fv1_0, fv1_1 };

// Left, top, right, bottom in sheet pixels; right and bottom are exclusive.
struct TFormulaRect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
    bool operator==(const TFormulaRect&) const = default;
};

struct TFormulaItem {
    int kind = 17;         // 0 .. 255; the kinds drawn are listed at TmFormula::DrawItem
    TFormulaRect bounds;
    QByteArray text;       // the file's bytes: Windows-1250, or the Symbol font's own code
    int fontIndex = 0;
    int fontSize = 13;     // points
    QColor colour = QColor(0, 0, 0);
    bool bold = false;
    bool italic = false;
    bool selected = false;
    std::unique_ptr<TLibItem> libSymbol;  // kind 13 only: carries the symbol's name

    QString Text() const;  // text decoded from Windows-1250
};

class TmFormula {
public:
    // Item kinds.
    enum Kind {
        kRoot = 0, kSum = 1, kLeftParen = 2, kRightParen = 3, kLeftBracket = 4,
        kRightBracket = 5, kLeftBrace = 6, kRightBrace = 7, kHorizontalBar = 8,
        kVerticalBar = 9, kIntegral = 10, kLibSymbol = 13, kText = 14, kSymbolText = 15,
        kBox = 16, kEmpty = 17,
    };

    TmFormula();
    TmFormula(const TmFormula&) = delete;
    TmFormula& operator=(const TmFormula&) = delete;

    int Gridx() const { return m_gridx; }
    void SetGridx(int v) { m_gridx = v; }
    int Gridy() const { return m_gridy; }
    void SetGridy(int v) { m_gridy = v; }
    bool GridVisible() const { return m_gridVisible; }
    void SetGridVisible(bool v) { m_gridVisible = v; }
    TGridMode GridMode() const { return m_gridMode; }
    void SetGridMode(TGridMode v) { m_gridMode = v; }
    bool SnapToGrid() const { return m_snapToGrid; }
    void SetSnapToGrid(bool v) { m_snapToGrid = v; }
    TFormulaVersion FormulaVersion() const { return m_version; }
    void SetFormulaVersion(TFormulaVersion v) { m_version = v; }
    QColor ColorBk() const { return m_colorBk; }
    void SetColorBk(const QColor& c) { m_colorBk = c; }
    QColor ColorGrid() const { return m_colorGrid; }
    void SetColorGrid(const QColor& c) { m_colorGrid = c; }

    const QStringList& Fonts() const { return m_fonts; }
    int ItemCount() const { return int(m_items.size()); }
    const TFormulaItem& Item(int index) const { return m_items.at(size_t(index)); }
    TFormulaItem& Item(int index) { return m_items.at(size_t(index)); }
    // Appends an item (for callers that build a sheet in memory).
    TFormulaItem& AddItem();

    // Number of items read; 0 when the file cannot be read or has fewer than 2
    // lines; -1 when reading an item failed (the items before it stay).
    int LoadFormula(const QString& fileName);
    // The same from the file's bytes.
    int LoadFormulaData(const QByteArray& data);

    void NormalizeOrigin();
    // The union of the item rectangles, except that the first box (kind 16) after
    // the first item ends the scan and is the result. (0, 0, 0, 0) without items.
    TFormulaRect GetSheetBounds() const;
    // Background, grid and every item in list order.
    void DrawSheet(QPainter& painter, const TFormulaRect& rect);
    void DrawItem(QPainter& painter, TFormulaItem& item);
    // Frees the items; the font list is cut back to its first two entries.
    void ClearItems();

    // Files larger than this are not formula sheets and are not read.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
    bool readItem(const QList<QByteArray>& lines, qsizetype at, TFormulaItem& item) const;
    QString fontNameFor(const TFormulaItem& item) const;

    int m_gridx = 10;
    int m_gridy = 10;
    bool m_gridVisible = false;
    TGridMode m_gridMode = gridDot;
    bool m_snapToGrid = false;
    TFormulaVersion m_version = fv1_0;
    QColor m_colorBk;
    QColor m_colorGrid;
    QStringList m_fonts;
    std::vector<TFormulaItem> m_items;
};

namespace kalvor::formula {
// Text written for the "Symbol" font is in that font's own code (a = alpha,
// p = pi, 0xE5 = the summation sign...); this gives the Unicode text to draw.
QString decodeSymbolFontText(const QByteArray& bytes);
// Windows-1250 bytes to text.
QString decodeCp1250(const QByteArray& bytes);
}  // namespace kalvor::formula
