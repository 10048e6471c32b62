/*
 * Names, creates, opens and mends the set of files that makes up a hive. The functions derive the
 * set from the ".kap" data file, whichever member the user picked. createHive and openHive both
 * attach the three indexes through attachHiveIndexes; creation takes back what it wrote when a
 * step fails, while opening goes on to mending, the password check and the counts. The database
 * object passed in carries the state between steps, so the data name must be set before the
 * indexes are attached, and the indexes attached before anything is counted.
 */
#include "HiveFiles.h"

#include <sys/statfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>

#include <vector>

#include "AppContext.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"
#include "TopFile.h"
#include "KeywordFile.h"

// A dot before the last slash belongs to a folder and is left alone: with ".kap", "/a.b/hive"
// becomes "/a.b/hive.kap" and "/a.b/hive.tdp" becomes "/a.b/hive.kap" too.
QString HiveFiles::changeExt(const QString& file, const QString& ext) {
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return file + ext;
    return file.left(dot) + ext;
}

// A data file keeps the case it was given, so "HIVE.KAP" is not turned into "HIVE.kap", which
// would be another file where names are case-sensitive.
QString HiveFiles::dataNameOf(const QString& file) {
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > slash && file.mid(dot).compare(QLatin1String(".kap"), Qt::CaseInsensitive) == 0) return file;
    return changeExt(file, QStringLiteral(".kap"));
}

std::string HiveFiles::storeName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString HiveFiles::fromStoreName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

void HiveFiles::applyStoreDesign(TTBase& db) {
    db.SetActive(false);
    db.SetCreateBackup(true);
    db.SetDebug(false);
    db.SetIDSeparator('\t');
    db.SetBuffSize(4096);
    db.SetCapacity(32000);
    db.SetIndexFormat(if3_2);
    db.SetPasteIDToList(false);
    db.SetProgrDelay(0);
    db.SetTimeOut(30);
    db.SetVersion("3.1");
    db.SetWriteBack(false);
    db.SetFullSearch(false);
    db.SetEncoding(true);
    db.SetCompareMethod(cmAnsiCompareText);
    db.SetFieldMode(0);
    db.SetAutoIndex(false);
    db.SetOpenMode(32);
}

// Returns whether a rebuild was tried, not whether it worked; success is told only through `ok`.
// Takes the data name from `db`, so that must be set already.
bool HiveFiles::attachHiveIndexes(TTBase& db, bool created, bool writeProject,
                                  const std::function<void(int)>& progress, bool* ok) {
    const QString data = fromStoreName(db.DataName());
    // Clearing first keeps a second call on the same object from adding the three indexes again
    // behind the old ones.
    db.ClearIndexes();
    // The order of these calls fixes the index numbers: NAME is index 0, which itemCount and
    // highestCounter read by number.
    db.AddIndex(false, storeName(changeExt(data, QStringLiteral(".ka1"))), 2, "NAME", 10, 0, 0);
    db.AddIndex(false, storeName(changeExt(data, QStringLiteral(".ka2"))), 2, "KEYS", 39, 0, 0);
    db.AddIndex(false, storeName(changeExt(data, QStringLiteral(".ka3"))), 2, "DENOM", 80, 0, 0);
    db.SetActiveIndex(0);
    bool good = true;
    const bool rebuild = created || !db.IndexFilesExist();
    if (rebuild) {
        // The temporary handler refers to `progress` by reference, so the saved one must be back
        // in place before this function returns.
        auto saved = db.OnProgrDisp;
        if (progress) db.OnProgrDisp = [&progress](TTBase& s) { progress(s.Progress()); };
        db.SetIndexFormat(if3_2);
        good = db.Reindex(false) >= 0 && db.IndexFilesExist();
        db.OnProgrDisp = saved;
        // The project file is written only once the indexes are good, and a failure to write it
        // counts as a failure of the whole step.
        if (good && writeProject) good = db.SaveProject(storeName(changeExt(data, QStringLiteral(".tdp"))));
        db.SetActiveIndex(0);
    } else {
        good = db.ReadHeader(fkIndex, 0) == 0 && db.ReadHeader(fkIndex, 1) == 0;
    }
    if (ok) *ok = good;
    return rebuild;
}

QStringList HiveFiles::hiveFileSet(const QString& file) {
    const QString data = dataNameOf(file);
    QStringList set{data};
    for (const char* ext : {".ka1", ".ka2", ".ka3", ".tdp", ".key"}) set << changeExt(data, QString::fromLatin1(ext));
    return set;
}

