/*
 * Shows the card entries as text lines or as a grid of thumbnails and turns the user's selecting
 * into flags held by TCardEntries. The model turns the entries' listener calls into model resets
 * and a repaint signal, the selection model writes Qt's selection commands into the flags, and the
 * delegates read them back through SelectedRole. Qt's own selection ranges stay empty, so what is
 * selected must be asked of the entries. The current entry lives in Qt's selection model and is
 * copied to the entries as it changes, which is how it is found again after a reset.
 */
#include "CardListView.h"

#include "AnsiCodec.h"
#include "ItemIdentifier.h"

#include <QApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

QString fromAnsi(const std::string& s) { return AnsiCodec::fromAnsi(s); }

// The view sets State_Selected from the selection model's own ranges, which stay empty here, so it
// is the role that finds a selected entry.
bool selectedRow(const QStyleOptionViewItem& option, const QModelIndex& index) {
    return (option.state & QStyle::State_Selected) || index.data(TCardListItemModel::SelectedRole).toBool();
}

// The icon by the identifier's first letter; without a separator by the
// entry's own first character.
QChar typeLetter(const QString& entry) {
    // "Rose", a TAB and "P12" give 'P'; a bare "Rose" gives 'R'; with no text to take it from, the
    // letter is a null QChar.
    const QString id = identifierOfEntry(entry);
    return entry.contains(QLatin1Char('\t')) ? (id.isEmpty() ? QChar() : id[0])
                                             : (entry.isEmpty() ? QChar() : entry[0]);
}

void drawFocus(QPainter* p, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus)) return;
    QPen pen(option.palette.color(QPalette::Text));
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    // An outline is drawn one pixel wider and higher than its rectangle, so without the -1 it
    // would leave the row and not be painted over with it.
    p->drawRect(option.rect.adjusted(0, 0, -1, -1));
}

// A line of the list: the type icon and the name.
class TCardDelegate : public QStyledItemDelegate {
public:
    TCardDelegate(const TTypeIcons& icons, QObject* parent) : QStyledItemDelegate(parent), m_icons(icons) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString entry = index.data(Qt::DisplayRole).toString();
        const bool selected = selectedRow(option, index);
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
        p->drawPixmap(r.left() + 2, r.top(), m_icons.icon(typeLetter(entry)));
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(option.font);
        p->drawText(QRect(r.left() + 20, r.top(), r.width() - 20, r.height()), Qt::AlignLeft | Qt::AlignTop,
                    nameOfEntry(entry));
        drawFocus(p, option);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // 3 plus the font's character height, at least the picture icon's height.
        const int pixel = QFontInfo(option.font).pixelSize();
        // The list has uniform item sizes, so the height must not depend on the entry. A 13 pixel
        // font asks for 16; a picture icon 18 high makes it 18.
        return {option.rect.width(), std::max(3 + pixel, int(m_icons.picture().deviceIndependentSize().height()))};
    }

private:
    const TTypeIcons& m_icons;
};

// The thumbnail box leaves (120 - 104) / 2 = 8 pixels on either side and 4 above. In a cell
// starting at 0 it ends at 81, the name starts at 85 and has 26 pixels of height, so a change to
// one size moves the others.
constexpr int kCellWidth = 120, kCellHeight = 112, kThumbWidth = 104, kThumbHeight = 78;

// A cell of the grid: the card's thumbnail (its type icon when it has none)
// over its name.
class TThumbDelegate : public QStyledItemDelegate {
public:
    TThumbDelegate(const TTypeIcons& icons, const TCardListView* view)
        : QStyledItemDelegate(const_cast<TCardListView*>(view)), m_icons(icons), m_view(view) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString entry = index.data(Qt::DisplayRole).toString();
        const bool selected = selectedRow(option, index);
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
        const QRect box(r.left() + (r.width() - kThumbWidth) / 2, r.top() + 4, kThumbWidth, kThumbHeight);
        const QPixmap thumb = m_view->thumbnail(identifierOfEntry(entry));
        const QPixmap shown = thumb.isNull() ? m_icons.icon(typeLetter(entry)) : thumb;
        // A type icon keeps its own size in the window's units (its pixels are
        // the screen's); a thumbnail is fitted to the box.
        const QSize own = shown.deviceIndependentSize().toSize();
        // A 16x16 icon scales to 78x78 and is bounded back to 16x16; a 50x50 thumbnail does grow
        // to 78x78.
        const QSize fit = own.scaled(box.size(), Qt::KeepAspectRatio).boundedTo(thumb.isNull() ? own : box.size());
        const QRect at(box.left() + (box.width() - fit.width()) / 2, box.top() + (box.height() - fit.height()) / 2,
                       fit.width(), fit.height());
        p->drawPixmap(at, shown);
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(option.font);
        const QRect text(r.left() + 2, box.bottom() + 4, r.width() - 4, r.bottom() - box.bottom() - 4);
        // The name may wrap into two lines, so it is cut at twice the text width: 232 pixels for a
        // 116 pixel line.
        p->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                    p->fontMetrics().elidedText(nameOfEntry(entry), Qt::ElideRight, text.width() * 2));
        drawFocus(p, option);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCellWidth, kCellHeight}; }

