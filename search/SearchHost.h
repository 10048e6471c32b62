// What the search window uses of the main window: its card list, the lists it
// keeps in step, the shown card and the command message. The main window
// implements this; tests give a plain one.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class TTBase;
class TCardListModel;
class TIdentifierList;
class KeywordFile;

class TSearchHost {
public:
    virtual ~TSearchHost() = default;
    virtual TTBase& hiveStore() = 0;  // TDB
    virtual TCardListModel& cardList() = 0;
    virtual TIdentifierList& collectedIds() = 0;
    virtual KeywordFile& keywordList() = 0;  // the hive's keyword list and key file
    // Identifier of the card shown in the editor, empty when none.
    virtual std::string shownCardId() const = 0;
    // Clears the editor; the current line becomes -1.
    virtual void clearShownCard() = 0;
    // The line becomes current and its card is shown.
    virtual void showCardOfLine(int line) = 0;
    virtual void setCurrentLine(int line) = 0;
    // The flag "some lines are selected"; the command states are refreshed.
    virtual void setLinesSelected(bool any) = 0;
    virtual void setListStatus(const QString& text) = 0;
    // The command message (group, command), posted.
    virtual void postCommand(int group, int command) = 0;
    virtual QStringList sourceLabels() const = 0;
    // The type letter a calling program asked for, or a blank.
    virtual QChar callerTypeLetter() const = 0;
    // Serving a calling program (hand-off mode).
    virtual bool handOffMode() const = 0;
};
