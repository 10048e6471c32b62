// The help: coverage of every help context and window by pages in both
// languages, links between pages, and the viewer as F1, the message box's
// Help button and the Help menu open it.
#include "AppContext.h"
#include "HelpCatalogue.h"
#include "HelpService.h"
#include "LabelCatalogue.h"
#include "TBase.h"
#include "TCardEditor.h"
#include "TFormCollect.h"
#include "TFormGroup.h"
#include "TFormHelp.h"
#include "TFormInput.h"
#include "TFormKalvorBrowser.h"
#include "TFormPassword.h"
#include "TFormPathEdit.h"
#include "TFormPlayer.h"
#include "TFormProjector.h"
#include "TFormSetPassword.h"
#include "TFormSplash.h"
#include "TFormUseCard.h"
#include "TFormView.h"
#include "TFormWizard.h"
#include "TMsgDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "help_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

const QString kPages = QStringLiteral(KALVOR_SOURCE_DIR "/help/pages");
const QString kBin = QStringLiteral(KALVOR_BIN_DIR);

QString readText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A program folder of its own with the language and data root given; the
// help and the language file come from the build as an installation's share
// folder.
struct Program {
    QTemporaryDir dir;
    AppContext::Origin origin;
    explicit Program(const QString& language) {
        const QString bin = dir.path() + "/bin";
        QDir().mkpath(bin);
        QFile ini(bin + "/kalvor.ini");
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[General]\nLanguageID=%1\nDataRoot=%2/root\n").arg(language, dir.path()).toUtf8());
        ini.close();
        origin.programDir = bin;
        origin.dataDir = kBin;
        origin.systemConfigFile = dir.path() + "/none.ini";
        origin.userSettingsFile = dir.path() + "/settings.ini";
        origin.useEnvironment = false;
    }
};

// Every help context a window or its menus carry, and the class names of
// the windows, as F1 would look them up.
void collectKeys(QObject* root, QSet<QString>& contexts) {
    QList<QObject*> all = root->findChildren<QObject*>();
    all.prepend(root);
    for (QObject* o : all) {
        const QVariant v = o->property("HelpContext");
        if (v.isValid() && v.toInt() != 0) contexts.insert(v.toString());
        if (auto* m = qobject_cast<QMenu*>(o))
            for (QAction* a : m->actions()) {
                const QVariant av = a->property("HelpContext");
                if (av.isValid() && av.toInt() != 0) contexts.insert(av.toString());
            }
    }
}

QStringList htmlFiles(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, {"*.html"}, QDir::Files);
    while (it.hasNext()) out << QFileInfo(it.next()).fileName();
    out.sort();
    return out;
}

}  // namespace

TEST(HelpPages, EveryContextAndWindowHasAPageInBothLanguages) {
    app();
    Program p(QStringLiteral("HUN"));
    AppContext context(p.origin);
    QSet<QString> keys;
    {
        TFormKalvorBrowser main(context, nullptr, {QStringLiteral("kalvor")});
        collectKeys(&main, keys);
        // The search window and the other windows of today, by class name
        // where they carry no number of their own.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            collectKeys(w, keys);
            keys.insert(QString::fromLatin1(w->metaObject()->className()));
        }
        TMsgDialog box(&main, "x", "y", QString(), 238, 4030, mbOk | mbHelp);
        collectKeys(&box, keys);
        keys.insert(QStringLiteral("TMsgDialog"));
    }
    keys.insert(QStringLiteral("TFormSplash"));
    keys.insert(QStringLiteral("TFormHelp"));
    // The windows on their way: the player (4110), the thumbnail viewer (7),
    // the path editor and the label input, which carry no number.
    for (const char* k : {"4110", "7", "TFormPlayer", "TFormView", "TFormProjector", "TFormPathEdit", "TFormInput", "KV_menu"}) keys.insert(k);
    // Only the program's own windows need pages; Qt's helpers do not.
    for (auto it = keys.begin(); it != keys.end();)
        it = (it->startsWith('Q')) ? keys.erase(it) : std::next(it);
    ASSERT_TRUE(keys.contains("4020") && keys.contains("4050") && keys.contains("4080") && keys.contains("TFormSearch"))
        << "the windows carry fewer contexts than they should";

    for (const QString& lang : {QStringLiteral("hu"), QStringLiteral("en")}) {
        for (const QString& root : {kPages, kBin + "/help"}) {
            HelpCatalogue c;
            QString error;
            ASSERT_TRUE(c.load(root, lang, &error)) << error.toStdString();
            QStringList missing;
            for (const QString& k : keys) {
                const QString page = c.pageOf(k);
                if (page.isEmpty() || !QFileInfo(c.pathOf(page)).isFile()) missing << k;
            }
            missing.sort();
            EXPECT_TRUE(missing.isEmpty()) << lang.toStdString() << " in " << root.toStdString() << ": "
                                           << missing.join(", ").toStdString();
        }
    }
}

