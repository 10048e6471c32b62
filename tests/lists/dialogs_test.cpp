// The password prompt, the password dialog, the copy dialog and the group
// dialog, driven by keys and clicks.
#include "AppContext.h"
#include "BrowserDialogs.h"
#include "DialogDriver.h"
#include "ItemRecord.h"
#include "ListsTestSupport.h"
#include "TFormGroup.h"
#include "TFormPassword.h"
#include "TFormSetPassword.h"
#include "TFormUseCard.h"
#include "TMsgDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so all three are
// static and not locals of a returned call. Only one application object may exist in a process,
// hence an existing one is reused. The cast relies on that instance being a QApplication and not a
// plain QCoreApplication.
QApplication& testApp() {
    static int argc = 1;
    static char name[] = "lists_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                         : new QApplication(argc, argv);
    return *app;
}

class DialogTest : public ::testing::Test {
protected:
    // Widgets cannot be built without an application, so testApp() runs first. The context gets
    // paths under the temporary folder only, with the environment switched off, which leaves the
    // texts at their built-in Hungarian; many expectations below depend on that.
    void SetUp() override {
        testApp();
        AppContext::Origin o;
        o.programDir = m_dir.path() + "/bin";
        o.systemConfigFile = m_dir.path() + "/none.ini";
        o.userSettingsFile = m_dir.path() + "/settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
    }
    // Clears the field first, so that text left by a refused attempt cannot join the new one.
    // Return goes to the field itself, and the dialog must act on it from there.
    void typeEnter(TFormPassword& f, const QString& text) {
        f.ePsw->clear();
        typeText(f.ePsw, text);
        QTest::keyClick(f.ePsw, Qt::Key_Return);
    }
    // Declared before m_context and therefore destroyed after it: the folder is still there while
    // the context is taken down.
    QTemporaryDir m_dir;
    std::unique_ptr<AppContext> m_context;
};

}  // namespace

TEST_F(DialogTest, PasswordPromptAllowsOneRetry) {
    // The second argument is the view password, the third the modify password. Here viewing has
    // none, which is what lets two wrong answers still end with hrView.
    TFormPassword f("Jogosultság ellenőrzés", "", "Titok");
    f.show();
    f.ePsw->setFocus();
    typeEnter(f, "rossz");
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.LabelPsw->text(), "Helytelen jelszó!\nKérem, adja meg újra!");
    // The second wrong answer closes the dialog as Rejected; there is no third try. The rights
    // have to be read separately from result(), because a rejected prompt can still leave viewing
    // allowed.
    typeEnter(f, "megint rossz");
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(f.rights(), int(hrView));  // a modify password only: viewing stays allowed
}

