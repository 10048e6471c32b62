// The open hive as the main window holds it, apart from its widgets: the
// store, its album archive and keyword list, the deletion that can still be
// taken back, and what opening found out (rights, passwords, the highest
// counter of its identifiers).
#pragma once

#include "AlbumArchive.h"
#include "CardDeletion.h"
#include "HiveOpening.h"
#include "KeywordFile.h"
#include "TBase.h"

#include <QString>

struct THiveSession {
    // The store has the program's design; identifiers go into list lines.
    THiveSession();

    TTBase store;
    AlbumArchive album;   // read once a hive is opened, when it has one
    KeywordFile keywords;
    TDeleteUndo undo;     // the last deletion of the open hive
    bool open = false;
    bool modifyRight = false;
    bool writesUnsafe = false;  // its GlusterFS client loses writes: the store only reads it
    QString highestCounter = QStringLiteral("0000");
    QString viewPsw, modifyPsw;  // never logged

    // The open hive's data file.
    QString file() const;
    // The store takes over `trial`, on which HiveOpening::openOnTrial opened
    // `hiveFile` with the result `r`; the store's own progress report stays.
    // The album archive and the keyword list become the new hive's, and a
    // deletion made in another hive can no longer be taken back.
    HiveOpening::KeywordStart takeOver(TTBase& trial, const THiveOpenResult& r, const QString& hiveFile);
};