// The program's windows and dialogs, found in the sources: every class
// derived from a dialog or a main window, every "TForm" widget, and the card
// editor, which stands inside the main window.
QSet<QString> windowClassesInTheSources() {
    static const QRegularExpression decl(
        QStringLiteral("class\\s+(T\\w+)\\s*(?:final\\s*)?:\\s*public\\s+Q(Dialog|MainWindow|Widget)\\b"));
    QSet<QString> out;
    QDirIterator it(QStringLiteral(KALVOR_SOURCE_DIR), {"*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = file.mid(int(qstrlen(KALVOR_SOURCE_DIR)) + 1);
        if (rel.startsWith("tests/") || rel.startsWith("build") || rel.startsWith("extlib/") || rel.startsWith("bench/"))
            continue;
        for (const auto& m : decl.globalMatch(readText(file))) {
            const QString cls = m.captured(1);
            if (m.captured(2) != "Widget" || cls.startsWith("TForm") || cls == "TCardEditor") out.insert(cls);
        }
    }
    return out;
}

// A window built as the program builds it, the classes it shows and the
// page F1 opens in it.
struct WindowCase {
    QStringList classes;
    const char* page;
    std::function<QWidget*()> make;
};

// The key F1 gives for `action` while its menu is open and the action
// highlighted, with the menus above it open on the way to it. A command is
// enabled and shown for the moment (a disabled one cannot be highlighted):
// its help must be there whatever the window's state.
QString keyOfMenuCommand(HelpService& help, QMenu* menu, QAction* action) {
    QList<QPair<QMenu*, QAction*>> chain{{menu, action}};
    for (auto* up = qobject_cast<QMenu*>(menu->parent()); up; up = qobject_cast<QMenu*>(up->parent()))
        chain.prepend({up, chain.first().first->menuAction()});
    struct Was {
        QAction* action;
        bool enabled, visible;
    };
    QList<Was> was;
    for (const auto& [m, a] : chain) {
        m->popup(QPoint(10, 10));  // the menu sets its items' states as it opens
        was.append({a, a->isEnabled(), a->isVisible()});
        a->setEnabled(true);
        a->setVisible(true);
        m->setActiveAction(a);
    }
    const QString key = menu->activeAction() == action ? help.keyFor(menu) : QStringLiteral("(not highlighted)");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) it->first->hide();
    for (const Was& w : was) {
        w.action->setEnabled(w.enabled);
        w.action->setVisible(w.visible);
    }
    return key;
}

// Every window and dialog of the program on a program folder of its own.
struct Windows {
    Program program;
    AppContext context;
    QTemporaryDir work;
    LabelCatalogue catalogue;
    TTBase db;
    std::unique_ptr<TFormKalvorBrowser> main;
    std::vector<WindowCase> cases;

