/*
 * Passes the search window's requests straight to the main window's own objects, reaching its
 * private members as a nested class. It holds only the reference m_w, so the window must outlive
 * it. Changes to the current line or the selection go through here so that the list text and the
 * enabled items are refreshed with them.
 */
#include "BrowserSearchHost.h"

#include "AnsiCodec.h"
#include "TCardEditor.h"
#include "TCommandEvent.h"
#include "TListCountLabel.h"

#include <QMenu>


TTBase& TFormKalvorBrowser::SearchHostAdapter::hiveStore() { return m_w.TDB; }
TCardListModel& TFormKalvorBrowser::SearchHostAdapter::cardList() { return m_w.m_cards; }
// Kept inside the same m_cards that cardList() hands out.
TIdentifierList& TFormKalvorBrowser::SearchHostAdapter::collectedIds() { return m_w.m_cards.collected(); }
KeywordFile& TFormKalvorBrowser::SearchHostAdapter::keywordList() { return m_w.m_hive.keywords; }

// Empty when the editor has no card loaded.
std::string TFormKalvorBrowser::SearchHostAdapter::shownCardId() const {
    std::string id;
    if (m_w.Panel1->cardLoaded()) AnsiCodec::toAnsi(m_w.Panel1->cardId(), id);
    return id;
}

// May return with the card still shown, so a caller can't take the editor for empty afterwards.
void TFormKalvorBrowser::SearchHostAdapter::clearShownCard() {
    // Changes made to the card while the search window was open are
    // offered for saving first; Cancel leaves the editor as it is.
    if (!m_w.askToSave()) return;
    m_w.Panel1->emptyEditor();
    m_w.m_thumbInfo.ID.clear();
    m_w.m_thumbInfo.Name.clear();
    m_w.m_thumbInfo.Path.clear();
    // Emptied in place: the pixmap belongs to the viewer, and the pointer is null while that is
    // closed.
    if (m_w.m_thumbInfo.Picture) *m_w.m_thumbInfo.Picture = QPixmap();
    setCurrentLine(-1);
    m_w.m_cards.setLoadedRow(-1);
    m_w.refreshListText();
    m_w.refreshStatus();
}

void TFormKalvorBrowser::SearchHostAdapter::showCardOfLine(int line) {
    setCurrentLine(line);
    m_w.lbCardsClick(line, false);
}

// A line outside the list, such as -1, still goes to the list view but leaves m_clickedIndex at
// its last valid value.
void TFormKalvorBrowser::SearchHostAdapter::setCurrentLine(int line) {
    if (line >= 0 && line < m_w.lbCards->count()) m_w.m_clickedIndex = line;
    m_w.lbCards->setCurrentRow(line);
}

// The group item needs two selected cards, so `any` alone does not turn it on.
void TFormKalvorBrowser::SearchHostAdapter::setLinesSelected(bool any) {
    m_w.mmGroup->setEnabled(any && m_w.m_cards.selectedCount() > 1);
    m_w.refreshListText();
    m_w.refreshStatus();
}

void TFormKalvorBrowser::SearchHostAdapter::setListStatus(const QString& text) { m_w.LabelListCount->setText(text); }
void TFormKalvorBrowser::SearchHostAdapter::postCommand(int group, int command) { TCommandEvent::post(&m_w, group, command); }
QStringList TFormKalvorBrowser::SearchHostAdapter::sourceLabels() const { return m_w.m_catalogue.labels(); }

// A space stands for no caller.
QChar TFormKalvorBrowser::SearchHostAdapter::callerTypeLetter() const {
    return m_w.m_handOff.hasCaller() ? m_w.m_handOff.request().wantedType : QLatin1Char(' ');
}

bool TFormKalvorBrowser::SearchHostAdapter::handOffMode() const { return m_w.m_handOff.hasCaller(); }