// exists() follows a link, so a link whose target is gone would be missed; isSymLink() still
// counts its name as taken.
QStringList HiveFiles::existingHiveFiles(const QString& file) {
    QStringList out;
    for (const QString& f : hiveFileSet(file))
        if (QFileInfo(f).exists() || QFileInfo(f).isSymLink()) out << f;
    return out;
}

// The data file stands for the whole set when it is there; otherwise the stray companions are
// listed, and the result is empty when none exists.
QString HiveFiles::existingShown(const QString& file) {
    const QString data = dataNameOf(file);
    const QStringList existing = existingHiveFiles(file);
    return existing.contains(data) ? data : existing.join(QStringLiteral(", "));
}

namespace {

// What a creation found before it wrote, to take away what it made when it
// fails: a file it wrote (new, or changed since) goes, a file it never
// reached stays; folders it made go when they are empty.
class CreationUndo {
public:
    // Must run before the first write, since takeBack tells touched files from untouched ones by
    // the size and time noted here.
    explicit CreationUndo(const QStringList& files) {
        for (const QString& f : files) {
            const QFileInfo fi(f);
            m_files.push_back({f, fi.exists(), fi.exists() ? fi.size() : 0,
                               fi.exists() ? fi.lastModified() : QDateTime()});
        }
    }
    // Makes `folder` with its missing parents and remembers which were made.
    bool makeFolder(const QString& folder) {
        // Walks up to the first folder that exists and notes the missing ones outermost first:
        // with only /a present, /a/b/c gives /a/b, /a/b/c.
        QString at = QDir::cleanPath(folder);
        QStringList missing;
        while (!at.isEmpty() && !QFileInfo::exists(at)) {
            missing.prepend(at);
            const QString up = QFileInfo(at).absolutePath();
            // The root is its own parent, so the walk must stop there.
            if (up == at) break;
            at = up;
        }
        const bool ok = QDir().mkpath(folder);
        // Noted even when mkpath fails, so that the parents it did make can still be removed.
        m_folders = missing;
        return ok;
    }
    void takeBack() const {
        for (const Entry& e : m_files) {
            const QFileInfo fi(e.file);
            if (!fi.exists()) continue;
            // A file that existed and has changed since is deleted, not restored; only its size
            // and time were kept.
            if (!e.existed || fi.size() != e.size || fi.lastModified() != e.time) QFile::remove(e.file);
        }
        // Goes backwards so that the deepest folder is removed first. rmdir refuses a folder that
        // is not empty, so one that received other files stays.
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) QDir().rmdir(*it);
    }

private:
    struct Entry {
        QString file;
        bool existed;
        qint64 size;
        QDateTime time;
    };
    std::vector<Entry> m_files;
    QStringList m_folders;
};

}  // namespace

// Each step that fails goes through `fail`, which makes the database inactive before its files are
// removed. The undo covers the whole set, including the ".key" file, so a late failure also takes
// back the data file and indexes.
bool HiveFiles::createHive(TTBase& db, const QString& file, QString* error) {
    CreationUndo undo(hiveFileSet(file));
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        db.SetActive(false);
        undo.takeBack();
        return false;
    };
    const QString data = dataNameOf(file);
    const QFileInfo fi(data);
    if (!undo.makeFolder(fi.absolutePath()))
        return fail(QStringLiteral("cannot create the folder %1").arg(fi.absolutePath()));
    db.SetActive(false);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    db.SetAutoIndex(false);
    if (!db.CreateDatabase(storeName(data), false)) return fail(QStringLiteral("cannot create the hive file %1").arg(data));
    bool ok = false;
    // `created` forces the index build even if index files of that name are lying there, and the
    // project file is asked for as well.
    attachHiveIndexes(db, true, true, {}, &ok);
    if (!ok) return fail(QStringLiteral("cannot build the indexes of %1").arg(data));
    KeywordFile keys;
    keys.setFileName(KeywordFile::keyFileOf(data));
    if (!keys.save()) return fail(QStringLiteral("cannot write the key file %1").arg(keys.fileName()));
    return true;
}

bool HiveFiles::onFuse(const QString& path) {
    struct statfs st {};
    constexpr unsigned long kFuseMagic = 0x65735546;
    // A failed statfs, for instance on a missing path, reads as not FUSE.
    return ::statfs(QFile::encodeName(path).constData(), &st) == 0 && (unsigned long)(st.f_type) == kFuseMagic;
}

QString HiveFiles::fuseNote(const THiveOpenResult& r, const AppContext& context) {
    if (!r.onFuse) return {};
    // The warning about lost writes takes precedence over the milder note on locks.
    if (r.writesUnsafe) return unsafeShareText(context);
    return context.LocalText("6311", "FUSE-csatolás: más csatoláson át megnyitott példányt a zárak nem biztos, hogy kizárnak");
}

