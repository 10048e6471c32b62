// Drives modal windows of a test from a timer: each step waits for a modal
// window of the given kind, then acts on it as a user would.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

class DialogDriver {
public:
    DialogDriver() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    // `act` runs on the first modal window for which `match` is true.
    void then(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act) {
        m_steps.push_back({std::move(match), std::move(act)});
    }
    template <typename T>
    void on(std::function<void(T*)> act) {
        then([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
             [act](QWidget* w) { act(qobject_cast<T*>(w)); });
    }
    bool done() const { return m_steps.empty(); }

private:
    struct Step {
        std::function<bool(QWidget*)> match;
        std::function<void(QWidget*)> act;
    };
    void tick() {
        QWidget* m = QApplication::activeModalWidget();
        if (!m || m_steps.empty() || m == m_last) return;
        if (!m_steps.front().match(m)) return;
        Step s = m_steps.front();
        m_steps.pop_front();
        m_last = m;
        s.act(m);
        m_last = nullptr;
    }
    QTimer m_timer;
    std::deque<Step> m_steps;
    QWidget* m_last = nullptr;
};

#include <QTest>

// Types `text` into `w` key by key; letters beyond ASCII arrive as a keyboard
// with those keys sends them (a key event carrying the letter).
inline void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
