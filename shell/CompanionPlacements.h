// Where the companion windows (thumbnail viewer, player, search window)
// appear and what is kept of their places. A window with a stored place gets
// it, brought onto a screen present, at its first showing; one without opens
// beside the main window's card list, never over it. The place each last had
// is remembered, also for a window that is destroyed when it closes.
#pragma once

#include "WindowPlacement.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class CompanionPlacements : public QObject {
public:
    // `cardListRight` gives the card list's right edge in screen coordinates.
    CompanionPlacements(QWidget* mainWindow, std::function<int()> cardListRight);
    ~CompanionPlacements() override;

    // Where a window without a stored place opens: just right of the card
    // list, at the main window's right edge, or in its lower right corner, so
    // that the companions open side by side rather than over each other.
    enum class Side { BesideList, AtRight, LowerRight };
    // The window named `objectName` takes `stored` when `isStored`, else its
    // place on `side`.
    void add(const QString& objectName, const WindowPlacement& stored, bool isStored, Side side = Side::BesideList);
    // The place the window last had (or the stored one when it never showed).
    WindowPlacement placement(const QString& objectName) const;
    // Where a window of `size` opens when it has no stored place.
    QRect besideCardList(const QSize& size, Side side = Side::BesideList) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        WindowPlacement placement;
        bool known = false;   // a place to give (stored, or seen since)
        Side side = Side::BesideList;
        QList<QPointer<QWidget>> placed;  // window instances already given their place
    };
    QPointer<QWidget> m_main;
    std::function<int()> m_cardListRight;
    QHash<QString, Entry> m_entries;
};
