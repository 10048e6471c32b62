// Lessons exported as a folder of their own: moved elsewhere and opened with
// another user's catalogue, every item still resolves and shows its thumbnail;
// a cancel or a full volume leaves the target as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "AlbumArchive.h"
#include "HiveFiles.h"
#include "ItemRecord.h"
#include "JpegWriter.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "PackageExport.h"
#include "PackageFixture.h"
#include "Thumbnails.h"

namespace {
class PackageExportTest : public PackageFixture {};
}  // namespace

TEST_F(PackageExportTest, MovedPackageOpensWithAnotherCatalogueAndEveryItemResolves) {
    const QString stick = q(m_dir.path()) + "/stick/";
    ASSERT_TRUE(QDir().mkpath(stick));
    int calls = 0;
    const TPackageSummary s = exportPackage(source(), m_ids, stick + "Gyumolcsok", [&](int done, int total) {
        EXPECT_EQ(total, 4);
        EXPECT_EQ(done, ++calls);
        return true;
    });
    ASSERT_TRUE(s.ok) << s.errorText.toStdString() << " " << s.reason.toStdString();
    EXPECT_EQ(s.items, 4);
    EXPECT_EQ(s.sources, 3);
    EXPECT_EQ(s.missing, QStringList{"PA0010004"});
    EXPECT_EQ(s.thumbnails, 1);
    EXPECT_EQ(s.renamed, QStringList{"alma.bmp -> alma (2).bmp"});
    // Nothing but the package was written beside it: no work folder left.
    EXPECT_EQ(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Gyumolcsok"});

    // Copied to another place and opened by a new user with a catalogue of their own.
    const QString moved = q(m_dir.path()) + "/masik gep/Gyumolcsok";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
    ASSERT_TRUE(QDir().rename(stick + "Gyumolcsok", moved));
    ASSERT_TRUE(QDir(m_root).removeRecursively());  // the original sources are gone
    const QString hive = packageHiveFile(moved);
    ASSERT_TRUE(QFileInfo(hive).isFile());
    LabelCatalogue user;
    ASSERT_TRUE(QDir().mkpath(q(m_dir.path()) + "/uj/"));
    ASSERT_TRUE(user.open(q(m_dir.path()) + "/uj/"));
    ASSERT_TRUE(user.setLabelPaths("Rajzok", {"/valahol/mashol/"}));  // a clash: the same name, other folders
    const TPackageLabels labels = packageLabelsOf(hive, user);
    EXPECT_EQ(labels.missing, QStringList{"Kepek"});
    EXPECT_EQ(labels.clashing, QStringList{"Rajzok"});
    ASSERT_TRUE(learnPackageLabels(labels, user));
    EXPECT_EQ(user.storedLabelPaths("Rajzok"), QStringList({"/valahol/mashol/", "media/"}));
    EXPECT_TRUE(packageLabelsOf(hive, user).empty());  // learnt once
    user.setHiveFolder(hiveFolderOf(hive));

    TTBase db;
    HiveFiles::applyStoreDesign(db);
    const THiveOpenResult opened = HiveFiles::openHive(db, hive, "A001");
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_EQ(opened.itemCount, 4);
    EXPECT_FALSE(opened.rebuilt);  // its indexes came along
    EXPECT_FALSE(readAll(HiveFiles::changeExt(hive, ".tdp")).contains(".part-"));
    expectSoundAndResolving(db, user);
    // The thumbnail travels in the package's own album archive, the same picture.
    AlbumArchive archive;
    ASSERT_TRUE(archive.load(hive));
    QImage thumb;
    ASSERT_TRUE(archive.fetch("A0010001", thumb));
    ASSERT_EQ(thumb.size(), m_thumb.size());
    const QRgb centre = thumb.pixel(40, 30);
    EXPECT_NEAR(qRed(centre), 200, 6);
    EXPECT_NEAR(qGreen(centre), 30, 6);
    // The saved list beside it lists the items, naming the hive without a folder.
    EXPECT_EQ(readAll(HiveFiles::changeExt(hive, ".klg")),
              "Gyumolcsok.kap\r\nAlma\tPA0010001\r\nRajzolt alma\tPA0010002\r\nTabla\tTA0010003\r\nEltunt\tPA0010004\r\n");
    KeywordFile keys;
    keys.setFileName(KeywordFile::keyFileOf(hive));
    ASSERT_TRUE(keys.load());
    EXPECT_EQ(keys.keywords(), QStringList({"gyumolcs", "rajz"}));
}

TEST_F(PackageExportTest, CancelAndAnExistingFolderLeaveTheTargetAsItWas) {
    const QString stick = q(m_dir.path()) + "/stick/";
    ASSERT_TRUE(QDir().mkpath(stick + "Foglalt"));
    writeFile(stick + "Foglalt/sajat.txt", "enyem");
    TPackageSummary s = exportPackage(source(), m_ids, stick + "Foglalt");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.errorId, "7000");
    EXPECT_EQ(readAll(stick + "Foglalt/sajat.txt"), "enyem");

    s = exportPackage(source(), m_ids, stick + "Uj", [](int done, int) { return done < 2; });
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Foglalt"});
}

// A stick that fills up during the copies: a failed step, the stick as it was.
TEST_F(PackageExportTest, FullVolumeIsAFailedStepThatLeavesTheVolumeAsItWas) {
    const QString stick = q(m_dir.path()) + "/kis/";
    ASSERT_TRUE(QDir().mkpath(stick));
    if (::mount("kalvortest", stick.toLocal8Bit().constData(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "cannot mount a small volume here (needs root)";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{stick};
    writeFile(stick + "ott.txt", "ami ott volt");
    writeFile(m_root + "kepek/alma.bmp", QByteArray(200 * 1024, 'x'));  // larger than the volume
    const TPackageSummary s = exportPackage(source(), m_ids, stick + "Nagy");
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.errorId.isEmpty());
    EXPECT_EQ(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"ott.txt"});
    EXPECT_EQ(readAll(stick + "ott.txt"), "ami ott volt");
}
