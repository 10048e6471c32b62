// Answers the modal boxes of a window test as a user would.
#pragma once

#include "TMsgDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>

// Answers the modal boxes that come up, in order, and records their texts.
// A box nobody expected is rejected and recorded, so a test never hangs.
class BoxWatcher {
public:
    enum Kind { Button, File, Keys, Drive };
    struct Answer {
        Kind kind = Button;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QString file;  // the file name, or the text typed
        int key = 0;
        std::function<void(QDialog*)> drive;  // Drive: works the dialog as a user would
    };
    BoxWatcher() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void expect(QMessageBox::StandardButton b) { m_answers.push_back({Button, b, {}}); }
    void expectFile(const QString& f) { m_answers.push_back({File, QMessageBox::NoButton, f}); }
    // Any other dialog: `text` typed into its focused widget, then `key`.
    void expectKeys(const QString& text, int key) { m_answers.push_back({Keys, QMessageBox::NoButton, text, key}); }
    // A dialog of the program's own: `drive` fills it and closes it. Boxes the
    // dialog opens meanwhile take the answers queued after this one.
    void expectDialog(std::function<void(QDialog*)> drive) {
        m_answers.push_back({Drive, QMessageBox::NoButton, {}, 0, std::move(drive)});
    }
    QStringList texts;       // every box seen, in order
    QStringList unexpected;  // boxes without an answer
    bool allAnswered() const { return m_answers.empty(); }

private:
    void tick() {
        QWidget* m = QApplication::activeModalWidget();
        // Only boxes and dialogs are answered; a modal window of the program's
        // own (the projector) is the test's to drive.
        if (!m || !qobject_cast<QDialog*>(m)) return;
        // A progress window asks nothing: it shows whenever a step runs long
        // enough, which depends on the machine's load.
        if (qobject_cast<QProgressDialog*>(m)) return;
        if (m_driving.contains(m)) return;  // being worked by a test's hand
        QString text;
        if (auto* b = qobject_cast<QMessageBox*>(m)) text = b->text();
        else if (auto* d = qobject_cast<TMsgDialog*>(m)) {
            QStringList l;
            for (QLabel* line : d->lines()) l << line->text();
            text = l.join('\n');
        } else if (qobject_cast<QFileDialog*>(m)) text = QStringLiteral("<file dialog>");
        texts << text;
        if (m_answers.empty()) {
            unexpected << text;
            if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
            return;
        }
        const Answer a = m_answers.front();
        m_answers.pop_front();
        if (a.kind == Drive) {
            // Driven from a timer of its own: this one does not fire again
            // while its handler runs, and the boxes the dialog opens need it.
            m_driving << m;
            QTimer::singleShot(0, m, [this, m, drive = a.drive] {
                drive(static_cast<QDialog*>(m));
                m_driving.removeOne(m);
            });
        } else if (a.kind == Keys) {
            QWidget* target = m->focusWidget() ? m->focusWidget() : m;
            for (const QChar c : a.file) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(target, &press);
            }
            QKeyEvent press(QEvent::KeyPress, a.key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        } else if (auto* b = qobject_cast<QMessageBox*>(m)) b->button(a.button)->click();
        else if (auto* d = qobject_cast<TMsgDialog*>(m)) {
            // The program's own box lists its buttons as Yes, No, Cancel (or OK alone).
            const auto buttons = d->buttons();
            const int at = a.button == QMessageBox::No ? 1 : a.button == QMessageBox::Cancel ? 2 : 0;
            buttons.at(std::min<qsizetype>(at, buttons.size() - 1))->click();
        }
        else if (auto* f = qobject_cast<QFileDialog*>(m)) {
            f->selectFile(a.file);
            // The name typed in full, as a user would type it.
            if (auto* edit = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(a.file);
            static_cast<QDialog*>(f)->done(QDialog::Accepted);  // past the dialog's own checks: the answer is given
        }
    }
    QTimer m_timer;
    std::deque<Answer> m_answers;
    QList<QWidget*> m_driving;
};
