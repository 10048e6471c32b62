// Saved card lists (".klg"): Windows-1250 text, CR LF lines. The first line
// names the hive (with a folder, or relative to the list's own folder); every
// other line is a card-list entry (name, tab, identifier).
#pragma once

#include <QString>
#include <QStringList>

struct SavedList {
    QString hiveFile;     // the hive named by the first line, resolved; empty without lines
    QStringList entries;  // the card-list entries, empty lines dropped

    // Reads `file`. False (with `error`) when it cannot be read.
    static bool read(const QString& file, SavedList& out, QString* error = nullptr);
    // Writes the hive line, the hive's full path, and the entries.
    static bool write(const QString& file, const QString& hiveFile, const QStringList& entries,
                      QString* error = nullptr);
    // The hive named by a first line: an absolute name as written, any other
    // relative to `listFolder`. Either separator is accepted.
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
        Nothing,       // the file does not exist
        ListOnly,      // keep the open hive; replace only the card list (or leave it)
        OpenHive,      // open `hiveFile` (a hive chosen as such: the file as chosen), then show `entries`
        CreateHive,    // the named hive is missing: create it empty and open it; no list
    };
    Action action = Nothing;
    QString hiveFile;
    QStringList entries;
    QString error;  // set when the saved list could not be read
};

THiveOpenPlan planHiveOpen(const QString& file, int mode, const QString& openHiveFile);
