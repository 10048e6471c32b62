/*
 * Places registered companion windows and records where they go, by filtering the application's
 * events and matching windows by object name. An entry outlives its window, so a new instance of
 * the same name gets the last recorded place.
 */
#include "CompanionPlacements.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

CompanionPlacements::CompanionPlacements(QWidget* mainWindow, std::function<int()> cardListRight)
    : m_main(mainWindow), m_cardListRight(std::move(cardListRight)) {
    qApp->installEventFilter(this);
}

CompanionPlacements::~CompanionPlacements() {
    // qApp is null when the application object has gone first.
    if (qApp) qApp->removeEventFilter(this);
}

void CompanionPlacements::add(const QString& objectName, const WindowPlacement& stored, bool isStored, Side side) {
    Entry& e = m_entries[objectName];
    e.side = side;
    e.placement = stored;
    // A stored placement without a valid rectangle counts as none, so the window opens on its
    // side.
    e.known = isStored && normalRectOf(stored).isValid();
}

WindowPlacement CompanionPlacements::placement(const QString& objectName) const {
    return m_entries.value(objectName).placement;
}

QRect CompanionPlacements::besideCardList(const QSize& size, Side side) const {
    if (!m_main) return QRect(QPoint(0, 0), size);
    const QRect frame = m_main->frameGeometry();
    // With a frame whose right edge is 1199 and a window 400 wide, the left edge is 1199 - 12 -
    // 400 = 787.
    if (side == Side::AtRight) return QRect(QPoint(frame.right() - 12 - size.width(), frame.top() + 60), size);
    if (side == Side::LowerRight)
        return QRect(QPoint(frame.right() - 12 - size.width(), frame.bottom() - 40 - size.height()), size);
    const int left = m_cardListRight ? m_cardListRight() + 12 : frame.left() + frame.width() / 3;
    return QRect(QPoint(left, frame.top() + 60), size);
}

bool CompanionPlacements::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    auto it = m_entries.find(w->objectName());
    if (it == m_entries.end()) return false;
    Entry& e = *it;
    e.placed.removeAll(nullptr);
    if (type == QEvent::Show && !e.placed.contains(w)) {
        // Listed before setGeometry(), whose move and resize events can come back through this
        // filter.
        e.placed << w;
        const QRect wanted = e.known ? normalRectOf(e.placement) : besideCardList(w->size(), e.side);
        w->setGeometry(placedOnScreen(w, wanted));
    }
    // Moves before the first showing are ignored, or they would overwrite the stored place;
    // minimized and maximized states leave the normal rectangle as it was.
    if (w->isVisible() && e.placed.contains(w) && !w->isMinimized() && !w->isMaximized()) {
        setNormalRect(e.placement, w->geometry());
        e.known = true;
    }
    return false;
}
