// How the card list answers the user's hand, so that the card acted on is the
// card shown: a click loads the clicked card; a key or a drag that moves the
// current entry loads the card it lands on, and when that card is not loaded
// (the save question's Cancel) the selection goes back as it was; the right
// button opens the popup and leaves the selection as it was; Enter plays;
// Delete, Ctrl+A and Ctrl+I are the list's own commands.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class TCardListView;

class TCardListInput : public QObject {
public:
    struct Hooks {
        std::function<void(int row)> follow;   // the current entry moved to `row`: its card is to be loaded
        std::function<bool(int row)> isShown;  // whether the card of `row` is the one shown
        std::function<void()> play;            // Enter
        std::function<void(int key, Qt::KeyboardModifiers mods)> command;  // Delete, Ctrl+A, Ctrl+I
    };
    // Watches `view` and its viewport; lives as long as the view.
    TCardListInput(TCardListView* view, Hooks hooks);

    // A click of the list was handled while the event was delivered.
    void clickHandled() { m_clickHandled = true; }
    // Puts back the selection and current entry of before the user's last
    // press or key (nothing when none is remembered).
    void restoreSelection();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void remember();
    void followCurrentEntry();
    // Delivers `e` to `target` past this filter.
    void forward(QObject* target, QEvent* e);

    TCardListView* m_view;
    Hooks m_hooks;
    std::vector<uint8_t> m_selBefore;
    int m_currentBefore = -2;  // -2: nothing remembered
    bool m_clickHandled = false;
};
