// The main window as the search window's host: the search works on the
// window's store, card list, collected identifiers and keyword list, and
// tells it which line to show.
#pragma once

#include "SearchHost.h"
#include "TFormKalvorBrowser.h"

class TFormKalvorBrowser::SearchHostAdapter : public TSearchHost {
public:
    explicit SearchHostAdapter(TFormKalvorBrowser& w) : m_w(w) {}

    TTBase& hiveStore() override;
    TCardListModel& cardList() override;
    TIdentifierList& collectedIds() override;
    KeywordFile& keywordList() override;
    std::string shownCardId() const override;
    void clearShownCard() override;
    void showCardOfLine(int line) override;
    void setCurrentLine(int line) override;
    void setLinesSelected(bool any) override;
    void setListStatus(const QString& text) override;
    void postCommand(int group, int command) override;
    QStringList sourceLabels() const override;
    QChar callerTypeLetter() const override;
    bool handOffMode() const override;

private:
    TFormKalvorBrowser& m_w;
};
