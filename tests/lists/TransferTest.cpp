// Import and export between two stores, and the saved list's rules.
#include "Collation.h"
#include "HiveTransfer.h"
#include "ItemRecord.h"
#include "ListsTestSupport.h"
#include "SavedList.h"
#include "SmallVolume.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "HiveRights.h"
#include "KeywordFile.h"

namespace {

QString hiveIn(const QTemporaryDir& d, const char* name) { return d.path() + "/" + name; }

struct Stores {
    TTBase source, target;
};

// Opens `from` as an open hive would be and `to` as the other hive.
void openPair(Stores& s, const QString& from, const QString& to, bool exporting) {
    HiveFiles::applyStoreDesign(s.source);
    // The source may carry passwords: its owner has every right here.
    ASSERT_TRUE(HiveFiles::openHive(s.source, from, "A001", [](const QString&, const QString&) { return int(hrBoth); }).ok);
    QString error;
    ASSERT_TRUE(HiveTransfer::openOther(s.target, to, exporting, &error)) << error.toStdString();
}

// `kalvor-hive check` on a hive, as a user runs it: its exit code, and its
// output in `out`.
int checkWithTool(const QString& hive, QString* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testBinDir() + "/kalvor-hive", {"check", hive});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
    if (out) *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

// The names of the files in `folder` (hidden ones too).
QStringList filesIn(const QString& folder) {
    QStringList out;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();) out << it.next().section('/', -1);
    out.sort();
    return out;
}

qint64 bytesOfFiles(const QString& folder) {
    qint64 n = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();) n += QFileInfo(it.next()).size();
    return n;
}

// The store of the open hive, as the main window holds it.
void openAsOpenHive(TTBase& db, const QString& file) {
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, file, "A001", [](const QString&, const QString&) { return int(hrBoth); }).ok);
}

}  // namespace

TEST(SavedListRules, ExtensionBecomesKlg) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/d/lista", "/d/lista.klg"},         {"/d/lista.txt", "/d/lista.klg"}, {"/d/lista.KLG", "/d/lista.klg"},
        {"/d/a.b/lista", "/d/a.b/lista.klg"}, {"/d/x.y.TXT", "/d/x.y.klg"},
    };
    for (const auto& c : cases) EXPECT_EQ(SavedList::listFileName(c.chosen), QString(c.written)) << c.chosen;
}

TEST(SavedListRules, FewerThanTwoSelectedSavesAll) {
    const QStringList all{"a\tP1", "b\tP2", "c\tP3"};
    EXPECT_EQ(SavedList::entriesToSave(all, {false, false, false}), all);
    EXPECT_EQ(SavedList::entriesToSave(all, {false, true, false}), all);  // one selected: all
    EXPECT_EQ(SavedList::entriesToSave(all, {true, false, true}), (QStringList{"a\tP1", "c\tP3"}));
}

TEST(SavedListRules, WrittenListReadsBackInOrder) {
    QTemporaryDir d;
    const QString klg = d.path() + "/l.klg";
    const QStringList entries{"Zebra\tPA0010002", "Alma\tPA0010001", "Őz\tPA0010003"};
    ASSERT_TRUE(SavedList::write(klg, d.path() + "/h.kap", entries));
    SavedList back;
    ASSERT_TRUE(SavedList::read(klg, back));
    EXPECT_EQ(back.hiveFile, d.path() + "/h.kap");
    EXPECT_EQ(back.entries, entries);
    QFile f(klg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("PA0010003\r\n"));
}

TEST(HiveTransfer, ExportCreatesAFullHive) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "src.kap"), numberedItems(1, 5));
    Stores s;
    bool created = false;
    HiveFiles::applyStoreDesign(s.source);
    ASSERT_TRUE(HiveFiles::openHive(s.source, hiveIn(d, "src.kap"), "A001").ok);
    ASSERT_TRUE(HiveTransfer::openOther(s.target, hiveIn(d, "new/ki"), true, nullptr, &created));
    EXPECT_TRUE(created);
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, {"PA0010002", "PA0010004"});
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(r.copied, 2);
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3", ".tdp"})
        EXPECT_TRUE(QFileInfo::exists(d.path() + "/new/ki" + ext)) << ext;
    TTBase check;
    HiveFiles::applyStoreDesign(check);
    ASSERT_TRUE(HiveFiles::openHive(check, hiveIn(d, "new/ki.kap"), "A001").ok);
    EXPECT_TRUE(check.Encoding());
    EXPECT_EQ(HiveFiles::itemCount(check), 2);
    EXPECT_EQ(readItem(hiveIn(d, "new/ki.kap"), "PA0010004"), itemLines(numberedItems(4, 1)[0]));
    EXPECT_TRUE(hiveProblems(hiveIn(d, "new/ki.kap")).isEmpty());
}

