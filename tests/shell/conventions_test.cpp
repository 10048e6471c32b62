// The main window as users of other Linux programs expect it: shortcuts,
// the recent hives, hives dropped on it, the interface language chosen in
// the program.
#include "AppContext.h"
#include "BrowserConventions.h"
#include "PackageArchive.h"
#include "SavedList.h"
#include "ShellTestSupport.h"
#include "TFormKalvorBrowser.h"
#include "TFormSearch.h"
#include "UserSettings.h"
#include "../window/BoxWatcher.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Runs a real main window inside a throwaway folder and drives it as a user would, with keys, menu
// actions, dropped files and answered boxes. SetUp builds a new folder, context and window for
// each test, so no hive or setting carries over. The tests create hives and send drops through the
// helpers, then read the result back from the window or from its BrowserConventions child. Where a
// box or dialog is expected, its answer is queued in a BoxWatcher before the step that opens it,
// and slower results are polled with a five second limit.
class Conventions : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        // An invalid QTemporaryDir has an empty path, which would turn every path below into one
        // at the file system root.
        ASSERT_TRUE(m_dir.isValid());
        m_origin.programDir = m_dir.path() + "/suite/bin";
        // This file is never created, so no system configuration can influence the tests.
        m_origin.systemConfigFile = m_dir.path() + "/none.ini";
        m_origin.userSettingsFile = m_dir.path() + "/settings.ini";
        m_origin.useEnvironment = false;
        QDir().mkpath(m_origin.programDir);
        m_context = std::make_unique<AppContext>(m_origin);
        m_context->layoutSuspended = false;
        m_main = std::make_unique<TFormKalvorBrowser>(*m_context, nullptr, QStringList{"kalvor"});
        m_main->show();
        settle();
        // Looked up by object name as well as class. The window's object tree owns it, so the
        // pointer is good only as long as m_main.
        m_conventions = m_main->findChild<BrowserConventions*>("BrowserConventions");
        ASSERT_NE(m_conventions, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, and then the window may not exist
        // yet.
        if (m_main) m_main->close();
    }
    static void settle() {
        // Handling one event can post another, so a single pass may not be enough. Work that takes
        // longer needs a timed wait instead.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QString makeHive(const QString& name) {
        const QString file = m_dir.path() + "/" + name;
        // ASSERT_TRUE returns without a value and so cannot be used in a function returning
        // QString. After a failure the path is still returned and the test goes on.
        EXPECT_TRUE(m_main->createHive(file));
        return file;
    }
    // A drop of `files` on the main window as a file manager makes it;
    // returns whether the window took it.
    bool drop(const QStringList& files) {
        // Both events hold only a pointer to this object, so it has to outlive the two sendEvent
        // calls.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        const QPoint at = m_main->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_main.get(), &enter);
        // A window that refuses the drag never receives the drop, so the second event is sent only
        // after acceptance.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_main.get(), &dropped);
        settle();
        return dropped.isAccepted();
    }

    // Members are destroyed in reverse order: the window goes before the context it refers to, and
    // the folder is removed last.
    QTemporaryDir m_dir;
    AppContext::Origin m_origin;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TFormKalvorBrowser> m_main;
    BrowserConventions* m_conventions = nullptr;
};

}  // namespace

