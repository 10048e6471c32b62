// A package in one ".zip" file: the package folder written as an archive
// (its files at the archive's top, as a folder is zipped for a colleague),
// and an archive unpacked again into a folder of its own.
//
// Both are made under a hidden name beside the target and renamed into place
// at the end without replacing anything: a full volume, a refused archive or
// a cancel leaves the target's folder as it was.
//
// An archive comes from outside (a stick, a mail): it is read before anything
// is written, and refused whole when one of its entries would be written
// outside the new folder (an absolute name, a drive letter, ".."), is not a
// plain file or folder (a symbolic link, a device), is encrypted, appears
// twice, or when the entries are too many or too large together, or larger
// than the free room of the volume. While unpacking, an entry that holds more
// bytes than it declares is refused as damaged.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "PackageExport.h"

// The outcome of writing or unpacking an archive. On failure `errorId` and
// `errorText` are the message's id and Hungarian default, `arg` fills its
// "%s", `why` is the system's reason (may be none) and `reason` the same in
// English.
struct TArchiveResult {
    bool ok = false;
    bool cancelled = false;
    QString hiveFile;  // after unpacking: the package's hive in the new folder
    int entries = 0;   // entries written or unpacked
    qint64 bytes = 0;  // bytes of the files, unpacked (not enough room: the bytes needed)
    qint64 room = -1;  // not enough room: the volume's free bytes
    QString errorId, errorText, arg, reason;
    TUserReason why;
};

// The limits an archive from outside is held to.
struct TUnpackLimits {
    qint64 maxEntries = 50000;
    qint64 maxTotalBytes = qint64(16) << 30;  // 16 GiB unpacked
    qint64 spareBytes = qint64(16) << 20;     // left free on the volume
};

// True for a file name ending in ".zip" (any case).
bool isPackageArchive(const QString& file);

// Writes the files and folders under `folder` into the new archive
// `zipFile` (refused when it exists). `progress` gets 0..1 and returns false
// to cancel.
TArchiveResult zipPackageFolder(const QString& folder, const QString& zipFile,
                                const std::function<bool(double)>& progress = {});

// Exports the items `ids` as a package (see exportPackage) in one archive
// `zipFile`: the package named after the archive is made in a temporary
// folder, written into the archive and taken away again. `progress` gets
// (done, total): one step per item, then 100 steps for the archive.
TPackageSummary exportPackageZip(const TPackageSource& from, const QStringList& ids, const QString& zipFile,
                                 const std::function<bool(int, int)>& progress = {});

// Checks the archive `zipFile` and unpacks it into the new folder
// `targetFolder` (refused when it exists). The archive must hold a hive
// (".kap") at its top or in its one top folder. `progress` gets 0..1 and
// returns false to cancel.
TArchiveResult unpackPackage(const QString& zipFile, const QString& targetFolder,
                             const std::function<bool(double)>& progress = {}, const TUnpackLimits& limits = {});

// The checks of unpackPackage without writing anything: ok() with
// `hiveFile` the hive's name inside the archive, `entries` and `bytes` what
// it holds; otherwise why it would be refused.
TArchiveResult inspectPackage(const QString& zipFile, const TUnpackLimits& limits = {});

// The folder an archive is unpacked into unless the user chooses another:
// beside it, named after it ("/stick/Lecke.zip" -> "/stick/Lecke").
QString defaultUnpackFolder(const QString& zipFile);

// The hive of an unpacked package in `folder`: the ".kap" in it, or in its
// one sub-folder; one named after the folder first. Empty when none.
QString findPackageHive(const QString& folder);
