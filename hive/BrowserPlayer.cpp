#include "BrowserPlayer.h"

#include "CardListView.h"
#include "TCardEditor.h"
#include "TCommandEvent.h"
#include "TFormPlayer.h"
#include "TThumbInfo.h"

#include <QAction>

TBrowserPlayer::TBrowserPlayer(QWidget* window, TCardListView* cards, TThumbInfo& info, TCardEditor* editor,
                               QAction* item, const TResolveServices& services)
    : m_window(window), m_cards(cards), m_info(info), m_editor(editor), m_item(item), m_services(services) {}

void TBrowserPlayer::attach(TFormPlayer* player, const std::function<void(int)>& selectAndClick) {
    m_player = player;
    if (!player) return;
    TPlayerHost host;
    host.commandTarget = m_window;
    host.cardList = m_cards;
    host.cardCount = [this] { return m_cards->count(); };
    host.cardIndex = [this] { return m_cards->currentRow(); };
    host.selectAndClick = selectAndClick;
    player->setHost(host);
}

void TBrowserPlayer::command(int command) {
    if (command == ccPlaySource) play();
    else if (command == ccPlayerClosed) m_item->setChecked(false);
    else if (command == ccPlayerClose && m_player) m_player->close();
}

void TBrowserPlayer::listReset() {
    if (m_player && m_item->isChecked()) m_player->hide();
}

void TBrowserPlayer::play() {
    // Enter or a double click with no card shown (an empty list) plays nothing.
    if (!m_player || m_info.ID.isEmpty()) return;
    // Resolved at every play: a volume may have been mounted elsewhere, or a
    // folder of the label changed, since the last one.
    m_player->loadedSource.clear();
    m_info.Path = m_editor->sourceText();
    if (ResolveSource(m_window, m_info.Path, m_editor->labelText(), m_editor->labelPaths(), m_services) != 0) return;
    m_editor->reloadLabelPaths();  // a volume folder may have joined the label
    if (m_player->PlayCard(m_info.ID, m_info.Name, m_info.Path)) {
        m_player->loadedSource = m_editor->sourceText();
        m_item->setChecked(true);
        m_window->activateWindow();
    }
}