    explicit Windows(const QString& language) : program(language), context(program.origin) {
        EXPECT_TRUE(catalogue.open(work.path() + "/"));
        main = std::make_unique<TFormKalvorBrowser>(context, nullptr, QStringList{QStringLiteral("kalvor")});
        auto password = [this](bool copyright) {
            return [this, copyright] {
                auto* f = new TFormSetPassword(context);
                if (copyright) f->showCopyright({"x"});
                else f->showPasswords("a", "b");
                return static_cast<QWidget*>(f);
            };
        };
        // A card gone from the hive: the projector shows nothing and asks nothing.
        const TFormProjector::Resolver resolver = [](QWidget*, const QString&) {
            TSlideSource s;
            s.result = -3;
            return s;
        };
        TFormKalvorBrowser* m = main.get();
        cases = {
            {{"TFormKalvorBrowser", "TCardEditor"}, "main.html", [m] { return static_cast<QWidget*>(m); }},
            {{"TFormSearch"}, "search.html", []() -> QWidget* {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (w->inherits("TFormSearch")) return w;
                 return nullptr;
             }},
            {{"TFormPlayer"}, "player.html", [this] { return new TFormPlayer(context, nullptr, nullptr); }},
            {{"TFormView"}, "thumbnail.html", [this, m] { return new TFormView(context, m, m); }},
            {{"TFormProjector"}, "projector.html",
             [this, m, resolver] { return new TFormProjector(context, {"x\tPA0010001"}, 0, resolver, {}, 0, m); }},
            {{"TFormPathEdit"}, "pathedit.html",
             [this] { return new TFormPathEdit(context, catalogue, nullptr, {"Minta"}, "Minta"); }},
            {{"TFormInput"}, "input.html", [this] { return new TFormInput(context); }},
            {{"TFormPassword"}, "password.html", [] { return new TFormPassword("x", "a", "b"); }},
            {{"TFormSetPassword"}, "protect.html", password(false)},
            {{}, "copyright.html", password(true)},
            {{"TFormUseCard"}, "usecard.html",
             [this] { return new TFormUseCard(context, work.path() + "/a.jpg", "a.jpg", work.path()); }},
            {{"TFormGroup"}, "group.html",
             [this] { return new TFormGroup(context, 0, db, {"Minta"}, "Minta", {"PA0010001", "PA0010002"}); }},
            {{}, "group.html", [this] { return new TFormGroup(context, 1, db, {"Minta"}, "Minta", {"PA0010001", "PA0010002"}); }},
            {{"TFormWizard"}, "wizard.html", [this] { return new TFormWizard(context, &catalogue); }},
            {{"TFormCollect"}, "collect.html", [this] { return new TFormCollect(context, {"Minta"}, "Minta", {"nyár"}); }},
            {{"TMsgDialog"}, "msgbox.html", [] { return new TMsgDialog(nullptr, "x", "y", QString(), 238, 0, mbYesNoCancel); }},
            {{}, "savecard.html", [] { return new TMsgDialog(nullptr, "x", "y", QString(), 238, 4030, mbOk | mbHelp); }},
            {{"TFormSplash"}, "splash.html", [] { return new TFormSplash; }},
            {{"TFormHelp"}, "help.html", [this] { return new TFormHelp(context); }},
        };
    }
    // The window of a case, owned by the caller unless the main window owns it.
    std::unique_ptr<QWidget> make(const WindowCase& c, QWidget*& window) {
        window = c.make();
        const bool mains = window == main.get() || (window && window->parent() == main.get());
        return std::unique_ptr<QWidget>(mains ? nullptr : window);
    }
};