// Regression: an export whose new hive could not be made whole left a 0-byte
// ".kap" behind, and every later export to that name failed on it.
TEST(HiveTransfer, FailedCreationOfTheTargetLeavesNothing) {
    QTemporaryDir d;
    ASSERT_TRUE(QDir().mkpath(d.path() + "/new/ki.key"));  // the key file's name taken by a folder
    Stores s;
    const TOtherHive o = HiveTransfer::open(s.target, hiveIn(d, "new/ki"), true, {});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failure, tfCannotCreate);
    QStringList left = QDir(d.path() + "/new").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"ki.key"}) << left.join(' ').toStdString();
    ASSERT_TRUE(QDir(d.path() + "/new/ki.key").removeRecursively());
    TTBase again;
    EXPECT_TRUE(HiveTransfer::open(again, hiveIn(d, "new/ki"), true, {}).ok);
}

TEST(HiveTransfer, ImportSkipsTheRightsRecordAndMissingIdentifiers) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "src.kap"), numberedItems(1, 3));
    {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, hiveIn(d, "src.kap"), "A001").ok);
        TStringList rights{"#NAME", "_RIGHTS", "$VIEWPSW", "", "$MODIFYPSW", "x"};
        ASSERT_TRUE(db.AppendRecord(&rights));
    }
    makeHive(hiveIn(d, "dst.kap"), {});
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "dst.kap"), false);
    QStringList ids = HiveTransfer::allIdentifiers(s.source);
    EXPECT_EQ(ids, (QStringList{"PA0010001", "PA0010002", "PA0010003"}));
    ids.insert(1, "PA00199ZZ");  // named by a list, not in the hive
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(r.missing, 1);
    EXPECT_TRUE(readItem(hiveIn(d, "dst.kap"), "_RIGHTS").empty());
}

// A duplicate asks once, names the identifier, and the copy goes on with Yes;
// with No what was copied before it stays.
TEST(HiveTransfer, DuplicateAsksOnceThenGoesOnOrStops) {
    for (const bool goOn : {true, false}) {
        QTemporaryDir d;
        makeHive(hiveIn(d, "src.kap"), numberedItems(1, 4));
        TestItem clash = numberedItems(3, 1, "Másik")[0];
        makeHive(hiveIn(d, "dst.kap"), {clash});
        Stores s;
        openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "dst.kap"), false);
        QStringList asked;
        TTransferHooks hooks;
        hooks.askDuplicate = [&](const QString& id) {
            asked << id;
            return goOn;
        };
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, HiveTransfer::allIdentifiers(s.source), hooks);
        EXPECT_EQ(asked, QStringList{"PA0010003"}) << goOn;
        EXPECT_EQ(r.copied, goOn ? 3 : 2);
        EXPECT_EQ(r.stoppedByUser, !goOn);
        EXPECT_EQ(liveItems(hiveIn(d, "dst.kap")), goOn ? 4 : 3);
        EXPECT_EQ(readItem(hiveIn(d, "dst.kap"), "PA0010002").size(), itemLines(numberedItems(2, 1)[0]).size());
        EXPECT_EQ(readItem(hiveIn(d, "dst.kap"), "PA0010004").empty(), !goOn);
        // The target's own record is kept, not replaced.
        EXPECT_EQ(readItem(hiveIn(d, "dst.kap"), "PA0010003"), itemLines(clash));
    }
}

// The same identifier named twice by a list is a duplicate the second time;
// an identifier in another letter case is the same record.
TEST(HiveTransfer, RepeatsWithinTheListAreDuplicates) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "src.kap"), numberedItems(1, 3));
    makeHive(hiveIn(d, "dst.kap"), {});
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "dst.kap"), false);
    int asked = 0;
    TTransferHooks hooks;
    hooks.askDuplicate = [&](const QString&) { return ++asked, true; };
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, {"PA0010001", "pa0010001", "PA0010002"}, hooks);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.copied, 2);
}

