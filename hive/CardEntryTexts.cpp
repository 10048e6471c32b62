/*
 * Turns the list's Windows-1250 lines and identifiers into Qt strings, and Qt text into lines for
 * the list. The readers copy out without changing the entries, while placeSavedCard and addLines
 * alter the list through insert, replace or one batched update.
 */
#include "CardEntryTexts.h"

#include "AnsiCodec.h"
#include "CardEntries.h"
#include "SavedList.h"

namespace cardEntryTexts {

QStringList lines(const TCardEntries& list) {
    QStringList out;
    out.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) out << AnsiCodec::fromAnsi(list.line(i));
    return out;
}

QStringList selectedLines(const TCardEntries& list) {
    QStringList out;
    for (int r : list.selectedRows()) out << AnsiCodec::fromAnsi(list.line(r));
    return out;
}

QStringList selectedIdentifiers(const TCardEntries& list) {
    QStringList out;
    for (int r : list.selectedRows()) {
        const std::string id = list.identifier(r);
        if (!id.empty()) out << AnsiCodec::fromAnsi(id);
    }
    return out;
}

QStringList collectedIdentifiers(const TCardEntries& list) {
    QStringList out;
    for (const std::string& id : list.collected().items()) out << AnsiCodec::fromAnsi(id);
    return out;
}

QStringList linesToSave(const TCardEntries& list) {
    QList<bool> selected;
    selected.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) selected << list.isSelected(i);
    // Flag i belongs to line i, as both are gathered in row order from the same list.
    return SavedList::entriesToSave(lines(list), selected);
}

int placeSavedCard(TCardEntries& list, const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad) {
    std::string line;
    AnsiCodec::toAnsi(name + QLatin1Char('\t') + id, line);
    if (wasNew) {
        // Compares whole lines byte for byte, so one that differs just in case counts as another
        // line.
        for (int i = 0; i < list.count(); ++i)
            if (list.line(i) == line) return -1;
        return list.insert(line);
    }
    // Needs a known earlier name that differs and a shown row; otherwise the list stays untouched.
    if (!nameAtLoad.isEmpty() && nameAtLoad != name && list.loadedRow() >= 0) list.replace(list.loadedRow(), line);
    return -1;
}

void addLines(TCardEntries& list, QStringList& lines) {
    if (lines.isEmpty()) return;
    list.reserve(size_t(lines.size()));
    // Holds back the sort and the closing notice until endUpdate.
    list.beginUpdate();
    std::string line;
    for (QString& e : lines) {
        line.clear();
        AnsiCodec::toAnsi(e, line);
        list.addLine(line, false);
        e = QString();
    }
    list.endUpdate();
}

}  // namespace cardEntryTexts
