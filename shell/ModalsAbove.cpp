#include "ModalsAbove.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWindow>

ModalsAbove::ModalsAbove(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

ModalsAbove::~ModalsAbove() {
    if (qApp) qApp->removeEventFilter(this);
}

bool ModalsAbove::eventFilter(QObject* watched, QEvent* event) {
    // At the show event the window is made but not yet mapped: its flags reach
    // the window manager with it.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || !dialog->isModal() || !dialog->windowHandle()) return false;
    if (dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint) return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
            dialog->windowHandle()->setFlags(dialog->windowHandle()->flags() | Qt::WindowStaysOnTopHint);
            break;
        }
    return false;
}