// Many records go the single-pass way; the order of the list is kept and the
// target is sound.
TEST(HiveTransfer, ManyRecordsInListOrder) {
    QTemporaryDir d;
    makeBigHive(hiveIn(d, "src.kap"), numberedItems(1, 3000));
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "out.kap"), true);
    QStringList ids;
    for (int i = 3000; i >= 2; i -= 2) ids << numberedItems(i, 1)[0].id;
    std::vector<int> progress;
    TTransferHooks hooks;
    hooks.progress = [&](int done, int) { progress.push_back(done); };
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids, hooks);
    EXPECT_EQ(r.copied, 1500);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 1500);
    EXPECT_TRUE(hiveProblems(hiveIn(d, "out.kap")).isEmpty());
    // Appended in list order: the data file holds the highest identifier first.
    TTBase out;
    HiveFiles::applyStoreDesign(out);
    ASSERT_TRUE(HiveFiles::openHive(out, hiveIn(d, "out.kap"), "A001").ok);
    QStringList stored;
    out.ForEachRecord([&](std::string_view name, std::string_view) {
        stored << QString::fromLatin1(name.data(), qsizetype(name.size())).trimmed();
        return stored.size() < 3;
    });
    EXPECT_EQ(stored, ids.mid(0, 3));
}

TEST(HiveTransfer, SameHiveIsRecognised) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "h.kap"), {});
    EXPECT_TRUE(HiveTransfer::sameHive(hiveIn(d, "h.kap"), hiveIn(d, "h")));
    EXPECT_TRUE(HiveTransfer::sameHive(hiveIn(d, "h.kap"), d.path() + "/./sub/../h.kap"));
    EXPECT_FALSE(HiveTransfer::sameHive(hiveIn(d, "h.kap"), hiveIn(d, "H.kap")));
    EXPECT_FALSE(HiveTransfer::sameHive(hiveIn(d, "h.kap"), hiveIn(d, "g.kap")));
}

TEST(HiveTransfer, ReadOnlyTargetIsRefusedUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    QTemporaryDir d;
    makeHive(hiveIn(d, "src.kap"), numberedItems(1, 3));
    makeHive(hiveIn(d, "dst.kap"), numberedItems(10, 1));
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "dst.kap"), false);
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3"})
        QFile::setPermissions(d.path() + "/dst" + ext, QFileDevice::ReadOwner);
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, HiveTransfer::allIdentifiers(s.source));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.copied, 0);
    EXPECT_TRUE(r.error.contains("may not be written")) << r.error.toStdString();
    EXPECT_EQ(liveItems(hiveIn(d, "dst.kap")), 1);
}

// A disk that fills up during the copy: the copy stops with a message that
// says how many items arrived, nothing of the refused batch is kept, and the
// target passes the check.
TEST(HiveTransfer, FullDiskStopsCleanly) {
    QTemporaryDir d;
    makeBigHive(hiveIn(d, "src.kap"), numberedItems(1, 4000));
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "out.kap"), true);
    const QStringList ids = HiveTransfer::allIdentifiers(s.source);
    TTransferResult r;
    {
        FileSizeLimit limit(200 * 1024);  // room for part of the records only
        r = HiveTransfer::copy(s.source, s.target, ids);
    }
    EXPECT_TRUE(r.failed);
    EXPECT_LT(r.copied, 4000);
    EXPECT_TRUE(r.error.contains(QString::number(r.copied))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("did not take")) << r.error.toStdString();
    EXPECT_EQ(liveItems(hiveIn(d, "out.kap")), r.copied);
    EXPECT_EQ(hiveProblems(hiveIn(d, "out.kap")), QStringList());
    // The hive takes records again once there is room.
    const TTransferResult again = HiveTransfer::copy(s.source, s.target, ids.mid(0, 10));
    EXPECT_FALSE(again.failed) << again.error.toStdString();
    EXPECT_EQ(readItem(hiveIn(d, "out.kap"), ids[0]), itemLines(numberedItems(1, 1)[0]));
}

