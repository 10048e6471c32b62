// What deleting cards from the hive and taking the deletion back do to the
// card list, and what they say to the user, apart from the window.
#pragma once

#include "CardDeletion.h"
#include "CardEntries.h"
#include "HiveSession.h"

#include <QString>
#include <QStringList>
#include <vector>

class AppContext;

namespace CardListDeletion {

// The question before `chosen` entries go from the hive: the card by name
// and identifier, or their number; then how to take it back. Lines end with '\n'.
QString question(const AppContext& c, const QStringList& chosen);
// What the status panel says after `n` cards went.
QString deletedText(const AppContext& c, qsizetype n);
// The warning when `n` selected cards could not go.
QString notDeletedText(const AppContext& c, qsizetype n);
// What the status panel says after an undo brought `n` entries back.
QString restoredText(const AppContext& c, qsizetype n);
// The warning after an undo that could not bring everything back; empty when it did.
QString undoProblemText(const AppContext& c, const TUndoResult& r);

// After a deletion of the entries at `rows` (ascending): those that went
// (`gone`) leave the list, the others stay selected; no entry is shown.
void applyToList(TCardEntries& list, const std::vector<int>& rows, const std::vector<bool>& gone);
// After an undo: the restored entries come back, selected when `select`.
// The first selected row, or -1.
int restoreToList(TCardEntries& list, const QStringList& restored, bool select);

// Whether the card `id` is among the entries `chosen` (case ignored).
bool includesCard(const QStringList& chosen, const QString& id);
// Deletes from the open hive the cards of the selected entries `chosen` (at
// `rows`, ascending). When any went, the deletion is what an undo takes back
// and the list is left as applyToList leaves it; when none went, the list,
// its shown entry and the deletion remembered before stay. How many went.
int deleteSelected(THiveSession& hive, TCardEntries& list, const std::vector<int>& rows, const QStringList& chosen);

struct TListUndo {
    TUndoResult result;
    int first = -1;  // the first selected row after it
};
// Takes back the last deletion of the open hive: the records and their
// entries come back, the entries selected when `select`.
TListUndo undoDeletion(THiveSession& hive, TCardEntries& list, bool select);

}  // namespace CardListDeletion
