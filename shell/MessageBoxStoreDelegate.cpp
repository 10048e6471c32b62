/*
 * Translates between the record store's message codes and Qt: message picks icon, caption and
 * buttons, blocks until the box is closed and returns the answer as an id code. The busy cursor is
 * handled apart from this, with a depth counter of its own.
 */
#include "MessageBoxStoreDelegate.h"

#include "AnsiCodec.h"
#include "AppContext.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "TMsgDialog.h"

int MessageBoxStoreDelegate::message(const std::string& text, TMsgType type, TMsgButtons buttons) {
    QString body = AnsiCodec::fromAnsi(text);
    // The pair goes first; replacing single carriage returns before it would turn each CR LF into
    // two line breaks.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace('\r', '\n');

    QMessageBox::Icon icon = QMessageBox::Critical;
    QString caption;
    switch (type) {
    case TMsgType::mtError:
        icon = QMessageBox::Critical;
        caption = m_context.LocalText("103", "Hiba!");
        break;
    case TMsgType::mtWarning:
        icon = QMessageBox::Warning;
        caption = m_context.LocalText("101", "Figyelem!");
        break;
    case TMsgType::mtQuestion:
        icon = QMessageBox::Question;
        caption = m_context.LocalText("101", "Figyelem!");
        break;
    case TMsgType::mtInformation:
        icon = QMessageBox::Information;
        caption = m_context.LocalText("101", "Figyelem!");
        break;
    }
    // These starting values serve mbOK as they are, and mbCancel keeps OK as its default button.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    switch (buttons) {
    case TMsgButtons::mbOK: break;
    case TMsgButtons::mbCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case TMsgButtons::mbRetryCancel:
        set = QMessageBox::Retry | QMessageBox::Cancel;
        defaultButton = QMessageBox::Retry;
        break;
    case TMsgButtons::mbYesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        defaultButton = QMessageBox::Yes;
        break;
    }
    QMessageBox box(icon, caption, body, set, m_owner);
    box.setDefaultButton(defaultButton);
    keepAboveOwner(box);
    // Qt decides what Escape returns: Cancel where that button exists, otherwise the only button
    // or No, so an OK box gives idOk and a yes-no box idNo.
    switch (box.exec()) {
    case QMessageBox::Ok: return idOk;
    case QMessageBox::Retry: return idRetry;
    case QMessageBox::Yes: return idYes;
    case QMessageBox::No: return idNo;
    default: return idCancel;  // Cancel, Escape, the close box
    }
}

void MessageBoxStoreDelegate::beep() { QApplication::beep(); }

// Qt stacks override cursors, so each "on" needs its own "off": after on, on, off the depth is 1
// and the cursor is still busy. An "off" at depth 0 does nothing, which keeps it from removing a
// cursor set by other code.
void MessageBoxStoreDelegate::busyCursor(bool on) {
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        ++m_busyDepth;
    } else if (m_busyDepth > 0) {
        QGuiApplication::restoreOverrideCursor();
        --m_busyDepth;
    }
}
