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
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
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
    // Windows of this object name come and go without an answer (a progress
    // window that may or may not be up long enough to be seen).
    void passOver(const QString& objectName) { m_passOver << objectName; }
    // A step that opens a modal window of its own (a refusal, a summary): it
    // runs once this answer has returned, and the window it acts on is not
    // answered again until another one has come and gone.
    void thenDeferred(Step s) {
        m_steps.push_back([this, s = std::move(s)](QWidget* w) {
            m_keep = w;
            QPointer<QWidget> target(w);
            QTimer::singleShot(0, w, [s, target] {
                if (target) s(target);
            });
        });
    }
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
        if (!m || m == m_last) return;
        if (!m->isVisible() || m_passOver.contains(m->objectName())) return;
        // A progress window asks nothing; whether it shows depends on the load.
        if (qobject_cast<QProgressDialog*>(m)) return;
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
        m_keep = nullptr;
        s(m);
        m_last = m_keep;
    }
    QTimer m_timer;
    QWidget* m_last = nullptr;
    QWidget* m_keep = nullptr;  // set by a deferred step: not answered again yet
    std::deque<Step> m_steps;
    QStringList m_passOver;
};