TEST(HelpPages, EveryWindowControlAndMenuCommandOpensItsOwnPage) {
    app();
    Windows all(QStringLiteral("HUN"));
    HelpService help(all.context);
    const std::vector<WindowCase>& windows = all.cases;

    // A window added to the program without a case here fails the test.
    QSet<QString> covered;
    for (const WindowCase& w : windows)
        for (const QString& c : w.classes) covered.insert(c);
    const QSet<QString> found = windowClassesInTheSources();
    ASSERT_TRUE(found.contains("TFormKalvorBrowser") && found.contains("TFormWizard") && found.contains("TCardEditor"))
        << "the scan of the sources found too few windows";
    QStringList untested = (found - covered).values();
    untested.sort();
    EXPECT_TRUE(untested.isEmpty()) << "windows without a help case: " << untested.join(", ").toStdString();

    HelpCatalogue hu, en;
    ASSERT_TRUE(hu.load(kBin + "/help", "hu"));
    ASSERT_TRUE(en.load(kBin + "/help", "en"));
    auto hasPages = [&](const QString& key) {
        for (const HelpCatalogue* c : {&hu, &en}) {
            const QString page = c->pageOf(key);
            if (page.isEmpty() || !QFileInfo(c->pathOf(page)).isFile()) return false;
        }
        return true;
    };
    QStringList faults;
    QSet<QString> pages;
    for (const WindowCase& w : windows) {
        QWidget* window = nullptr;
        const std::unique_ptr<QWidget> owned = all.make(w, window);
        ASSERT_TRUE(window);
        const QString name = QString::fromLatin1(window->metaObject()->className());
        EXPECT_EQ(hu.pageOf(help.keyFor(window)), QString::fromLatin1(w.page)) << name.toStdString();
        // Every control a user can focus, and the window itself.
        QList<QWidget*> controls{window};
        for (QWidget* c : window->findChildren<QWidget*>())
            if (c->focusPolicy() != Qt::NoFocus && c->window() == window) controls << c;
        for (QWidget* c : controls) {
            const QString key = help.keyFor(c);
            const QString where = name + "/" + (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className())
                                                                          : c->objectName());
            // Only the contents answer for a control with nothing of its own.
            if (key == "KV_menu") faults << where + ": no help context, F1 opens the contents";
            else if (!hasPages(key)) faults << where + ": no page for " + key;
            else pages.insert(hu.pageOf(key));
        }
        // Every menu command, as F1 finds it with the command highlighted. A
        // command of the menu bar needs its own topic or its menu's, not
        // merely the window's; a popup's may be told of on the window's page.
        const QString windowKey = help.keyFor(window);
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            QMenu* top = menu;
            while (auto* up = qobject_cast<QMenu*>(top->parent())) top = up;
            const bool inBar = qobject_cast<QMenuBar*>(top->parent()) != nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                const QString key = keyOfMenuCommand(help, menu, a);
                const QString where = name + "/" + menu->objectName() + "/" + a->objectName();
                if (key == "KV_menu" || key == "(not highlighted)" ||
                    (inBar && key == windowKey && a->property("HelpContext").toString() != windowKey))
                    faults << where + ": the command has no help of its own (" + key + ")";
                else if (!hasPages(key)) faults << where + ": no page for " + key;
                else pages.insert(hu.pageOf(key));
            }
        }
    }
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // The windows reach these pages; the dialogs of their own are among them.
    for (const char* page : {"main.html", "search.html", "player.html", "thumbnail.html", "projector.html",
                             "pathedit.html", "input.html", "password.html", "protect.html", "copyright.html",
                             "usecard.html", "group.html", "wizard.html", "collect.html", "msgbox.html",
                             "savecard.html", "splash.html", "help.html", "handoff.html", "options.html", "hives.html",
                             "lists.html", "maintenance.html", "newcard.html", "deletecard.html"})
        EXPECT_TRUE(pages.contains(QString::fromLatin1(page))) << page;
}

TEST(HelpPages, EveryLinkAndPictureResolvesAndTheLanguagesMatch) {
    static const QRegularExpression ref(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""));
    static const QRegularExpression title(QStringLiteral("<title>[^<]+</title>"));
    QStringList broken;
    QSet<QString> linked;
    for (const QString& lang : {QStringLiteral("hu"), QStringLiteral("en")}) {
        const QString folder = kPages + "/" + lang + "/";
        HelpCatalogue c;
        ASSERT_TRUE(c.load(kPages, lang));
        QSet<QString> mapped;
        for (const THelpPage& pg : c.contents()) mapped.insert(pg.file);
        for (const QString& file : htmlFiles(folder)) {
            const QString html = readText(folder + file);
            if (!title.match(html).hasMatch()) broken << lang + "/" + file + ": no title";
            if (!html.contains(QStringLiteral("<html lang=\"%1\"").arg(lang))) broken << lang + "/" + file + ": wrong language";
            if (!mapped.contains(file)) broken << lang + "/" + file + ": not in the map, unreachable from F1 and contents";
            for (const auto& m : ref.globalMatch(html)) {
                QString target = m.captured(1);
                if (target.startsWith("http:") || target.startsWith("https:") || target.startsWith("mailto:")) continue;
                target = target.section('#', 0, 0);
                if (target.isEmpty()) continue;
                const QString path = QFileInfo(folder + target).absoluteFilePath();
                linked.insert(lang + ":" + QFileInfo(target).fileName());
                if (!QFileInfo(path).isFile()) broken << lang + "/" + file + " -> " + m.captured(1);
            }
        }
        for (const QString& page : mapped)
            if (!QFileInfo(folder + page).isFile()) broken << lang + ": the map names a missing page " + page;
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    // Both languages have the same pages and pictures.
    EXPECT_EQ(htmlFiles(kPages + "/hu"), htmlFiles(kPages + "/en"));
    EXPECT_EQ(QDir(kPages + "/hu/img").entryList(QDir::Files), QDir(kPages + "/en/img").entryList(QDir::Files));
    EXPECT_GE(linked.size(), 20) << "the pages hardly link";
}

