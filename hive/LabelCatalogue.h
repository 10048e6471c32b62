// The label catalogue "CDS.cat" at the data root: one record per source label
// (record name = label, field PATH = its search folders in order, each ending
// in "/") and the counter record "_LASTID" that hands out item identifiers.
// Its index ".cax" is on NAME with key length 40; its project file ".tdp".
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "TBase.h"
#include "UserReason.h"

// The key length of the catalogue's index: a label is one record only while
// its name fits the key, so longer names are refused wherever one is entered.
inline constexpr int kLabelKeyLength = 40;

// Why a text cannot name a label, or why the catalogue refused a change;
// ok() when nothing is wrong.
using TLabelProblem = TUserReason;
// A label is refused when it is blank, holds a control character (a TAB
// would split the card-list entry, a line break the record), has a character
// outside Windows-1250, begins with "#" or "$" (an item's value line cannot),
// is the counter record's name in any case, or is longer than the key.
TLabelProblem labelNameProblem(const QString& label);
// The problems of a change the catalogue refused: a label or a folder name
// with a character it cannot hold, a label it could not write.
TLabelProblem labelNotStorable(const QString& label);
TLabelProblem folderNotStorable(const QString& folder);
TLabelProblem labelNotStored(const QString& label);

class LabelCatalogue {
public:
    LabelCatalogue();

    static QString fileNameIn(const QString& dataRoot);  // dataRoot + "CDS.cat"

    // Opens the catalogue in `dataRoot`, creating it when it does not exist
    // and rebuilding its index (and project file) when the index is missing.
    // False when it cannot be created or read: failedFile() names the file,
    // which the caller reports before ending the program.
    bool open(const QString& dataRoot);
    bool isOpen() const { return m_open; }
    const QString& failedFile() const { return m_failedFile; }
    // After a failed open: true when the catalogue was there but could not be
    // read (a damaged file), false when it could not be created.
    bool failedDamaged() const { return m_failedDamaged; }
    // The store's repair of a damaged catalogue in `dataRoot` (superseded
    // copies of records marked deleted, the index rebuilt), then open().
    // False when the data file itself is not a catalogue or cannot be written:
    // nothing has been changed then.
    bool repair(const QString& dataRoot);
    const QString& fileName() const { return m_fileName; }

    // The store itself, for the path editor and the window.
    TTBase& store() { return m_cds; }

    // All record names but "_LASTID", in the store's name order, then the
    // labels only a package in use has (see usePackageLabels).
    QStringList labels();
    bool hasLabel(const QString& label);
    // The PATH folders of a label, in order, "/" as separator; empty when the
    // label has no record. A folder stored relative ("media/", "./media/") is
    // given under the hive folder (see setHiveFolder), and left out while no
    // hive is in use: a lesson copied with its hive to another place or
    // machine keeps finding its sources.
    QStringList labelPaths(const QString& label);
    // The PATH folders as stored, relative ones as they are: for editing
    // (a package's labels in use are not among them).
    QStringList storedLabelPaths(const QString& label);
    // The folder of the hive in use, that relative label folders lie under.
    void setHiveFolder(const QString& folder) { m_hiveFolder = folder; }
    const QString& hiveFolder() const { return m_hiveFolder; }
    // Labels of a package's own catalogue used in place while its hive is
    // open: each label's folders (relative ones, as stored) come before the
    // label's own in labelPaths, a label only the package has counts as known
    // (hasLabel, labels), and nothing is written to this catalogue. Names
    // are compared without regard to case. Empty: none in use.
    struct TPackageLabel {
        QString label;
        QStringList folders;
    };
    void usePackageLabels(const QList<TPackageLabel>& labels) { m_packageLabels = labels; }
    const QList<TPackageLabel>& packageLabelsInUse() const { return m_packageLabels; }
    // Replaces a label's folders (each given one trailing "/"), creating the
    // record when the label is new. The record is read and written under the
    // catalogue's exclusive hold. False with `error` on failure.
    bool setLabelPaths(const QString& label, const QStringList& folders, QString* error = nullptr);
    // Puts `folder` in front of the label's folders unless it is among them,
    // creating the label when it is new.
    bool addFolderInFront(const QString& label, const QString& folder, QString* error = nullptr);
    // Why the last change of a label's folders failed, for a message in the
    // user's language (the `error` texts are plain English, for the command
    // line); ok() after a change that worked.
    const TLabelProblem& lastProblem() const { return m_problem; }

