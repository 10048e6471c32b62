// Start-up and shutdown: the splash, placements restored from the per-user
// settings and written back at close, localized menus, the store's messages.
#include "AppContext.h"
#include "ApplicationShell.h"
#include "MessageBoxStoreDelegate.h"
#include "QtTranslations.h"
#include "ShellTestSupport.h"
#include "TFormKalvorBrowser.h"
#include "TFormSearch.h"
#include "TFormSplash.h"
#include "UserSettings.h"

#include <QAction>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Runs the shell from start to close against a throw-away installation, then checks its windows,
// its texts and what it left in the settings file. The fixture gives each of its tests a fresh
// temporary folder, and m_origin points the program folder, the system file and the user settings
// into it. A test first writes the ini, language or settings data it needs, then builds an
// AppContext from m_origin, puts an ApplicationShell on it and calls start(). Where a second run
// matters, the first pair lives in a scope of its own, so it is destroyed before the next one
// starts.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        // The program sits in a bin folder one level down, so that its parent differs from it: the
        // default hive path checked at close lies in suite, not in suite/bin.
        m_origin.programDir = m_dir.path() + "/suite/bin";
        m_origin.systemConfigFile = m_dir.path() + "/etc/kalvor.ini";
        m_origin.userSettingsFile = m_dir.path() + "/config/Kalvor.ini";
        m_origin.installLibDir = m_dir.path() + "/lib";
        m_origin.useEnvironment = false;
        // Only the program folder is created here. The other paths are mere names until something
        // writes to them, so a test begins without stored settings.
        QDir().mkpath(m_origin.programDir);
    }
    QString stored(const QString& name) {
        return UserSettings(m_origin.userSettingsFile, "Software\\Tovenark\\Kalvor\\Browser").readString(name, "<none>");
    }
    // Writes with plain QSettings to the same ini file; the slashed groups name the same place as
    // the backslashed path in stored(). The local object writes its changes out when it is
    // destroyed on return, so call this before building the AppContext that is to read the value.
    void store(const QString& name, const QVariant& value) {
        QSettings s(m_origin.userSettingsFile, QSettings::IniFormat);
        s.setValue("Software/Tovenark/Kalvor/Browser/" + name, value);
    }
    // Handling one event can post another, as when a resize leads to a new layout, so a single
    // pass may leave the geometry half done. Three passes let such follow-up events run before a
    // test measures or moves anything.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    AppContext::Origin m_origin;
};

}  // namespace

TEST(NoSplash, AnyCaseButNothingMore) {
    struct Case { QStringList args; bool noSplash; };
    const Case cases[] = {
        {{"kalvor"}, false},
        {{"kalvor", "/NOSPLASH"}, true},
        {{"kalvor", "/nosplash"}, true},
        {{"kalvor", "/P=12", "/NoSplash"}, true},
        {{"kalvor", "/NOSPLASH=1"}, false},
        {{"kalvor", "NOSPLASH"}, false},
        {{"/NOSPLASH"}, false},  // the program itself is not an argument
    };
    // The whole argument has to match, apart from its case: "/NoSplash" counts even behind
    // "/P=12", while "/NOSPLASH=1" and "NOSPLASH" without the slash do not. The search begins
    // after the first entry, which is the program's own name.
    for (const Case& c : cases) EXPECT_EQ(noSplashRequested(c.args), c.noSplash) << c.args.join(' ').toStdString();
}

TEST_F(Startup, SplashShownThenClosedByTheMainWindowTimer) {
    AppContext context(m_origin);
    ApplicationShell shell(context);
    // "/NOSPLASH=1" is not the switch, so the splash must still appear.
    shell.start({"kalvor", "/NOSPLASH=1"});
    TFormSplash* splash = shell.splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(400, 300));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(shell.mainWindow()->Timer1->interval(), 2000);

    QEventLoop loop;
    // The wait is 300 ms longer than Timer1's 2000 ms interval, which leaves room for a late
    // timer. Timer1 must also have stopped by then, so it acts once and does not repeat.
    QTimer::singleShot(2300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(shell.mainWindow()->Timer1->isActive());
    shell.mainWindow()->close();
}

