/*
 * Builds the user's working copy of the demo in a fixed chain: files to the target, thumbnails to
 * the album, a label for the copied media, then the identifier counter. The list read for the
 * counter is the one in the target, so the copying has to come first. A failing step ends the
 * chain and leaves the earlier ones done. Since existing files are kept, another run skips what is
 * already there.
 */
#include "DemoCopy.h"

#include "AnsiCodec.h"
#include "HiveFiles.h"
#include "InstallConfig.h"
#include "LabelCatalogue.h"
#include "SavedList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kDemoLabel = QStringLiteral("Minta");

// Copies every file below `from` to the same place below `to`; existing files stay.
bool copyTree(const QString& from, const QString& to, const QString& skipFolder, QString& error) {
    // Only files are listed, so an empty source folder is not made in the target, and symbolic
    // links are passed over.
    QDirIterator it(from, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(from).relativeFilePath(file);
        // The slash confines the match to the folder itself: with "IGK", "IGK/a.jpg" is skipped
        // but "IGKx/a.jpg" is copied.
        if (!skipFolder.isEmpty() && rel.startsWith(skipFolder + QLatin1Char('/'))) continue;
        const QString dest = withSlash(to) + rel;
        if (QFileInfo::exists(dest)) continue;
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()) || !QFile::copy(file, dest)) {
            error = QStringLiteral("cannot copy %1 to %2").arg(file, dest);
            return false;
        }
        // An installed file is read-only; the user's copy is the user's to change.
        QFile(dest).setPermissions(QFile(dest).permissions() | QFileDevice::WriteOwner);
    }
    return true;
}

}  // namespace

// The result ends with a slash. The folder counts as installed only when both the hive and its
// list are there, as makeDemoCopy needs the two.
QString installedDemoFolder(const QString& dataDir) {
    if (dataDir.isEmpty()) return QString();
    const QString folder = withSlash(dataDir) + QStringLiteral("demo/");
    return QFileInfo(folder + QStringLiteral("Kalvor.kap")).isFile() &&
                   QFileInfo(folder + QStringLiteral("Kalvor.klg")).isFile()
               ? folder
               : QString();
}

TDemoCopy makeDemoCopy(const QString& demoFolder, const QString& target, const QString& albumDir,
                       LabelCatalogue& catalogue, const QString& installCode) {
    // ok stays false until the last step. hive and list are filled in before that, so a caller
    // must test ok and not whether the paths are empty.
    TDemoCopy r;
    if (!copyTree(demoFolder, target, QStringLiteral("IGK"), r.error)) return r;
    if (QFileInfo(demoFolder + QStringLiteral("IGK")).isDir() &&
        !copyTree(demoFolder + QStringLiteral("IGK"), albumDir, QString(), r.error))
        return r;
    r.hive = withSlash(target) + QStringLiteral("Kalvor.kap");
    r.list = withSlash(target) + QStringLiteral("Kalvor.klg");
    SavedList list;
    if (!SavedList::read(r.list, list, &r.error)) return r;
    if (!catalogue.addFolderInFront(kDemoLabel, withSlash(target) + QStringLiteral("media/"), &r.error)) return r;
    // The demo's highest counter of this installation code.
    QString highest;
    for (const QString& entry : std::as_const(list.entries)) {
        const QString id = entry.section(QLatin1Char('\t'), 1).trimmed().toUpper();
        // Nine characters are one leading character, four of the installation code and four of the
        // counter: with code "ABCD", "PABCD0012" gives "0012". Because the counters compared all
        // have four characters, comparing them as text orders padded numbers correctly.
        if (id.size() == 9 && id.mid(1, 4).compare(installCode, Qt::CaseInsensitive) == 0 && id.mid(5) > highest)
            highest = id.mid(5);
    }
    // One identifier handed out past the demo's highest moves the counter there.
    if (!highest.isEmpty() && catalogue.newIdentifier(QLatin1Char('P'), installCode, highest, &r.error).isEmpty())
        return r;
    r.ok = true;
    return r;
}
