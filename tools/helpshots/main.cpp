// kalvor-help-shots: draws the windows the help pages show into PNG files.
//
//   kalvor-help-shots --lang HUN|ENG --root DATAROOT --list FILE.klg --pages DIR --out DIR
//
// The windows are the program's own, built on a throwaway program folder
// whose kalvor.ini names the language and the data root (which holds the
// label catalogue of the demo hive); the viewer shows the pages of --pages,
// with the pictures drawn so far. Run on the offscreen platform.
#include "AppContext.h"
#include "TBase.h"
#include "TFormGroup.h"
#include "TFormHelp.h"
#include "TFormKalvorBrowser.h"
#include "TFormPassword.h"
#include "TFormPlayer.h"
#include <QLineEdit>
#include "TFormSetPassword.h"
#include "TFormSplash.h"
#include "TFormUseCard.h"
#include "TMsgDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

// Returns the exit code, so main() can report and leave in one statement.
int fail(const QString& why) {
    std::fprintf(stderr, "kalvor-help-shots: %s\n", qPrintable(why));
    return 1;
}

// Waits with the event loop running so that a window just shown is laid out and painted before it
// is grabbed. A failure is already reported here, so callers need only return 1.
bool save(QWidget* w, const QString& file) {
    QTest::qWait(150);
    const QPixmap p = w->grab();
    if (p.isNull() || !p.save(file, "PNG")) {
        std::fprintf(stderr, "kalvor-help-shots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The visible top-level window of that name.
QWidget* topLevel(const char* name) {
    // Windows that are hidden but still alive are passed over, so a null result means that the
    // window is not up now.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name)) return w;
    return nullptr;
}

}  // namespace

// Sets up the program folder, then takes the pictures one after another in a single process. The
// first failure outside the modal windows ends the run with 1.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QString lang, root, list, pages, out;
    const QStringList args = app.arguments();
    // Arguments are read in pairs: with one option and its value, i is 1 and args[2] is the value.
    // A last argument without a partner is not looked at, and a repeated option keeps its last
    // value.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lang")) lang = args[i + 1];
        else if (args[i] == QLatin1String("--root")) root = args[i + 1];
        else if (args[i] == QLatin1String("--list")) list = args[i + 1];
        else if (args[i] == QLatin1String("--out")) out = args[i + 1];
        else if (args[i] == QLatin1String("--pages")) pages = args[i + 1];
        else return fail(QStringLiteral("unknown argument %1").arg(args[i]));
    }
    if (lang.isEmpty() || root.isEmpty() || list.isEmpty() || pages.isEmpty() || out.isEmpty())
        return fail(QStringLiteral(
            "usage: kalvor-help-shots --lang HUN|ENG --root DATAROOT --list FILE.klg --pages DIR --out DIR"));

    // A program folder of its own: the language, the data root, the language
    // file and the help pages beside it.
    QTemporaryDir bin;
    // The language file is taken from the folder of this tool's own executable.
    const QString self = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QFile ini(bin.path() + QStringLiteral("/kalvor.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1").arg(ini.fileName()));
    // The temporary stream is destroyed at the end of the statement and so flushes into the file;
    // the close after it completes the ini before AppContext is built on this folder.
    QTextStream(&ini) << "[General]\nLanguageID=" << lang << "\nDataRoot=" << root << "\n";
    ini.close();
    QFile::copy(self + QStringLiteral("Kalvor2_ENG.lng"), bin.path() + QStringLiteral("/Kalvor2_ENG.lng"));
    // The absolute path is needed because a relative link target would be resolved from the
    // temporary folder. A link also lets pictures added to the pages during the run be seen.
    if (!QFile::link(QDir(pages).absolutePath(), bin.path() + QStringLiteral("/help")))
        return fail(QStringLiteral("cannot link the pages %1").arg(pages));
    // The three paths lie in the temporary folder and the environment is switched off, so the
    // pictures do not depend on the settings of the user who runs the tool.
    AppContext::Origin origin;
    origin.programDir = bin.path();
    origin.systemConfigFile = bin.path() + QStringLiteral("/none.ini");
    origin.userSettingsFile = bin.path() + QStringLiteral("/settings.ini");
    origin.useEnvironment = false;
    AppContext context(origin);
    // save() does not create folders, so the output folder has to exist before the first picture.
    QDir().mkpath(out);
    const QString img = QDir(out).absolutePath() + QLatin1Char('/');

    TFormSplash splash;
    splash.show();
    if (!save(&splash, img + QStringLiteral("splash.png"))) return 1;
    splash.hide();

    // The list is handed over as a command-line argument, after a program name, and is opened once
    // events are processed.
    TFormKalvorBrowser main(context, nullptr, {QStringLiteral("kalvor"), list});
    TFormPlayer player(context, nullptr, nullptr);
    main.setPlayer(&player);
    context.layoutSuspended = false;
    main.resize(760, 470);
    main.show();
    QTest::qWait(600);  // the start-up commands open the list
    auto* cards = main.findChild<TCardListView*>(QStringLiteral("lbCards"));
    // An empty list would leave nothing to click and would give empty pictures, so it ends the run
    // here; the row below can then rely on at least one card.
    if (!cards || cards->count() == 0) return fail(QStringLiteral("the list %1 put no cards in the window").arg(list));
    // The sixth card, or the last one of a shorter list: with 3 cards the row is 2.
    const int row = std::min(5, cards->count() - 1);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list widget.
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualItemRect(cards->item(row)).center());
    if (!save(&main, img + QStringLiteral("main.png"))) return 1;

    if (auto* file = main.findChild<QMenu*>(QStringLiteral("mmFile"))) {
        // popup() returns at once, unlike exec(), so the open menu can be grabbed and then hidden.
        file->popup(main.mapToGlobal(QPoint(0, 0)));
        if (!save(file, img + QStringLiteral("filemenu.png"))) return 1;
        file->hide();
    }

    if (auto* search = main.findChild<QAction*>(QStringLiteral("mmSearch"))) {
        search->trigger();
        QTest::qWait(300);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The search window is recognised by its class name through the meta-object, which
            // needs no header of it.
            if (!w->isVisible() || !w->inherits("TFormSearch")) continue;
            // The term of the help's first worked example.
            if (auto* terms = w->findChild<QComboBox*>(QStringLiteral("coKeys"))) terms->setEditText(QStringLiteral("nyár"));
            if (!save(w, img + QStringLiteral("search.png"))) return 1;
        }
    }

    // The companions of the card list: the thumbnail viewer and the player on
    // the card clicked above, then the dialogs the main window runs modally,
    // each drawn once it is up and then left.
    // A picture card, so that the viewer, the player and the projector show one.
    for (int i = 0; i < cards->count(); ++i)
        if (cards->item(i)->text().section(QLatin1Char('\t'), 1).startsWith(QLatin1Char('P'))) {
            // What is tested is the text after the first tab, so a card whose second field begins
            // with P, such as PA0010001, is taken. If there is none, the earlier selection stays.
            QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualItemRect(cards->item(i)).center());
            break;
        }
    if (auto* view = main.findChild<QAction*>(QStringLiteral("mmViewDia"))) {
        view->trigger();
        QTest::qWait(400);
        if (QWidget* w = topLevel("FormView"); w && !save(w, img + QStringLiteral("thumbnail.png"))) return 1;
        // The action is a toggle: the second trigger takes the viewer away again, so it does not
        // stand in the later pictures. The player below is handled in the same way.
        view->trigger();
    }
    if (auto* source = main.findChild<QAction*>(QStringLiteral("mmViewSrc"))) {
        source->trigger();
        QTest::qWait(800);
        if (QWidget* w = topLevel("FormPlayer"); w && !save(w, img + QStringLiteral("player.png"))) return 1;
        source->trigger();
        QTest::qWait(200);
    }
    // Set from inside the timer, which cannot return from main(); it is checked after the last
    // modal window, so one run reports the failures of them all.
    bool shotFailed = false;
    auto modal = [&](const char* action, const char* window, const QString& file, std::function<void(QWidget*)> prepare) {
        auto* a = main.findChild<QAction*>(QString::fromLatin1(action));
        if (!a) return;
        // Started before the trigger, because a modal window keeps trigger() from returning; the
        // timer then fires inside that window's event loop. The window name, file and prepare step
        // are copied, since the timer may outlive this call when no modal loop was entered.
        QTimer::singleShot(700, [&, window, file, prepare] {
            QWidget* w = topLevel(window);
            if (!w) {
                shotFailed = true;
                std::fprintf(stderr, "kalvor-help-shots: %s did not open\n", window);
                // Whatever modal window came up instead is closed, or trigger() would never
                // return.
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
                return;
            }
            if (prepare) prepare(w);
            if (!save(w, file)) shotFailed = true;
            // Rejecting ends a dialog's loop as a cancel, so nothing entered by the prepare step
            // is accepted.
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else w->close();
        });
        // Triggering a disabled action does nothing, so it is enabled whatever state the window
        // left it in.
        a->setEnabled(true);
        a->trigger();
        QTest::qWait(300);
    };
    // Return is sent before the grab to bring up the first item, and the wait leaves time for its
    // picture.
    modal("mmProjector", "FormProjector", img + QStringLiteral("projector.png"), [](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Return);
        QTest::qWait(400);
    });
    modal("mmPathEdit", "FormPathEdit", img + QStringLiteral("pathedit.png"), {});
    // The fields are filled with sample text; a field that is not found is skipped and the picture
    // is still taken.
    modal("mmNewCard", "FormWizard", img + QStringLiteral("wizard.png"), [](QWidget* w) {
        if (auto* picture = w->findChild<QAbstractButton*>(QStringLiteral("rbTypeP"))) picture->click();
        if (auto* path = w->findChild<QLineEdit*>(QStringLiteral("EditPath")))
            path->setText(QStringLiteral("~/KalvorDemo/media/kepek/tavasz.jpg"));
        if (auto* name = w->findChild<QLineEdit*>(QStringLiteral("EditName"))) name->setText(QStringLiteral("Tavasz"));
        QTest::qWait(200);
    });
    modal("mmCollect", "FormCollect", img + QStringLiteral("collect.png"), [](QWidget* w) {
        if (auto* path = w->findChild<QLineEdit*>(QStringLiteral("EditPath")))
            path->setText(QStringLiteral("~/KalvorDemo/media/"));
        QTest::qWait(200);
    });
    if (shotFailed) return 1;

    // Built directly and shown without a modal loop, so it can be grabbed from here. The button
    // argument joins the answers with "|" and sets the help label after a carriage return, as in
    // "&Igen|&Nem|&Mégsem" followed by "&Súgó".
    TMsgDialog box(&main, context.LocalText(QStringLiteral("117"), QStringLiteral("Kívánja menteni a változtatásokat?")),
                   context.LocalText(QStringLiteral("101"), QStringLiteral("Figyelem!")),
                   context.LocalText(QStringLiteral("MB_YESNOCANCEL"), QStringLiteral("&Igen|&Nem|&Mégsem")) +
                       QLatin1Char('\r') + context.LocalText(QStringLiteral("4160"), QStringLiteral("&Súgó")),
                   238, 4030,
                   mbYesNoCancel | mbIconWarning | mbHelp);
    box.show();
    if (!save(&box, img + QStringLiteral("msgbox.png"))) return 1;
    box.hide();

    // The dialogs of the hive's protection, the caller's copy and the group
    // operations, as the main window opens them.
    {
        TFormPassword password(context.LocalText(QStringLiteral("227"), QStringLiteral("Jogosultság ellenőrzés")),
                               QStringLiteral("nezd"), QStringLiteral("valt"));
        password.show();
        // Typed key by key, so the field is drawn as it looks while a user fills it in.
        QTest::keyClicks(password.ePsw, QStringLiteral("nezd"));
        if (!save(&password, img + QStringLiteral("password.png"))) return 1;
    }
    {
        TFormSetPassword protect(context);
        protect.setWindowTitle(context.LocalText(QStringLiteral("232"), QStringLiteral("Jelszavak megadása")));
        protect.showPasswords(QStringLiteral("nezd"), QStringLiteral("valt"));
        protect.show();
        if (!save(&protect, img + QStringLiteral("protect.png"))) return 1;
    }
    {
        // The same dialog class serves the passwords and the author's note; which of the two it
        // shows depends on the call made before show().
        TFormSetPassword note(context);
        note.setWindowTitle(context.LocalText(QStringLiteral("233"), QStringLiteral("Szerzői bejegyzés")));
        note.showCopyright({QStringLiteral("Kalvor bemutató kaptár"), QStringLiteral("Szabadon másolható, oktatási célra.")});
        note.show();
        if (!save(&note, img + QStringLiteral("copyright.png"))) return 1;
    }
    {
        QTemporaryDir caller;
        const QString book = caller.path() + QStringLiteral("/Konyv");
        QDir().mkpath(book + QStringLiteral("/kepek"));
        // The picture is only named: no balaton.jpg is written, just the folders that the tree has
        // to show.
        TFormUseCard copy(context, book + QStringLiteral("/balaton.jpg"), QStringLiteral("balaton.jpg"), book);
        copy.show();
        // The folder tree fills from the file system a level at a time.
        for (int i = 0; i < 30 && QDir(copy.selectedFolder()) != QDir(book); ++i) {
            // Selecting is repeated until the dialog reports the folder, for at most 30 rounds of
            // 100 ms. The subfolder is selected after that, when its parent has been reached.
            QTest::qWait(100);
            copy.selectFolder(book);
        }
        copy.selectFolder(book + QStringLiteral("/kepek"));
        QTest::qWait(300);
        if (!save(&copy, img + QStringLiteral("usecard.png"))) return 1;
    }
    {
        // Declared ahead of the dialog that receives it, so it outlives the dialog.
        TTBase unused;
        TFormGroup group(context, 0, unused, {QStringLiteral("Minta"), QStringLiteral("Nyar")}, QStringLiteral("Minta"),
                         {QStringLiteral("PA0010001"), QStringLiteral("PA0010002")});
        group.show();
        if (!save(&group, img + QStringLiteral("group.png"))) return 1;
    }

    TFormHelp help(context);
    // The help window comes last, so its page can show pictures made by the steps above.
    help.showKey(QStringLiteral("4080"));
    help.resize(820, 520);
    if (!save(&help, img + QStringLiteral("help.png"))) return 1;
    help.close();
    return 0;
}
