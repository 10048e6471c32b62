/*
 * Takes records out of an open store and can write them back. deleteCards keeps a full copy of
 * what it removes in a TCardDeletion, and undo appends from that copy after asking the store which
 * names are in use again. TDeleteUndo holds the last such copy and cuts it down to the refused
 * cards after an undo.
 */
#include "CardDeletion.h"

#include "AnsiCodec.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"

#include <span>
#include <string>

namespace {

// Gives an empty key for an entry without a tab or one that toStore can't convert; deleteCards
// passes over both.
std::string idOfEntry(const QString& entry) {
    if (!entry.contains(QLatin1Char('\t'))) return {};
    std::string key;
    if (!toStore(identifierOfEntry(entry), key)) return {};
    return key;
}

}  // namespace

TCardDeletion CardDeletion::deleteCards(TTBase& db, const QString& hiveFile, const QStringList& entries,
                                        std::vector<bool>* gone) {
    TCardDeletion d;
    d.hiveFile = hiveFile;
    if (gone) gone->assign(size_t(entries.size()), false);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::string key = idOfEntry(entries[i]);
        if (key.empty()) continue;
        TStringList lines;
        // DeleteRecord takes no key and so depends on this read just before it; keep the two calls
        // together.
        if (db.ReadRecord(key, &lines) != 0) continue;
        if (!db.DeleteRecord()) continue;
        d.cards.push_back({entries[i], std::move(lines)});
        if (gone) (*gone)[size_t(i)] = true;
    }
    return d;
}

TUndoResult CardDeletion::undo(TTBase& db, const TCardDeletion& deletion) {
    TUndoResult r;
    std::vector<std::string> names;
    names.reserve(deletion.cards.size());
    // A record of fewer than two lines still gets an empty name, so that exists[i] stays matched
    // with cards[i].
    for (const TDeletedCard& c : deletion.cards) names.push_back(c.record.size() > 1 ? c.record[1] : std::string());
    const std::vector<bool> exists = db.NamesExist(std::span<const std::string>(names));
    std::vector<TStringList> toAppend;
    std::vector<const TDeletedCard*> appended;
    for (size_t i = 0; i < deletion.cards.size(); ++i) {
        if (i < exists.size() && exists[i]) {
            r.present << deletion.cards[i].entry;
            continue;
        }
        toAppend.push_back(deletion.cards[i].record);
        appended.push_back(&deletion.cards[i]);
    }
    if (toAppend.empty()) return r;
    const std::vector<bool> stored = db.AppendRecords(toAppend);
    for (size_t i = 0; i < appended.size(); ++i) {
        // A card without an answer in `stored` counts as refused, so it is kept for another try.
        if (i < stored.size() && stored[i]) {
            r.restored << appended[i]->entry;
        } else {
            r.failed = true;
            r.notStored << appended[i]->entry;
        }
    }
    return r;
}

TUndoResult TDeleteUndo::undo(TTBase& db) {
    const TUndoResult r = CardDeletion::undo(db, m_last);
    // What the store refused stays to be tried again; the rest is done.
    std::vector<TDeletedCard> left;
    for (TDeletedCard& c : m_last.cards)
        if (r.notStored.contains(c.entry)) left.push_back(std::move(c));
    // hiveFile stays as it was, so canUndo still holds for this hive while refused cards are left.
    m_last.cards = std::move(left);
    return r;
}