// A real disk that fills up in the middle of a copy of many batches, once for
// an export (the target is the other hive, made on that disk) and once for an
// import (the target is the open hive, which lives there with items of its
// own): the batches stored before are whole, the refused one leaves nothing,
// the target passes `kalvor-hive check`, and once there is room again the
// rest of the items goes in.
TEST(HiveTransfer, FullDiskAcrossBatchesStopsCleanly) {
    QTemporaryDir d;
    const int total = 2000, perBatch = 250;
    const QList<TestItem> items = numberedItems(1, total);
    makeBigHive(hiveIn(d, "src.kap"), items);
    QStringList ids;
    for (const TestItem& it : items) ids << it.id;
    TTransferHooks hooks;
    hooks.batchLimit = perBatch;

    // The room the whole copy takes, measured on a plain folder.
    qint64 whole = 0;
    {
        Stores s;
        openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "whole/all.kap"), true);
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids, hooks);
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        ASSERT_EQ(r.copied, total);
        whole = bytesOfFiles(d.path() + "/whole");
    }

    SmallVolume volume(d.path() + "/vol", 4 * whole + (1 << 20));
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();

    // The room left decides where the disk fills up: in the data file, or
    // in one of the index files rewritten beside the old ones.
    const struct {
        const char* what;
        bool exporting;
        int roomTenths;  // of the whole copy's room
    } cases[] = {{"export", true, 3}, {"export", true, 6}, {"export", true, 8},
                 {"import", false, 3}, {"import", false, 6}, {"import", false, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, room %2/10").arg(c.what).arg(c.roomTenths).toStdString());
        const QString folder = volume.path() + QStringLiteral("/%1%2").arg(c.what).arg(c.roomTenths);
        const QString target = folder + "/cel.kap";
        const QList<TestItem> own = numberedItems(5000, 3, "Saját");
        TTBase source, targetDb;
        if (c.exporting) {
            openAsOpenHive(source, hiveIn(d, "src.kap"));
            QString error;
            ASSERT_TRUE(HiveTransfer::openOther(targetDb, target, true, &error)) << error.toStdString();
        } else {
            makeHive(target, own);
            openAsOpenHive(targetDb, target);
            QString error;
            ASSERT_TRUE(HiveTransfer::openOther(source, hiveIn(d, "src.kap"), false, &error)) << error.toStdString();
        }
        const int before = c.exporting ? 0 : int(own.size());
        const QStringList filesBefore = filesIn(folder);
        ASSERT_TRUE(volume.leaveFree(whole * c.roomTenths / 10));

        std::vector<int> progress;
        TTransferHooks h = hooks;
        h.progress = [&](int done, int) { progress.push_back(done); };
        const TTransferResult r = HiveTransfer::copy(source, targetDb, ids, h);
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.stoppedByUser);
        // Some batches went in, whole, and the disk stopped a later one.
        EXPECT_GT(r.copied, 0);
        EXPECT_LT(r.copied, total);
        EXPECT_EQ(r.copied % perBatch, 0) << r.copied;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), r.copied);
        EXPECT_TRUE(r.error.contains(QString::number(r.copied))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("disk") && r.error.contains("full")) << r.error.toStdString();

        // What arrived is whole and readable; nothing of the refused batch.
        EXPECT_EQ(liveItems(target), before + r.copied);
        if (r.copied > 0) {
            EXPECT_EQ(readItem(target, ids[r.copied - 1]), itemLines(items[r.copied - 1]));
            EXPECT_EQ(readItem(target, ids[0]), itemLines(items[0]));
        }
        if (r.copied < total) EXPECT_TRUE(readItem(target, ids[r.copied]).empty());
        if (!c.exporting) EXPECT_EQ(readItem(target, own[1].id), itemLines(own[1]));
        QString report;
        EXPECT_EQ(checkWithTool(target, &report), 0) << report.toStdString();
        // No temporary file or marker is left beside the hive (a new hive
        // has its key file).
        const QStringList hiveFiles{"cel.ka1", "cel.ka2", "cel.ka3", "cel.kap", "cel.key", "cel.tdp"};
        EXPECT_EQ(filesIn(folder), c.exporting ? hiveFiles : filesBefore);

        // Room again: the rest goes in, and the hive is whole.
        volume.emptyFiller();
        const TTransferResult rest = HiveTransfer::copy(source, targetDb, ids.mid(r.copied), hooks);
        EXPECT_FALSE(rest.failed) << rest.error.toStdString();
        EXPECT_EQ(rest.copied, total - r.copied);
        EXPECT_EQ(liveItems(target), before + total);
        EXPECT_EQ(readItem(target, ids.last()), itemLines(items.last()));
        EXPECT_EQ(checkWithTool(target, &report), 0) << report.toStdString();
        QDir(folder).removeRecursively();
    }
}