TEST_F(Startup, NoSplashArgumentKeepsItHidden) {
    for (const char* arg : {"/NOSPLASH", "/nosplash"}) {
        // Each pass has its own context and shell. The context is declared first and so destroyed
        // last, which keeps it alive for as long as the shell that was built on it.
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", arg});
        EXPECT_FALSE(shell.splash()->isVisible()) << arg;
        EXPECT_TRUE(shell.mainWindow()->isVisible());
        shell.mainWindow()->close();
    }
}

TEST_F(Startup, PlacementsWrittenAtCloseAndRestoredAtNextStart) {
    store("View_Bounds", "0,1,0,0,-1,-1,20,30,220,330");  // shown: closing stores it hidden
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        TFormKalvorBrowser* main = shell.mainWindow();
        settle();
        // Without a stored place: on the screen, wide enough for the card list
        // and the editor's names in full.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(main->geometry())) << main->geometry().width() << "x" << main->geometry().height();
        // The first window is 900 wide unless 85 percent of the screen is less: 1920 pixels give
        // 1632, so 900 applies, while 1000 pixels give 850. The height follows the same rule with
        // 600.
        EXPECT_GE(main->width(), std::min(900, screen.width() * 85 / 100));
        EXPECT_GE(main->height(), std::min(600, screen.height() * 85 / 100));
        // The card list is 180 wide where the editor leaves it the room; the
        // editor keeps what its fields need.
        const int room = main->Splitter1->width() - main->Splitter1->handleWidth() - main->Panel1->minimumWidth();
        // With a splitter of 900, a handle of 5 and an editor minimum of 500, room is 395 and the
        // list gets its 180. Were the minimum 750, room would be 145 and the list would get only
        // that.
        EXPECT_EQ(main->Panel2->width(), std::min(180, room));
        EXPECT_GE(main->Panel1->width(), main->Panel1->minimumWidth());
        EXPECT_FALSE(context.layoutSuspended);

        // The new size has to reach the splitter before its sizes are set, or the later resize
        // would share the width out again and the 222 would be lost.
        main->setGeometry(100, 120, 700, 400);
        settle();
        // The two sizes and the handle add up to the window's 700. QSplitter scales sizes that do
        // not fill it, and the list would then not be exactly 222 wide.
        main->Splitter1->setSizes({222, 700 - 222 - main->Splitter1->handleWidth()});
        settle();
        // Stops the test here if the splitter did not take the width, since the stored value below
        // would then prove nothing.
        ASSERT_EQ(main->Panel2->width(), 222);
        main->close();
        EXPECT_TRUE(context.layoutSuspended);
    }
    // The last four numbers are left, top, right and bottom, with right and bottom one past the
    // window: 100 + 700 = 800 and 120 + 400 = 520.
    EXPECT_EQ(stored("Main_Bounds"), "0,1,-1,-1,-1,-1,100,120,800,520");
    EXPECT_EQ(stored("CardList_Width"), "222");
    // Only the second number changed, from 1 to 0; the rectangle put there before the start comes
    // through a run that never opened that window.
    EXPECT_EQ(stored("View_Bounds"), "0,0,0,0,-1,-1,20,30,220,330");
    // Nothing was stored under this name before the run, so closing writes a place of the
    // program's own choosing.
    EXPECT_EQ(stored("Play_Bounds"), "0,0,-1,-1,-1,-1,190,130,600,540");
    EXPECT_EQ(stored("DefaultKAP"), m_dir.path() + "/suite/Kalvor.kap");

    // The second run reads the same settings file, with nothing carried over in memory from the
    // first.
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    settle();
    EXPECT_EQ(context.CardList_Width, 222);
    EXPECT_EQ(shell.mainWindow()->geometry(), QRect(100, 120, 700, 400));
    EXPECT_EQ(shell.mainWindow()->Panel2->width(), 222);
    shell.mainWindow()->close();
}

TEST_F(Startup, StoredMaximizedStateIsNotApplied) {
    // The 3 in the second field is the maximized state. The rectangle beside it is still used: 610
    // - 10 = 600 wide and 470 - 20 = 450 high.
    store("Main_Bounds", "0,3,-1,-1,-1,-1,10,20,610,470");
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    settle();
    EXPECT_FALSE(shell.mainWindow()->isMaximized());
    EXPECT_EQ(shell.mainWindow()->geometry(), QRect(10, 20, 600, 450));
    shell.mainWindow()->close();
}