    // A new identifier for `typeLetter`: the counter in "_LASTID" for
    // `installCode` (or the hive's highest counter when that is greater) plus
    // one, skipping names the catalogue holds and, when `hive` is given, the
    // names that hive holds, written back under the catalogue's exclusive
    // hold (open mode 18) so that programs issuing identifiers at the same
    // time never hand out the same one. On a fresh catalogue the counter
    // starts past `hiveHighest` ("0000" when that is "0000" or empty). Empty
    // with `error` set when the catalogue cannot be made active or the code
    // space is used up.
    QString newIdentifier(QChar typeLetter, const QString& installCode, const QString& hiveHighest,
                          QString* error = nullptr, TTBase* hive = nullptr);
    // One new identifier for each letter of `typeLetters`, in order, handed
    // out under one hold of the catalogue: the same identifiers as that many
    // calls of newIdentifier in turn. Empty with `error` set when the
    // catalogue cannot be made active or the code space runs out (then none
    // is handed out).
    QStringList newIdentifiers(const QString& typeLetters, const QString& installCode, const QString& hiveHighest,
                               QString* error = nullptr, TTBase* hive = nullptr);
    // Hands back the identifiers after the counter `backTo` (four digits) up
    // to `lastHandedOut` (the last one newIdentifiers gave): the counter goes
    // back to `backTo`, but only while it still stands at `lastHandedOut`'s,
    // so that identifiers another program took since stay taken. True when
    // the counter went back.
    bool giveBackIdentifiers(const QString& installCode, const QString& lastHandedOut, const QString& backTo);

    // Label records whose names are one key of the index: the names share
    // their first kLabelKeyLength characters (compared as the index does), so
    // the index holds one of them and the others are unreachable. Found by
    // reading every live record of the data file, whatever the index holds.
    struct TKeyCollision {
        QStringList labels;   // in the order the records lie in the data file
        QStringList folders;  // all their folders, each once, in that order
    };
    QList<TKeyCollision> keyCollisions(QString* error = nullptr);
    // Makes each collision one record again, keeping every folder: the first
    // record takes the folders of all, the others are deleted, the index is
    // rebuilt. `merged` gets what was merged (empty: the catalogue was
    // sound). False with `error` when the catalogue could not be changed.
    bool repairKeyCollisions(QList<TKeyCollision>* merged, QString* error = nullptr);

private:
    bool changeLabelPaths(const QString& label, const std::function<QStringList(QStringList&)>& change,
                          QString* error);
    TTBase m_cds;
    QString m_fileName;
    QString m_failedFile;
    TLabelProblem m_problem;
    bool m_failedDamaged = false;
    bool m_open = false;
    QString m_hiveFolder;
    QList<TPackageLabel> m_packageLabels;
    const TPackageLabel* packageLabel(const QString& label) const;
};

// True for a label folder that is relative to the hive ("media/", "./media/"):
// not rooted at "/" and not a drive-letter path of another system ("C:/...").
bool isRelativeLabelFolder(const QString& folder);
// A label folder as a path: relative ones under `hiveFolder` (cleaned, one
// trailing "/"); empty for a relative folder when `hiveFolder` is empty.
QString resolvedLabelFolder(const QString& folder, const QString& hiveFolder);
// The folder of a hive's data file, for setHiveFolder.
QString hiveFolderOf(const QString& hiveFile);

// Looks a source file up in a label's folders, in order: the exact path
// first, then each path component matched without regard to case (a
// collection copied from a case-insensitive disk still resolves). Returns 0
// with `file` set to the full path, -1 when there are no folders, -2 when no
// folder holds the file.
int resolveSourcePath(QString& file, const QStringList& folders);

// How a card's source text is saved: the card keeps the file name, the
// label's folders learn the folder. A label's folders are absolute, so a
// relative folder part ("kepek/x.bmp") is first taken against the folder the
// source resolves in through the label's `folders`; the saved card then
// resolves to the same file as before. A relative text that does not resolve
// stays whole in the card and teaches the label nothing.
struct TSourceForSave {
    QString fileName;  // what the card stores
    QString folder;    // absolute, ending in "/"; empty: nothing to add
};
TSourceForSave sourceForSave(const QString& fileText, const QStringList& folders);

// `folder` with "\" turned to "/" and exactly one trailing "/".
QString normalizedFolder(const QString& folder);
