/*
 * Carries a deletion through both the store and the visible list, and builds the messages for it.
 * deleteSelected removes the records first, remembers them for undo and then takes out the rows
 * whose records went. undoDeletion goes the other way and lists again what the store took back.
 * The text functions fill counts into localized patterns.
 */
#include "CardListDeletion.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "ItemIdentifier.h"

#include <algorithm>

namespace {
QString counted(const AppContext& c, const char* id, const char* text, qsizetype n) {
    QString t = c.LocalText(id, text, int(n));
    return t.replace(QLatin1String("%d"), QString::number(n));
}
}  // namespace

namespace CardListDeletion {

QString question(const AppContext& c, const QStringList& chosen) {
    QString text;
    if (chosen.size() == 1) {
        text = c.LocalText("6000", "Törli a kaptárból ezt az elemet?|%s");
        // The single entry is shown as "name (identifier)" in place of %s.
        text.replace(QLatin1String("%s"), nameOfEntry(chosen.first()) + QStringLiteral(" (") +
                                              identifierOfEntry(chosen.first()) + QLatin1Char(')'));
    } else {
        text = counted(c, "6001", "Törli a kaptárból a kijelölt %d elemet?", chosen.size());
    }
    text += QLatin1Char('|') + c.LocalText("6002", "A törlés a Szerkesztés menü Visszavonás pontjával (Ctrl+Z) visszavonható.");
    // A bar in the patterns stands for a line break, so the question, the entry and the undo hint
    // come out on separate lines.
    return text.replace(QLatin1Char('|'), QLatin1Char('\n'));
}

QString deletedText(const AppContext& c, qsizetype n) {
    return counted(c, "6003", "%d elem törölve a kaptárból (Visszavonás: Ctrl+Z).", n);
}

QString notDeletedText(const AppContext& c, qsizetype n) {
    return counted(c, "6004", "%d kijelölt elem nem volt törölhető (már nincs a kaptárban, vagy a kaptár nem írható).", n);
}

QString restoredText(const AppContext& c, qsizetype n) { return counted(c, "6005", "%d elem visszaállítva.", n); }

// Gives an empty string when nothing was present again and nothing was refused.
QString undoProblemText(const AppContext& c, const TUndoResult& r) {
    QStringList lines;
    if (!r.present.isEmpty())
        lines << counted(c, "6006", "%d elem azonosítója közben újra a kaptárba került, ezek nem állíthatók vissza.",
                         r.present.size());
    if (r.failed)
        lines << counted(c, "6007", "%d elem visszaállítása nem sikerült; a Visszavonás később újra megpróbálható.",
                         r.notStored.size());
    return lines.join(QLatin1Char('\n'));
}

// `gone[k]` speaks of `rows[k]`, and `rows` must ascend, since a staying row moves up by the
// number of removed rows before it. Rows 2, 5, 7 with 2 and 7 gone: 5 stays and is selected again
// as 4.
void applyToList(TCardEntries& list, const std::vector<int>& rows, const std::vector<bool>& gone) {
    std::vector<int> going, stayed;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k < gone.size() && gone[k]) going.push_back(rows[k]);
        else stayed.push_back(rows[k] - int(going.size()));  // its row once those above have gone
    }
    // The old selection is dropped first, so that just the entries that could not be deleted end
    // up selected.
    list.clearSelection();
    list.removeRows(going);
    for (int r : stayed) list.setSelected(r, true);
    list.setLoadedRow(-1);
}

// With `select` the old selection is cleared first, so the returned row is the topmost restored
// one, or -1 if none came back. Without it the result is the first row of the selection already
// there.
int restoreToList(TCardEntries& list, const QStringList& restored, bool select) {
    if (select) list.clearSelection();
    list.beginUpdate();
    std::string line;
    for (const QString& e : restored) {
        line.clear();
        AnsiCodec::toAnsi(e, line);
        list.addLine(line, select);
    }
    list.endUpdate();
    return list.firstSelected();
}

bool includesCard(const QStringList& chosen, const QString& id) {
    return std::any_of(chosen.begin(), chosen.end(), [&id](const QString& e) {
        return identifierOfEntry(e).compare(id, Qt::CaseInsensitive) == 0;
    });
}

// `rows` and `chosen` must run in parallel, because the flags made for `chosen` are applied to
// `rows`.
int deleteSelected(THiveSession& hive, TCardEntries& list, const std::vector<int>& rows, const QStringList& chosen) {
    std::vector<bool> gone;
    TCardDeletion deletion = CardDeletion::deleteCards(hive.store, hive.file(), chosen, &gone);
    const int deleted = int(deletion.cards.size());
    // When nothing went, the earlier deletion stays remembered and the list keeps its selection.
    if (deleted == 0) return 0;
    hive.undo.remember(std::move(deletion));
    applyToList(list, rows, gone);
    return deleted;
}

TListUndo undoDeletion(THiveSession& hive, TCardEntries& list, bool select) {
    TListUndo u;
    u.result = hive.undo.undo(hive.store);
    // Entries present again or refused are not listed here; the refused ones wait in hive.undo.
    u.first = restoreToList(list, u.result.restored, select);
    return u;
}

}  // namespace CardListDeletion
