#include "CardListInput.h"

#include "CardListView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TCardListInput::TCardListInput(TCardListView* view, Hooks hooks)
    : QObject(view), m_view(view), m_hooks(std::move(hooks)) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

void TCardListInput::forward(QObject* target, QEvent* e) {
    target->removeEventFilter(this);
    QCoreApplication::sendEvent(target, e);
    target->installEventFilter(this);
}

void TCardListInput::remember() {
    m_selBefore = m_view->entries().selection();
    m_currentBefore = m_view->currentRow();
}

void TCardListInput::restoreSelection() {
    if (m_currentBefore == -2) return;
    m_view->entries().setSelection(m_selBefore);
    m_view->setCurrentRow(m_currentBefore);
}

void TCardListInput::followCurrentEntry() {
    const int row = m_view->currentRow();
    if (row < 0 || row == m_currentBefore) return;
    if (m_hooks.isShown(row)) return;
    m_hooks.follow(row);
}

bool TCardListInput::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_view->viewport()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(e);
            remember();
            if (m->button() == Qt::RightButton) {
                // The right button opens the popup; the selection stays as it was.
                forward(watched, e);
                restoreSelection();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // A click loads the clicked card; a drag that moved the current
            // entry loads the card it ended on.
            m_clickHandled = false;
            forward(watched, e);
            if (!m_clickHandled && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) followCurrentEntry();
            m_currentBefore = -2;
            return true;
        }
    }
    if (watched == m_view && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_hooks.play();
            return true;
        case Qt::Key_Delete:
        case Qt::Key_A:
        case Qt::Key_I:
            if (k->key() == Qt::Key_Delete || mods == Qt::ControlModifier) {
                m_hooks.command(k->key(), mods);
                return true;
            }
            break;
        default:
            break;
        }
        // Any other key that moves the current entry (arrows, pages, type to
        // find) loads its card, as a click does, or puts the selection back.
        remember();
        forward(watched, e);
        followCurrentEntry();
        m_currentBefore = -2;
        return true;
    }
    return QObject::eventFilter(watched, e);
}