TEST_F(Startup, MalformedPlacementKeepsTheEmptyRecord) {
    store("Main_Bounds", "1,2,3");
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    // Three numbers do not parse, and a failed parse leaves the record as it was, here a default
    // one. The start goes on and the window still opens.
    EXPECT_EQ(shell.mainPlacement(), WindowPlacement{});
    EXPECT_TRUE(shell.mainWindow()->isVisible());
    shell.mainWindow()->close();
}

TEST_F(Startup, MenusInHungarianByDefaultAndEnglishWhenChosen) {
    auto captions = [](TFormKalvorBrowser* w) {
        return QStringList{w->mmFile->title(), w->mmOpen->text(), w->mmSearch->text(), w->mmHelpDoc->text()};
    };
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        TFormKalvorBrowser* w = shell.mainWindow();
        EXPECT_EQ(captions(w), (QStringList{QString::fromUtf8("&Fájl"), QString::fromUtf8("Kaptár &megnyitása ..."),
                                             QString::fromUtf8("&Keresés"), QString::fromUtf8("&Leírás")}));
        EXPECT_EQ(w->mmOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        EXPECT_EQ(w->mmViewSrc->shortcut(), QKeySequence(Qt::Key_F12));
        EXPECT_EQ(w->mmOpen->property("HelpContext").toInt(), 4050);
        EXPECT_FALSE(w->mmUseLink->isVisible());
        // The group menu is shown in the card menu; its items wait for a selection.
        EXPECT_TRUE(w->mmGroup->menuAction()->isVisible());
        EXPECT_FALSE(w->mmGroupLabel->isEnabled());
        EXPECT_TRUE(w->mmExit->isEnabled());
        EXPECT_TRUE(w->mmOpen->isEnabled());
        EXPECT_EQ(w->PanelLogo->text(), "Tovenark");
        EXPECT_EQ(w->PanelLogo->width(), 48);
        EXPECT_EQ(w->PanelReadOnly->width(), 60);
        EXPECT_EQ(w->PanelModified->width(), 55);
        EXPECT_EQ(w->PanelFoot->palette().color(QPalette::Window), QColor(0x00, 0x60, 0x80));
        // The menu's exit command closes the window itself, so this block needs no close() call.
        w->mmExit->trigger();
        EXPECT_FALSE(w->isVisible());
    }
    // Both files must be in place before the next AppContext is built, as the language is chosen
    // from them. The check for empty bytes keeps a failed read from being copied as an empty
    // language file.
    writeBytes(m_origin.programDir + "/kalvor.ini", "[General]\nLanguageID=ENG\n");
    const QByteArray english = readBytes(testBinDir() + "/Kalvor2_ENG.lng");
    ASSERT_FALSE(english.isEmpty());
    writeBytes(m_origin.programDir + "/Kalvor2_ENG.lng", english);
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    EXPECT_EQ(captions(shell.mainWindow()), (QStringList{"&File", "&Open hive ...", "&Search", "&Contents"}));
    shell.mainWindow()->close();
}

