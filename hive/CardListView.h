// The card list on screen: a view over TCardEntries. The selection lives in
// the entries (one flag each), so selecting all, inverting and removing the
// selected entries stay one pass however long the list is; the view's own
// selecting (clicks, Shift and Ctrl with arrows and the mouse) is translated
// into those flags. The same view shows the list as lines or as a grid of the
// cards' thumbnails.
#pragma once

#include "CardEntries.h"
#include "TypeIcons.h"

#include <QAbstractListModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QListView>
#include <QPixmap>
#include <functional>

class TCardListView;

// The wait cursor while a whole-list operation runs on a list long enough
// for it to take a noticeable time.
class TListBusyCursor {
public:
    explicit TListBusyCursor(qsizetype entries);
    ~TListBusyCursor();
    TListBusyCursor(const TListBusyCursor&) = delete;
    TListBusyCursor& operator=(const TListBusyCursor&) = delete;

private:
    bool m_on;
};

class TCardListItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum { SelectedRole = Qt::UserRole + 1 };
    explicit TCardListItemModel(TCardEntries& entries, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    TCardEntries& entries() const { return m_entries; }

signals:
    // The selection changed (rows did not).
    void selectionFlagsChanged();

private:
    TCardEntries& m_entries;
};

// Keeps nothing itself: every selection command lands in the entries' flags.
class TCardSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit TCardSelectionModel(TCardListItemModel* model);
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void reset() override;

private:
    TCardEntries& m_entries;
    // The rows of the last command with their flags before it: a command
    // marked Current (Shift with the mouse or the arrows) replaces it.
    std::vector<std::pair<int, bool>> m_current;
    uint64_t m_generation = 0;
};

// A row of the list, as the list widget's items were used.
class TCardRow {
public:
    TCardRow(const TCardListView* view, int row) : m_view(view), m_row(row) {}
    const TCardRow* operator->() const { return this; }
    int row() const { return m_row; }
    QString text() const;
    bool isSelected() const;
    void setSelected(bool on) const;

private:
    const TCardListView* m_view;
    int m_row;
};

class TCardListView : public QListView {
    Q_OBJECT
public:
    TCardListView(TCardEntries& entries, const TTypeIcons& icons, QWidget* parent = nullptr);

    TCardEntries& entries() const { return m_model->entries(); }
    TCardListItemModel* cardModel() const { return m_model; }

    int count() const { return m_model->rowCount(); }
    int currentRow() const;
    void setCurrentRow(int row);  // without changing the selection
    QString text(int row) const;
    TCardRow item(int row) const { return TCardRow(this, row); }
    QRect visualItemRect(const TCardRow& row) const;
    QRect rowRect(int row) const;
    QList<TCardRow> selectedItems() const;
    int selectedCount() const { return entries().selectedCount(); }
    void clearSelection();
    // Whole-list operations, under the wait cursor on a long list.
    void selectAll() override;
    void invertSelection();
    void removeSelected();
    void removeRows(const std::vector<int>& rows);  // ascending

    // The grid of thumbnails ("Nézet") or the lines.
    void setThumbnailGrid(bool on);
    bool thumbnailGrid() const { return m_grid; }
    // Fetches a card's thumbnail by identifier (a null picture when it has none);
    // asked only for the rows being drawn, the answers are kept.
    void setThumbnailSource(std::function<QPixmap(const QString& id)> source);
    QPixmap thumbnail(const QString& id) const;
    // How many thumbnails were fetched so far (each at most once while kept).
    int thumbnailsFetched() const { return m_fetched; }
    void forgetThumbnails();

signals:
    // The selection changed (also when selected entries went).
    void listChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    TCardListItemModel* m_model;
    QAbstractItemDelegate* m_lineDelegate = nullptr;
    QAbstractItemDelegate* m_gridDelegate = nullptr;
    bool m_grid = false;
    std::function<QPixmap(const QString&)> m_thumbSource;
    mutable QHash<QString, QPixmap> m_thumbs;
    mutable int m_fetched = 0;
    int m_selectedWas = 0;
};
