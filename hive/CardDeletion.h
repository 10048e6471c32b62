// Deleting cards from a hive so that the deletion can be taken back: each
// record is read whole before it goes, and an undo appends exactly those
// lines again under the same identifiers, so the hive reads as before
// (records, keyword and name index entries; thumbnails and the key file are
// never touched by a deletion).
#pragma once

#include "TBase.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TDeletedCard {
    QString entry;       // the card-list entry, "name<TAB>identifier"
    TStringList record;  // the record's lines as they were read before it went
};

// One deletion: what the last delete command took from which hive.
struct TCardDeletion {
    QString hiveFile;
    std::vector<TDeletedCard> cards;  // in card-list order
    bool empty() const { return cards.empty(); }
};

struct TUndoResult {
    QStringList restored;  // entries whose records are back
    QStringList present;   // entries not restored: their identifier is in the hive again
    QStringList notStored; // entries the store refused to write (see its LastFailure)
    bool failed = false;   // some were refused
};

class CardDeletion {
public:
    // Deletes the records named by the identifiers of `entries` from `db`.
    // An entry without an identifier, or whose record is not in the hive, is
    // passed over. `gone[i]` tells whether entries[i] went.
    static TCardDeletion deleteCards(TTBase& db, const QString& hiveFile, const QStringList& entries,
                                     std::vector<bool>* gone = nullptr);

    // Appends the deleted records again, each exactly as it was read. A
    // record whose identifier has meanwhile come back (another program) is
    // left alone and reported in `present`.
    static TUndoResult undo(TTBase& db, const TCardDeletion& deletion);
};

// The deletion that "Visszavonás" takes back: the last one, while its hive
// stays open.
class TDeleteUndo {
public:
    void remember(TCardDeletion deletion) { m_last = std::move(deletion); }
    void forget() { m_last = TCardDeletion(); }
    // Whether there is a deletion of `hiveFile` to take back.
    bool canUndo(const QString& hiveFile) const { return !m_last.empty() && m_last.hiveFile == hiveFile; }
    int count() const { return int(m_last.cards.size()); }
    // Undoes the remembered deletion on `db`. What the store refused to write
    // stays remembered, to be tried again; the rest is forgotten.
    TUndoResult undo(TTBase& db);

private:
    TCardDeletion m_last;
};