// With the English language file the prompt and the password page speak
// English; the built-in texts are Hungarian.
TEST_F(DialogTest, PasswordDialogsSpeakTheLanguageInUse) {
    // A program folder of its own, so that the language file and kalvor.ini do not reach
    // m_context, which has to stay Hungarian for the comparison.
    const QString bin = m_dir.path() + "/eng/";
    QDir().mkpath(bin);
    // The link /proc/self/exe leads to the running test binary, so the language file is looked for
    // beside it whatever the working directory is. This needs Linux.
    QFile lng(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/Kalvor2_ENG.lng");
    ASSERT_TRUE(lng.open(QIODevice::ReadOnly)) << "the English file is not beside the test";
    QFile copy(bin + "Kalvor2_ENG.lng");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(lng.readAll());
    // Both files are closed before the context is built, since bytes still in a QFile buffer would
    // not be found on disk.
    copy.close();
    QFile ini(bin + "kalvor.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLanguageID=ENG\n");
    ini.close();
    AppContext::Origin o;
    o.programDir = bin;
    // Neither of these two files is written here, so the choice of English has to come from
    // kalvor.ini in the program folder.
    o.systemConfigFile = bin + "none.ini";
    o.userSettingsFile = bin + "settings.ini";
    o.useEnvironment = false;
    AppContext english(o);

    struct Case {
        // Held by reference: both contexts must outlive the table.
        const AppContext& context;
        QString prompt, retry, view, modify;
    } cases[] = {
        {*m_context, "Kérem, gépelje be a jelszavát és nyomja meg az ENTER-t !", "Helytelen jelszó!\nKérem, adja meg újra!",
         "Meg&nyitáshoz:", "Mó&dosításhoz:"},
        {english, "Please type your password and press ENTER!", "Wrong password!\nPlease enter it again!", "To &open:",
         "To &modify:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.toStdString());
        // The prompt gets its texts ready made from textsOf(), while TFormSetPassword below takes
        // the context and finds its own. Both ways are checked against the same language.
        TFormPassword f("x", "", "Titok", nullptr, TFormPassword::textsOf(c.context));
        f.show();
        EXPECT_EQ(f.LabelPsw->text(), c.prompt);
        typeEnter(f, "rossz");
        EXPECT_EQ(f.LabelPsw->text(), c.retry);
        TFormSetPassword s(c.context);
        EXPECT_EQ(s.Label1->text(), c.view);
        EXPECT_EQ(s.Label2->text(), c.modify);
    }
}

TEST_F(DialogTest, PasswordPromptTakesTheModifyPasswordInAnyCase) {
    TFormPassword f("x", "Lát", "Titok");
    f.show();
    // "tiTOK" matches "Titok" because letter case is ignored here. The modify password alone gives
    // both rights, although the view password "Lát" was not typed.
    typeEnter(f, "tiTOK");
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.rights(), int(hrBoth));
    EXPECT_EQ(f.ePsw->echoMode(), QLineEdit::Password);
}

TEST_F(DialogTest, EscapeGivesNoRight) {
    TFormPassword f("x", "", "Titok");
    f.show();
    // With the same passwords two wrong answers leave hrView, but Escape leaves hrNone. Code that
    // calls the prompt can thus tell giving up from failing.
    QTest::keyClick(f.ePsw, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(f.rights(), int(hrNone));
}

TEST_F(DialogTest, SetPasswordConfirmationIsCaseSensitive) {
    TFormSetPassword f(*m_context);
    f.setWindowTitle("Jelszavak megadása");
    // Existing passwords are put into the fields, so the user starts from the stored values and
    // not from empty ones.
    f.showPasswords("régi", "");
    f.show();
    EXPECT_EQ(f.EditView->text(), "régi");
    EXPECT_EQ(f.EditView->maxLength(), 20);
    f.EditView->clear();
    typeText(f.EditView, "Lát");
    typeText(f.EditModify, "Írás");
    // The first OK does not accept. It keeps the typed pair, empties the fields and moves to stage
    // 1, where the same pair must be typed again before OK is enabled.
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    EXPECT_EQ(f.stage(), 1);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), "Jelszavak megerősítése!");
    EXPECT_EQ(f.btnOK->text(), "Megerősítés");
    EXPECT_TRUE(f.EditView->text().isEmpty());
    EXPECT_EQ(f.focusWidget(), f.EditView);
    EXPECT_FALSE(f.btnOK->isEnabled());
    // Unlike the password prompt, the confirmation compares exactly: "lát" is not "Lát", so OK
    // stays disabled even though the modify password matches.
    typeText(f.EditView, "lát");
    typeText(f.EditModify, "Írás");
    EXPECT_FALSE(f.btnOK->isEnabled());  // another letter case
    // Only the view field is typed again; the modify field keeps its matching text. The button has
    // to follow the typing, with no click needed to repeat the comparison.
    f.EditView->clear();
    typeText(f.EditView, "Lát");
    EXPECT_TRUE(f.btnOK->isEnabled());
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.viewPassword(), "Lát");
    EXPECT_EQ(f.modifyPassword(), "Írás");
    // The dialog says plainly what the protection is.
    EXPECT_TRUE(f.LabelNote->text().contains("nem titkosítás"));
}

