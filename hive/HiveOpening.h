// Opening a hive for the main window, apart from its widgets: the hive is
// opened on a store of its own (whatever fails, the hive open before stays
// open), and what the user reads about it comes through the language table.
#pragma once

#include <QString>
#include <functional>

#include "HiveFiles.h"
#include "KeywordFile.h"

class AppContext;

class HiveOpening {
public:
    // Opens `file` on `trial` with the program's store design, identifiers
    // pasted into list lines and the open hive's `delegate`.
    static THiveOpenResult openOnTrial(TTBase& trial, TStoreDelegate* delegate, const QString& file,
                                       const QString& installCode, const TRightsCheck& rights,
                                       const std::function<void(int)>& progress = {});

    // Makes the empty hive `dataFile` (its key file written empty) on a store
    // of its own with `delegate`: the open hive's store is not touched. False
    // when it could not be made; nothing of it is left then.
    static bool createEmpty(TStoreDelegate* delegate, const QString& dataFile);

    // Why `file` was not opened, for a warning; empty when there is nothing
    // to tell (a file that is not there, or the password prompt had its say).
    static QString failureText(const AppContext& c, const THiveOpenResult& r, const QString& file);
    // The new hive `dataFile` could not be made.
    static QString createFailureText(const AppContext& c, const QString& dataFile);
    // The card list's count after opening, with the note of a hive on FUSE.
    static QString loadedText(const AppContext& c, const THiveOpenResult& r);

    // The keyword list of `hiveFile`: read from its key file when there is one.
    enum KeywordStart {
        KeywordsLoaded,      // read and ready
        KeywordsUnreadable,  // the key file is there but cannot be read: the list stays empty, not ready
        KeywordsToHarvest,   // no key file: the list is to be harvested from the hive
    };
    static KeywordStart startKeywordList(KeywordFile& keywords, const QString& hiveFile);

    // A file chosen in the open or the import dialog, as it is read: a saved
    // list (mode 2) or a hive (mode 1) by the extension typed (".klg", ".kap"),
    // else by the dialog's filter (`listFilter`: the saved lists').
    struct TChosenFile {
        QString file;
        int mode = 1;
        QString refusal;  // why it is not read, for a sorry box; empty when it can be
    };
    static int modeOf(const QString& chosen, int filterMode);
    // The open command opens what is there: a hive it would have to make empty
    // (a file of another kind chosen as a hive) is refused.
    static TChosenFile chosenToOpen(const AppContext& c, const QString& chosen, bool listFilter);
    // An import reads the name with its kind's extension when none was typed.
    static TChosenFile chosenToImport(const AppContext& c, const QString& chosen, bool listFilter);

    // Packs the open hive and rebuilds its indexes in the current format;
    // `indexing` (may be empty) is told when the rebuild starts. A failed
    // pack keeps the old files whole and the index format as it was.
    static bool pack(TTBase& db, const std::function<void()>& indexing = {});
    // The pack of `hiveFile` failed.
    static QString packFailureText(const AppContext& c, const QString& hiveFile);
};