// A target on a read-only volume, which stops root as well: refused before
// anything is read, the hive untouched. Once when the volume was read-only
// already at the opening, once when it became read-only after it (a medium
// switched to read-only by the kernel).
TEST(HiveTransfer, ReadOnlyVolumeIsRefusedUntouched) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "src.kap"), numberedItems(1, 30));
    SmallVolume volume(d.path() + "/vol", 4 << 20);
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();
    const struct {
        const char* what;
        bool exporting, readOnlyAtOpening;
    } cases[] = {{"export, read-only at the opening", true, true},
                 {"export, read-only after the opening", true, false},
                 {"import, read-only at the opening", false, true},
                 {"import, read-only after the opening", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(volume.setReadOnly(false));
        const QString folder = volume.path() + QStringLiteral("/h%1").arg(++n);
        const QString target = folder + "/cel.kap";
        makeHive(target, numberedItems(100, 2));
        QMap<QString, QByteArray> bytes;
        for (const QString& f : filesIn(folder)) bytes[f] = fileBytes(folder + "/" + f);
        if (c.readOnlyAtOpening) ASSERT_TRUE(volume.setReadOnly(true));
        TTBase source, targetDb;
        bool opened = true;
        QString error;
        if (c.exporting) {
            openAsOpenHive(source, hiveIn(d, "src.kap"));
            opened = HiveTransfer::openOther(targetDb, target, true, &error);
        } else {
            openAsOpenHive(targetDb, target);
            ASSERT_TRUE(HiveTransfer::openOther(source, hiveIn(d, "src.kap"), false, &error)) << error.toStdString();
        }
        if (!c.readOnlyAtOpening) ASSERT_TRUE(volume.setReadOnly(true));
        if (opened) {
            const TTransferResult r = HiveTransfer::copy(source, targetDb, HiveTransfer::allIdentifiers(source));
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.copied, 0);
            EXPECT_TRUE(r.error.contains("may not be written")) << r.error.toStdString();
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(liveItems(target), 2);
        QMap<QString, QByteArray> after;
        for (const QString& f : filesIn(folder)) after[f] = fileBytes(folder + "/" + f);
        EXPECT_EQ(after.keys(), bytes.keys());
        for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) EXPECT_TRUE(after[it.key()] == it.value()) << it.key().toStdString();
    }
    ASSERT_TRUE(volume.setReadOnly(false));
}

namespace {

std::string ansiOf(const char* utf8) {
    std::string out;
    kalvor::collation::fromUtf8(utf8, out);
    return out;
}

// Records that meet the batch's rules: keywords repeated in another letter
// case, empty lines, values longer than their index keeps, names outside
// ASCII, a record with two names.
std::vector<TStringList> awkwardRecords() {
    const std::string k45(45, 'k'), d90(90, 'd');
    return {
        {"#NAME", "PA0010001", "$DENOM", "alma fa", "$KEYS", "alma", "ALMA", "Alma", ansiOf("körte"), "", "$PROPS",
         "CIMKE1", "a.jpg", "202612151000", "$DESC", "egy", "", ansiOf("kettő")},
        {"#NAME", ansiOf("ÁRVÍZ0001"), "$DENOM", ansiOf("árvíztűrő tükörfúrógép"), "$KEYS", ansiOf("tükör"),
         ansiOf("TÜKÖR"), ansiOf("tükor"), k45 + "1", k45 + "2", "$DESC", "x"},
        {"#NAME", "PA0010003", "PA0010003B", "$KEYS", "alma", "", "$DENOM", d90 + "1", d90 + "2"},
        {"#NAME", "PA0010004", "$KEYS", "$DENOM", "", "$DESC"},
    };
}

void makeRawHive(const QString& file, const std::vector<TStringList>& records) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    ASSERT_TRUE(HiveFiles::createHive(db, file, &error)) << error.toStdString();
    for (const TStringList& r : records) {
        db.ClearRecord();
        ASSERT_TRUE(db.AppendRecord(&r)) << r[1];
    }
}

QByteArray hiveBytes(const QString& file) {
    QByteArray all;
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3"}) {
        QFile f(QString(file).replace(".kap", ext));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        all += ext + f.readAll() + "|";
    }
    return all;
}

}  // namespace

// Imported records end in the target's files exactly as appending each of
// them in turn leaves them, whichever way the source is read (one pass over
// its data file, or record by record for a few identifiers).
TEST(HiveTransfer, ImportedFilesEqualAppendingOneByOne) {
    for (const bool fewOfMany : {false, true}) {
        QTemporaryDir d;
        std::vector<TStringList> records = awkwardRecords();
        if (fewOfMany) {
            // Many more records than asked for: each is read by its name.
            for (const TestItem& it : numberedItems(100, 60)) records.push_back(itemLines(it));
        }
        makeRawHive(hiveIn(d, "src.kap"), records);
        makeHive(hiveIn(d, "batch.kap"), {});
        makeHive(hiveIn(d, "single.kap"), {});
        Stores s;
        openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "batch.kap"), false);
        QStringList ids = HiveTransfer::allIdentifiers(s.source);
        ids.removeOne("PA0010003B");  // the second name of a record
        if (fewOfMany) ids = ids.mid(0, 4);
        ASSERT_EQ(ids.size(), 4);
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids);
        EXPECT_EQ(r.copied, 4);
        EXPECT_EQ(r.missing + r.duplicates, 0);
        {
            TTBase single;
            openAsOpenHive(single, hiveIn(d, "single.kap"));
            for (const QString& id : ids) {
                TStringList lines;
                std::string name;
                toStore(id, name);
                ASSERT_EQ(s.source.ReadRecord(name, &lines, 32), 0) << name;
                single.ClearRecord();
                ASSERT_TRUE(single.AppendRecord(&lines)) << name;
            }
        }
        EXPECT_EQ(hiveBytes(hiveIn(d, "batch.kap")), hiveBytes(hiveIn(d, "single.kap"))) << fewOfMany;
        EXPECT_TRUE(hiveProblems(hiveIn(d, "batch.kap")).isEmpty());
    }
}