TEST(HelpCatalogueTest, MapSearchAndFolding) {
    HelpCatalogue c;
    ASSERT_TRUE(c.load(kPages, "hu"));
    EXPECT_EQ(c.pageOf(4020), "main.html");
    EXPECT_EQ(c.pageOf("kv_MENU"), "index.html");
    EXPECT_EQ(c.pageOf("TFormSearch"), "search.html");
    EXPECT_TRUE(c.pageOf(4242).isEmpty());
    EXPECT_EQ(c.contents().first().file, "index.html");
    EXPECT_EQ(HelpCatalogue::fold("Súgó ŐSZI"), "sugo oszi");
    EXPECT_EQ(HelpCatalogue::plainText("<html><head><title>T</title><style>p{}</style></head>"
                                       "<body><p>a&amp;b &lt;c&gt; &#337;&#x171;</p>\n<b>d</b></body></html>"),
              QString::fromUtf8("a&b <c> őű d"));

    // Every word must be on a page; accents and case do not count.
    const auto hits = c.search("SUGO f1");
    QStringList files;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        files << hits[i].file;
        EXPECT_GT(hits[i].score, 0);
        if (i > 0) EXPECT_GE(hits[i - 1].score, hits[i].score) << "hits are ranked by count";
    }
    // The contents page names the help and F1 most; pages without F1 are out.
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.first().file, "index.html");
    EXPECT_TRUE(files.contains("help.html") && files.contains("msgbox.html")) << files.join(",").toStdString();
    EXPECT_FALSE(files.contains("options.html")) << "options mentions the help but not F1";
    const auto accents = c.search("SÚGÓ ekezet");
    ASSERT_EQ(accents.size(), 1);
    EXPECT_EQ(accents.first().file, "help.html");
    EXPECT_TRUE(c.search("sugo xyzzyq").isEmpty());
    EXPECT_TRUE(c.search("   ").isEmpty());
    // The search looks at what a reader sees, not at the markup.
    EXPECT_TRUE(c.search("stylesheet").isEmpty());

    // A broken map is refused with its line.
    QTemporaryDir d;
    QDir().mkpath(d.path() + "/hu");
    for (const char* bad : {"4020 main.html\n", "4020 = a.html\n4020 = b.html\n", " = a.html\n"}) {
        QFile f(d.path() + "/contexts.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        QString error;
        EXPECT_FALSE(c.load(d.path(), "hu", &error)) << bad;
        EXPECT_TRUE(error.contains("line")) << error.toStdString();
        EXPECT_FALSE(c.isLoaded());
    }
    EXPECT_FALSE(c.load(d.path() + "/none", "hu"));
    EXPECT_EQ(HelpCatalogue::languageFolder("HUN"), "hu");
    EXPECT_EQ(HelpCatalogue::languageFolder("ENG"), "en");
    EXPECT_EQ(HelpCatalogue::languageFolder("DEU"), "en");
}

struct F1Case {
    const char* language;
    const char* where;
    const char* page;
    const char* titleWord;  // a word of that page's title in the language
};

