// A package in one ".zip": exported, unpacked elsewhere and opened with
// another user's catalogue, every item resolves; archives from outside that
// would write outside their folder, or are not what they claim, are refused
// before anything is written; a full volume or a cancel leaves nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "../window/SmallVolume.h"
#include "ItemRecord.h"
#include "PackageArchive.h"
#include "PackageFixture.h"

namespace {

struct TZipEntry {
    QByteArray name;
    QByteArray data;
    zip_uint32_t mode = 0;  // a Unix mode for the external attributes; 0: none
    bool utf8 = true;       // false: the name's bytes stored as they are, not flagged UTF-8
};

// An archive written by libzip with the entries as given, names unchecked.
void makeZip(const QString& file, const std::vector<TZipEntry>& entries) {
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr) << code;
    for (const TZipEntry& e : entries) {
        zip_int64_t at;
        if (e.name.endsWith('/')) {
            at = zip_dir_add(z, e.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer outlives the archive's close.
            zip_source_t* src = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            at = zip_file_add(z, e.name.constData(), src, e.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437);
        }
        ASSERT_GE(at, 0) << e.name.constData() << ": " << zip_strerror(z);
        if (e.mode) zip_file_set_external_attributes(z, zip_uint64_t(at), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// The archive's bytes with `from` replaced by `to` (same length) everywhere,
// in the local headers and the central directory alike.
void patchZip(const QString& file, const QByteArray& from, const QByteArray& to) {
    QByteArray bytes = readAll(file);
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sets the declared unpacked size of the entry `name` in both its headers.
void declareSize(const QString& file, const QByteArray& name, quint32 size) {
    QByteArray bytes = readAll(file);
    auto put = [&](qsizetype at) {
        for (int b = 0; b < 4; ++b) bytes[at + b] = char((size >> (8 * b)) & 0xFF);
    };
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4))
        if (bytes.mid(at + 30, name.size()) == name) put(at + 22);
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4))
        if (bytes.mid(at + 46, name.size()) == name) put(at + 24);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList zipNames(const QString& file) {
    QStringList out;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, nullptr);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_discard(z);
    return out;
}

QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b) c = char(QRandomGenerator::global()->generate());
    return b;
}

class PackageArchiveTest : public PackageFixture {
protected:
    // The package of the fixture's items as "<folder>/<name>.zip".
    QString exportZip(const QString& folder, const QString& name) {
        QDir().mkpath(folder);
        const QString zip = folder + "/" + name + ".zip";
        const TPackageSummary s = exportPackageZip(source(), m_ids, zip);
        EXPECT_TRUE(s.ok) << s.errorText.toStdString() << " " << s.reason.toStdString();
        return zip;
    }
};

}  // namespace

