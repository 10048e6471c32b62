/*
 * Copies chosen cards of an open hive into a folder that can be opened elsewhere, and on the other
 * side decides what a package's label catalogue adds to the user's. exportPackage fills a hidden
 * work folder card by card, writes the lists and catalogue that depend on the whole run, syncs,
 * and renames last, so a package never shows half made under its final name. For opening,
 * planPackageOpening compares the two catalogues and names a step; after any question,
 * applyPackageLabelUse carries the choice out, and PackageLabelMemory keeps it between sessions.
 */
#include "PackageExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AlbumArchive.h"
#include "AnsiCodec.h"
#include "HiveFiles.h"
#include "ItemRecord.h"
#include "JpegWriter.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "Thumbnails.h"
#include "UserSettings.h"

namespace {

// The closing slash matters: the constant is joined directly with file names and is also stored as
// the labels' folder in the package's catalogue.
constexpr const char* kMediaFolder = "media/";

// A file name that stands in "media/" as one name and resolves as the card's
// file line: "\" would read as a folder separator, control characters cannot
// be stored in a record line.
QString mediaNameOf(const QString& fileName) {
    QString n = fileName;
    // Each bad character becomes one "_", so "a\b.jpg" gives "a_b.jpg". Two different sources can
    // thus end up with the same name, which freeName sorts out afterwards.
    for (QChar& c : n)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    // "." and ".." would name folders rather than a file, and an empty name would leave only the
    // media folder's path, so these get a fixed name.
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..")) n = QStringLiteral("forras");
    return n;
}

// `name`, or "stem (2).ext", "stem (3).ext"... when the name is taken; names
// are compared without regard to case, as a FAT stick compares them.
QString freeName(const QString& name, QSet<QString>& taken) {
    QString candidate = name;
    const QFileInfo fi(name);
    const QString stem = fi.completeBaseName(), ext = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    // With "kep.jpg" and "kep (2).jpg" taken, "KEP.JPG" becomes "KEP (3).JPG". Only the last
    // suffix moves behind the number: "a.b.jpg" becomes "a.b (2).jpg".
    for (int n = 2; taken.contains(candidate.toLower()); ++n) candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
    // The lower-case form is reserved at once, so the caller must really use the name it gets;
    // asking again for the same name gives the next number.
    taken.insert(candidate.toLower());
    return candidate;
}

// The record's lines with PROPS line 2 (the source file) replaced. A line
// that opens a field ("#" or "$") ends the PROPS field.
TStringList withSourceFile(TStringList lines, const std::string& file) {
    auto isTag = [](const std::string& l) { return !l.empty() && (l[0] == '$' || l[0] == '#'); };
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "$PROPS") {
            // For "$PROPS", "Title", "old.jpg" the third line is replaced. When the field is
            // shorter, a tag stands in one of the two places and the record stays as it was, since
            // overwriting the tag would swallow the next field. Only the first "$PROPS" is looked
            // at.
            if (i + 2 < lines.size() && !isTag(lines[i + 1]) && !isTag(lines[i + 2])) lines[i + 2] = file;
            break;
        }
    return lines;
}