TEST(HelpViewer, F1OpensThePageOfTheFocusedControlInTheLanguageInUse) {
    app();
    for (const F1Case& t : {F1Case{"HUN", "list", "main.html", "főablak"}, F1Case{"ENG", "list", "main.html", "main window"},
                            F1Case{"HUN", "search", "search.html", "keresőablak"},
                            F1Case{"ENG", "search", "search.html", "search window"},
                            F1Case{"HUN", "menu", "hives.html", "Kaptár"}, F1Case{"ENG", "menu", "hives.html", "hives"},
                            F1Case{"HUN", "box", "msgbox.html", "Üzenet"}, F1Case{"ENG", "box", "msgbox.html", "Message"},
                            F1Case{"HUN", "boxhelp", "savecard.html", "mentése"},
                            F1Case{"ENG", "boxhelp", "savecard.html", "Saving"},
                            F1Case{"HUN", "helpmenu", "index.html", "tartalom"},
                            F1Case{"ENG", "helpmenu", "index.html", "contents"}}) {
        SCOPED_TRACE(std::string(t.language) + " " + t.where);
        Program p(QString::fromLatin1(t.language));
        AppContext context(p.origin);
        HelpService help(context);
        TFormKalvorBrowser main(context, nullptr, {QStringLiteral("kalvor")});
        context.layoutSuspended = false;
        main.show();
        QApplication::setActiveWindow(&main);
        QTest::qWait(50);
        const QString where = QString::fromLatin1(t.where);
        if (where == "list") {
            auto* list = main.findChild<TCardListView*>("lbCards");
            ASSERT_TRUE(list);
            list->setEnabled(true);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_F1);
        } else if (where == "search") {
            QWidget* search = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("TFormSearch")) search = w;
            ASSERT_TRUE(search);
            search->show();
            QApplication::setActiveWindow(search);
            auto* keysBox = search->findChild<QComboBox*>("coKeys");
            ASSERT_TRUE(keysBox);
            keysBox->setEnabled(true);
            keysBox->setFocus();
            QTest::keyClick(keysBox, Qt::Key_F1);
        } else if (where == "menu") {
            auto* file = main.findChild<QMenu*>("mmFile");
            ASSERT_TRUE(file);
            file->popup(main.mapToGlobal(QPoint(10, 10)));
            QTest::qWait(50);
            file->setActiveAction(main.findChild<QAction*>("mmOpen"));
            QTest::keyClick(file, Qt::Key_F1);
            file->hide();
        } else if (where == "box" || where == "boxhelp") {
            // A box without a help number answers with its own page; the Help
            // button of a box with a number opens that number's page.
            TMsgDialog box(&main, "text", "caption", QString(), 238, where == "box" ? 0 : 4030,
                           mbYesNoCancel | mbIconWarning | (where == "box" ? 0 : mbHelp));
            box.show();
            QApplication::setActiveWindow(&box);
            if (where == "box") {
                box.buttons().first()->setFocus();
                QTest::keyClick(box.buttons().first(), Qt::Key_F1);
            } else {
                ASSERT_TRUE(box.helpButton());
                QTest::mouseClick(box.helpButton(), Qt::LeftButton);
                EXPECT_TRUE(box.isVisible()) << "the Help button must not close the box";
            }
        } else {
            auto* doc = main.findChild<QAction*>("mmHelpDoc");
            ASSERT_TRUE(doc);
            ASSERT_TRUE(doc->isEnabled()) << "the help index exists, so Help > Contents is enabled";
            doc->trigger();
        }
        ASSERT_TRUE(help.viewer()) << "no viewer was opened";
        EXPECT_TRUE(help.viewer()->isVisible());
        EXPECT_EQ(help.viewer()->currentPage(), QString::fromLatin1(t.page));
        // Asked while the stay-on-top search window shows, the viewer stays on top too.
        EXPECT_EQ(help.viewer()->windowFlags().testFlag(Qt::WindowStaysOnTopHint), where == "search");
        EXPECT_EQ(help.viewer()->catalogue().language(), QString::fromLatin1(t.language) == "HUN" ? "hu" : "en");
        EXPECT_TRUE(help.viewer()->Browser->documentTitle().contains(QString::fromUtf8(t.titleWord), Qt::CaseInsensitive))
            << help.viewer()->Browser->documentTitle().toStdString();
        help.viewer()->close();
    }
}

// F1 pressed in every window and dialog, on the control that has the focus,
// opens the window's page in the language of the program.
TEST(HelpViewer, F1InEveryWindowOpensItsPageInTheLanguageInUse) {
    app();
    for (const char* language : {"HUN", "ENG"}) {
        SCOPED_TRACE(language);
        Windows all(QString::fromLatin1(language));
        all.context.layoutSuspended = false;
        HelpService help(all.context);
        HelpCatalogue c;
        ASSERT_TRUE(c.load(kBin + "/help", HelpCatalogue::languageFolder(QString::fromLatin1(language))));
        for (const WindowCase& w : all.cases) {
            QWidget* window = nullptr;
            const std::unique_ptr<QWidget> owned = all.make(w, window);
            ASSERT_TRUE(window);
            SCOPED_TRACE(window->metaObject()->className());
            window->show();
            QApplication::setActiveWindow(window);
            QTest::qWait(20);
            // The first control the user can type into or press, else the window.
            QWidget* target = window;
            for (QWidget* ch : window->findChildren<QWidget*>())
                if (ch->isVisible() && ch->isEnabled() && ch->focusPolicy() != Qt::NoFocus && ch->window() == window &&
                    !ch->inherits("QMenu")) {
                    target = ch;
                    break;
                }
            target->setFocus();
            QTest::keyClick(target, Qt::Key_F1);
            ASSERT_TRUE(help.viewer()) << "F1 opened no viewer";
            EXPECT_TRUE(help.viewer()->isVisible());
            EXPECT_EQ(help.viewer()->currentPage(), QString::fromLatin1(w.page));
            EXPECT_EQ(help.viewer()->Browser->documentTitle(), c.titleOf(QString::fromLatin1(w.page)));
            help.viewer()->close();
            if (window != all.main.get()) window->hide();
        }
    }
}

