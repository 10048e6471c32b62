/*
 * Packs a package folder into a .zip, and checks, inspects and unpacks such archives. Output is
 * built under a hidden name in zipPackageFolder and unpackPackage and takes its final name only by
 * a rename that replaces nothing, so a half-made result never stands under the user's name.
 * Exporting builds the package in a temporary folder and hands that to zipPackageFolder.
 * inspectPackage and unpackPackage share checkArchive, which goes through the whole archive first
 * and hands on the open handle, the cleaned entry paths, the hive and the declared total;
 * unpacking writes from that list alone. A progress function that returns false cancels, which is
 * reported apart from failure.
 */
#include "PackageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace packagefiles;

namespace {

// The message keeps its "%s" and `arg` travels beside it. `reason` is the English form of `why`,
// so the two agree unless the overload below puts an archive name there.
TArchiveResult failed(const char* id, const char* text, const QString& arg, const TUserReason& why = {}) {
    TArchiveResult r;
    r.errorId = QString::fromLatin1(id);
    r.errorText = QString::fromUtf8(text);
    r.arg = arg;
    r.why = why;
    r.reason = why.english;
    return r;
}

// A failure whose detail is a name from the archive (the same in every language).
TArchiveResult failed(const char* id, const char* text, const QString& arg, const QString& name) {
    // The explicit TUserReason() picks the overload above; a QString in that place would make this
    // function call itself.
    TArchiveResult r = failed(id, text, arg, TUserReason());
    r.reason = name;
    return r;
}

// Formats of their own compression gain nothing from deflating again.
bool storedAsIs(const QString& name) {
    // Only the last suffix counts, in lower case: "Kep.JPG" is stored as it is, and so is
    // "a.tar.gz" through "gz".
    static const QSet<QString> kCompressed{"jpg", "jpeg", "png", "gif", "mp3", "mp4", "m4a", "avi", "mpg", "mpeg",
                                           "ogg", "oga", "ogv", "webm", "mkv", "mov", "wmv", "wma", "flac", "zip",
                                           "heic", "heif", "webp", "igk", "7z", "gz", "xz", "bz2", "docx", "xlsx",
                                           "pptx", "odt", "ods", "odp"};
    return kCompressed.contains(QFileInfo(name).suffix().toLower());
}

// The reason of a libzip failure for the user: what the system said (in the
// user's language), or nothing, since libzip's own texts are English only
// and the message itself says what went wrong.
TUserReason zipErrorText(zip_error_t* error) {
    const int system = zip_error_code_system(error);
    return zip_error_system_type(error) == ZIP_ET_SYS && system != 0 ? systemReason(system) : TUserReason();
}

// For zip_open, which on failure leaves only a code and no archive to ask.
// zip_error_init_with_code takes the system error from the current errno, so this must run before
// another call can change errno.
TUserReason zipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const TUserReason text = zipErrorText(&e);
    zip_error_fini(&e);
    return text;
}

// Discarding drops the archive without writing it, so an early return while packing leaves no
// output. Writing happens only through an explicit zip_close.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Shared by the two libzip callbacks in zipPackageFolder: the progress callback sets `cancelled`,
// the cancel callback reads it.
struct Progress {
    const std::function<bool(double)>* report = nullptr;
    bool cancelled = false;
};

// An entry's name as a path inside the new folder: its parts, "\" taken as a
// separator as Windows programs write it; empty parts and "." dropped.
// Refused (false) when it is absolute, has a drive letter, climbs with ".."
// or holds a control character.
bool entryParts(const QString& name, QStringList& parts, bool& isFolder) {
    // `parts` and `isFolder` count only when the result is true. Example: "mappa\.\kep.jpg"
    // becomes "mappa/./kep.jpg" and gives the parts "mappa" and "kep.jpg", not a folder.
    QString n = name;
    // Must come before the checks below, which look for "/" only; otherwise "..\x" would pass as
    // one harmless-looking part.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':')) return false;  // "C:..."
    for (const QChar c : n)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    isFolder = n.endsWith(QLatin1Char('/'));
    parts.clear();
    for (const QString& p : n.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("..")) return false;
        if (p != QLatin1String(".")) parts << p;
    }
    // A name such as "./" leaves no part at all and is refused too, since it would stand for the
    // new folder itself.
    return !parts.isEmpty();
}