TEST_F(PackageArchiveTest, ZipUnpackedElsewhereOpensWithEveryItemResolvingToItsBytes) {
    // A temporary folder of this test's own, to see that nothing is left in it.
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const QString temp = q(m_dir.path()) + "/temp";
    ASSERT_TRUE(QDir().mkpath(temp));
    qputenv("TMPDIR", QFile::encodeName(temp));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("TMPDIR", value); }
    } restore{tmpBefore};
    int last = 0, total = 0;
    const QString zip = q(m_dir.path()) + "/stick/Gyumolcsok.zip";
    QDir().mkpath(q(m_dir.path()) + "/stick");
    const TPackageSummary s = exportPackageZip(source(), m_ids, zip, [&](int done, int all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
        return true;
    });
    ASSERT_TRUE(s.ok) << s.errorText.toStdString() << " " << s.reason.toStdString();
    EXPECT_EQ(s.items, 4);
    EXPECT_EQ(s.sources, 3);
    EXPECT_EQ(total, 4 + 100);
    EXPECT_EQ(last, total);
    // Only the archive beside it; the package folder made on the way is gone.
    EXPECT_EQ(everything(q(m_dir.path()) + "/stick"), QStringList{"Gyumolcsok.zip"});
    EXPECT_EQ(everything(temp), QStringList());
    // The package's files at the archive's top, as a zipped folder.
    const QStringList names = zipNames(zip);
    for (const char* want : {"Gyumolcsok.kap", "Gyumolcsok.klg", "Gyumolcsok.igk", "CDS.cat", "media/", "media/alma.bmp",
                             "media/alma (2).bmp", "media/tabla.txt"})
        EXPECT_TRUE(names.contains(want)) << want << " in " << names.join(", ").toStdString();
    for (const QString& n : names) EXPECT_FALSE(n.contains(".part-") || n.startsWith('/')) << n.toStdString();

    // Copied to another machine; the sources it came from are gone.
    const QString other = q(m_dir.path()) + "/masik gep";
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::rename(zip, other + "/Gyumolcsok.zip"));
    ASSERT_TRUE(QDir(m_root).removeRecursively());
    const QString folder = defaultUnpackFolder(other + "/Gyumolcsok.zip");
    EXPECT_EQ(folder, other + "/Gyumolcsok");
    const TArchiveResult r = unpackPackage(other + "/Gyumolcsok.zip", folder);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString() << " " << r.reason.toStdString();
    EXPECT_EQ(r.hiveFile, folder + "/Gyumolcsok.kap");
    EXPECT_EQ(everything(other), QStringList({"Gyumolcsok", "Gyumolcsok.zip"}));
    EXPECT_EQ(findPackageHive(folder), r.hiveFile);

    // A new user uses the package's labels in place.
    const QString userRoot = q(m_dir.path()) + "/uj/";
    QDir().mkpath(userRoot);
    LabelCatalogue user;
    ASSERT_TRUE(user.open(userRoot));
    const TPackageOpening plan = planPackageOpening(r.hiveFile, user, TPackageLabelUse::Undecided);
    ASSERT_EQ(plan.step, TPackageOpening::AskUse);
    ASSERT_TRUE(applyPackageLabelUse(plan, TPackageLabelUse::InPlace, user));
    user.setHiveFolder(hiveFolderOf(r.hiveFile));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    const THiveOpenResult opened = HiveFiles::openHive(db, r.hiveFile, "A001");
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_EQ(opened.itemCount, 4);
    EXPECT_FALSE(opened.rebuilt);
    expectSoundAndResolving(db, user);
    AlbumArchive archive;
    ASSERT_TRUE(archive.load(r.hiveFile));
    QImage thumb;
    EXPECT_TRUE(archive.fetch("A0010001", thumb));
    EXPECT_EQ(thumb.size(), m_thumb.size());
}

