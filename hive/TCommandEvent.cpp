/*
 * Registers one event type on first use and carries a group and a command to a window, queued from
 * the heap or handled at once from the stack.
 */
#include "TCommandEvent.h"

#include <QCoreApplication>

QEvent::Type TCommandEvent::eventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void TCommandEvent::post(QObject* target, int group, int command) {
    QCoreApplication::postEvent(target, new TCommandEvent(group, command));
}

bool TCommandEvent::send(QObject* target, int group, int command) {
    TCommandEvent e(group, command);
    return QCoreApplication::sendEvent(target, &e);
}