// The album archive of the package written as it is read: ".igk" the JPEGs
// one after another, ".igx" a 64-byte header and an entry of 276 bytes per
// picture (its file name with a length byte, its offset at byte 272).
class ArchiveWriter {
public:
    bool open(const QString& hiveDataFile) {
        m_images.setFileName(HiveFiles::changeExt(hiveDataFile, QStringLiteral(".igk")));
        m_index.setFileName(HiveFiles::changeExt(hiveDataFile, QStringLiteral(".igx")));
        // NewOnly makes opening fail when a file of that name is already there, so an existing
        // archive is never truncated.
        if (!m_images.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !m_index.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        // The zeroed header puts the first entry at byte 64, and entry k (from 0) at 64 + 276 * k;
        // the third one starts at 616. It has to be written before any add().
        return m_index.write(QByteArray(AlbumArchive::kHeaderSize, '\0')) == AlbumArchive::kHeaderSize;
    }
    bool add(const QString& thumbName, const QByteArray& jpeg) {
        // The offset is taken before the picture is written, because it is where this JPEG starts.
        // It must fit the entry's four bytes, so a picture that would start beyond 4 GiB - 1 is
        // refused. The index entry follows only after the whole JPEG was accepted.
        const qint64 offset = m_images.pos();
        if (offset > 0xFFFFFFFFLL || m_images.write(jpeg) != jpeg.size()) return false;
        QByteArray entry(AlbumArchive::kEntrySize, '\0');
        std::string name;
        AnsiCodec::toAnsi(thumbName + QStringLiteral(".jpg"), name);
        // The length is kept in a single byte, so at most 255 bytes of the name are stored; the
        // rest of the entry stays zero.
        const size_t len = std::min<size_t>(name.size(), 255);
        entry[0] = char(len);
        std::memcpy(entry.data() + 1, name.data(), len);
        const quint32 at = quint32(offset);
        // Low byte first, whatever the machine's own order: offset 0x00012345 is stored as 45 23
        // 01 00.
        for (int b = 0; b < 4; ++b) entry[AlbumArchive::kOffsetAt + b] = char((at >> (8 * b)) & 0xFF);
        return m_index.write(entry) == entry.size();
    }
    bool close() {
        // flush() hands Qt's buffer to the system and fsync() the system's to the disk; in the
        // other order the last bytes would miss the sync. Both need the files still open. They are
        // closed even when a step fails, and the result tells whether the archive can be relied
        // on.
        const bool ok = m_images.flush() && m_index.flush() && ::fsync(m_images.handle()) == 0 && ::fsync(m_index.handle()) == 0;
        m_images.close();
        m_index.close();
        return ok;
    }
    TUserReason reason() const { return fileReason(m_images.error() != QFile::NoError ? m_images : m_index); }

private:
    QFile m_images, m_index;
};

// Bytes already in the open hive's archive are taken as they are, which avoids a second JPEG loss.
// Otherwise the picture is looked up in the album folders and encoded at quality 90. An empty
// result means no thumbnail was found or made; the export then goes on without it.
QByteArray thumbnailBytes(const TPackageSource& from, const QString& thumbName) {
    if (from.archive && from.archive->isLoaded() && from.archive->offsetOf(thumbName) >= 0) {
        QByteArray bytes = from.archive->entryBytes(thumbName);
        if (!bytes.isEmpty()) return bytes;
    }
    QImage picture;
    static const AlbumArchive kNone;
    if (!thumbnails::fetchThumbnail(thumbName, from.archive ? *from.archive : kNone, from.albumDir, from.hiveAlbumDir, picture))
        return {};
    return encodeJpeg(picture, 90, nullptr);
}

}  // namespace

namespace packagefiles {

// Sharing the target's parent keeps both names on one file system, where a rename moves no data.
// For "/stick/lesson" the result looks like "/stick/.lesson.part-1a2b3c4d", with a random 32-bit
// number in hexadecimal.
QString hiddenBeside(const QString& target) {
    const QFileInfo fi(target);
    return fi.path() + "/." + fi.fileName() + ".part-" + QString::number(QRandomGenerator::global()->generate(), 16);
}

// Reading access is enough for either sync, and it is the only way a folder can be opened. With
// `wholeVolume` the path merely picks the volume, so other programs' pending writes are waited for
// too.
bool syncPath(const QString& path, bool wholeVolume) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The whole file system: a stick's copies are on it before it is called made.
    const bool ok = (wholeVolume ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return ok;
}

// The test for an existing target and the rename are one step in the kernel. A separate check
// beforehand would leave a gap in which another program could create the folder.
bool renameNoReplace(const QString& from, const QString& to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                       RENAME_NOREPLACE) == 0;
}