// Names outside ASCII meet by the hive's comparison: a name the target holds
// in small letters is a duplicate of the source's capitals, and two names of
// one list that differ only so are one. A record with two names adds two
// entries to the target's names: the copy goes on.
TEST(HiveTransfer, NamesOutsideAsciiCollideIgnoringCase) {
    QTemporaryDir d;
    makeRawHive(hiveIn(d, "src.kap"), awkwardRecords());
    TStringList own{"#NAME", ansiOf("árvíz0001"), "$DENOM", "saját"};
    makeRawHive(hiveIn(d, "dst.kap"), {own});
    Stores s;
    openPair(s, hiveIn(d, "src.kap"), hiveIn(d, "dst.kap"), false);
    QStringList asked;
    TTransferHooks hooks;
    hooks.askDuplicate = [&](const QString& id) { return asked << id, true; };
    QStringList ids = HiveTransfer::allIdentifiers(s.source);
    ids << QString::fromUtf8("pa0010003");  // the list names PA0010003 again
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids, hooks);
    // The second name of a record leads to the record copied already.
    EXPECT_EQ(asked, (QStringList{QString::fromUtf8("ÁRVÍZ0001"), "PA0010003", "PA0010003"}));
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(r.duplicates, 3);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(readItem(hiveIn(d, "dst.kap"), QString::fromUtf8("ÁRVÍZ0001")), own);
}

namespace {

// The files of a hive with its key file, byte for byte, to show that nothing
// was written.
QByteArray filesOfHive(const QString& hive) { return hiveBytes(hive) + fileBytes(KeywordFile::keyFileOf(hive)); }

void protect(const QString& hive, const QString& view, const QString& modify) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    ASSERT_TRUE(HiveRights::writePasswords(db, view, modify));
}

// The prompt's rule with one typed text, as the user answers it.
TRightsCheck typing(const QString& typed, int* asked = nullptr) {
    return [typed, asked](const QString& view, const QString& modify) {
        if (asked) ++*asked;
        return HiveRights::rightsForPassword(view, modify, typed);
    };
}

// What a fresh harvest of the whole hive writes as its key file.
QByteArray harvestedKeyFile(const QString& hive, const QTemporaryDir& d) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    db.SetDataName(HiveFiles::storeName(hive));
    HiveFiles::attachHiveIndexes(db, false, false);
    KeywordFile k;
    k.setFileName(d.path() + "/harvest.key");
    if (!k.harvest(db) || !k.save()) return "harvest failed";
    return fileBytes(k.fileName());
}

}  // namespace

// Export needs the target's modify password, import the source's view
// password; without it nothing is written anywhere.
TEST(HiveTransfer, ProtectedHivesNeedTheirPassword) {
    QTemporaryDir d;
    const QString open = hiveIn(d, "nyitott.kap"), other = hiveIn(d, "masik.kap");
    makeHive(open, numberedItems(1, 3));
    makeHive(other, numberedItems(10, 3));
    protect(other, "Nézni", "Írni");
    const struct {
        bool exporting;
        const char* typed;  // nullptr: no prompt at all
        bool allowed;
    } cases[] = {
        {true, nullptr, false}, {true, "", false},      {true, "rossz", false},
        {true, "nézni", false}, {true, "ÍRNI", true},   {false, nullptr, false},
        {false, "", false},     {false, "rossz", false}, {false, "Nézni", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exporting ? "export, " : "import, ") + (c.typed ? c.typed : "no prompt"));
        const QByteArray before = filesOfHive(other), openBefore = filesOfHive(open);
        TTBase mine, theirs;
        HiveFiles::applyStoreDesign(mine);
        ASSERT_TRUE(HiveFiles::openHive(mine, open, "A001").ok);
        int asked = 0;
        const TOtherHive o = HiveTransfer::open(theirs, other, c.exporting, c.typed ? typing(c.typed, &asked) : TRightsCheck());
        EXPECT_EQ(o.ok, c.allowed) << o.error.toStdString();
        EXPECT_EQ(asked, c.typed ? 1 : 0);
        if (!c.allowed) {
            EXPECT_EQ(o.failure, tfNoRight);
            EXPECT_EQ(filesOfHive(other), before);
            EXPECT_EQ(filesOfHive(open), openBefore);
            continue;
        }
        const TTransferResult r = c.exporting ? HiveTransfer::copy(mine, theirs, {"PA0010001"})
                                              : HiveTransfer::copy(theirs, mine, {"PA001000A"});
        EXPECT_EQ(r.copied, 1) << r.error.toStdString();
    }
}