QString HiveFiles::unsafeShareText(const AppContext& context) {
    return context.LocalText("7701", "A kaptár olyan GlusterFS-csatoláson van, amely elveszítheti más gépek írásait, ezért itt csak olvasható.|"
                                     "Biztonságos beállítás: gluster volume set KÖTET performance.quick-read off");
}

// Empty when nothing needed mending. Otherwise either what was repaired, with the number of older
// copies removed, or that the hive cannot be changed yet and why. The "|" line marks of the table
// texts are left in the result.
QString HiveFiles::mendMessage(const THiveOpenResult& r, const AppContext& context, const QString& file) {
    if (!r.mend.needed) return {};
    const QString data = dataNameOf(file);
    if (r.mend.mended) {
        QString text = context.LocalText("6302", "A kaptár nem volt rendben, ezért kijavítottam:|%s");
        text.replace(QLatin1String("%s"), data);
        if (r.mend.marker) text += QLatin1Char('\n') + context.LocalText("6303", "félbemaradt tömörítés, indexelés vagy mentés befejezve");
        else text += QLatin1Char('\n') + context.LocalText("6304", "sérült vagy hiányzó index újraépítve");
        if (r.mend.olderCopies > 0) {
            QString older = context.LocalText("6305", "%d régebbi, élve maradt példány törölve", qint64(r.mend.olderCopies));
            text += QLatin1Char('\n') + older.replace(QLatin1String("%d"), QString::number(r.mend.olderCopies));
        }
        return text;
    }
    QString text = context.LocalText("6306", "A kaptár javításra szorul, de most nem javítható:|%s|Módosítani csak a javítás után lehet.");
    text.replace(QLatin1String("%s"), data);
    QString why;
    switch (r.mend.failure) {
    case TStoreFailure::sfBusy: why = context.LocalText("6307", "Egy másik program használja; próbálja újra később."); break;
    case TStoreFailure::sfForeignFile:
        why = context.LocalText("6308", "A kaptár mappájában egy munkafájl nevén hivatkozás vagy mappa áll; távolítsa el.");
        break;
    case TStoreFailure::sfReadOnly: why = context.LocalText("6310", "Az állományok írásvédettek."); break;
    case TStoreFailure::sfUnsafeShare: why = unsafeShareText(context); break;
    default: why = context.LocalText("6309", "Az írás nem sikerült (a lemez megtelt vagy hibás)."); break;
    }
    return text + QLatin1Char('\n') + why;
}

void HiveFiles::readPasswords(TTBase& db, QString& viewPsw, QString& modifyPsw) {
    // Cleared first so that a hive without a rights record gives two empty passwords, which
    // openHive takes as unprotected.
    viewPsw.clear();
    modifyPsw.clear();
    TStringList rights;
    if (db.ReadRecord(ItemTags::RightsRecord, &rights) < 0) return;
    viewPsw = fromStore(db.GetFieldLine(&rights, "VIEWPSW", 0));
    modifyPsw = fromStore(db.GetFieldLine(&rights, "MODIFYPSW", 0));
}

int HiveFiles::itemCount(TTBase& db) {
    if (db.IndexCount() == 0) return 0;
    if (db.ReadHeader(fkIndex, 0) != 0) return 0;
    int n = db.GetIndexInfo(0).LiveCount;
    // The rights record sits in the name index like an item but is not one. With 12 live entries,
    // one of them this record, the count is 11.
    if (db.NameExists(ItemTags::RightsRecord)) --n;
    return std::max(n, 0);
}

// Finds the highest counter among the identifiers that carry `installCode`, or "0000" when there
// is none. Leaves the database inactive once it has been activated.
QString HiveFiles::highestCounter(TTBase& db, const QString& installCode) {
    QString result = QStringLiteral("0000");
    if (db.IndexCount() == 0) return result;
    db.SetActive(true);
    if (!db.Active()) return result;
    const std::string code = installCode.toStdString();
    const int32_t count = db.GetIndexInfo(0).EntryCount;
    std::string best = "0000";
    // Sets the starting position from which the ReadEntry(-1) calls below read on, one entry per
    // turn.
    if (db.SeekEntry(fkIndex, 0, 0) == 0) {
        for (int32_t i = 0; i < count; ++i) {
            TMDXrec e;
            if (db.ReadEntry(-1, e) != 0) break;
            if (!(e.Flags & 1)) continue;
            // An identifier is one character, four of code, four of counter: "K12340057" matches
            // code "1234" and gives "0057". A code that is not four characters long matches
            // nothing.
            if (e.Name.size() < 9 || e.Name.compare(1, 4, code) != 0) continue;
            const std::string counter = e.Name.substr(5, 4);
            // Text comparison ranks the counters correctly because they all have four characters:
            // "0100" is above "0057".
            if (counter > best) best = counter;
        }
    }
    db.SetActive(false);
    return QString::fromStdString(best);
}