// Archives from outside: each refused with its reason before anything is
// written, nothing left beside the archive, nothing written outside.
TEST_F(PackageArchiveTest, HostileOrWrongArchivesAreRefusedAndWriteNothing) {
    const QByteArray hive = "KAP-bytes";
    const QByteArray zeros(2 << 20, '\0');
    struct Case {
        const char* what;
        std::vector<TZipEntry> entries;  // empty: the archive is `raw`
        QByteArray raw;
        const char* errorId;  // empty: unpacked
        const char* outside = nullptr;  // a path under the test folder that must not appear
    };
    const std::vector<Case> cases{
        {"climbs out", {{"Lecke.kap", hive}, {"../kint.txt", "x"}}, {}, "7402", "kint.txt"},
        {"climbs out inside", {{"Lecke.kap", hive}, {"media/../../kint.txt", "x"}}, {}, "7402", "kint.txt"},
        {"climbs out the Windows way", {{"Lecke.kap", hive}, {"..\\kint.txt", "x"}}, {}, "7402", "kint.txt"},
        {"absolute name", {{"Lecke.kap", hive}, {"/tmp/kalvor-abszolut-proba.txt", "x"}}, {}, "7402"},
        {"drive letter", {{"Lecke.kap", hive}, {"C:/kint.txt", "x"}}, {}, "7402"},
        {"control character", {{"Lecke.kap", hive}, {"media/a\nb.txt", "x"}}, {}, "7402"},
        {"symbolic link", {{"Lecke.kap", hive}, {"media/hivatkozas", "../../kint.txt", S_IFLNK | 0777}}, {}, "7403", "kint.txt"},
        {"device file", {{"Lecke.kap", hive}, {"media/eszkoz", "", S_IFCHR | 0666}}, {}, "7403"},
        {"too many entries", {}, {}, "7404"},
        {"too large unpacked", {{"Lecke.kap", hive}, {"media/nulla.bin", zeros}}, {}, "7405"},
        {"not a zip", {}, "PK but not an archive at all, only a text named .zip", "7400"},
        {"no hive", {{"media/", {}}, {"media/alma.bmp", "BM"}, {"Lecke.klg", "list"}}, {}, "7401"},
        {"hive two folders down", {{"a/b/Lecke.kap", hive}}, {}, "7401"},
        {"file and folder of one name", {{"Lecke.kap", hive}, {"media", "x"}, {"media/a.txt", "y"}}, {}, "7413"},
        {"zipped from its folder", {{"Lecke/", {}}, {"Lecke/Lecke.kap", hive}, {"Lecke/media/a.bmp", "BM"}}, {}, ""},
        // Windows' compressed folder on a Hungarian system: "Lecke/media/Ősz.bmp" in code page 852.
        {"zipped by Windows", {{"Lecke/Lecke.kap", hive}, {"Lecke/media/\x8Asz.bmp", "BM", 0, false}}, {}, ""},
    };
    TUnpackLimits limits;
    limits.maxEntries = 50;
    limits.maxTotalBytes = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = q(m_dir.path()) + "/" + c.what;
        ASSERT_TRUE(QDir().mkpath(at + "/stick"));
        const QString zip = at + "/stick/Lecke.zip";
        if (QByteArray(c.what) == "too many entries") {
            std::vector<TZipEntry> many{{"Lecke.kap", hive}};
            for (int i = 0; i < 60; ++i) many.push_back({"media/" + QByteArray::number(i) + ".txt", "x"});
            makeZip(zip, many);
        } else if (c.entries.empty()) {
            writeFile(zip, c.raw);
        } else {
            makeZip(zip, c.entries);
        }
        const TArchiveResult r = unpackPackage(zip, at + "/stick/Lecke", {}, limits);
        if (!*c.errorId) {
            ASSERT_TRUE(r.ok) << r.errorText.toStdString();
            EXPECT_EQ(r.hiveFile, at + "/stick/Lecke/Lecke/Lecke.kap");
            EXPECT_EQ(readAll(r.hiveFile), hive);
            EXPECT_EQ(findPackageHive(at + "/stick/Lecke"), r.hiveFile);  // found again in its one top folder
            EXPECT_EQ(findPackageHive(at + "/stick/Lecke/Lecke/media"), QString());
            EXPECT_EQ(everything(at + "/stick/Lecke/Lecke/media"),
                      QStringList{QByteArray(c.what) == "zipped by Windows" ? QString::fromUtf8("Ősz.bmp") : "a.bmp"});
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId.toStdString(), c.errorId) << r.errorText.toStdString() << " " << r.arg.toStdString();
        EXPECT_FALSE(r.errorText.isEmpty());
        EXPECT_EQ(everything(at + "/stick"), QStringList{"Lecke.zip"});
        EXPECT_EQ(everything(at), QStringList{"stick"});
        if (c.outside) EXPECT_FALSE(QFileInfo::exists(at + "/" + c.outside));
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/kalvor-abszolut-proba.txt"));
}

// Sizes the headers lie about, and one name twice: refused, nothing left.
TEST_F(PackageArchiveTest, DeclaredSizesAndNamesThatLieAreRefused) {
    const QString at = q(m_dir.path()) + "/hazug";
    QDir().mkpath(at);
    const QString zip = at + "/Lecke.zip";
    struct Case {
        const char* what;
        quint32 declared;  // the size written into the headers of "media/adat.bin"
        const char* errorId;
    } cases[] = {
        {"four gigabytes declared", 0xFFFFFFF0u, "7405"},  // past the limit before anything is written
        {"less declared than it holds", 3, "7407"},       // the entry is cut off as damaged while unpacking
    };
    TUnpackLimits limits;
    limits.maxTotalBytes = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeZip(zip, {{"Lecke.kap", "KAP"}, {"media/adat.bin", QByteArray(4000, 'a')}});
        declareSize(zip, "media/adat.bin", c.declared);
        const TArchiveResult r = unpackPackage(zip, at + "/Lecke", {}, limits);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId.toStdString(), c.errorId) << r.errorText.toStdString() << " " << r.reason.toStdString();
        EXPECT_EQ(everything(at), QStringList{"Lecke.zip"});
    }
    // The same name twice (libzip itself would not write it: the bytes are changed).
    makeZip(zip, {{"Lecke.kap", "KAP"}, {"media/aaaa.txt", "first"}, {"media/aaab.txt", "second"}});
    patchZip(zip, "media/aaab.txt", "media/aaaa.txt");
    const TArchiveResult r = unpackPackage(zip, at + "/Lecke", {}, limits);
    EXPECT_EQ(r.errorId, "7413") << r.errorText.toStdString() << " " << r.reason.toStdString();
    EXPECT_EQ(everything(at), QStringList{"Lecke.zip"});
}