TEST(HelpViewer, BackForwardLinksContentsSearchAndPlacement) {
    app();
    Program p(QStringLiteral("ENG"));
    AppContext context(p.origin);
    QRect placed;
    {
        TFormHelp v(context);
        ASSERT_TRUE(v.showKey("4020"));
        EXPECT_EQ(v.currentPage(), "main.html");
        EXPECT_FALSE(v.btnBack->isEnabled());
        // A link to another page.
        v.Browser->setSource(QUrl("search.html"));
        EXPECT_EQ(v.currentPage(), "search.html");
        EXPECT_TRUE(v.btnBack->isEnabled());
        QTest::mouseClick(v.btnBack, Qt::LeftButton);
        EXPECT_EQ(v.currentPage(), "main.html");
        EXPECT_TRUE(v.btnForward->isEnabled());
        QTest::mouseClick(v.btnForward, Qt::LeftButton);
        EXPECT_EQ(v.currentPage(), "search.html");
        QTest::mouseClick(v.btnContents, Qt::LeftButton);
        EXPECT_EQ(v.currentPage(), "index.html");
        // The contents list follows the page and opens what is clicked.
        ASSERT_EQ(v.lbContents->count(), v.catalogue().contents().size());
        EXPECT_EQ(v.lbContents->currentItem()->data(Qt::UserRole).toString(), "index.html");
        QListWidgetItem* player = nullptr;
        for (int i = 0; i < v.lbContents->count(); ++i)
            if (v.lbContents->item(i)->data(Qt::UserRole).toString() == "player.html") player = v.lbContents->item(i);
        ASSERT_TRUE(player);
        QTest::mouseClick(v.lbContents->viewport(), Qt::LeftButton, {}, v.lbContents->visualItemRect(player).center());
        EXPECT_EQ(v.currentPage(), "player.html");
        // The search: typed into its box, Enter, the hits listed.
        v.Tabs->setCurrentIndex(1);
        v.edSearch->setFocus();
        QTest::keyClicks(v.edSearch, "narrow list");
        QTest::keyClick(v.edSearch, Qt::Key_Return);
        ASSERT_GT(v.lbHits->count(), 0);
        QStringList hitPages;
        for (int i = 0; i < v.lbHits->count(); ++i) hitPages << v.lbHits->item(i)->data(Qt::UserRole).toString();
        EXPECT_TRUE(hitPages.contains("search.html")) << hitPages.join(",").toStdString();
        EXPECT_FALSE(hitPages.contains("splash.html"));
        EXPECT_EQ(v.search("qqqzzz"), 0);
        EXPECT_FALSE(v.LabelNote->text().isEmpty());
        // An unknown number shows the contents with a note naming it.
        EXPECT_TRUE(v.showKey("9999"));
        EXPECT_EQ(v.currentPage(), "index.html");
        EXPECT_TRUE(v.LabelNote->text().contains("9999"));
        v.setGeometry(110, 90, 640, 410);  // inside the offscreen screen
        placed = v.geometry();
        v.close();
    }
    // A new viewer comes up where the last one was.
    TFormHelp again(context);
    again.showKey("KV_menu");
    EXPECT_EQ(again.geometry(), placed);
    // Escape closes the viewer.
    QApplication::setActiveWindow(&again);
    QTest::keyClick(again.Browser, Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
}

TEST(HelpViewer, WithoutInstalledHelpNothingOpensAndTheMenuStaysOff) {
    app();
    Program p(QStringLiteral("HUN"));
    p.origin.dataDir = p.dir.path() + "/nothing";
    AppContext context(p.origin);
    EXPECT_TRUE(HelpCatalogue::indexPageOf(context).isEmpty());
    HelpService help(context);
    TFormKalvorBrowser main(context, nullptr, {QStringLiteral("kalvor")});
    EXPECT_FALSE(main.findChild<QAction*>("mmHelpDoc")->isEnabled());
    EXPECT_FALSE(showHelpTopic("4020"));
    EXPECT_FALSE(help.viewer());
}