// Others may write the target while the copy runs: the result counts the
// records this copy stored and reports no failure.
TEST(HiveTransfer, AnotherWriterMeanwhileDoesNotMakeTheCopyFail) {
    QTemporaryDir d;
    Stores s;
    makeHive(hiveIn(d, "a.kap"), numberedItems(1, 60));
    openPair(s, hiveIn(d, "a.kap"), hiveIn(d, "b.kap"), true);
    QStringList ids;
    for (const TestItem& it : numberedItems(1, 60)) ids << it.id;
    TTransferHooks hooks;
    hooks.batchLimit = 10;
    int others = 0;
    hooks.progress = [&](int done, int) {
        if (done == 0) return;
        // Another program appends an item of its own between two batches.
        QProcess other;
        other.start(testBinDir() + "/kalvor-hive", {"put", hiveIn(d, "b.kap")});
        other.write(QStringLiteral("#NAME\nPZ00%1\n$DENOM\nMás\n").arg(1000 + others, 5, 10, QLatin1Char('0')).toUtf8());
        other.closeWriteChannel();
        ASSERT_TRUE(other.waitForFinished(30000));
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
        ++others;
    };
    const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids, hooks);
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(r.copied, 60);
    EXPECT_GE(others, 5);
    EXPECT_EQ(liveItems(hiveIn(d, "b.kap")), 60 + others);
    EXPECT_EQ(checkWithTool(hiveIn(d, "b.kap")), 0);
}

// A target another program holds past the time-out is reported as busy, not
// as something that is not a hive.
TEST(HiveTransfer, BusyTargetIsToldAsBusy) {
    QTemporaryDir d;
    const QString target = hiveIn(d, "foglalt.kap");
    makeHive(target, numberedItems(1, 2));
    QProcess holder;
    holder.start("flock", {"--no-fork", "-x", target, "sleep", "20"});  // killed, it lets go
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    TTBase db;
    const TOtherHive o = HiveTransfer::open(db, target, true);
    holder.kill();
    holder.waitForFinished();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failure, tfBusy) << o.error.toStdString();
    EXPECT_EQ(o.hive, target);
}