TEST_F(Startup, QtsOwnTextsFollowTheLanguage) {
    // Builds a new box on each call, without showing it, so that its captions come from the
    // translators installed at that moment.
    auto yesNo = [] {
        QMessageBox box(QMessageBox::Question, "t", "t", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    const QStringList english = {"&Yes", "&No", "Cancel"};
    EXPECT_EQ(yesNo(), english);  // no shell yet: Qt's built-in texts
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        // The program's own "Mégsem", not Qt's "Mégse", beside its buttons.
        EXPECT_EQ(yesNo(), (QStringList{"&Igen", "&Nem", QString::fromUtf8("Mégsem")}));
        EXPECT_EQ(QLocale().name(), "hu_HU");  // dates and sizes in Qt's dialogs
        // The file dialog's type column names a folder in Hungarian too.
        EXPECT_EQ(QFileIconProvider().type(QFileInfo(m_dir.path())), "Mappa");
        shell.mainWindow()->close();
    }
    EXPECT_EQ(yesNo(), english);  // the shell's translators go with it
    EXPECT_NE(QLocale().language(), QLocale::Hungarian);

    writeBytes(m_origin.programDir + "/kalvor.ini", "[General]\nLanguageID=ENG\n");
    writeBytes(m_origin.programDir + "/Kalvor2_ENG.lng", readBytes(testBinDir() + "/Kalvor2_ENG.lng"));
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    EXPECT_EQ(yesNo(), english);
    // English numbers and dates in Qt's widgets whatever the system's locale.
    EXPECT_EQ(QLocale().name(), "en_US");
    shell.mainWindow()->close();

    struct Case { const char* id; const char* code; };
    // The language id is matched whatever its case, and an unknown id gives an empty code.
    for (const Case& c : {Case{"HUN", "hu"}, Case{"hun", "hu"}, Case{"ENG", "en"}, Case{"DEU", "de"}, Case{"XYZ", ""}})
        EXPECT_EQ(qtLanguageOf(c.id), c.code) << c.id;
    QObject owner;
    // An unknown language and a folder without translation files both end in an empty result, not
    // in an error.
    EXPECT_TRUE(installQtTranslations("XYZ", &owner).isEmpty());
    EXPECT_TRUE(installQtTranslations("HUN", &owner, m_dir.path() + "/no-such-folder").isEmpty());
}

TEST_F(Startup, StoreMessagesInThePlatformBox) {
    AppContext context(m_origin);
    MessageBoxStoreDelegate delegate(context);
    struct Case { TMsgType type; TMsgButtons buttons; QMessageBox::StandardButton press; int result; QString caption; };
    const Case cases[] = {
        {TMsgType::mtError, TMsgButtons::mbOK, QMessageBox::Ok, idOk, QString::fromUtf8("Hiba!")},
        {TMsgType::mtQuestion, TMsgButtons::mbYesNo, QMessageBox::No, idNo, QString::fromUtf8("Figyelem!")},
        {TMsgType::mtWarning, TMsgButtons::mbRetryCancel, QMessageBox::Retry, idRetry, QString::fromUtf8("Figyelem!")},
        {TMsgType::mtWarning, TMsgButtons::mbCancel, QMessageBox::Cancel, idCancel, QString::fromUtf8("Figyelem!")},
    };
    for (const Case& c : cases) {
        QString text, caption;
        // message() blocks until its box is answered, so the click is queued beforehand and runs
        // in the box's own event loop. The text and caption are copied first, because the box may
        // be gone once message() returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box there is nothing to click, so the failure is recorded and the event
            // loops are told to end.
            if (!box) { ADD_FAILURE() << "no box"; QApplication::exit(0); return; }
            text = box->text();
            caption = box->windowTitle();
            box->button(c.press)->click();
        });
        // Windows-1250 text with the store's CR line breaks.
        EXPECT_EQ(delegate.message("Error: 12 \xE1rv\xED\rz\xE1r", c.type, c.buttons), c.result);
        EXPECT_EQ(text, QString::fromUtf8("Error: 12 árví\nzár"));
        EXPECT_EQ(caption, c.caption);
    }
}