TEST_F(DialogTest, SetPasswordRefusesAPasswordThatCannotBeStored) {
    TFormSetPassword f(*m_context);
    f.showPasswords("", "");
    f.show();
    // The leading # is what gets this password refused, as the checks on the message show.
    typeText(f.EditModify, "#kettős");
    DialogDriver driver;
    QString text;
    // The handler is registered before the click, because a modal box holds the click until
    // something closes it.
    driver.on<QMessageBox>([&](QMessageBox* b) {
        text = b->text();
        b->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(text.contains("#")) << text.toStdString();
    EXPECT_TRUE(text.contains("nem kezdődhet")) << text.toStdString();  // the reason in the language in use
    // A refusal leaves the dialog at the first stage, so the user can correct the password without
    // confirming anything.
    EXPECT_EQ(f.stage(), 0);
    EXPECT_TRUE(f.isVisible());
}

namespace {

// Clicks button `index` (0 Yes, 1 No, 2 Cancel) of the program's message box.
void answerBox(DialogDriver& d, int index, QString* text = nullptr) {
    // The handler runs later, when the box appears, so index and pointer are captured by value.
    // The string behind the pointer must still exist at that time.
    d.on<TMsgDialog>([index, text](TMsgDialog* m) {
        if (text) {
            // The box shows its message in several labels. They are joined with line breaks so
            // that a test can search the whole text at once.
            QStringList l;
            for (QLabel* line : m->lines()) l << line->text();
            *text = l.join('\n');
        }
        m->buttons().at(index)->click();
    });
}

}  // namespace

TEST_F(DialogTest, CopyDialogAsksBeforeReplacingAFile) {
    const QString book = m_dir.path() + "/konyv", src = m_dir.path() + "/forras/kep.bmp";
    writeFile(src, "BM");
    // Same name as the source but other content: the clash raises the question, and the content
    // later shows whether the file was touched.
    writeFile(book + "/kep.bmp", "other");
    TFormUseCard f(*m_context, src, "kep.bmp", book);
    f.show();
    // Compared as QDir and not as text, so a different spelling of the same path, such as a
    // trailing slash, does not fail the test.
    EXPECT_EQ(QDir(f.selectedFolder()), QDir(book));
    EXPECT_EQ(f.EditDstFile->text(), "kep.bmp");
    DialogDriver d;
    QString asked;
    answerBox(d, 1, &asked);  // No: back to the file name
    QTest::mouseClick(f.btnCopy2, Qt::LeftButton);
    EXPECT_TRUE(d.done());
    EXPECT_TRUE(asked.contains("már létezik")) << asked.toStdString();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.EditDstFile);
    answerBox(d, 0);  // Yes: replace
    QTest::mouseClick(f.btnCopy2, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The consent is handed on through this flag, so that whoever does the copying knows the
    // existing file may be replaced.
    EXPECT_TRUE(f.overwriteConfirmed());
    EXPECT_EQ(f.targetPath(), book + "/kep.bmp");
    EXPECT_EQ(fileBytes(book + "/kep.bmp"), "other");  // the dialog itself copies nothing
}

TEST_F(DialogTest, CopyDialogShowsTheCallersFolderInTheTree) {
    // A deep folder: the tree must open every level above it and bring it
    // into view, as the user expects to see where the copy goes.
    const QString book = m_dir.path() + "/a/b/c/konyv";
    // The content does not matter; writing the file is what brings the deep folder into being.
    writeFile(book + "/kepek/x", "");
    TFormUseCard f(*m_context, m_dir.path() + "/kep.bmp", "kep.bmp", book);
    f.show();
    const QModelIndex cur = f.lbDirs->currentIndex();
    ASSERT_TRUE(cur.isValid());
    // Asks for the current index on each call, because rows move while folders are still loading.
    // The centre of the row decides, so a row slightly cut off at the edge still counts. The loop
    // below tries up to 50 times with 50 ms between, about 2.5 seconds in all.
    auto inView = [&] {
        const QRect r = f.lbDirs->visualRect(f.lbDirs->currentIndex());
        return r.isValid() && f.lbDirs->viewport()->rect().contains(r.center());
    };
    // The file system is read in the background a level at a time.
    for (int i = 0; i < 50 && !inView(); ++i) QTest::qWait(50);
    EXPECT_TRUE(inView()) << f.lbDirs->visualRect(f.lbDirs->currentIndex()).y();
    // Climbs from the parent until the invalid index above the top level. The selected folder
    // itself is left out, as it need not be open.
    for (QModelIndex p = cur.parent(); p.isValid(); p = p.parent()) EXPECT_TRUE(f.lbDirs->isExpanded(p));
    EXPECT_EQ(QDir(f.selectedFolder()), QDir(book));
}

TEST_F(DialogTest, CopyDialogWarnsOutsideTheCallersFolder) {
    const QString book = m_dir.path() + "/konyv", elsewhere = m_dir.path() + "/mashol";
    writeFile(book + "/x", "");
    writeFile(elsewhere + "/y", "");
    TFormUseCard f(*m_context, m_dir.path() + "/kep.bmp", "kep.bmp", book);
    f.show();
    // A sibling of the caller's folder, not a subfolder, which makes it lie outside.
    f.selectFolder(elsewhere);
    DialogDriver d;
    QString asked;
    answerBox(d, 2, &asked);  // Cancel: the dialog stays
    QTest::mouseClick(f.btnCopy2, Qt::LeftButton);
    EXPECT_TRUE(asked.contains("kívül esik")) << asked.toStdString();
    EXPECT_TRUE(f.isVisible());
    // The caller's own folder asks nothing.
    f.selectFolder(book);
    // No answer is registered for this click, so the dialog has to accept without a question.
    QTest::mouseClick(f.btnCopy2, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The folder holds only "x", so there was no file to replace and no consent to record.
    EXPECT_FALSE(f.overwriteConfirmed());
}

TEST_F(DialogTest, NewFolderWithLeadingBackslashesAndAnExistingOne) {
    const QString book = m_dir.path() + "/konyv";
    writeFile(book + "/van/x", "");
    TFormUseCard f(*m_context, m_dir.path() + "/kep.bmp", "kep.bmp", book);
    f.show();
    // The tree's position is remembered because opening the new folder row pushes it down by 30
    // pixels and closing the row must bring it back exactly.
    const int top = f.lbDirs->y();
    QTest::mouseClick(f.btnNewFolder, Qt::LeftButton);
    EXPECT_EQ(f.newFolderState(), 1);
    EXPECT_EQ(f.lbDirs->y(), top + 30);
    f.EditFolder->clear();
    // The literal stands for two backslashes followed by "uj". They are dropped, and the folder is
    // made directly under the selected one.
    typeText(f.EditFolder, "\\\\uj");
    QTest::keyClick(f.EditFolder, Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(book + "/uj").isDir());
    EXPECT_EQ(f.newFolderState(), 0);
    EXPECT_EQ(f.lbDirs->y(), top);
    // An existing name selects that folder and says so.
    f.selectFolder(book);
    // The selection is set back to the caller's folder first, since the name is taken relative to
    // the selected folder and "van" exists only there.
    QTest::mouseClick(f.btnNewFolder, Qt::LeftButton);
    f.EditFolder->clear();
    typeText(f.EditFolder, "van");
    DialogDriver d;
    QString said;
    answerBox(d, 0, &said);
    QTest::keyClick(f.EditFolder, Qt::Key_Return);
    EXPECT_TRUE(said.contains("már létezik")) << said.toStdString();
    EXPECT_EQ(QDir(f.selectedFolder()), QDir(book + "/van"));
}

TEST_F(DialogTest, GroupDialogChangesTheSelectedCards) {
    const QString hive = m_dir.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 4));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    // Cards 1, 3 and 4 of the four are selected. Card 2 is left out on purpose, to show that only
    // the selected ones change.
    TFormGroup f(*m_context, 0, db, {"Képek", "Hangok"}, "Képek", {"PA0010001", "PA0010003", "PA0010004"});
    f.show();
    f.coLabels->setFocus();
    // Index 1 is "Hangok", so the choice differs from the present "Képek".
    f.coLabels->setCurrentIndex(1);
    QTest::mouseClick(f.btnDone, Qt::LeftButton);
    EXPECT_EQ(f.changed(), 3);
    EXPECT_TRUE(f.isVisible());  // the dialog stays open
    // The progress bar is back at its start, ready for another run in the dialog that stayed open.
    EXPECT_EQ(f.PB->value(), 0);
    // Reads the cards back through the hive's path and not through db, so the change must have
    // reached the file. numberedItems(i, 1)[0].id gives the id of card i: for i = 2 the old label
    // is expected, for 1, 3 and 4 the new one.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(ItemRecord::fromLines(readItem(hive, numberedItems(i, 1)[0].id)).label, i == 2 ? "Képek" : "Hangok");
    QTest::mouseClick(f.btnClose, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(DialogTest, DuplicateQuestionGivesTheAnswerOfTheButtonClicked) {
    const struct Case {
        QMessageBox::StandardButton button;
        QString caption;
        TDuplicateAnswer answer;
    } cases[] = {
        {QMessageBox::Yes, "&Igen", daYes},
        {QMessageBox::YesToAll, "Igen &mindre", daYesAll},
        {QMessageBox::No, "&Nem", daNo},
        {QMessageBox::NoToAll, "N&em mindre", daNoAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        DialogDriver d;
        QString text, caption;
        bool visible = false;
        // askDuplicate() does not return until the box is answered, so the handler only records
        // what it sees and clicks last. The checks follow once the answer is back.
        d.on<QMessageBox>([&](QMessageBox* box) {
            visible = box->isVisible() && box->objectName() == "DuplicateQuestion";
            text = box->text();
            caption = box->button(c.button)->text();
            box->button(c.button)->click();
        });
        EXPECT_EQ(askDuplicate(nullptr, *m_context, "PA0010003"), c.answer);
        EXPECT_TRUE(d.done());
        EXPECT_TRUE(visible);
        EXPECT_EQ(caption, c.caption);
        EXPECT_TRUE(text.startsWith("A cél kaptárban már létező azonosító: PA0010003\n")) << text.toStdString();
    }
}

TEST_F(DialogTest, OverwriteQuestionNamesTheFileAndEnterKeepsIt) {
    // The round with false presses Enter and expects the file to be kept; the round with true
    // clicks the first button and expects consent.
    for (const bool yes : {false, true}) {
        DialogDriver d;
        QString text;
        d.on<TMsgDialog>([&](TMsgDialog* m) {
            QStringList l;
            for (QLabel* line : m->lines()) l << line->text();
            text = l.join('\n');
            // Return goes to the widget that has the focus, as a real key press would, and so
            // tests which button is the default. The box itself receives it when nothing has the
            // focus.
            if (yes) m->buttons().at(0)->click();
            else QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m, Qt::Key_Return);
        });
        EXPECT_EQ(askToOverwrite(nullptr, *m_context, "/x/lista.klg"), yes);
        EXPECT_TRUE(d.done());
        EXPECT_TRUE(text.contains("/x/lista.klg")) << text.toStdString();
    }
}

TEST_F(DialogTest, MissingListHiveIsLookedForFromTheListsFolderOrNotAtAll) {
    const QString folder = m_dir.path() + "/listak";
    ASSERT_TRUE(QDir().mkpath(folder));
    makeHive(folder + "/uj.kap", numberedItems(1, 1));
    {
        DialogDriver d;
        QString text;
        answerBox(d, 1, &text);  // "Mégse"
        // The list file l.klg is not created: its path serves only to name the folder. An empty
        // result means that the user gave up.
        EXPECT_TRUE(askForListHive(nullptr, *m_context, "/regi/eltunt.kap", folder + "/l.klg").isEmpty());
        EXPECT_TRUE(d.done());
        EXPECT_TRUE(text.contains("/regi/eltunt.kap")) << text.toStdString();
    }
    DialogDriver d;
    // Two windows follow each other here, and their handlers are registered in the same order:
    // first the question, then the file dialog.
    answerBox(d, 0);  // "Megkeresem ..."
    QString shownFolder, name;
    d.on<QFileDialog>([&](QFileDialog* f) {
        shownFolder = f->directory().absolutePath();
        name = f->objectName();
        f->selectFile(folder + "/uj.kap");
        // accept() is protected in QFileDialog but public in QDialog. The call through the base
        // class is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(f)->accept();
    });
    EXPECT_EQ(askForListHive(nullptr, *m_context, "/regi/eltunt.kap", folder + "/l.klg"), folder + "/uj.kap");
    EXPECT_TRUE(d.done());
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(name, "OD");
}

TEST_F(DialogTest, AnImportOrExportThatCannotStartIsToldInItsOwnBox) {
    // A box as the user sees it: caption, icon (TMsgDialog: none told), text.
    struct Seen {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int boxes = 0;
    };
    // Takes either kind of box through one handler, so a row of the table fails when the wrong
    // kind appears and not because nobody answered it.
    const auto watch = [](DialogDriver& d, Seen& seen) {
        d.then([](QWidget* w) { return qobject_cast<QMessageBox*>(w) || qobject_cast<TMsgDialog*>(w); },
               [&seen](QWidget* w) {
                   ++seen.boxes;
                   seen.caption = w->windowTitle();
                   if (auto* box = qobject_cast<QMessageBox*>(w)) {
                       // Set in this branch only. A TMsgDialog leaves the icon at NoIcon, which is
                       // what the ListHiveMissing row expects.
                       seen.icon = box->icon();
                       seen.text = box->text();
                       box->button(QMessageBox::Ok)->click();
                   } else {
                       auto* m = qobject_cast<TMsgDialog*>(w);
                       for (QLabel* line : m->lines()) seen.text += line->text();
                       m->buttons().at(0)->click();
                   }
               });
    };
    // Each row refuses on one side only and has None on the other; that decides which overload of
    // showRefusal() is called.
    const struct Case {
        TImportSource::Refusal in;
        TExportTarget::Refusal out;
        QString caption;
        QMessageBox::Icon icon;
    } cases[] = {
        {TImportSource::ListUnreadable, TExportTarget::None, "Hiba!", QMessageBox::Critical},
        {TImportSource::ListHiveMissing, TExportTarget::None, "Hiba!", QMessageBox::NoIcon},
        {TImportSource::SameHive, TExportTarget::None, "Sajnálom!", QMessageBox::Critical},
        {TImportSource::None, TExportTarget::SameHive, "Sajnálom!", QMessageBox::Critical},
        {TImportSource::None, TExportTarget::NoneSelected, "Sajnálom!", QMessageBox::Information},
    };
    for (const Case& c : cases) {
        // Puts both enum values into one number for the failure message: the tens come from the
        // import side, the units from the export side.
        SCOPED_TRACE(int(c.in) * 10 + int(c.out));
        DialogDriver d;
        Seen seen;
        watch(d, seen);
        TImportSource in;
        in.refusal = c.in;
        in.text = "ok-a";
        TExportTarget to;
        to.refusal = c.out;
        to.text = "ok-b";
        const bool told = c.in != TImportSource::None ? showRefusal(nullptr, *m_context, in)
                                                      : showRefusal(nullptr, *m_context, to);
        EXPECT_TRUE(told);
        EXPECT_TRUE(d.done());
        EXPECT_EQ(seen.boxes, 1);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, c.in != TImportSource::None ? "ok-a" : "ok-b");
    }
    // Nothing refused: no box.
    DialogDriver d;
    Seen seen;
    watch(d, seen);
    EXPECT_FALSE(showRefusal(nullptr, *m_context, TImportSource{}));
    EXPECT_FALSE(showRefusal(nullptr, *m_context, TExportTarget{}));
    // Gives a box that opened late the time to be seen and counted before the zero is checked.
    QTest::qWait(50);
    EXPECT_EQ(seen.boxes, 0);
}

TEST_F(DialogTest, ATextWithoutAWindows1250FormIsRefusedNamingTheLetter) {
    // Ő and á both exist in Windows-1250, so the path passes. No driver is set up yet, since no
    // box is expected.
    EXPECT_TRUE(checkAnsi(nullptr, *m_context, QString::fromUtf8("/tmp/Őszi kaptár.kap")));
    DialogDriver d;
    QString text;
    answerBox(d, 0, &text);
    // U+4E00 has no place in Windows-1250. The message must contain that very letter, so the user
    // can find it in a long path.
    EXPECT_FALSE(checkAnsi(nullptr, *m_context, QString::fromUtf8("/tmp/kaptár \u4e00.kap")));
    EXPECT_TRUE(d.done());
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u4e00"))) << text.toStdString();
}
