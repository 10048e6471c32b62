// The first minutes of a run: a damaged label catalogue at start, and the
// user's own copy of the demo on the first start.
#include "AppContext.h"
#include "ApplicationShell.h"
#include "LabelCatalogue.h"
#include "SavedList.h"
#include "SharedBlock.h"
#include "ShellTestSupport.h"
#include "TFormKalvorBrowser.h"
#include "../window/BoxWatcher.h"

#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class FirstMinutes : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        m_origin.programDir = m_dir.path() + "/suite/bin";
        m_origin.systemConfigFile = m_dir.path() + "/etc/kalvor.ini";
        m_origin.userSettingsFile = m_dir.path() + "/config/Kalvor.ini";
        m_origin.useEnvironment = false;
        QDir().mkpath(m_origin.programDir);
        m_root = m_dir.path() + "/suite/";
    }
    // A catalogue with one label, as a user's would be.
    void makeCatalogue() {
        LabelCatalogue c;
        ASSERT_TRUE(c.open(m_root));
        ASSERT_TRUE(c.setLabelPaths("Minta", {"/srv/media/"}));
    }
    // Runs the whole program until its main window closes (or 20 s pass).
    int runProgram(BoxWatcher& boxes) {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&shell] {
            if (shell.mainWindow()) shell.mainWindow()->close();
        });
        guard.start(20000);
        // A sound start runs until it is closed: close it once it is up.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (shell.mainWindow() && shell.mainWindow()->isVisible() && !QApplication::activeModalWidget() &&
                boxes.allAnswered())
                shell.mainWindow()->close();
        });
        closer.start(200);
        return shell.run({"kalvor", "/NOSPLASH"});
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QTemporaryDir m_dir;
    AppContext::Origin m_origin;
    QString m_root;
};

}  // namespace

TEST_F(FirstMinutes, DamagedCatalogueIndexIsReportedAsDamagedAndRepairedOnRequest) {
    makeCatalogue();
    writeBytes(m_root + "CDS.cax", QByteArray(300, '\x7f'));
    BoxWatcher boxes;
    boxes.expect(QMessageBox::Yes);
    EXPECT_EQ(runProgram(boxes), 0);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join('\n').toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8("sérült"))) << boxes.texts[0].toStdString();
    EXPECT_FALSE(boxes.texts[0].contains("létrehozni"));
    EXPECT_TRUE(boxes.texts[0].contains(m_root + "CDS.cat"));
    EXPECT_TRUE(boxes.unexpected.isEmpty());
    // The labels survived the repair.
    LabelCatalogue c;
    ASSERT_TRUE(c.open(m_root));
    EXPECT_EQ(c.labelPaths("Minta"), QStringList{"/srv/media/"});
}

TEST_F(FirstMinutes, DamagedCatalogueLeftAloneEndsTheRunWithAFailure) {
    makeCatalogue();
    writeBytes(m_root + "CDS.cax", QByteArray(300, '\x7f'));
    const QByteArray before = readBytes(m_root + "CDS.cat");
    BoxWatcher boxes;
    boxes.expect(QMessageBox::No);
    boxes.expect(QMessageBox::Ok);
    EXPECT_NE(runProgram(boxes), 0);
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join('\n').toStdString();
    EXPECT_TRUE(boxes.texts[1].contains(QString::fromUtf8("nem futtatható")));
    EXPECT_EQ(readBytes(m_root + "CDS.cat"), before);  // nothing touched
}

TEST_F(FirstMinutes, CatalogueThatIsNoCatalogueCannotBeRepairedAndIsKept) {
    const QByteArray garbage = QByteArray("this is no label catalogue\r\n").repeated(20);
    writeBytes(m_root + "CDS.cat", garbage);
    BoxWatcher boxes;
    boxes.expect(QMessageBox::Yes);
    boxes.expect(QMessageBox::Ok);
    EXPECT_NE(runProgram(boxes), 0);
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join('\n').toStdString();
    EXPECT_TRUE(boxes.texts[1].contains(QString::fromUtf8("nem sikerült megjavítani")));
    EXPECT_EQ(readBytes(m_root + "CDS.cat"), garbage);
}

namespace {

// The demo as the installation ships it: read-only files in the share folder.
void installDemo(const QString& share) {
    const QString built = QStringLiteral(KALVOR_BIN_DIR) + "/../demo";
    ASSERT_TRUE(QFileInfo(built + "/Kalvor.klg").isFile()) << built.toStdString();
    QDirIterator it(built, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = share + "/demo/" + QDir(built).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).absolutePath());
        ASSERT_TRUE(QFile::copy(f, dest));
        QFile(dest).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
}

void settleUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