private:
    const TTypeIcons& m_icons;
    const TCardListView* m_view;
};

}  // namespace

// ---------------------------------------------------------------- model

TCardListItemModel::TCardListItemModel(TCardEntries& entries, QObject* parent)
    : QAbstractListModel(parent), m_entries(entries) {
    // A change of rows is passed on as a whole reset, so the entries must call aboutToChange and
    // changed in pairs around it.
    TCardEntries::Listener l;
    l.aboutToChange = [this] { beginResetModel(); };
    l.changed = [this] { endResetModel(); };
    l.selectionChanged = [this] { emit selectionFlagsChanged(); };
    m_entries.setListener(std::move(l));
}

int TCardListItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_entries.count();
}

QVariant TCardListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.count()) return {};
    if (role == Qt::DisplayRole) return fromAnsi(m_entries.line(index.row()));
    if (role == SelectedRole) return m_entries.isSelected(index.row());
    return {};
}

// ---------------------------------------------------------------- selection

TCardSelectionModel::TCardSelectionModel(TCardListItemModel* model)
    : QItemSelectionModel(model), m_entries(model->entries()) {}

void TCardSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    QItemSelection s;
    // An invalid index becomes an empty selection, which still lets a Clear command empty the
    // flags.
    if (index.isValid()) s.select(index, index);
    select(s, command);
}

// Clear wins over Current, which first undoes the previous command. If Shift selected rows 2 to 4
// and the next command is Current with Select on 2 to 3, rows 2 to 4 get their earlier flags back,
// then 2 and 3 are set, so 4 ends as it was before. The base class is not called.
void TCardSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    if (command == NoUpdate) return;
    // The entries' selection changed meanwhile by other hands: the last
    // command is not to be replaced any more.
    if (m_entries.selectionGeneration() != m_generation) m_current.clear();
    m_entries.beginUpdate();
    if (command & Clear) {
        m_entries.clearSelection();
    } else if (command & Current) {
        for (const auto& [row, was] : m_current) m_entries.setSelected(row, was);
    }
    m_current.clear();
    if (command & (Select | Deselect | Toggle)) {
        for (const QItemSelectionRange& r : selection) {
            for (int row = std::max(r.top(), 0); row <= r.bottom() && row < m_entries.count(); ++row) {
                // The flag is noted before it is set: Toggle needs it now, and a following Current
                // command needs it to put the row back.
                const bool was = m_entries.isSelected(row);
                m_current.emplace_back(row, was);
                m_entries.setSelected(row, (command & Toggle) ? !was : bool(command & Select));
            }
        }
    }
    m_entries.endUpdate();
    // Read last, so that the flags set above do not count as a change by other hands at the next
    // command.
    m_generation = m_entries.selectionGeneration();
}

void TCardSelectionModel::clear() {
    m_entries.clearSelection();
    m_current.clear();
    clearCurrentIndex();
}

void TCardSelectionModel::reset() {
    // The rows were re-made; the entries keep their selection.
    // (The base class would clear the selection through clear().)
    m_current.clear();
    // With signals on, losing the current index would write -1 into the entries' current row, and
    // the view's modelReset handler could not find the entry again.
    const QSignalBlocker quiet(this);
    clearCurrentIndex();
}

// ---------------------------------------------------------------- rows

QString TCardRow::text() const { return m_view->text(m_row); }
bool TCardRow::isSelected() const { return m_view->entries().isSelected(m_row); }
void TCardRow::setSelected(bool on) const { m_view->entries().setSelected(m_row, on); }

// ---------------------------------------------------------------- view

TCardListView::TCardListView(TCardEntries& store, const TTypeIcons& icons, QWidget* parent)
    : QListView(parent), m_model(new TCardListItemModel(store, this)) {
    setModel(m_model);
    // setModel made a default selection model, and setSelectionModel does not delete the one it
    // replaces.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TCardSelectionModel(m_model));
    delete old;
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setItemDelegate(new TCardDelegate(icons, this));
    m_gridDelegate = new TThumbDelegate(icons, this);
    // Both delegates are children of the view, since setItemDelegate takes no ownership; they stay
    // alive while setThumbnailGrid swaps them.
    m_lineDelegate = itemDelegate();
    // The selection overrides emit none of Qt's selection signals, so the repaint has to come from
    // here.
    connect(m_model, &TCardListItemModel::selectionFlagsChanged, this, [this] {
        viewport()->update();
        emit listChanged();
    });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_selectedWas = entries().selectedCount(); });
    // Connected after setModel and the selection model, so their own reset handling has run and
    // the current index set here is not lost again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The current entry follows its entry through the re-made rows.
        const int row = entries().currentRow();
        if (row >= 0) selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
        // As the selection goes: entries that come or go unselected change none of it.
        if (entries().selectedCount() != m_selectedWas) emit listChanged();
    });
    // Must follow setSelectionModel, or it would listen to the deleted default model.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
        entries().setCurrentRow(now.isValid() ? now.row() : -1);
    });
}