// The hive among the files `relative` (paths with "/"): a ".kap" at the top,
// else in the one top folder; one named `preferred` first, else the first in
// name order.
QString hiveAmong(const QStringList& relative, const QString& preferred) {
    // Nested hives are considered only when no ".kap" lies at the top and there is exactly one top
    // folder. "Lecke/a.kap" with "Lecke/Lecke.kap" gives the second, since the folder's own name
    // is then the wanted one; "A/x.kap" with "B/y.kap" gives nothing.
    QStringList top, nested;
    QSet<QString> topFolders;
    for (const QString& r : relative) {
        const QStringList parts = r.split(QLatin1Char('/'));
        if (parts.size() > 1) topFolders.insert(parts.first());
        if (!r.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive)) continue;
        if (parts.size() == 1) top << r;
        else if (parts.size() == 2) nested << r;
    }
    QStringList candidates = top;
    QString wanted = preferred;
    if (candidates.isEmpty() && topFolders.size() == 1) {
        candidates = nested;
        wanted = *topFolders.begin();
    }
    if (candidates.isEmpty()) return {};
    candidates.sort(Qt::CaseInsensitive);
    // Candidates are already sorted without regard to case, so the fallback below does not depend
    // on the order in which the files were listed.
    for (const QString& c : candidates)
        if (QFileInfo(c).completeBaseName().compare(wanted, Qt::CaseInsensitive) == 0) return c;
    return candidates.first();
}

// Bytes an ordinary user may still write (f_bavail leaves out the blocks reserved for root); -1
// when the system cannot tell, which unpackPackage takes as no reason to refuse.
qint64 freeRoom(const QString& folder) {
    struct statvfs s{};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

// An entry's name: UTF-8 where its bytes are UTF-8 (flagged so, or written by
// a system that uses it); otherwise the DOS code page of Central Europe,
// which Windows' own compressed folders use on Hungarian systems; libzip's
// reading (code page 437) only where that code page is not to be had.
QString entryName(zip_t* z, zip_uint64_t index, const char* guessed) {
    // The raw bytes are asked for because libzip would otherwise convert the name by its own
    // guess, and the test for UTF-8 below needs the name as it was written.
    const char* raw = zip_get_name(z, index, ZIP_FL_ENC_RAW);
    if (!raw) return QString::fromUtf8(guessed);
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError()) return asUtf8;
    QStringDecoder dos("IBM852");
    if (dos.isValid()) return dos.decode(bytes);
    return QString::fromUtf8(guessed);
}

// One entry of an archive, checked.
struct TEntry {
    // The position in the archive, by which unpackPackage opens the entry again; the cleaned
    // `path` may differ from the name stored there.
    zip_uint64_t index = 0;
    QString path;  // relative, "/" separated
    bool folder = false;
    // The unpacked size the archive declares, 0 for a folder. Unpacking holds the entry to exactly
    // this number.
    qint64 size = 0;
};

}  // namespace

// Goes by the name alone; whether the content is an archive shows only when checkArchive opens it.
bool isPackageArchive(const QString& file) { return file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive); }

// "/home/x/Lecke.ZIP" gives "/home/x/Lecke". A file named just ".zip" would leave an empty name,
// and so the parent folder itself, hence the fixed name.
QString defaultUnpackFolder(const QString& zipFile) {
    const QFileInfo fi(zipFile);
    QString name = fi.fileName();
    if (isPackageArchive(name)) name.chop(4);
    if (name.isEmpty()) name = QStringLiteral("csomag");
    return QDir::cleanPath(fi.absolutePath() + "/" + name);
}