TEST_F(FirstMinutes, FirstStartOpensTheUsersOwnDemoWithItsItemsListedAndSourcesFound) {
    m_origin.dataDir = m_dir.path() + "/share";
    installDemo(m_origin.dataDir);
    SavedList shipped;
    ASSERT_TRUE(SavedList::read(m_origin.dataDir + "/demo/Kalvor.klg", shipped));
    ASSERT_GE(shipped.entries.size(), 9);
    const QString copy = m_root + "Minta/Kalvor.kap";
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        TFormKalvorBrowser* main = shell.mainWindow();
        settleUntil([&] { return main->hiveOpen() && !main->entries().isEmpty(); });
        ASSERT_TRUE(main->hiveOpen());
        EXPECT_EQ(main->hiveFile(), copy);
        QStringList listed = main->entries(), want = shipped.entries;
        listed.sort();
        want.sort();
        EXPECT_EQ(listed, want);
        EXPECT_FALSE(main->findChild<QLabel*>("LabelEmptyHint")->isVisible());
        // The copy is the user's to change.
        EXPECT_TRUE(QFileInfo(copy).isWritable());
        main->close();
    }
    // The label leads to the copied sources, and the thumbnails are in the album.
    LabelCatalogue c;
    ASSERT_TRUE(c.open(m_root));
    EXPECT_EQ(c.labelPaths("Minta"), QStringList{m_root + "Minta/media/"});
    QString file = "kepek/balaton.jpg";
    ASSERT_EQ(resolveSourcePath(file, c.labelPaths("Minta")), 0);
    EXPECT_EQ(file, m_root + "Minta/media/kepek/balaton.jpg");
    EXPECT_TRUE(QFileInfo(m_root + "IGK/A001/A0010001.jpg").isFile());
    // A new item of the user's never takes a demo item's identifier.
    const QString next = c.newIdentifier('P', "A001", QString());
    for (const QString& e : shipped.entries) EXPECT_NE(e.section('\t', 1), next);

    // The next start opens the demo as the default hive and copies nothing again.
    QFile::remove(m_root + "Minta/media/dallam.wav");
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        settleUntil([&] { return shell.mainWindow()->hiveOpen(); });
        EXPECT_EQ(shell.mainWindow()->hiveFile(), copy);
        shell.mainWindow()->close();
    }
    EXPECT_FALSE(QFileInfo::exists(m_root + "Minta/media/dallam.wav"));
}

// No copy when the start names a hive or serves a caller; the empty list
// then says what to do next.
TEST_F(FirstMinutes, NoDemoCopyWhenTheStartNamesAHiveOrServesACallerAndTheEmptyListSaysWhatToDo) {
    m_origin.dataDir = m_dir.path() + "/share";
    installDemo(m_origin.dataDir);
    // The caller's block, as a calling program makes it before it starts the program.
    const quint32 n = quint32(::getpid()) + 11;
    SharedBlock block;
    ASSERT_TRUE(block.create(n));
    const QString p = QStringLiteral("/P=%1").arg(n), sha = QStringLiteral("/SHA=%1").arg(n);
    struct Case { QStringList args; bool hive; const char* hint; };
    const Case cases[] = {
        {{"kalvor", "/NOSPLASH", m_origin.dataDir + "/demo/Kalvor.kap"}, true, "A lista üres."},
        {{"kalvor", "/NOSPLASH", p, sha}, false, "Nincs megnyitott kaptár."},
        // A package named: the archive is what the user wants (this one is refused as no zip).
        {{"kalvor", "/NOSPLASH", m_dir.path() + "/lecke.zip"}, false, "Nincs megnyitott kaptár."},
    };
    {
        QFile zip(m_dir.path() + "/lecke.zip");
        ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
        zip.write("nem zip");
    }
    for (const Case& c : cases) {
        // A caller that is not there is told of; such boxes are closed here.
        BoxWatcher boxes;
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start(c.args);
        TFormKalvorBrowser* main = shell.mainWindow();
        settleUntil([&] { return main->hiveOpen() == c.hive; });
        settle();
        EXPECT_EQ(main->hiveOpen(), c.hive);
        auto* hint = main->findChild<QLabel*>("LabelEmptyHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_TRUE(hint->text().startsWith(QString::fromUtf8(c.hint))) << hint->text().toStdString();
        main->close();
        EXPECT_FALSE(QFileInfo::exists(m_root + "Minta")) << c.args.join(' ').toStdString();
        if (c.hive) EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join('\n').toStdString();
    }
}

TEST_F(FirstMinutes, AMissingLanguageFileIsSaidOnceAndTheProgramRunsInHungarian) {
    writeBytes(m_origin.programDir + "/kalvor.ini", "[General]\nLanguageID=ENG\n");
    for (int run = 0; run < 2; ++run) {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        settle();
        auto* box = shell.mainWindow()->findChild<QMessageBox*>("LanguageMissingBox");
        if (run == 0) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(box->text().contains("Kalvor2_ENG.lng")) << box->text().toStdString();
        } else {
            EXPECT_EQ(box, nullptr);  // said once
        }
        EXPECT_EQ(shell.mainWindow()->windowTitle(), "Kalvor Vendula");
        EXPECT_EQ(shell.mainWindow()->mmFile->title(), QString::fromUtf8("&Fájl"));
        shell.mainWindow()->close();
    }
}
