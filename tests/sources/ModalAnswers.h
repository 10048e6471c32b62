// Answers the modal windows a test brings up, in order, as a user would: each
// answer is a step that acts on the window (clicks a button, types a folder).
// Every window seen is recorded with its text; a window nobody expected is
// rejected and recorded, so a test never hangs.
#pragma once

#include "TMsgDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

// Types `text` into `w` key by key, letters beyond ASCII included.
inline void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class ModalAnswers {
public:
    using Step = std::function<void(QWidget*)>;
    ModalAnswers() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void then(Step s) { m_steps.push_back(std::move(s)); }
    // The box button whose caption (accelerators removed) is `caption`.
    void press(const QString& caption) {
        then([caption](QWidget* w) {
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text().remove('&') == caption) {
                    b->click();
                    return;
                }
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        });
    }
    // A folder chosen in the folder picker, typed into its name field.
    void chooseFolder(const QString& folder) {
        then([folder](QWidget* w) {
            auto* f = qobject_cast<QFileDialog*>(w);
            if (!f) {
                static_cast<QDialog*>(w)->reject();
                return;
            }
            f->setDirectory(folder);
            f->selectFile(folder);
            if (auto* edit = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(folder);
            static_cast<QDialog*>(f)->done(QDialog::Accepted);
        });
    }
    QStringList texts;
    QStringList titles;
    QStringList unexpected;
    bool allAnswered() const { return m_steps.empty(); }

    static QString textOf(QWidget* m) {
        if (auto* b = qobject_cast<QMessageBox*>(m)) return b->text();
        if (auto* d = qobject_cast<TMsgDialog*>(m)) {
            QStringList l;
            for (QLabel* line : d->lines()) l << line->text();
            return l.join('\n');
        }
        return m->objectName();
    }

private:
    void tick() {
        QWidget* m = QApplication::activeModalWidget();
        // A window just answered is not asked again while it is still on
        // its way out (its answer may be running events meanwhile).
        if (m != m_answered) m_answered = nullptr;
        if (!m || m == m_last || m == m_answered) return;
        if (!m->isVisible()) return;
        m_last = m;
        texts << textOf(m);
        titles << m->windowTitle();
        if (m_steps.empty()) {
            unexpected << textOf(m);
            if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
            m_last = nullptr;
            return;
        }
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        m_answered = m;
        s(m);
        m_last = nullptr;
    }
    QTimer m_timer;
    QWidget* m_last = nullptr;
    QPointer<QWidget> m_answered;
    std::deque<Step> m_steps;
};