void TCardListView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (e->button() != Qt::LeftButton || !at.isValid() || mods != Qt::ControlModifier) {
        QListView::mousePressEvent(e);
        return;
    }
    // Ctrl with the mouse flips the entry. The view would only select it: it
    // decides by a selection it does not keep (the entries keep it).
    const bool was = entries().isSelected(at.row());
    QListView::mousePressEvent(e);
    // Written after the base class has handled the press, so that this flag is the one that stays.
    entries().setSelected(at.row(), !was);
}

int TCardListView::currentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A row out of range, such as -1, leaves no current entry.
void TCardListView::setCurrentRow(int row) {
    selectionModel()->setCurrentIndex(row >= 0 && row < count() ? m_model->index(row, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
}

QString TCardListView::text(int row) const { return fromAnsi(entries().line(row)); }

QRect TCardListView::visualItemRect(const TCardRow& row) const { return rowRect(row.row()); }

QRect TCardListView::rowRect(int row) const { return visualRect(m_model->index(row, 0)); }

QList<TCardRow> TCardListView::selectedItems() const {
    QList<TCardRow> out;
    for (int r : entries().selectedRows()) out.push_back(TCardRow(this, r));
    return out;
}

void TCardListView::clearSelection() { entries().clearSelection(); }
// 199999 entries leave the cursor alone, 200000 change it.
TListBusyCursor::TListBusyCursor(qsizetype entries) : m_on(entries >= 200000) {
    if (m_on) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Goes by the decision made at the start, not by the present length: a removal may have shortened
// the list, and each override must be restored once.
TListBusyCursor::~TListBusyCursor() {
    if (m_on) QApplication::restoreOverrideCursor();
}

void TCardListView::selectAll() {
    const TListBusyCursor busy(count());
    entries().selectAll();
}

void TCardListView::invertSelection() {
    const TListBusyCursor busy(count());
    entries().invertSelection();
}

void TCardListView::removeSelected() {
    const TListBusyCursor busy(count());
    entries().removeSelected();
}

void TCardListView::removeRows(const std::vector<int>& rows) {
    const TListBusyCursor busy(count());
    entries().removeRows(rows);
}

void TCardListView::setThumbnailGrid(bool on) {
    if (on == m_grid) return;
    m_grid = on;
    const int row = currentRow();
    setItemDelegate(on ? m_gridDelegate : m_lineDelegate);
    // The view mode goes first, because setting it can change flow, wrapping, movement and
    // dragging; the calls below then settle them. An empty grid size returns the lines to the
    // delegate's size hint.
    setViewMode(on ? QListView::IconMode : QListView::ListMode);
    setFlow(on ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(on);
    setResizeMode(on ? QListView::Adjust : QListView::Fixed);
    setMovement(QListView::Static);
    setGridSize(on ? QSize(kCellWidth, kCellHeight) : QSize());
    setSpacing(0);
    setDragEnabled(false);
    if (row >= 0) {
        setCurrentRow(row);
        scrollTo(m_model->index(row, 0));
    }
    viewport()->update();
}

void TCardListView::setThumbnailSource(std::function<QPixmap(const QString&)> source) {
    m_thumbSource = std::move(source);
    forgetThumbnails();
}

// Keys are upper-cased, so "p12" and "P12" share one picture. Past 2000 pictures the whole store
// is dropped at the next fetch, and the visible cells ask again as they are drawn.
QPixmap TCardListView::thumbnail(const QString& id) const {
    if (!m_thumbSource || id.isEmpty()) return {};
    const QString key = id.toUpper();
    auto it = m_thumbs.constFind(key);
    if (it != m_thumbs.constEnd()) return *it;
    // Only the cells drawn ask; a screenful at a time is kept, and then some.
    if (m_thumbs.size() > 2000) m_thumbs.clear();
    QPixmap p = m_thumbSource(id);
    // 800x600 becomes 104x78 and 300x600 becomes 39x78; smaller pictures are kept as they are.
    if (!p.isNull() && (p.width() > kThumbWidth || p.height() > kThumbHeight))
        p = p.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ++m_fetched;
    // A null answer is kept too, or a card without a thumbnail would be asked for at every
    // repaint.
    m_thumbs.insert(key, p);
    return p;
}

void TCardListView::forgetThumbnails() {
    m_thumbs.clear();
    viewport()->update();
}