TWorkFolder::~TWorkFolder() {
    if (!keep) QDir(folder).removeRecursively();
}

}  // namespace packagefiles

QString packageHiveFile(const QString& packageFolder) {
    // cleanPath drops a closing slash, without which the folder's own name would read as empty:
    // "/x/lesson/" gives "/x/lesson/lesson.kap".
    const QString folder = QDir::cleanPath(packageFolder);
    return folder + "/" + QFileInfo(folder).fileName() + QStringLiteral(".kap");
}

TPackageSummary exportPackage(const TPackageSource& from, const QStringList& ids, const QString& packageFolder,
                              const std::function<bool(int, int)>& progress) {
    TPackageSummary s;
    const QString target = QDir::cleanPath(QFileInfo(packageFolder).absoluteFilePath());
    // The summary is completed in place, so a failed export still reports the counts and missing
    // identifiers gathered so far.
    auto fail = [&](const char* id, const char* text, const QString& arg, const TUserReason& why) {
        s.ok = false;
        s.errorId = QString::fromLatin1(id);
        s.errorText = QString::fromUtf8(text);
        s.arg = arg;
        s.why = why;
        s.reason = why.english;
        return s;
    };
    auto failed = [&](const TUserReason& why) { return fail("7002", "A csomag nem készült el:|%s", target, why); };
    // exists() follows links and is false for one that points nowhere, hence the separate test for
    // a link: its name is taken all the same.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail("7000", "A csomag mappája már létezik, nem írom felül:|%s", target, {});
    const QString parent = QFileInfo(target).path();
    const QString work = packagefiles::hiddenBeside(target);
    if (!QDir(parent).exists())
        return fail("7001", "A csomag mappája nem hozható létre:|%s", target, systemReason(ENOENT));
    // mkdir also fails when the name exists, so from here on the work folder is known to be this
    // export's own.
    if (::mkdir(QFile::encodeName(work).constData(), 0777) != 0)
        return fail("7001", "A csomag mappája nem hozható létre:|%s", target, systemReason(errno));
    // Declared only after mkdir succeeded, so the removal can never hit a folder someone else
    // made. From here every early return, a cancel included, deletes the work folder.
    packagefiles::TWorkFolder cleanup{work};

    // The hive is named after the target, not after the work folder it is made in; the later
    // rename changes the folder's name but not the files inside.
    const QString hive = work + "/" + QFileInfo(packageHiveFile(target)).fileName();
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    if (!HiveFiles::createHive(db, hive, &error)) {
        TUserReason why = fileNotWritten(hive);
        why.english = error;
        return failed(why);
    }
    const QString media = work + "/" + kMediaFolder;
    if (::mkdir(QFile::encodeName(media).constData(), 0777) != 0) return failed(systemReason(errno));
    ArchiveWriter album;
    if (!album.open(hive)) return failed(album.reason());
    KeywordFile keys;
    keys.setFileName(KeywordFile::keyFileOf(hive));
    QSet<QString> takenNames, thumbsDone;
    QStringList labels;
    QByteArray list;  // a saved list of the package's items, naming the hive without a folder
    // An empty `list` serves as the sign for "no saved list" through the rest of the export: when
    // the hive's name cannot be stored as ANSI text, no ".klg" is written, and the package is made
    // without it.
    if (!AnsiCodec::toAnsi(QFileInfo(hive).fileName(), list)) list.clear();
    if (!list.isEmpty()) list += "\r\n";

    for (int i = 0; i < ids.size(); ++i) {
        const QString& id = ids[i];
        TStringList lines;
        std::string storeId;
        // The rights record is not a card and is never exported, even if its identifier is among
        // `ids`. Skipped identifiers are not reported to `progress`.
        if (!AnsiCodec::toAnsi(id, storeId) || from.hive->ReadRecord(storeId, &lines) < 0 || id == ItemTags::RightsRecord) {
            s.missing << id;  // gone from the hive meanwhile
            continue;
        }
        const ItemRecord item = ItemRecord::fromLines(lines);
        QString source = item.sourceFile;
        // A result of 0 means the source was found, and `source` then holds the path to copy from.
        // Without a catalogue nothing is resolved, and each card counts as having a missing
        // source.
        if (!item.sourceFile.isEmpty() && from.catalogue &&
            resolveSourcePath(source, from.catalogue->labelPaths(item.label)) == 0) {
            // Cleaning comes before numbering, since cleaning can itself create a duplicate.
            // QFile::copy does not overwrite, so a repeated name would end the export.
            const QString name = freeName(mediaNameOf(QFileInfo(source).fileName()), takenNames);
            if (!QFile::copy(source, media + name)) {
                const QFileInfo probe(source);
                // The copy's failure is explained by looking at the source again: gone, not
                // readable, or otherwise taken to be a full disk.
                return fail("7003", "A forrás nem másolható a csomagba (megtelt a lemez?):|%s", source,
                            !probe.exists()      ? systemReason(ENOENT)
                            : !probe.isReadable() ? fileNotRead(source)
                                                  : systemReason(ENOSPC));
            }
            std::string line;
            AnsiCodec::toAnsi(name, line);
            // The card gets the bare name without "media/"; the folder comes from its label, which
            // the package's own catalogue maps to "media/".
            lines = withSourceFile(std::move(lines), line);
            if (name != QFileInfo(source).fileName()) s.renamed << QFileInfo(source).fileName() + " -> " + name;
            ++s.sources;
        } else {
            s.missing << id;
        }
        if (item.hasThumbnail()) {
            const QString thumb = item.thumbName();
            // Cards may share a thumbnail, and names differing only in case count as one. The name
            // is marked done even when no picture was found, so the search is not repeated for the
            // next card.
            if (!thumbsDone.contains(thumb.toUpper())) {
                const QByteArray jpeg = thumbnailBytes(from, thumb);
                if (!jpeg.isEmpty()) {
                    if (!album.add(thumb, jpeg)) return failed(album.reason());
                    ++s.thumbnails;
                }
                thumbsDone.insert(thumb.toUpper());
            }
        }
        if (!db.AppendRecord(&lines)) return failed(fileNotWritten(hive));
        ++s.items;
        if (!list.isEmpty()) {
            QByteArray entry;
            // Only the first line of the name goes in, because a line break would split the entry
            // in two. A card whose name does not fit the code page is left out of the list but
            // stays in the hive.
            if (AnsiCodec::toAnsi(item.name.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\t') + id, entry))
                list += entry + "\r\n";
        }
        for (const QString& k : item.keys) keys.add(k);
        // Labels are gathered once without regard to case, in the first spelling met, and also
        // from cards whose source was missing.
        if (!item.label.isEmpty() && !labels.contains(item.label, Qt::CaseInsensitive)) labels << item.label;
        // A cancel is honoured even after the last card. The summary comes back with `ok` false
        // and no error text, so callers must look at `cancelled` first.
        if (progress && !progress(i + 1, int(ids.size()))) {
            s.cancelled = true;
            return s;
        }
    }
    if (!album.close()) return failed(album.reason());
    if (!keys.save()) return failed(fileNotWritten(keys.fileName()));
    if (!list.isEmpty()) {
        QFile f(HiveFiles::changeExt(hive, QStringLiteral(".klg")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(list) != list.size() || !f.flush())
            return failed(f.error() != QFile::NoError ? fileReason(f) : fileNotWritten(f.fileName()));
    }
    {
        // The block ends the catalogue's life before the sync and the rename, while its folder
        // still has the work name it was opened under.
        LabelCatalogue own;
        if (!own.open(work + "/")) return failed(fileNotWritten(own.failedFile()));
        for (const QString& l : labels)
            if (!own.setLabelPaths(l, {QString::fromLatin1(kMediaFolder)})) return failed(own.lastProblem());
    }
    // The data must reach the disk before the final name does; otherwise a pulled stick could show
    // a finished-looking folder with incomplete files.
    if (!packagefiles::syncPath(work, true)) return failed(systemReason(errno));
    // Into place under the name asked for, never over a folder made meanwhile.
    if (!packagefiles::renameNoReplace(work, target))
        return fail("7000", "A csomag mappája már létezik, nem írom felül:|%s", target, systemReason(errno));
    cleanup.keep = true;
    // This second sync makes the rename itself lasting. Its result is not used, as the package is
    // already in place by then.
    packagefiles::syncPath(parent, true);
    s.ok = true;
    return s;
}

TPackageLabels packageLabelsOf(const QString& hiveFile, LabelCatalogue& user) {
    TPackageLabels out;
    const QString folder = QFileInfo(hiveFile).absolutePath() + "/";
    const QString file = LabelCatalogue::fileNameIn(folder);
    if (!QFileInfo(file).isFile()) return out;
    // Links are resolved on both sides, so the user's own catalogue is recognised by whatever path
    // the hive was opened and is not offered to itself.
    if (QFileInfo(file).canonicalFilePath() == QFileInfo(user.fileName()).canonicalFilePath()) return out;
    LabelCatalogue theirs;
    if (!theirs.open(folder)) return out;
    // Set only once the catalogue has been read, so callers can take an empty name to mean that
    // there is no usable package.
    out.catalogueFile = file;
    for (const QString& label : theirs.labels()) {
        QStringList relative;
        for (const QString& f : theirs.storedLabelPaths(label))
            if (isRelativeLabelFolder(f)) relative << f;
        if (relative.isEmpty()) continue;
        if (!user.hasLabel(label)) {
            out.missing << label;
            continue;
        }
        const QStringList mine = user.storedLabelPaths(label);
        // One folder lacking in the user's list is enough for a clash. A user's label with
        // "/home/foto/" clashes with a package's "media/"; once it holds both, it no longer does
        // and nothing is asked.
        for (const QString& f : relative)
            if (!mine.contains(f)) {
                out.clashing << label;
                break;
            }
    }
    return out;
}

bool learnPackageLabels(const TPackageLabels& labels, LabelCatalogue& user, QString* error, TUserReason* why,
                        const QStringList& packageFirst) {
    if (labels.catalogueFile.isEmpty()) return true;
    LabelCatalogue theirs;
    if (!theirs.open(QFileInfo(labels.catalogueFile).absolutePath() + "/")) {
        const TUserReason unread = fileNotRead(labels.catalogueFile);
        if (error) *error = unread.english;
        if (why) *why = unread;
        return false;
    }
    // With the user's folders "/foto/", "media/" and the package's "media/", a label in
    // `packageFirst` ends as "media/", "/foto/"; otherwise the list stays unchanged.
    for (const QString& label : labels.missing + labels.clashing) {
        QStringList relative;
        for (const QString& f : theirs.storedLabelPaths(label))
            if (isRelativeLabelFolder(f)) relative << f;
        QStringList folders = user.storedLabelPaths(label);
        if (packageFirst.contains(label, Qt::CaseInsensitive)) {
            // Removing the package's folders first moves them to the front instead of listing them
            // twice.
            for (const QString& f : relative) folders.removeAll(f);
            folders = relative + folders;
        } else {
            for (const QString& f : relative)
                if (!folders.contains(f)) folders << f;
        }
        // Labels are set one at a time, so those before a failing one keep their new folders.
        // Running it again is harmless, because folders already present are not added twice.
        if (!user.setLabelPaths(label, folders, error)) {
            if (why) *why = user.lastProblem();
            return false;
        }
    }
    return true;
}

// Unlike packageLabelsOf, this takes every label with a relative folder, also those the user
// already has, since use in place does not depend on the user's catalogue. An unreadable catalogue
// gives an empty list.
QList<LabelCatalogue::TPackageLabel> packageCatalogueLabels(const QString& catalogueFile) {
    QList<LabelCatalogue::TPackageLabel> out;
    if (!QFileInfo(catalogueFile).isFile()) return out;
    LabelCatalogue theirs;
    if (!theirs.open(QFileInfo(catalogueFile).absolutePath() + "/")) return out;
    for (const QString& label : theirs.labels()) {
        QStringList relative;
        for (const QString& f : theirs.storedLabelPaths(label))
            if (isRelativeLabelFolder(f)) relative << f;
        if (!relative.isEmpty()) out.append({label, relative});
    }
    return out;
}

// Links to one hive share a choice, while a package moved to another path is asked about anew. A
// file that does not exist has no canonical path, so its absolute one is used. The hash turns any
// path into 40 hexadecimal digits, free of slashes that could be read as groups in a settings key.
QString PackageLabelMemory::nameOf(const QString& hiveFile) {
    const QFileInfo fi(hiveFile);
    const QString full = fi.canonicalFilePath().isEmpty() ? fi.absoluteFilePath() : fi.canonicalFilePath();
    return QStringLiteral("PackageLabels/") +
           QString::fromLatin1(QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha1).toHex());
}

TPackageLabelUse PackageLabelMemory::of(const QString& hiveFile) const {
    const QString v = UserSettings(m_file, m_key).readString(nameOf(hiveFile), QString());
    if (v == QLatin1String("add")) return TPackageLabelUse::AddToMine;
    if (v == QLatin1String("inplace")) return TPackageLabelUse::InPlace;
    // Anything but the two known words counts as undecided, so an unknown value leads to a
    // question rather than to a change.
    return TPackageLabelUse::Undecided;
}

// Storing Undecided writes neither word, which makes of() forget the earlier choice. The result
// tells whether the settings were flushed.
bool PackageLabelMemory::remember(const QString& hiveFile, TPackageLabelUse use) {
    UserSettings s(m_file, m_key);
    s.writeString(nameOf(hiveFile), use == TPackageLabelUse::AddToMine ? QStringLiteral("add")
                                    : use == TPackageLabelUse::InPlace ? QStringLiteral("inplace")
                                                                       : QString());
    return s.flush();
}

TPackageOpening planPackageOpening(const QString& hiveFile, LabelCatalogue& user, TPackageLabelUse remembered) {
    TPackageOpening plan;
    // Done before anything can return, so the old package's labels go even when the new hive has
    // no catalogue beside it.
    user.usePackageLabels({});  // those of the hive open before
    plan.labels = packageLabelsOf(hiveFile, user);
    if (plan.labels.catalogueFile.isEmpty()) return plan;
    // Tested before the check for nothing to learn: labels used in place are not written anywhere
    // and must be put in use at each opening, even if the user's catalogue already covers them
    // all.
    if (remembered == TPackageLabelUse::InPlace) plan.step = TPackageOpening::UseInPlace;
    else if (plan.labels.empty()) plan.step = TPackageOpening::Nothing;
    else if (remembered == TPackageLabelUse::AddToMine)
        plan.step = plan.labels.clashing.isEmpty() ? TPackageOpening::AddSilently : TPackageOpening::AskClashes;
    else plan.step = TPackageOpening::AskUse;
    return plan;
}

// An Undecided choice changes nothing and counts as success, so the question can come again at the
// next opening. Only AddToMine can fail or fill `error` and `why`.
bool applyPackageLabelUse(const TPackageOpening& plan, TPackageLabelUse use, LabelCatalogue& user,
                          const QStringList& packageFirst, QString* error, TUserReason* why) {
    if (use == TPackageLabelUse::InPlace) {
        user.usePackageLabels(packageCatalogueLabels(plan.labels.catalogueFile));
        return true;
    }
    if (use == TPackageLabelUse::AddToMine) return learnPackageLabels(plan.labels, user, error, why, packageFirst);
    return true;
}
