// The card list's entries in the program's text (the store keeps them as
// Windows-1250 bytes): the lines, their identifiers, what a saved list of the
// list holds, and many lines merged in at once.
#pragma once

#include <QStringList>

class TCardEntries;

namespace cardEntryTexts {

QStringList lines(const TCardEntries& list);
QStringList selectedLines(const TCardEntries& list);
// Identifiers of the selected entries, in the list's order; an entry
// without one is passed over.
QStringList selectedIdentifiers(const TCardEntries& list);
// The identifiers standing in the list, sorted without regard to case.
QStringList collectedIdentifiers(const TCardEntries& list);
// What a saved list of `list` holds: every line when fewer than two are
// selected, otherwise the selected lines in list order.
QStringList linesToSave(const TCardEntries& list);
// A card was saved as `name` (its name when loaded `nameAtLoad`): a new card
// goes into the list unless its line stands there already, and its row is
// returned to be selected; a renamed card's line is replaced at the shown
// row, which it keeps. -1 when no row is to be selected.
int placeSavedCard(TCardEntries& list, const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad);
// Adds `lines`, unselected, by one sort and one merge. Each line's text is
// let go as soon as the list holds it: `lines` is left with empty strings.
void addLines(TCardEntries& list, QStringList& lines);

}  // namespace cardEntryTexts