// A target that fails the store's check is refused before anything is
// written into it.
TEST(HiveTransfer, DamagedTargetIsRefusedUntouched) {
    QTemporaryDir d;
    makeHive(hiveIn(d, "a.kap"), numberedItems(1, 5));
    const struct {
        const char* what;
        std::function<void(const QString& hive)> damage;
    } cases[] = {
        {"keyword index cut short",
         [](const QString& hive) {
             QFile f(HiveFiles::changeExt(hive, ".ka2"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(f.size() - 7));
         }},
        {"main index entries overwritten",
         [](const QString& hive) {
             QFile f(HiveFiles::changeExt(hive, ".ka1"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 size = f.size();
             f.seek(size - 40);
             f.write(QByteArray(40, 'Z'));
         }},
        {"interrupted rebuild", [](const QString& hive) { writeFile(HiveFiles::changeExt(hive, ".krb"), "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = hiveIn(d, (std::string("t") + std::to_string(&c - cases) + ".kap").c_str());
        makeHive(target, numberedItems(20, 30));
        c.damage(target);
        const QByteArray before = filesOfHive(target);
        TTBase source, db;
        HiveFiles::applyStoreDesign(source);
        ASSERT_TRUE(HiveFiles::openHive(source, hiveIn(d, "a.kap"), "A001").ok);
        const TOtherHive o = HiveTransfer::open(db, target, true);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failure, tfDamaged) << o.error.toStdString();
        EXPECT_EQ(filesOfHive(target), before);
        // Copying into it anyway (an import into a damaged open hive) is
        // refused the same way.
        if (!o.ok && c.damage) {
            TTBase opened;
            opened.Assign(source);
            opened.SetDataName(HiveFiles::storeName(target));
            HiveFiles::attachHiveIndexes(opened, false, false);
            const TTransferResult r = HiveTransfer::copy(source, opened, {"PA0010001"});
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.copied, 0);
            EXPECT_EQ(filesOfHive(target), before);
        }
    }
}

// After an import or export the target's key file is the one a harvest of
// the whole target writes: its old keywords and the new ones, in order.
TEST(HiveTransfer, KeyFileFollowsTheCopy) {
    QTemporaryDir d;
    QList<TestItem> from = numberedItems(1, 20);
    from[3].keys << "Új szó" << "ÚJ SZÓ";
    makeHive(hiveIn(d, "a.kap"), from);
    const struct {
        const char* what;
        bool existing, withKeyFile;
    } cases[] = {{"new target", false, true}, {"target with a key file", true, true}, {"target without one", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = hiveIn(d, (std::string("k") + std::to_string(&c - cases) + ".kap").c_str());
        if (c.existing) {
            QList<TestItem> own = numberedItems(100, 5, "Saját");
            own[0].keys << "almafa";
            makeHive(target, own);
            KeywordFile k;
            k.setFileName(KeywordFile::keyFileOf(target));
            if (c.withKeyFile) {
                TTBase db;
                HiveFiles::applyStoreDesign(db);
                db.SetDataName(HiveFiles::storeName(target));
                HiveFiles::attachHiveIndexes(db, false, false);
                ASSERT_TRUE(k.harvest(db) && k.save());
            } else {
                QFile::remove(k.fileName());
            }
        }
        Stores s;
        openPair(s, hiveIn(d, "a.kap"), target, true);
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, {"PA0010002", "PA0010004", "PA0010005"});
        ASSERT_EQ(r.copied, 3);
        EXPECT_TRUE(r.keyFileWritten);
        EXPECT_EQ(fileBytes(KeywordFile::keyFileOf(target)), harvestedKeyFile(target, d));
        EXPECT_TRUE(fileBytes(KeywordFile::keyFileOf(target)).contains(ansi("Új szó").c_str()));
    }
}

// "Yes for all" skips every later duplicate without asking; "No for all"
// stops at once.
TEST(HiveTransfer, DuplicateAnswersForAll) {
    for (TDuplicateAnswer answer : {daYesAll, daNoAll}) {
        SCOPED_TRACE(answer == daYesAll ? "yes for all" : "no for all");
        QTemporaryDir d;
        Stores s;
        makeHive(hiveIn(d, "a.kap"), numberedItems(1, 10));
        makeHive(hiveIn(d, "b.kap"), {numberedItems(2, 1)[0], numberedItems(5, 1)[0], numberedItems(8, 1)[0]});
        openPair(s, hiveIn(d, "a.kap"), hiveIn(d, "b.kap"), true);
        QStringList ids;
        for (const TestItem& it : numberedItems(1, 10)) ids << it.id;
        int asked = 0;
        TTransferHooks hooks;
        hooks.askDuplicateForAll = [&](const QString&) { return ++asked, answer; };
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, ids, hooks);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(r.copied, answer == daYesAll ? 7 : 1);
        EXPECT_EQ(r.stoppedByUser, answer == daNoAll);
        EXPECT_EQ(liveItems(hiveIn(d, "b.kap")), 3 + r.copied);
    }
}

// The target check takes both index layouts of the 3.x store: a sound hive of
// either format is exported into. (Indexes of format 2.x are not attached to
// a hive at all: their headers do not read.)
TEST(HiveTransfer, SoundTargetsOfEveryIndexFormatPassTheCheck) {
    for (TIndexFormat format : {if3_1, if3_2}) {
        SCOPED_TRACE(int(format));
        QTemporaryDir d;
        makeHive(hiveIn(d, "a.kap"), numberedItems(1, 5));
        const QString target = hiveIn(d, "regi.kap");
        {
            TTBase db;
            HiveFiles::applyStoreDesign(db);
            ASSERT_TRUE(db.CreateDatabase(HiveFiles::storeName(target), false));
            HiveFiles::attachHiveIndexes(db, false, false);
            db.SetIndexFormat(format);
            ASSERT_GE(db.Reindex(false), 0);
            std::vector<TStringList> recs;
            for (const TestItem& it : numberedItems(20, 4)) recs.push_back(itemLines(it));
            db.AppendRecords(recs);
        }
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        db.SetDataName(HiveFiles::storeName(target));
        HiveFiles::attachHiveIndexes(db, false, false);
        ASSERT_EQ(db.GetIndexInfo(0).Format, format);
        QString why;
        EXPECT_EQ(HiveTransfer::checkTarget(db, &why), tfNone) << why.toStdString();
        Stores s;
        openPair(s, hiveIn(d, "a.kap"), target, true);
        const TTransferResult r = HiveTransfer::copy(s.source, s.target, {"PA0010001", "PA0010002"});
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        EXPECT_EQ(r.copied, 2);
    }
}