TEST_F(Conventions, UsualShortcutsReachTheirCommands) {
    EXPECT_EQ(m_main->mmNewCard->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(m_main->mmSaveCard->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(m_main->mmSearch->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_EQ(m_main->mmExit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(m_main->mmOpen->shortcut(), QKeySequence("Ctrl+O"));  // the window's own stays
    makeHive("a.kap");
    m_main->activateWindow();
    m_main->lbCards->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_main.get(), Qt::Key_F, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(m_main->searchWindow()->isVisible());
    m_main->searchWindow()->hide();
    // Window shortcuts work only in the active window, and the search window may have taken that
    // role.
    QApplication::setActiveWindow(m_main.get());
    m_main->lbCards->setFocus();
    // Without focus in the card list, the key press below would go to another widget and prove
    // nothing about the list.
    ASSERT_EQ(QApplication::focusWidget(), m_main->lbCards);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_main.get(), Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(m_main->isVisible());
}

TEST_F(Conventions, RecentHivesAndListsNewestFirstAtMostEightAndOpenedFromTheMenu) {
    const QString a = makeHive("a.kap");
    const QString list = m_dir.path() + "/a.klg";
    ASSERT_TRUE(SavedList::write(list, a, {}));
    ASSERT_TRUE(m_main->openHive(list, 2));
    const QString b = makeHive("b.kap");
    // Creating a hive records it too, and opening a list records the list file, not its hive: a,
    // then a.klg, then b, shown newest first.
    EXPECT_EQ(m_conventions->recentFiles(), (QStringList{b, list, a}));
    // Opening one again brings it to the front, once.
    ASSERT_TRUE(m_main->openHive(a, 1));
    EXPECT_EQ(m_conventions->recentFiles(), (QStringList{a, b, list}));

    QMenu* recent = m_conventions->recentMenu();
    // Stands in for the user opening the menu, so whatever is tied to this signal runs before the
    // actions are counted.
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 3);
    EXPECT_TRUE(recent->actions()[1]->text().contains("b.kap"));
    // With the order a, b, list, index 1 is b, while a is the open hive, so the trigger must
    // really switch hives.
    recent->actions()[1]->trigger();
    settle();
    EXPECT_EQ(m_main->hiveFile(), b);

    // Nine new hives are one more than the eight in the test's name: h8 to h1 remain, and h0 drops
    // out along with b, a and the list.
    for (int i = 0; i < 9; ++i) makeHive(QString("h%1.kap").arg(i));
    const QStringList kept = m_conventions->recentFiles();
    ASSERT_EQ(kept.size(), BrowserConventions::kRecentCount);
    EXPECT_EQ(kept.first(), m_dir.path() + "/h8.kap");
    EXPECT_FALSE(kept.contains(list));
}

TEST_F(Conventions, AHiveOrListDroppedOnTheWindowOpensOtherFilesAreNotTaken) {
    const QString a = makeHive("a.kap");
    const QString b = makeHive("b.kap");
    // Creating b left it open, so the drop of a has a visible effect.
    ASSERT_EQ(m_main->hiveFile(), b);
    EXPECT_TRUE(drop({a}));
    EXPECT_EQ(m_main->hiveFile(), a);
    // A list opens its hive with its entries.
    const QString list = m_dir.path() + "/b.klg";
    ASSERT_TRUE(SavedList::write(list, b, {"x\tPA0010001"}));
    // The first path names no existing file; it must not keep the list behind it from being
    // opened.
    EXPECT_TRUE(drop({m_dir.path() + "/none.txt", list}));
    EXPECT_EQ(m_main->hiveFile(), b);
    EXPECT_EQ(m_main->entries(), QStringList{"x\tPA0010001"});
    // A missing file is not taken: the open hive stays.
    EXPECT_FALSE(drop({m_dir.path() + "/gone.kap"}));
    EXPECT_EQ(m_main->hiveFile(), b);
}

// A package in one ".zip" dropped on the window is unpacked beside it once
// the user agrees, and its hive opens; a ".zip" that is no package is refused
// and is never taken for a source.
TEST_F(Conventions, APackageZipDroppedOnTheWindowIsUnpackedAndOpened) {
    makeHive("a.kap");
    const QString package = m_dir.path() + "/csomag/Lecke";
    QDir().mkpath(package);
    {
        // A second window makes the packed hive, so the main window keeps a.kap open. It is gone
        // before the folder is zipped.
        TFormKalvorBrowser other(*m_context, nullptr, QStringList{"kalvor"});
        ASSERT_TRUE(other.createHive(package + "/Lecke.kap"));
    }
    ASSERT_TRUE(zipPackageFolder(package, m_dir.path() + "/Lecke.zip").ok);
    writeBytes(m_dir.path() + "/rossz.zip", "nem zip");

    BoxWatcher boxes;
    boxes.expect(QMessageBox::Ok);  // "not a .zip file"
    // The drop itself is accepted although the content is no archive; the refusal comes afterwards
    // as a message box.
    EXPECT_TRUE(drop({m_dir.path() + "/rossz.zip"}));
    QElapsedTimer t;
    t.start();
    while (!boxes.allAnswered() && t.elapsed() < 5000) QTest::qWait(20);
    EXPECT_TRUE(boxes.texts.value(0).contains("rossz.zip")) << boxes.texts.value(0).toStdString();
    EXPECT_EQ(m_main->hiveFile(), m_dir.path() + "/a.kap");

    boxes.expect(QMessageBox::Yes);  // "Kicsomagolás" beside the archive
    EXPECT_TRUE(drop({m_dir.path() + "/Lecke.zip"}));
    t.restart();
    while (m_main->hiveFile() == m_dir.path() + "/a.kap" && t.elapsed() < 5000) QTest::qWait(20);
    EXPECT_TRUE(boxes.allAnswered());
    EXPECT_TRUE(boxes.texts.value(1).contains(m_dir.path() + "/Lecke")) << boxes.texts.value(1).toStdString();
    // The source folder was csomag/Lecke, so this path can only come from the unpacked copy beside
    // the archive.
    EXPECT_EQ(m_main->hiveFile(), m_dir.path() + "/Lecke/Lecke.kap");
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join('\n').toStdString();
}

// Sources dropped on the window are recorded: one file in the wizard, with
// its type chosen; a folder, or several files, in the collection.
TEST_F(Conventions, DroppedSourcesStartTheWizardOrTheCollection) {
    const QString media = m_dir.path() + "/media/";
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    QDir().mkpath(media);
    ASSERT_TRUE(img.save(media + "alma.jpg"));
    writeBytes(media + "olvasmany.txt", "szöveg");
    // Without a hive there is nowhere to record them.
    EXPECT_FALSE(drop({media + "alma.jpg"}));
    makeHive("a.kap");

    // A null type means the dialog has no type button to check. For several files the expected
    // path is their common folder, ending in a slash.
    struct Case { QStringList files; const char* dialog; QString path; const char* type; };
    const Case cases[] = {
        {{media + "alma.jpg"}, "FormWizard", media + "alma.jpg", "rbTypeP"},
        {{media + "olvasmany.txt"}, "FormWizard", media + "olvasmany.txt", "rbTypeT"},
        {{m_dir.path() + "/media"}, "FormCollect", media, nullptr},
        {{media + "alma.jpg", media + "olvasmany.txt"}, "FormCollect", media, nullptr},
    };
    for (const Case& c : cases) {
        QString seenDialog, seenPath;
        bool typeChosen = false;
        BoxWatcher boxes;
        // Runs while the dialog is open. The values are copied out because the dialog may be gone
        // afterwards, and rejecting it records nothing, so the next case starts from the same
        // hive.
        boxes.expectDialog([&](QDialog* d) {
            seenDialog = d->objectName();
            if (auto* e = d->findChild<QLineEdit*>("EditPath")) seenPath = e->text();
            if (c.type)
                if (auto* rb = d->findChild<QAbstractButton*>(c.type)) typeChosen = rb->isChecked();
            d->reject();
        });
        EXPECT_TRUE(drop(c.files)) << c.files.join(' ').toStdString();
        QElapsedTimer t;
        t.start();
        while (!boxes.allAnswered() && t.elapsed() < 5000) QTest::qWait(20);
        // If no dialog came within the time limit, the name is still empty and the comparison
        // fails.
        EXPECT_EQ(seenDialog, c.dialog) << c.files.join(' ').toStdString();
        EXPECT_EQ(seenPath, c.path);
        if (c.type) EXPECT_TRUE(typeChosen) << c.type;
        EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join('\n').toStdString();
    }
}

TEST_F(Conventions, LanguageChosenInOptionsIsSpokenFromTheNextStart) {
    writeBytes(m_origin.programDir + "/Kalvor2_ENG.lng", readBytes(testBinDir() + "/Kalvor2_ENG.lng"));
    // HUN is offered without a language file of its own in the program folder; ENG appears through
    // the file just copied.
    EXPECT_EQ(m_conventions->languages(), (QStringList{"HUN", "ENG"}));
    BoxWatcher boxes;
    boxes.expect(QMessageBox::Ok);
    m_conventions->chooseLanguage("ENG");
    EXPECT_TRUE(boxes.allAnswered());
    EXPECT_TRUE(boxes.texts.value(0).contains(QString::fromUtf8("következő indításkor")));
    // A separate reader on the same settings file shows that the choice was stored, not just kept
    // in memory.
    EXPECT_EQ(UserSettings(m_origin.userSettingsFile, m_context->userKey()).readString("LanguageID", ""), "ENG");
    EXPECT_EQ(m_context->languageId(), "HUN");  // this run goes on as it began
    // A second context from the same origin plays the part of the next start.
    AppContext next(m_origin);
    EXPECT_EQ(next.languageId(), "ENG");
    EXPECT_EQ(next.LocalText("4100", "&Fájl"), "&File");
    // The menu offers both, the one in use checked.
    QMenu* menu = m_conventions->languageMenu();
    ASSERT_EQ(menu->actions().size(), 1);  // made before the file was there
    EXPECT_TRUE(menu->actions()[0]->isChecked());
}

// The yellow and red identifier fields keep dark writing in a dark scheme.
TEST_F(Conventions, IdentifierCueFieldsStayReadableInADarkScheme) {
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    // The palette belongs to the whole application, so it is kept to be put back for later tests.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark);
    // The hive is created after the palette change, so the fields are filled under the dark
    // scheme.
    makeHive("a.kap");
    for (const char* name : {"editID", "EditModif"}) {
        auto* e = m_main->findChild<QLineEdit*>(name);
        ASSERT_NE(e, nullptr) << name;
        const QColor base = e->palette().color(QPalette::Base), text = e->palette().color(QPalette::Text);
        EXPECT_GT(base.lightness(), 180) << name;  // the cue colour
        // Lightness runs from 0 to 255. The scheme's own text, at 235, could differ by at most 20
        // from a light field, so the field must set a dark text colour itself.
        EXPECT_GT(base.lightness() - text.lightness(), 120) << name << " " << text.name().toStdString();
    }
    QApplication::setPalette(before);
}
