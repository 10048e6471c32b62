// Names for screen readers. Each window, when it first shows, gives every
// control that has no accessible name one: the label that stands for it (its
// buddy, or the label just left of it or just above it), the title of the
// group it sits in, its hint, or the words of its placeholder; a button that
// shows only a picture is described by its hint. The main lists, which no
// label names, have names of their own.
#pragma once

#include <QObject>
#include <QSet>

class AppContext;
class QWidget;

class AccessibleNames : public QObject {
public:
    // Watches every window of the application while it lives.
    explicit AccessibleNames(const AppContext& context, QObject* parent = nullptr);
    ~AccessibleNames() override;

    // Names the unnamed controls of `window` now.
    void nameControls(QWidget* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const AppContext& m_context;
};