// The companions open beside the card list, keep their places across runs,
// and a place stored on a screen no longer there is brought back onto it.
TEST_F(Startup, CompanionsOpenBesideTheCardListAndKeepTheirPlaces) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QRect searchAt;
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        settle();
        TFormKalvorBrowser* main = shell.mainWindow();
        QWidget* search = main->searchWindow();
        search->show();
        settle();
        // Not over the card list: right of it, or as far right as the screen lets it.
        const int listRight = main->Panel2->mapToGlobal(QPoint(main->Panel2->width(), 0)).x();
        // The second bound is for narrow screens. With a right edge of 1023, a list ending at 300
        // and a window 500 wide, min(300, 523) demands 300; a window 800 wide need only reach 223
        // and may cover part of the list.
        EXPECT_GE(search->frameGeometry().left(), std::min(listRight, room.right() - search->frameGeometry().width()))
            << listRight;
        EXPECT_TRUE(room.contains(search->geometry()));
        search->move(room.left() + 40, room.top() + 50);
        settle();
        // move() places the frame, while geometry() leaves the frame out, so the place is read
        // back instead of being worked out from the numbers above.
        searchAt = search->geometry();
        search->hide();
        main->close();
    }
    // Right and bottom are left + width and top + height. QRect::right() and bottom() would each
    // be one less and would not match the stored text.
    EXPECT_EQ(stored("Search_Bounds"),
              QString("0,0,0,0,0,0,%1,%2,%3,%4").arg(searchAt.left()).arg(searchAt.top())
                  .arg(searchAt.left() + searchAt.width()).arg(searchAt.top() + searchAt.height()));
    {
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        settle();
        QWidget* search = shell.mainWindow()->searchWindow();
        search->show();
        settle();
        EXPECT_EQ(search->geometry(), searchAt);
        search->hide();
        shell.mainWindow()->close();
    }
    // Far off to the right, on a screen that is gone: back on this one.
    store("Search_Bounds", QString("0,0,0,0,0,0,%1,100,%2,400").arg(room.right() + 3000).arg(room.right() + 3300));
    AppContext context(m_origin);
    ApplicationShell shell(context);
    shell.start({"kalvor", "/NOSPLASH"});
    settle();
    QWidget* search = shell.mainWindow()->searchWindow();
    search->show();
    settle();
    // The stored rectangle starts 3000 pixels beyond the right edge, so it passes only if it was
    // moved when it was restored.
    EXPECT_TRUE(room.contains(search->geometry()));
    search->hide();
    shell.mainWindow()->close();
}

TEST_F(Startup, CardListWidthIsKeptPerLanguage) {
    writeBytes(m_origin.programDir + "/Kalvor2_ENG.lng", "4000=Kalvor Vendula\r\n");
    // Does one whole run in the given language and returns the list width found at the start,
    // before setWidth is applied. A setWidth of 0 leaves the splitter alone, so closing stores the
    // width as it was.
    auto run = [&](const char* language, int setWidth) {
        writeBytes(m_origin.programDir + "/kalvor.ini", QByteArray("[General]\nLanguageID=") + language + "\n");
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        settle();
        TFormKalvorBrowser* main = shell.mainWindow();
        const int was = main->Panel2->width();
        if (setWidth > 0) {
            main->Splitter1->setSizes({setWidth, main->Splitter1->width() - setWidth - main->Splitter1->handleWidth()});
            settle();
        }
        main->close();
        return was;
    };
    // The English captions are longer, yet the first window leaves the list its 180.
    EXPECT_EQ(run("ENG", 0), 180);
    // English has its own name with the language id at the end, while Hungarian uses plain
    // CardList_Width.
    EXPECT_EQ(stored("CardList_Width_ENG"), "180");
    run("HUN", 200);
    run("ENG", 240);
    EXPECT_EQ(stored("CardList_Width"), "200");
    EXPECT_EQ(stored("CardList_Width_ENG"), "240");
    // The English run came after the Hungarian one and stored 240, yet Hungarian still opens with
    // 200: neither language overwrites the other's width.
    EXPECT_EQ(run("HUN", 0), 200);
    EXPECT_EQ(run("ENG", 0), 240);
}

// A wrong installation code stops the start with a message that names the
// file and the key; no window opens.
TEST_F(Startup, AWrongInstallCodeIsRefusedAtStartNamingTheFileAndTheKey) {
    const QString ini = m_origin.programDir + "/kalvor.ini";
    writeBytes(ini, "[General]\nInstallCode=A00012\n");
    AppContext context(m_origin);
    ApplicationShell shell(context);
    QString seen;
    bool visible = false;
    // run() does not return while the message is open, so this must be queued first. If no box is
    // up after 50 ms the handler does nothing; visible then stays false and the check below fails.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        visible = box->isVisible();
        seen = box->text();
        box->accept();
    });
    // A refused start returns 1 and ends before the main window is created, hence the null pointer
    // below.
    EXPECT_EQ(shell.run({"kalvor", "/NOSPLASH"}), 1);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(seen.contains(QFileInfo(ini).absoluteFilePath())) << seen.toStdString();
    EXPECT_TRUE(seen.contains("InstallCode")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("A00012")) << seen.toStdString();
    EXPECT_EQ(shell.mainWindow(), nullptr);
}
