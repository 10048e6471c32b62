// What an import or an export takes before any store is touched: the other
// hive, the identifiers to bring, or why it cannot start; the run itself on
// the open hive's store; and what the user reads when it has run. Every text
// comes through the language table.
#pragma once

#include <QString>
#include <QStringList>

#include "HiveTransfer.h"
#include "KeywordFile.h"

#include <functional>

class AppContext;

// The chosen name with `ext` (".kap", ".klg") when it has no extension.
QString withDefaultExt(const QString& chosen, const QString& ext);

struct TImportSource {
    enum Refusal {
        None,
        ListUnreadable,   // the saved list cannot be read: an error
        ListHiveMissing,  // the hive the list names is not there: a warning with advice
        SameHive,         // the source is the open hive itself
    };
    Refusal refusal = None;
    QString text;        // the message of a refusal, lines parted by '\r' for ListHiveMissing
    QString source;      // the other hive
    QStringList ids;     // the identifiers the saved list names
    bool fromList = false;  // false: every item of the source
};

// Where an import into `openHive` from `chosen` (a hive, or a saved list when
// `savedList`) takes its items from.
TImportSource importSource(const AppContext& c, const QString& chosen, bool savedList, const QString& openHive);

struct TExportTarget {
    enum Refusal {
        None,
        SameHive,     // the target is the open hive itself
        NoneSelected  // nothing to export
    };
    Refusal refusal = None;
    QString text;  // the message of a refusal
    QString file;  // the target hive
};

// Where an export from `openHive` of `selected` identifiers goes.
TExportTarget exportTarget(const AppContext& c, const QString& chosen, const QString& openHive, qsizetype selected);

struct TTransferReport {
    QString count;    // for the list's count label
    QString failure;  // the error box's lines when the copy stopped short; empty otherwise
};

// What the user reads after a copy: `countId`/`countDefault` has "%d" for the
// records copied.
TTransferReport transferReport(const AppContext& c, const QString& countId, const QString& countDefault,
                               const TTransferResult& r);

// An import or export that has run (or stopped at the other hive).
struct TTransferRun {
    TOtherHive other;        // not `ok`: the other hive was not taken and nothing was copied
    TTransferResult result;
    bool keywordsRead = false;  // the open hive's key file took new keywords and `keywords` read them
};

// Imports what `in` names into the hive open on `open`, whose keyword list
// is `keywords`. `started` is told once the other hive is open, before the
// copy. A refused `in` starts nothing; a source that is not there is not made
// (`other.failure` tfSourceUnreadable).
TTransferRun runImport(TTBase& open, KeywordFile& keywords, const TImportSource& in, const TRightsCheck& rights,
                       const TTransferHooks& hooks, const std::function<void()>& started = {});
// Exports the items `ids` of the hive open on `open` into the hive `target`
// (made when it does not exist).
TTransferRun runExport(TTBase& open, const QString& target, const QStringList& ids, const TRightsCheck& rights,
                       const TTransferHooks& hooks, const std::function<void()>& started = {});
