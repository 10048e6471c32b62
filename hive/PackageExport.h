// A lesson that travels: items of a hive exported into a folder of their own
// that holds everything they need on another machine. The folder holds the
// hive (its data file, indexes, project and key file), a saved list of its
// items (".klg", naming the hive without a folder), "media/" with a copy
// of every item's source (the card's file line naming the copy), the album
// archive (".igk"/".igx") with the items' thumbnails, and a label catalogue
// "CDS.cat" whose labels keep the folder "media/" relative to the hive, so
// that the hive opened from a stick finds its sources wherever it is.
//
// The package is made in a hidden work folder beside the one asked for and
// renamed into place at the end: a failure (a full stick) or a cancel takes
// the work folder away again and leaves the target as it was.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "UserReason.h"
#include "LabelCatalogue.h"

class TTBase;
class AlbumArchive;

struct TPackageSummary {
    bool ok = false;
    bool cancelled = false;
    int items = 0;        // cards stored in the package
    int sources = 0;      // sources copied into "media/"
    int thumbnails = 0;   // thumbnails put in the album archive
    QStringList missing;  // identifiers whose source was not found (the card goes, its file line as it was)
    QStringList renamed;  // "old -> new" for sources whose name was taken in "media/"
    // On failure: the message's id and default text ("%s" filled by `arg`)
    // and its reason, for the user (`why`) and in English (`reason`).
    QString errorId, errorText, arg, reason;
    TUserReason why;
};

// The source side of an export: the open hive and where its cards' sources
// and thumbnails are found.
struct TPackageSource {
    TTBase* hive = nullptr;
    LabelCatalogue* catalogue = nullptr;  // its hive folder set to the hive's
    const AlbumArchive* archive = nullptr;
    QString albumDir;  // the data root's album folder
    QString hiveAlbumDir;  // the hive's own album folder (its folder + "IGK/")
};

// How a package's files are put in place: made under a hidden name beside
// the target, synced, renamed into place without replacing anything.
namespace packagefiles {
// "<folder>/.<name>.part-<random>" beside `target`.
QString hiddenBeside(const QString& target);
// fsync of one file or folder, or syncfs of the volume it is on.
bool syncPath(const QString& path, bool wholeVolume);
// rename that fails (EEXIST) rather than replace what is at `to`.
bool renameNoReplace(const QString& from, const QString& to);
// A work folder taken away again unless kept.
struct TWorkFolder {
    QString folder;
    bool keep = false;
    ~TWorkFolder();
};
}  // namespace packagefiles

// Exports the items `ids` into the new folder `packageFolder` (which must not
// exist yet); the hive in it is named after the folder. `progress` gets
// (done, total) after each item and returns false to cancel.
TPackageSummary exportPackage(const TPackageSource& from, const QStringList& ids, const QString& packageFolder,
                              const std::function<bool(int, int)>& progress = {});

// The hive file inside a package folder: folder + "/" + its name + ".kap".
QString packageHiveFile(const QString& packageFolder);

// A package's labels as the user's catalogue should learn them: labels the
// user's catalogue does not have, and labels it has whose folders do not yet
// include the package's relative folders (a clash: same name, other folders).
struct TPackageLabels {
    QString catalogueFile;  // the package's "CDS.cat"; empty when the hive has none beside it
    QStringList missing;    // labels to add with their folders
    QStringList clashing;   // labels to which the relative folders are added at the end
    bool empty() const { return missing.isEmpty() && clashing.isEmpty(); }
};
// What opening `hiveFile` would teach `user`: empty unless a label catalogue
// other than the user's own lies beside the hive and has relative folders.
TPackageLabels packageLabelsOf(const QString& hiveFile, LabelCatalogue& user);
// Adds them: missing labels with the package's folders, the package's
// relative folders at the end of clashing ones, or in front of their folders
// for the labels in `packageFirst`. False with `error` (English) and `why`
// (for the user) when the user's catalogue cannot be written.
bool learnPackageLabels(const TPackageLabels& labels, LabelCatalogue& user, QString* error = nullptr,
                        TUserReason* why = nullptr, const QStringList& packageFirst = {});

// The labels of a package's catalogue with their relative folders, for use
// in place (LabelCatalogue::usePackageLabels).
QList<LabelCatalogue::TPackageLabel> packageCatalogueLabels(const QString& catalogueFile);

// How a package's labels are taken, chosen once per package: added to the
// user's catalogue, or used in place while the package's hive is open.
enum class TPackageLabelUse { Undecided, AddToMine, InPlace };

// The choice made for each package, kept in the user's settings under the
// package's hive file (its full path, links resolved).
class PackageLabelMemory {
public:
    PackageLabelMemory(const QString& settingsFile, const QString& key) : m_file(settingsFile), m_key(key) {}
    TPackageLabelUse of(const QString& hiveFile) const;
    bool remember(const QString& hiveFile, TPackageLabelUse use);

private:
    static QString nameOf(const QString& hiveFile);
    QString m_file, m_key;
};

// What opening a hive does with a package's labels, before any question. The
// labels of a package in use before are given up first.
struct TPackageOpening {
    enum Step {
        Nothing,      // no package catalogue, or nothing it would teach
        UseInPlace,   // chosen before: its labels in use, nothing asked
        AddSilently,  // chosen before to add: only new labels, no clash
        AskClashes,   // chosen before to add, but labels clash: ask about those
        AskUse        // not chosen yet: ask how (and about clashes)
    };
    Step step = Nothing;
    TPackageLabels labels;
};
TPackageOpening planPackageOpening(const QString& hiveFile, LabelCatalogue& user, TPackageLabelUse remembered);
// Carries a decision out: InPlace puts the package's labels in use on `user`
// (nothing written), AddToMine learns them (`packageFirst` as for
// learnPackageLabels). False with `error` and `why` when the catalogue cannot
// be written.
bool applyPackageLabelUse(const TPackageOpening& plan, TPackageLabelUse use, LabelCatalogue& user,
                          const QStringList& packageFirst = {}, QString* error = nullptr, TUserReason* why = nullptr);