// An existing folder or archive is never written over; a cancel in either
// direction leaves nothing behind.
TEST_F(PackageArchiveTest, ExistingTargetsAndCancelLeaveEverythingAsItWas) {
    const QString stick = q(m_dir.path()) + "/stick";
    const QString zip = exportZip(stick, "Lecke");
    const QByteArray made = readAll(zip);
    TPackageSummary again = exportPackageZip(source(), m_ids, zip);
    EXPECT_EQ(again.errorId, "7412");
    EXPECT_EQ(readAll(zip), made);
    again = exportPackageZip(source(), m_ids, stick + "/Masik.zip", [&](int done, int) { return done < int(m_ids.size()) + 50; });
    EXPECT_TRUE(again.cancelled);
    EXPECT_EQ(everything(stick), QStringList{"Lecke.zip"});

    writeFile(stick + "/Lecke/sajat.txt", "enyem");
    TArchiveResult r = unpackPackage(zip, stick + "/Lecke");
    EXPECT_EQ(r.errorId, "7410");
    EXPECT_EQ(everything(stick + "/Lecke"), QStringList{"sajat.txt"});
    ASSERT_TRUE(QDir(stick + "/Lecke").removeRecursively());
    // Made large enough to report progress more than once.
    writeFile(m_root + "kepek/alma.bmp", randomBytes(3 << 20));
    const QString big = exportZip(stick, "Nagy");
    int calls = 0;
    r = unpackPackage(big, stick + "/Nagy", [&](double) { return ++calls < 3; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(everything(stick), QStringList({"Lecke.zip", "Nagy.zip"}));
}

// A stick that is full: writing the archive fails and leaves the stick as it
// was; unpacking onto it is refused before writing when the archive does not
// fit, and a volume that fills up meanwhile leaves nothing either.
TEST_F(PackageArchiveTest, FullVolumeLeavesTheVolumeAsItWas) {
    SmallVolume volume(q(m_dir.path()) + "/kis", 256 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small volume here: " << volume.why().toStdString();
    const QString stick = volume.path();
    writeFile(stick + "/ott.txt", "ami ott volt");
    writeFile(m_root + "kepek/alma.bmp", randomBytes(400 * 1024));  // does not compress, larger than the volume
    const TPackageSummary s = exportPackageZip(source(), m_ids, stick + "/Nagy.zip");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.errorId, "7411") << s.errorText.toStdString() << " " << s.reason.toStdString();
    EXPECT_EQ(s.arg, stick + "/Nagy.zip");
    EXPECT_EQ(everything(stick), QStringList{"ott.txt"});
    EXPECT_EQ(readAll(stick + "/ott.txt"), "ami ott volt");

    const QString zip = exportZip(q(m_dir.path()) + "/nagy", "Nagy");
    TArchiveResult r = unpackPackage(zip, stick + "/Nagy");
    EXPECT_EQ(r.errorId, "7406");
    EXPECT_GT(r.bytes, 400 * 1024);
    EXPECT_GE(r.room, 0);
    EXPECT_LT(r.room, 256 * 1024);
    EXPECT_EQ(everything(stick), QStringList{"ott.txt"});
    // The room check passed (as if the volume filled up only meanwhile): the
    // write fails, and what was unpacked so far is taken away again.
    TUnpackLimits careless;
    careless.spareBytes = -(qint64(1) << 30);
    r = unpackPackage(zip, stick + "/Nagy", {}, careless);
    EXPECT_EQ(r.errorId, "7409") << r.errorText.toStdString();
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_EQ(everything(stick), QStringList{"ott.txt"});
    // A write-protected stick is told before the package is made, even to root.
    ASSERT_TRUE(volume.setReadOnly(true));
    const TPackageSummary locked = exportPackageZip(source(), m_ids, stick + "/Zart.zip", [](int done, int) {
        ADD_FAILURE() << "made the package at " << done;
        return false;
    });
    EXPECT_EQ(locked.errorId, "7411");
    EXPECT_FALSE(locked.reason.isEmpty());
    EXPECT_EQ(everything(stick), QStringList{"ott.txt"});
    volume.setReadOnly(false);
}
