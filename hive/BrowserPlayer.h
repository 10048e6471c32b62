// The player beside the main window: made by the shell, it steps through the
// card list and plays the shown card's source, found anew at every play; the
// check mark of its menu item follows it.
#pragma once

#include "ResolveSource.h"

#include <functional>

class QAction;
class TCardEditor;
class TCardListView;
class TFormPlayer;
class QWidget;
struct TThumbInfo;

class TBrowserPlayer {
public:
    // `window` receives the player's commands; `services` find a source.
    TBrowserPlayer(QWidget* window, TCardListView* cards, TThumbInfo& info, TCardEditor* editor, QAction* item,
                   const TResolveServices& services);

    // The player to use (null: none); `selectAndClick` selects one card and
    // loads it as a click does.
    void attach(TFormPlayer* player, const std::function<void(int)>& selectAndClick);
    TFormPlayer* player() const { return m_player; }
    // The player commands: ccPlaySource, ccPlayerClosed, ccPlayerClose.
    void command(int command);
    // The card list was emptied: a shown player hides.
    void listReset();

private:
    void play();

    QWidget* m_window;
    TCardListView* m_cards;
    TThumbInfo& m_info;
    TCardEditor* m_editor;
    QAction* m_item;
    TResolveServices m_services;
    TFormPlayer* m_player = nullptr;  // owned by the shell
};