// On failure `failure` and `error` are set and `ok` stays false. Once the data name has been
// accepted, the refusals below also clear it, so `db` no longer points at the hive.
THiveOpenResult HiveFiles::openHive(TTBase& db, const QString& file, const QString& installCode,
                                    const TRightsCheck& rightsCheck, const std::function<void(int)>& progress) {
    THiveOpenResult r;
    if (!QFileInfo(file).isFile()) {
        r.failure = THiveOpenResult::Missing;
        r.error = QStringLiteral("no such hive: %1").arg(file);
        return r;
    }
    const QString data = dataNameOf(file);
    db.SetActive(false);
    // `file` is known to exist, so the data file can be absent only when another member was
    // picked: "/d/hive.tdp" without "/d/hive.kap" creates the latter.
    if (QFileInfo::exists(data)) {
        db.SetAutoIndex(false);
        db.SetDataName(storeName(data));
        // An empty name after setting it is how the database shows that it did not take the file.
        if (db.DataName().empty()) {
            r.failure = THiveOpenResult::NotAHive;
            r.error = QStringLiteral("not a hive data file: %1").arg(data);
            return r;
        }
    } else {
        db.SetIndexFormat(if3_2);
        db.SetEncoding(true);
        db.SetAutoIndex(false);
        if (!db.CreateDatabase(storeName(data), false)) {
            r.failure = THiveOpenResult::CannotCreate;
            r.error = QStringLiteral("cannot create the hive file %1").arg(data);
            return r;
        }
        r.created = true;
    }
    bool ok = false;
    // The open hive's own rebuild leaves the project file as it is.
    r.rebuilt = attachHiveIndexes(db, r.created, false, progress, &ok);
    // What a pack, rebuild or batch cut short left, or damage the quick check
    // finds, is mended now, under the exclusive hold.
    {
        auto saved = db.OnProgrDisp;
        if (progress) db.OnProgrDisp = [&progress](TTBase& s) { progress(s.Progress()); };
        r.mend = db.MendIfNeeded();
        db.OnProgrDisp = saved;
        db.SetActiveIndex(0);
        // A successful mend overrides an earlier failure to attach the indexes; without this a
        // hive just repaired would be refused below.
        if (r.mend.mended) ok = true;
    }
    r.onFuse = onFuse(QFileInfo(data).absolutePath());
    // The second test is made only on a FUSE mount, so writesUnsafe implies onFuse.
    r.writesUnsafe = r.onFuse && TTopFile::writesMayBeLost(QFile::encodeName(QFileInfo(data).absolutePath()).toStdString());
    if (!ok) {
        db.SetDataName(std::string());
        r.failure = THiveOpenResult::BadIndexes;
        r.error = QStringLiteral("cannot read or rebuild the indexes of %1").arg(data);
        return r;
    }
    db.FilesExist();
    readPasswords(db, r.viewPsw, r.modifyPsw);
    // With neither password set, all rights are given and rightsCheck is not called. One password
    // alone is enough to require the check.
    if (r.viewPsw.isEmpty() && r.modifyPsw.isEmpty()) {
        r.rights = hrBoth;
    } else if (rightsCheck) {
        // The mask drops any bits beyond view and modify that the callback may return.
        r.rights = rightsCheck(r.viewPsw, r.modifyPsw) & hrBoth;
    } else {
        db.SetDataName(std::string());
        r.failure = THiveOpenResult::Protected;
        r.error = QStringLiteral("the hive %1 is protected by a password and cannot be opened here").arg(data);
        return r;
    }
    // The right to modify alone does not open a hive; viewing is required.
    if (!(r.rights & hrView)) {
        db.SetDataName(std::string());
        r.failure = THiveOpenResult::NoViewRight;
        r.error = QStringLiteral("no right to view the hive %1").arg(data);
        return r;
    }
    r.readOnly = db.IsReadOnly();
    r.itemCount = itemCount(db);
    // Comes after the count and the read-only test because it switches the database on and off
    // again.
    r.highestCounter = highestCounter(db, installCode);
    r.ok = true;
    return r;
}