QString findPackageHive(const QString& folder) {
    // Two levels at the most: the folder may be a large one of the user's.
    const QDir dir(folder);
    QStringList relative, folders;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (fi.isDir()) {
            folders << fi.fileName();
            // The trailing "/" makes hiveAmong split the name into two parts and count it as a top
            // folder; it also keeps a folder named "x.kap" from being taken for a hive file.
            relative << fi.fileName() + "/";  // a top folder
        } else {
            relative << fi.fileName();
        }
    }
    // hiveAmong looks into a folder only when it is the sole one at the top, so with two or more
    // there is no need to list their contents.
    if (folders.size() == 1)
        for (const QString& f : QDir(dir.filePath(folders.first())).entryList(QDir::Files | QDir::Hidden))
            relative << folders.first() + "/" + f;
    const QString hive = hiveAmong(relative, QFileInfo(QDir::cleanPath(folder)).fileName());
    return hive.isEmpty() ? QString() : QDir::cleanPath(folder + "/" + hive);
}

TArchiveResult zipPackageFolder(const QString& folder, const QString& zipFile, const std::function<bool(double)>& progress) {
    const QString target = QDir::cleanPath(QFileInfo(zipFile).absoluteFilePath());
    // exists() follows links and is false for one that points nowhere, so the link itself is asked
    // about as well.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return failed("7412", "A .zip fájl már létezik, nem írom felül:|%s", target);
    if (!QFileInfo(QFileInfo(target).path()).isDir())
        return failed("7411", "A .zip fájl nem készült el:|%s", target, systemReason(ENOENT));
    // Beside the target, so that the later rename stays within one file system.
    const QString work = hiddenBeside(target);
    int code = 0;
    ZipHandle z(zip_open(QFile::encodeName(work).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!z) return failed("7411", "A .zip fájl nem készült el:|%s", target, zipErrorText(code));

    TArchiveResult r;
    const QDir base(folder);
    QStringList names;
    // The iterator does not descend into linked folders; the link itself is listed and skipped
    // below. Names are taken relative to `folder`, so its contents lie at the top of the archive.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names << base.relativeFilePath(it.filePath());
    }
    names.sort();  // the archive lists its entries in a steady order
    for (const QString& name : names) {
        const QFileInfo fi(base.filePath(name));
        if (fi.isSymLink()) continue;  // a package holds none; nothing outside it goes in
        const QByteArray entryName = name.toUtf8() + (fi.isDir() ? "/" : "");
        zip_int64_t index = -1;
        if (fi.isDir()) {
            index = zip_dir_add(z.get(), entryName.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // Only the source is set up here; the contents are read during zip_close, so the
            // package's files must stay in place until then.
            zip_source_t* source = zip_source_file(z.get(), QFile::encodeName(fi.filePath()).constData(), 0, -1);
            if (source) {
                index = zip_file_add(z.get(), entryName.constData(), source, ZIP_FL_ENC_UTF_8);
                // A successful zip_file_add hands the source over to the archive; after a failed
                // one it still belongs to this function and must be freed here.
                if (index < 0) zip_source_free(source);
            }
            if (index >= 0)
                zip_set_file_compression(z.get(), zip_uint64_t(index), storedAsIs(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            r.bytes += fi.size();
        }
        if (index < 0) return failed("7411", "A .zip fájl nem készült el:|%s", target, zipErrorText(zip_get_error(z.get())));
        // Fixed modes, whatever the files have on disk. The Unix mode sits in the upper 16 bits of
        // the attributes: a file's 0100644 is 0x81A4 and is stored as 0x81A40000. checkArchive
        // shifts it down again to tell the entry's type.
        const zip_uint32_t mode = fi.isDir() ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        zip_file_set_external_attributes(z.get(), zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        ++r.entries;
    }
    Progress state{&progress};
    if (progress) {
        // zip_close does the compressing, so both callbacks run inside it. The step 0.01 asks for
        // a report about every hundredth of the work.
        zip_register_progress_callback_with_state(
            z.get(), 0.01,
            [](zip_t*, double done, void* ud) {
                auto* p = static_cast<Progress*>(ud);
                // Once the caller has said stop it is not asked again; the cancel callback then
                // returns 1 and zip_close ends with an error.
                if (!p->cancelled && !(*p->report)(done)) p->cancelled = true;
            },
            nullptr, &state);
        zip_register_cancel_callback_with_state(
            z.get(), [](zip_t*, void* ud) { return static_cast<Progress*>(ud)->cancelled ? 1 : 0; }, nullptr, &state);
    }
    // The archive is written under the hidden name (libzip writes a temporary
    // file of its own beside it and takes it away on failure).
    if (zip_close(z.get()) != 0) {
        // After a failed zip_close the handle is still valid, so its error can be read here and
        // ZipCloser discards it on return.
        zip_error_t* e = zip_get_error(z.get());
        QFile::remove(work);
        if (state.cancelled || zip_error_code_zip(e) == ZIP_ER_CANCELLED) {
            TArchiveResult c;
            c.cancelled = true;
            return c;
        }
        return failed("7411", "A .zip fájl nem készült el:|%s", target, zipErrorText(e));
    }
    z.release();  // zip_close freed it
    if (!syncPath(work, false)) {
        // errno is saved first because removing the file may change it.
        const int e = errno;
        QFile::remove(work);
        return failed("7411", "A .zip fájl nem készült el:|%s", target, systemReason(e));
    }
    if (!renameNoReplace(work, target)) {
        const int e = errno;
        QFile::remove(work);
        // The target can appear while the archive is being written; the rename is the check that
        // counts, the one at the start only spares the work.
        if (e == EEXIST) return failed("7412", "A .zip fájl már létezik, nem írom felül:|%s", target);
        return failed("7411", "A .zip fájl nem készült el:|%s", target, systemReason(e));
    }
    // The result is not looked at: the archive already stands complete under its final name.
    syncPath(QFileInfo(target).path(), true);
    r.ok = true;
    return r;
}

TPackageSummary exportPackageZip(const TPackageSource& from, const QStringList& ids, const QString& zipFile,
                                 const std::function<bool(int, int)>& progress) {
    const QString target = QDir::cleanPath(QFileInfo(zipFile).absoluteFilePath());
    TPackageSummary s;
    // Changes only the outcome fields and returns a copy of `s`; whatever exportPackage has filled
    // in stays when packing fails afterwards.
    auto fail = [&](const QString& id, const QString& text, const TUserReason& why) {
        s.ok = false;
        s.errorId = id;
        s.errorText = text;
        s.arg = target;
        s.why = why;
        s.reason = why.english;
        return s;
    };
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail("7412", QString::fromUtf8("A .zip fájl már létezik, nem írom felül:|%s"), {});
    // A folder that may not be written is told before the package is made.
    if (!QFileInfo(QFileInfo(target).path()).isDir())
        return fail("7411", QString::fromUtf8("A .zip fájl nem készült el:|%s"), systemReason(ENOENT));
    if (::access(QFile::encodeName(QFileInfo(target).path()).constData(), W_OK) != 0)
        return fail("7411", QString::fromUtf8("A .zip fájl nem készült el:|%s"), systemReason(errno));
    QString name = QFileInfo(target).fileName();
    if (isPackageArchive(name)) name.chop(4);
    // Removes itself with its contents on leaving the function, by whichever return, so the
    // unpacked package never outlives the call.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kalvor-csomag-XXXXXX"));
    if (!temp.isValid()) return fail("7411", QString::fromUtf8("A .zip fájl nem készült el:|%s"), systemReason(errno));
    // One step for an identifier and 100 for packing. With 20 identifiers the total is 120, and an
    // archive half written reports 20 + 50 = 70.
    const int total = int(ids.size()) + 100;
    s = exportPackage(from, ids, temp.path() + "/" + name,
                      [&](int done, int) { return !progress || progress(done, total); });
    if (!s.ok) {
        // The temporary folder is nothing the user knows of: the archive is named.
        if (s.arg.startsWith(temp.path())) s.arg = target;
        return s;
    }
    const TArchiveResult z = zipPackageFolder(temp.path() + "/" + name, target, [&](double done) {
        return !progress || progress(int(ids.size()) + int(done * 100), total);
    });
    if (z.cancelled) {
        s.ok = false;
        s.cancelled = true;
        return s;
    }
    if (!z.ok) return fail(z.errorId, z.errorText, z.why);
    return s;
}

namespace {

// An archive read and checked entry by entry, nothing written yet.
struct TChecked {
    // The handle doubles as the verdict: callers test it before they use any other field. It is
    // filled only after the last check has passed.
    ZipHandle z;  // empty: refused, see `error`
    std::vector<TEntry> entries;
    QString hive;  // relative
    qint64 total = 0;
    TArchiveResult error;
};

TChecked checkArchive(const QString& zipFile, const QString& preferredHive, const TUnpackLimits& limits) {
    TChecked out;
    // Hides the functions of the same name so that a check can refuse in one statement. The open
    // detail list lets both overloads be reached: a reason, a name from the archive, or nothing.
    const auto failed = [&out](const char* id, const char* text, const QString& arg, const auto&... detail) {
        out.z.reset();
        out.error = ::failed(id, text, arg, detail...);
        return std::move(out);
    };
    if (!QFileInfo(zipFile).isFile()) return failed("7400", "A fájl nem .zip fájl, vagy nem olvasható:|%s", zipFile);

    int code = 0;
    ZipHandle z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    // The consistency check can refuse a repeated name at opening already. Names that become equal
    // only after cleaning are found through `seen` below.
    if (!z && code == ZIP_ER_EXISTS) return failed("7413", "A .zip fájlban ugyanaz a név kétszer szerepel:|%s", zipFile);
    if (!z) return failed("7400", "A fájl nem .zip fájl, vagy nem olvasható:|%s", zipFile, zipErrorText(code));
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (count < 0) return failed("7400", "A fájl nem .zip fájl, vagy nem olvasható:|%s", zipFile);
    if (count > limits.maxEntries)
        return failed("7404", "A .zip fájl túl sok elemet tartalmaz, ezért nem csomagolom ki:|%s", zipFile);

    // Every entry is checked before anything is written.
    std::vector<TEntry> entries;
    QStringList files;
    QSet<QString> seen;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return failed("7407", "A .zip fájl sérült:|%s", zipFile, zipErrorText(zip_get_error(z.get())));
        const QString name = entryName(z.get(), zip_uint64_t(i), st.name);
        TEntry e;
        e.index = zip_uint64_t(i);
        QStringList parts;
        if (!entryParts(name, parts, e.folder))
            return failed("7402", "A .zip fájl olyan nevet tartalmaz, amely a kicsomagolás mappáján kívülre írna, ezért "
                                  "nem csomagolom ki:|%s",
                          zipFile, name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(z.get(), e.index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // Type bits of 0 are let through, as some archives store only permissions or nothing.
            // A folder type makes the entry a folder even when its name lacks the trailing "/".
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFDIR) e.folder = true;
            else if (type != 0 && type != S_IFREG)
                return failed("7403", "A .zip fájl hivatkozást vagy eszközfájlt tartalmaz, ezért nem csomagolom ki:|%s",
                              zipFile, name);
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return failed("7408", "A .zip fájl titkosított elemet tartalmaz, nem csomagolható ki:|%s", zipFile, name);
        e.path = parts.join(QLatin1Char('/'));
        if (!e.folder) {
            // Compared unsigned before the cast, so a huge declared size cannot turn negative and
            // lower the total. With a limit of 100, entries of 60 and 50 each pass here, and the
            // sum of 110 is refused below.
            if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(limits.maxTotalBytes))
                return failed("7405", "A .zip fájl kicsomagolva túl nagy lenne; nem csomagolom ki:|%s", zipFile, name);
            e.size = qint64(st.size);
            total += e.size;
            if (total > limits.maxTotalBytes)
                return failed("7405", "A .zip fájl kicsomagolva túl nagy lenne; nem csomagolom ki:|%s", zipFile, name);
            // Compares cleaned paths, so "a/./b.txt" and "a\b.txt" clash. Repeated folders are
            // allowed, since creating one twice does no harm.
            if (seen.contains(e.path))
                return failed("7413", "A .zip fájlban ugyanaz a név kétszer szerepel:|%s", zipFile, name);
            seen.insert(e.path);
            files << e.path;
        }
        entries.push_back(e);
    }
    // A name that is a file and a folder of other entries at once.
    for (const TEntry& e : entries) {
        const QStringList parts = e.path.split(QLatin1Char('/'));
        // A file tests its parent folders only, a folder also itself: for "a/b" a file entry looks
        // up "a", a folder entry "a" and then "a/b".
        for (qsizetype n = 1; n < parts.size() + (e.folder ? 1 : 0); ++n)
            if (seen.contains(parts.mid(0, n).join(QLatin1Char('/'))))
                return failed("7413", "A .zip fájlban ugyanaz a név kétszer szerepel:|%s", zipFile, e.path);
    }
    const QString hive = hiveAmong(files, preferredHive);
    if (hive.isEmpty()) return failed("7401", "A .zip fájlban nincs Kalvor kaptár:|%s", zipFile);
    out.z = std::move(z);
    out.entries = std::move(entries);
    out.hive = hive;
    out.total = total;
    return out;
}

}  // namespace

// Writes nothing. `hiveFile` is relative to the archive's top here, while unpackPackage gives the
// full path; `bytes` is the declared size and `entries` counts folders too.
TArchiveResult inspectPackage(const QString& zipFile, const TUnpackLimits& limits) {
    QString name = QFileInfo(zipFile).fileName();
    if (isPackageArchive(name)) name.chop(4);
    TChecked checked = checkArchive(zipFile, name, limits);
    if (!checked.z) return checked.error;
    TArchiveResult r;
    r.ok = true;
    r.hiveFile = checked.hive;
    r.entries = int(checked.entries.size());
    r.bytes = checked.total;
    return r;
}

TArchiveResult unpackPackage(const QString& zipFile, const QString& targetFolder, const std::function<bool(double)>& progress,
                             const TUnpackLimits& limits) {
    const QString target = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return failed("7410", "A mappa már létezik, nem írom felül:|%s", target);
    const QString parent = QFileInfo(target).path();
    if (!QFileInfo(parent).isDir()) return failed("7409", "A kicsomagolás nem sikerült:|%s", target, systemReason(ENOENT));
    TChecked checked = checkArchive(zipFile, QFileInfo(target).fileName(), limits);
    if (!checked.z) return checked.error;
    // References into `checked`, which must live until the last entry is read, as it owns the open
    // archive.
    ZipHandle& z = checked.z;
    const std::vector<TEntry>& entries = checked.entries;
    const QString& hive = checked.hive;
    const qint64 total = checked.total;
    // Asked of the parent, since the target does not exist yet and the working folder is made
    // beside it.
    const qint64 room = freeRoom(parent);
    if (room >= 0 && total + limits.spareBytes > room) {
        TArchiveResult r = failed("7406", "Nincs elég hely a lemezen a kicsomagoláshoz:|%s", target);
        r.bytes = total;
        r.room = room;
        return r;
    }

    const QString work = hiddenBeside(target);
    // mkdir fails on a name that exists, so the unpacking starts in an empty folder of its own.
    if (::mkdir(QFile::encodeName(work).constData(), 0755) != 0)
        return failed("7409", "A kicsomagolás nem sikerült:|%s", target, systemReason(errno));
    TWorkFolder cleanup{work};
    TArchiveResult r;
    auto writeFailed = [&](int error) {
        return failed("7409", "A kicsomagolás nem sikerült:|%s", target, systemReason(error));
    };
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    for (const TEntry& e : entries) {
        const QString path = work + "/" + e.path;
        if (!QDir::cleanPath(path).startsWith(work + "/"))  // checked above; never outside, whatever the name
            return failed("7402", "A .zip fájl olyan nevet tartalmaz, amely a kicsomagolás mappáján kívülre írna, ezért "
                                  "nem csomagolom ki:|%s",
                          zipFile, e.path);
        // Archives need not list folders, or may list them after their files, so the parents are
        // made for each file as it comes.
        const QString folder = e.folder ? path : QFileInfo(path).path();
        if (!QDir().mkpath(folder)) return writeFailed(errno ? errno : EIO);
        if (e.folder) continue;
        zip_file_t* in = zip_fopen_index(z.get(), e.index, 0);
        if (!in) return failed("7407", "A .zip fájl sérült:|%s", zipFile, zipErrorText(zip_get_error(z.get())));
        // O_EXCL creates the file or fails. On a disk that ignores case, "A.txt" and "a.txt" both
        // pass the check of names and the second stops here instead of overwriting the first.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            zip_fclose(in);
            return writeFailed(error);
        }
        qint64 got = 0;
        // Two kinds of failure are kept apart: `error` is the disk's and blames the target,
        // `damaged` is the archive's and blames the .zip file.
        int error = 0;
        bool damaged = false;
        for (;;) {
            const zip_int64_t n = zip_fread(in, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                damaged = true;
                break;
            }
            if (n == 0) break;
            got += n;
            // Tested before the block is written, so no more than the declared size reaches the
            // disk and the check of free room holds.
            if (got > e.size) {  // more than it declares: a bomb or a damaged entry
                damaged = true;
                break;
            }
            // write may take only part of the block, so the rest is offered again from `off`; a
            // call interrupted by a signal is repeated.
            for (qint64 off = 0; off < n;) {
                const ssize_t w = ::write(fd, buffer.constData() + off, size_t(n - off));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    break;
                }
                off += w;
            }
            // The break above leaves only the inner loop; this one stops reading the entry.
            if (error) break;
            written += n;
            // `total` is 0 when all files are empty, which would divide by zero. `written` runs
            // over all entries, so the fraction rises to 1 across the whole archive.
            if (progress && total > 0 && !progress(double(written) / double(total))) {
                ::close(fd);
                zip_fclose(in);
                r.cancelled = true;
                return r;
            }
        }
        if (!error && ::fsync(fd) != 0) error = errno;
        // Delayed write errors may show up only at fsync or close; the first error found is the
        // one reported.
        if (::close(fd) != 0 && !error) error = errno;
        const int closed = zip_fclose(in);  // checks the entry's CRC
        // A disk error goes first: it ends the reading early, so the size would not match either
        // and the archive would be blamed wrongly.
        if (error) return writeFailed(error);
        if (damaged || closed != 0 || got != e.size)
            return failed("7407", "A .zip fájl sérült:|%s", zipFile, e.path);
        // Counts files only, as folder entries have left the loop earlier.
        ++r.entries;
        r.bytes += got;
    }
    // Comes before the rename, so that the final name is given only after the working folder has
    // been synced.
    if (!syncPath(work, true)) return writeFailed(errno);
    if (!renameNoReplace(work, target)) {
        const int e = errno;
        // Both codes mean that something took the target's name since the check at the start; it
        // is left as it is.
        if (e == EEXIST || e == ENOTEMPTY) return failed("7410", "A mappa már létezik, nem írom felül:|%s", target);
        return writeFailed(e);
    }
    // Set only after the rename has succeeded; the earlier returns, cancelling included, leave it
    // unset.
    cleanup.keep = true;
    syncPath(parent, false);
    r.ok = true;
    r.hiveFile = QDir::cleanPath(target + "/" + hive);
    return r;
}
