// The first minutes of a run: a damaged label catalogue at start, and the
// user's own copy of the demo on the first start.
#include "AppContext.h"
#include "ApplicationShell.h"
#include "LabelCatalogue.h"
#include "ShellTestSupport.h"
#include "TFormKalvorBrowser.h"
#include "../window/BoxWatcher.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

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
