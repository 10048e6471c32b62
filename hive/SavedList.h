// Saved card lists (".klg"): Windows-1250 text, CR LF lines. The first line
// names the hive (with a folder, or relative to the list's own folder); every
// other line is a card-list entry (name, tab, identifier).
#pragma once

#include <QString>
#include <QStringList>

// Why a saved list was not read or written.
enum TSavedListFailure {
    slNone,
    slUnreadable,          // the file cannot be read
    slNotAList,            // no hive line, control or undefined bytes: not a saved list
    slCannotWrite,         // the file cannot be written
    slNotAnsi,             // a line has a character outside Windows-1250
};

struct SavedList {
    QString hiveFile;     // the hive named by the first line, resolved; empty without lines
    QStringList entries;  // the card-list entries, empty lines dropped

    // Reads `file`. False (with `error`, English, and `failure`) when it
    // cannot be read or is not a saved list: its first line must name a
    // ".kap" file, and no byte may be a control character (but tab, CR, LF)
    // or one that Windows-1250 leaves undefined.
    static bool read(const QString& file, SavedList& out, QString* error = nullptr,
                     TSavedListFailure* failure = nullptr);
    // Writes the hive line, the hive's full path, and the entries.
    static bool write(const QString& file, const QString& hiveFile, const QStringList& entries,
                      QString* error = nullptr, TSavedListFailure* failure = nullptr);
    // The hive named by a first line: an absolute name as written, any other
    // relative to `listFolder`. Either separator is accepted. A name with a
    // drive letter ("C:\KALVOR\X.kap", written on another system) is looked
    // for as its file name in `listFolder`.
    static QString resolveHiveLine(const QString& line, const QString& listFolder);

    // The name a saved list is written under: without an extension ".klg" is
    // added; any other extension (letter case aside) becomes ".klg".
    static QString listFileName(const QString& chosen);
    // What a save writes: every entry when fewer than two are selected,
    // otherwise the selected ones in list order.
    static QStringList entriesToSave(const QStringList& all, const QList<bool>& selected);
};

// What opening a file means for the hive and the card list: a hive (mode 1)
// or a saved list (any other mode), given the hive open now.
struct THiveOpenPlan {
    enum Action {
        Nothing,       // the file (or the saved list it names) does not exist: nothing changes
        ListOnly,      // keep the open hive; replace only the card list (or leave it)
        OpenHive,      // open `hiveFile` (a hive chosen as such: the file as chosen), then show `entries`
        MissingHive,   // the named hive (`hiveFile`) is missing: nothing is opened or made
        Refused,       // the file is not a saved list that can be read (`failure`)
    };
    Action action = Nothing;
    QString hiveFile;
    QStringList entries;
    QString listFile;                      // the saved list read
    QString error;                         // English, when the saved list was refused
    TSavedListFailure failure = slNone;
};

THiveOpenPlan planHiveOpen(const QString& file, int mode, const QString& openHiveFile);
// The user showed `chosen` for the missing hive of a MissingHive plan: the
// list's entries go with that hive (its ".kap" name), kept open when it is
// `openHiveFile`. False, and nothing to open, when nothing was chosen or the
// hive is not there either: nothing is created.
bool relocateListHive(THiveOpenPlan& plan, const QString& chosen, const QString& openHiveFile);
