// Items moved between hives record by record: import copies the items of
// another hive (or those a saved list names) into the open hive, export copies
// the selected items of the card list into another hive, created when needed.
// Both work on two stores given by the caller; thumbnails and label paths are
// not copied. The target's key file takes the keywords of the records stored.
//
// The records go into the target with the store's batched appends. A record
// whose identifier the target already holds is not written: the caller is
// asked whether to go on, after everything before it has been stored. When the
// target refuses a batch (a full disk, files that may not be written) the
// copy stops: the batches stored before it are whole and nothing of the
// refused one is kept.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>
#include <vector>

#include "HiveFiles.h"
#include "TBase.h"

// The answer to "the target holds this identifier already; go on?".
enum TDuplicateAnswer {
    daYes,     // go on without this record, ask again at the next
    daYesAll,  // go on without this one and every later duplicate, without asking
    daNo,      // stop here
    daNoAll,   // stop here (no later question is asked either)
};

struct TTransferHooks {
    // The identifier is in the target already: true goes on without it.
    std::function<bool(const QString& id)> askDuplicate;
    // The same question with the answers for all later duplicates; used in
    // place of `askDuplicate` when set.
    std::function<TDuplicateAnswer(const QString& id)> askDuplicateForAll;
    // `done` records stored of `total` identifiers.
    std::function<void(int done, int total)> progress;
    // Records written in one batch at most: a longer run between duplicates
    // is cut into batches of this size (bounding the memory of a batch).
    size_t batchLimit = 1000000;
};

// Why a copy stopped short, for the message the user reads.
enum TTransferFailure {
    tfNone,
    tfReadOnly,          // the target's files or its volume may not be written
    tfDiskFull,          // the target's volume has no room for the next batch
    tfBusy,              // another program holds the target's files
    tfWriteFailed,       // the target refused a batch for another reason
    tfSourceUnreadable,  // the source hive cannot be read
    tfTargetUnreadable,  // the target's index cannot be read
    tfNotAHive,          // the chosen file is not a hive's data file
    tfCannotCreate,      // the missing target (or its folder) cannot be made
    tfDamaged,           // the target fails the store's check: nothing is written into it
    tfNoRight,           // the password asked for was not given
};

// The other hive of an import or export, as opening it went.
struct TOtherHive {
    bool ok = false;
    bool created = false;              // the data file was made empty
    TTransferFailure failure = tfNone;  // set when not `ok`
    QString hive;                      // its data file
    QString error;                     // English, for tools and tests
};

struct TTransferResult {
    int copied = 0;           // records stored in the target
    int missing = 0;          // identifiers the source does not hold (skipped)
    int duplicates = 0;       // identifiers refused because the target holds them
    bool stoppedByUser = false;
    bool failed = false;      // the target refused a write or could not be read
    TTransferFailure failure = tfNone;  // set with `failed`
    QString error;            // English, for the message when `failed`
    QString failedHive;       // the data file of the hive that failed
    bool keyFileWritten = false;  // the target's key file took the new keywords
};

class HiveTransfer {
public:
    // Opens `file` (extension made ".kap") as the other hive of an import or
    // export: created empty (format 3.2, encoding on) when it does not exist;
    // its three indexes attached and rebuilt when any is missing, the project
    // file written after a rebuild; otherwise the headers of index files 0 and
    // 1 (import) or 0, 1 and 2 (export) must read. The store gets the
    // program's design settings. False with `error` (English).
    static bool openOther(TTBase& db, const QString& file, bool exportTarget, QString* error = nullptr,
                          bool* created = nullptr);
    // The same, with the hive's rights: a hive with passwords needs the view
    // right (import source) or the modify right (export target) from
    // `rights` (which prompts); without `rights` it is refused. A busy hive
    // is told apart from one that is not a hive, and an existing export
    // target must pass the store's check (`checkTarget`). Nothing is written
    // into an existing hive here but the rebuild of a missing index.
    static TOtherHive open(TTBase& db, const QString& file, bool exportTarget, const TRightsCheck& rights = {});

    // Whether `target` may take records: its headers and index files agree,
    // no maintenance was cut short, and (up to a size where that stays
    // quick) the store's full check passes. tfNone when it may.
    static TTransferFailure checkTarget(TTBase& target, QString* error = nullptr);

    // The same hive, by file: true when `a` and `b` name one data file.
    static bool sameHive(const QString& a, const QString& b);

    // Every record name of `source` in index order, less the rights record.
    static QStringList allIdentifiers(TTBase& source);

    // Copies the records of `ids`, in this order, from `source` to `target`.
    // Identifiers missing from the source are skipped silently. The target
    // must not be read-only and must pass `checkTarget` (checked first).
    // Success is judged by the records this copy stored, whatever other
    // programs write meanwhile. Afterwards the target's key file holds its
    // keywords and those of the records stored (harvested whole when the
    // hive had none).
    static TTransferResult copy(TTBase& source, TTBase& target, const QStringList& ids,
                                const TTransferHooks& hooks = {});

    // Brings the target's key file up to date with `keywords` (added in the
    // list's order and rules); a hive without one gets all its keywords.
    // False when the file cannot be read or written.
    static bool updateKeyFile(TTBase& target, const std::vector<std::string_view>& keywords);
};
