// The words an empty card list shows: what to do next. Without a hive: open
// one, make one, or get to know the demo; with a hive and no entries: search,
// or record a new item. Lives as a child of the list's viewport.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <functional>

class AppContext;
class QAbstractItemView;

class EmptyListHint : public QObject {
    Q_OBJECT
public:
    // `hiveOpen` tells whether a hive is open; the hint follows the list's
    // rows and its enabled state (which follows the open hive).
    EmptyListHint(QAbstractItemView* list, std::function<bool()> hiveOpen, const AppContext& context);

    QLabel* label() const { return m_label; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> m_list;
    std::function<bool()> m_hiveOpen;
    QPointer<QLabel> m_label;  // the viewport's child: may go first when the list is destroyed
    QString m_noHive;
    QString m_noEntries;
};
