// The main window's saved lists, import, export, protection and group
// commands, driven through its menus as a user drives them.
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

#include "AppContext.h"
#include "BoxWatcher.h"
#include "DialogDriver.h"
#include "HiveRights.h"
#include "HiveTransfer.h"
#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "ListsTestSupport.h"
#include "OneLanguage.h"
#include "SavedList.h"
#include "SmallVolume.h"
#include "TFormGroup.h"
#include "TFormKalvorBrowser.h"
#include "TFormPassword.h"
#include "TFormSetPassword.h"
#include "TFormUseCard.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "lists_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                       : new QApplication(argc, argv);
    return *a;
}

class ListsBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        m_root = m_dir.path() + "/";
        qputenv("XDG_RUNTIME_DIR", (m_root + "run").toUtf8());
        QDir().mkpath(m_root + "run");
        QDir().mkpath(m_root + "bin");
        m_hive = m_root + "kaptar/fo.kap";
        makeHive(m_hive, numberedItems(1, 4));
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        m_context = std::make_unique<AppContext>(origin());
    }
    AppContext::Origin origin() const {
        AppContext::Origin o;
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        return o;
    }
    // The copy for a calling program (/P=1) of an item whose source has
    // `bytes` bytes, into `folder` chosen in the copy dialog; `chosen` runs
    // once the folder is chosen, before the copy. The box that follows is
    // answered with OK.
    TFormKalvorBrowser& copyForCaller(const QString& folder, qsizetype bytes,
                                      const std::function<void()>& chosen = {}) {
        writeFile(m_root + "kepek/f1.bmp", QByteArray(bytes, 'k'));
        {
            LabelCatalogue cat;
            EXPECT_TRUE(cat.open(m_root));
            EXPECT_TRUE(cat.setLabelPaths("Képek", {m_root + "kepek/"}));
        }
        TFormKalvorBrowser& w = window(m_hive, {"kalvor", "/P=1"});
        const TestItem item = numberedItems(1, 1)[0];
        w.addEntry(item.name + '\t' + item.id);
        const QRect row = w.lbCards->visualItemRect(w.lbCards->item(0));
        QTest::mouseClick(w.lbCards->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCoreApplication::processEvents();
        boxes().expectDialog([folder, chosen](QDialog* d) {
            auto* f = qobject_cast<TFormUseCard*>(d);
            if (!f) return d->reject();
            f->selectFolder(folder);
            if (chosen) chosen();
            QTest::mouseClick(f->btnCopy2, Qt::LeftButton);
        });
        boxes().expect(QMessageBox::Ok);
        trigger(w.mmFile, w.mmUseCopy);
        return w;
    }
    TFormKalvorBrowser& window(const QString& hive, const QStringList& args = {"kalvor"}) {
        m_context->DefaultKAP = hive;
        m_window = std::make_unique<TFormKalvorBrowser>(*m_context, nullptr, args);
        m_window->resize(700, 500);
        m_window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return *m_window;
    }
    TFormKalvorBrowser& windowWithList() {
        TFormKalvorBrowser& w = window(m_hive);
        for (const TestItem& it : numberedItems(1, 4)) w.addEntry(it.name + '\t' + it.id);
        return w;
    }
    void select(TFormKalvorBrowser& w, std::initializer_list<int> rows) {
        w.lbCards->clearSelection();
        for (int r : rows) w.lbCards->item(r)->setSelected(true);
    }
    // Opens the menu so that its items are refreshed, then triggers `a`.
    void trigger(QMenu* menu, QAction* a) {
        emit menu->aboutToShow();
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (m_window) {
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            m_window.reset();
        }
        if (m_watcher) {
            EXPECT_TRUE(m_watcher->unexpected.isEmpty()) << m_watcher->unexpected.join(" / ").toStdString();
            EXPECT_TRUE(m_watcher->allAnswered());
        }
    }
    // Message boxes and file dialogs are answered only in tests that ask for
    // it: the other tests drive the program's own dialogs.
    BoxWatcher& boxes() {
        if (!m_watcher) m_watcher = std::make_unique<BoxWatcher>();
        return *m_watcher;
    }

    bool m_app = (app(), true);
    QTemporaryDir m_dir;
    QString m_root, m_hive;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TFormKalvorBrowser> m_window;
    std::unique_ptr<BoxWatcher> m_watcher;
};

}  // namespace

TEST_F(ListsBrowserTest, OneSelectedEntrySavesAllUnderKlg) {
    TFormKalvorBrowser& w = windowWithList();
    select(w, {2});
    boxes().expectFile(m_root + "listak/mentett.txt");
    QDir().mkpath(m_root + "listak");
    trigger(w.mmFile, w.mmListSave);
    EXPECT_FALSE(QFileInfo::exists(m_root + "listak/mentett.txt"));
    SavedList back;
    ASSERT_TRUE(SavedList::read(m_root + "listak/mentett.klg", back));
    EXPECT_EQ(back.hiveFile, m_hive);
    EXPECT_EQ(back.entries, w.entries());
    // Two selected: only those, in list order.
    select(w, {3, 1});
    boxes().expectFile(m_root + "listak/ketto");
    trigger(w.mmFile, w.mmListSave);
    ASSERT_TRUE(SavedList::read(m_root + "listak/ketto.klg", back));
    EXPECT_EQ(back.entries, (QStringList{w.entries()[1], w.entries()[3]}));
    // Reopening the list through the open command fills the card list again.
    w.clearCardList();
    EXPECT_TRUE(w.openHive(m_root + "listak/mentett.klg", 2));
    EXPECT_EQ(w.entries().size(), 4);
    EXPECT_EQ(w.collectedIds().size(), 4);
}

TEST_F(ListsBrowserTest, ExportIntoTheOpenHiveIsRefused) {
    TFormKalvorBrowser& w = windowWithList();
    select(w, {0});
    boxes().expectFile(m_root + "kaptar/fo");  // the open hive, without its extension
    boxes().expect(QMessageBox::Ok);
    trigger(w.mmFile, w.mmExport);
    ASSERT_EQ(boxes().texts.size(), 2);
    EXPECT_TRUE(boxes().texts[1].contains("már nyitva van")) << boxes().texts[1].toStdString();
    EXPECT_EQ(liveItems(m_hive), 4);
}

TEST_F(ListsBrowserTest, ExportThenImportWithADuplicate) {
    TFormKalvorBrowser& w = windowWithList();
    select(w, {0, 2});
    EXPECT_EQ(w.exportTo(m_root + "ki/uj"), 2);
    EXPECT_TRUE(w.LabelListCount->text().contains("2 elem exportálva"));
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3", ".tdp"})
        EXPECT_TRUE(QFileInfo::exists(m_root + "ki/uj" + ext)) << ext;
    EXPECT_TRUE(hiveProblems(m_root + "ki/uj.kap").isEmpty());
    // A saved list of three items, one of them already in the open hive.
    makeHive(m_root + "masik.kap", numberedItems(20, 2) + numberedItems(3, 1, "Más"));
    const QStringList entries{"A\tPA001000K", "B\tPA0010003", "C\tPA001000L"};
    ASSERT_TRUE(SavedList::write(m_root + "lista.klg", m_root + "masik.kap", entries));
    boxes().expect(QMessageBox::Yes);
    EXPECT_EQ(w.importFrom(m_root + "lista", true), 2);
    ASSERT_EQ(boxes().texts.size(), 1);
    EXPECT_TRUE(boxes().texts[0].contains("PA0010003"));
    EXPECT_EQ(liveItems(m_hive), 6);
    EXPECT_EQ(w.entries().size(), 4);  // the card list is not touched
}

TEST_F(ListsBrowserTest, ImportFromAListWhoseHiveIsGone) {
    TFormKalvorBrowser& w = window(m_hive);
    ASSERT_TRUE(SavedList::write(m_root + "arva.klg", m_root + "nincs/ilyen.kap", {"A\tPA0010001"}));
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.importFrom(m_root + "arva.klg", true), -1);
    ASSERT_EQ(boxes().texts.size(), 1);
    EXPECT_TRUE(boxes().texts[0].contains("Hiányzik")) << boxes().texts[0].toStdString();
    EXPECT_TRUE(boxes().texts[0].contains("ilyen.kap"));
    EXPECT_EQ(liveItems(m_hive), 4);
}

// Protecting through the menu, then opening with and without the password.
TEST_F(ListsBrowserTest, ProtectThenReopen) {
    TFormKalvorBrowser& w = window(m_hive);
    ASSERT_TRUE(w.hiveOpen());
    DialogDriver d;
    d.on<TFormSetPassword>([](TFormSetPassword* f) {
        f->EditView->clear();
        typeText(f->EditView, "Lát");
        typeText(f->EditModify, "Ír");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
        typeText(f->EditView, "Lát");
        typeText(f->EditModify, "Ír");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
    });
    trigger(w.mmOptions, w.mmProtect);
    EXPECT_TRUE(d.done());
    EXPECT_EQ(w.viewPassword(), "Lát");
    EXPECT_EQ(HiveRights::read(w.hiveStore()).modifyPsw, "Ír");

    // The view password: read-only.
    d.on<TFormPassword>([](TFormPassword* f) {
        typeText(f->ePsw, "lát");
        QTest::keyClick(f->ePsw, Qt::Key_Return);
    });
    EXPECT_TRUE(w.openHive(m_hive, 1));
    EXPECT_TRUE(d.done());
    EXPECT_FALSE(w.modifyRight());
    EXPECT_EQ(w.PanelReadOnly->text().isEmpty(), true);  // no card shown yet
    emit w.mmFile->aboutToShow();
    EXPECT_FALSE(w.mmImport->isEnabled());

    // The modify password in another case: everything.
    d.on<TFormPassword>([](TFormPassword* f) {
        typeText(f->ePsw, "íR");
        QTest::keyClick(f->ePsw, Qt::Key_Return);
    });
    EXPECT_TRUE(w.openHive(m_hive, 1));
    EXPECT_TRUE(w.modifyRight());

    // Escape: not opened again; the hive open before stays open as it was.
    d.on<TFormPassword>([](TFormPassword* f) { QTest::keyClick(f->ePsw, Qt::Key_Escape); });
    EXPECT_FALSE(w.openHive(m_hive, 1));
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_TRUE(w.modifyRight());
    EXPECT_EQ(w.windowTitle(), "Kalvor Vendula - [" + m_hive + "]");
}

TEST_F(ListsBrowserTest, AuthorNoteOnAHiveWithoutRightsRecord) {
    TFormKalvorBrowser& w = window(m_hive);
    DialogDriver d;
    d.on<TFormSetPassword>([](TFormSetPassword* f) {
        typeText(f->Memo, "Készítette: Kovács Anna");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
    });
    trigger(w.mmOptions, w.mmCopyright);
    EXPECT_TRUE(d.done());
    TStringList rec = readItem(m_hive, "_RIGHTS");
    ASSERT_FALSE(rec.empty());
    TTBase db;
    EXPECT_EQ(fromStore(db.GetFieldLine(&rec, "COPYRIGHT", 0)), "Készítette: Kovács Anna");
    // The hive opens freely: a note sets no password.
    EXPECT_TRUE(w.openHive(m_hive, 1));
    EXPECT_TRUE(w.modifyRight());
}

TEST_F(ListsBrowserTest, GroupMenuReachesTheGroupDialog) {
    TFormKalvorBrowser& w = windowWithList();
    EXPECT_TRUE(w.mmGroup->menuAction()->isVisible());
    select(w, {1});
    w.refreshStatus();
    EXPECT_FALSE(w.mmGroupLabel->isEnabled());
    select(w, {1, 3});
    w.refreshStatus();
    ASSERT_TRUE(w.mmGroupLabel->isEnabled());
    EXPECT_TRUE(w.mmCard->menuAction()->isEnabled());
    DialogDriver d;
    d.on<TFormGroup>([](TFormGroup* g) {
        g->coLabels->setEditText("Csoport");
        QTest::mouseClick(g->btnDone, Qt::LeftButton);
        QTest::mouseClick(g->btnClose, Qt::LeftButton);
    });
    w.mmGroupLabel->trigger();
    EXPECT_TRUE(d.done());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(ItemRecord::fromLines(readItem(m_hive, numberedItems(i, 1)[0].id)).label,
                  i == 2 || i == 4 ? "Csoport" : "Képek");
}

// A disk that fills up in the middle of an import and of an export through
// the main window. The target holds the middle item already: the items before
// it go in as one batch, the user goes on past the duplicate, and the next
// batch finds the disk full. The message says how many items arrived and why;
// those items are whole and the hive is sound.
TEST_F(ListsBrowserTest, FullDiskStopsImportAndExportWithAMessage) {
    const int total = 2000, middle = 1000;
    const QList<TestItem> items = numberedItems(1, total);
    makeBigHive(m_root + "nagy.kap", items);
    // The room of the whole copy, measured on a plain folder.
    qint64 whole = 0;
    {
        TTBase from, to;
        HiveFiles::applyStoreDesign(from);
        ASSERT_TRUE(HiveFiles::openHive(from, m_root + "nagy.kap", "A001").ok);
        ASSERT_TRUE(HiveTransfer::openOther(to, m_root + "mero/egesz.kap", true));
        ASSERT_EQ(HiveTransfer::copy(from, to, HiveTransfer::allIdentifiers(from)).copied, total);
        for (QDirIterator it(m_root + "mero", QDir::Files); it.hasNext();) whole += QFileInfo(it.next()).size();
    }
    SmallVolume volume(m_root + "kotet", 4 * whole + (1 << 20));
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();

    for (const bool exporting : {false, true}) {
        SCOPED_TRACE(exporting ? "export" : "import");
        const QString target = volume.path() + (exporting ? "/ki/cel.kap" : "/be/cel.kap");
        // The order the command takes the items in: the card list's (sorted
        // by name) for an export, the source's index for an import. The
        // duplicate stands in the middle of it.
        QStringList order;
        if (exporting) {
            TFormKalvorBrowser& w = window(m_root + "nagy.kap");
            for (const TestItem& it : items) w.addEntry(it.name + '\t' + it.id);
            w.lbCards->selectAll();
            for (const QString& e : w.entries()) order << e.section('\t', 1);
        } else {
            for (const TestItem& it : items) order << it.id;
        }
        ASSERT_EQ(order.size(), total);
        const QString duplicate = order[middle - 1];
        const int at = int(std::find_if(items.begin(), items.end(), [&](const TestItem& it) { return it.id == duplicate; }) -
                           items.begin());
        makeHive(target, {items[at]});
        ASSERT_TRUE(volume.leaveFree(whole * 6 / 10));
        boxes().expect(QMessageBox::Yes);  // go on past the duplicate
        boxes().expect(QMessageBox::Ok);   // the message
        int copied = 0;
        if (exporting) {
            copied = m_window->exportTo(target);
            EXPECT_EQ(m_window->LabelListCount->text(), QStringLiteral("%1 elem exportálva.").arg(copied));
        } else {
            TFormKalvorBrowser& w = window(target);
            ASSERT_TRUE(w.hiveOpen());
            copied = w.importFrom(m_root + "nagy.kap", false);
            EXPECT_EQ(w.LabelListCount->text(), QStringLiteral("%1 elem importálva.").arg(copied));
        }
        EXPECT_EQ(copied, middle - 1);
        ASSERT_EQ(boxes().texts.size(), 2);
        EXPECT_TRUE(boxes().texts[0].contains(duplicate)) << boxes().texts[0].toStdString();
        EXPECT_EQ(boxes().texts[1], QStringLiteral("Az átvitel megszakadt, %1 elem került át.\n"
                                                   "Megtelt a lemez, amelyen a cél kaptár van:\n%2")
                                        .arg(middle - 1)
                                        .arg(target));
        // The items before the duplicate, whole; none after it.
        EXPECT_EQ(liveItems(target), middle);
        EXPECT_FALSE(readItem(target, order[middle - 2]).empty());
        EXPECT_TRUE(readItem(target, order[middle]).empty());
        EXPECT_TRUE(readItem(target, order.last()).empty());
        EXPECT_EQ(hiveProblems(target), QStringList());
        boxes().texts.clear();
        volume.emptyFiller();
    }
}

// The copy for a calling program into a folder removed while the user chose
// it: the reason is told in the user's language, English words in none of it.
class CopyLanguage : public ListsBrowserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyLanguage, CopyForTheCallerIntoAFolderThatWentAway) {
    const bool english = GetParam();
    if (english) {
        writeFile(m_root + "bin/kalvor.ini", "[General]\nLanguageID=ENG\n");
        QFile::copy(QStringLiteral(KALVOR_ENG_LNG), m_root + "bin/Kalvor2_ENG.lng");
        m_context = std::make_unique<AppContext>(origin());
        ASSERT_EQ(m_context->LocalText("103", "Hiba!"), "Error!");
    }
    const QString gone = m_root + "elment";
    QDir().mkpath(gone);
    TFormKalvorBrowser& w = copyForCaller(gone, 1000, [gone] { QDir(gone).removeRecursively(); });
    ASSERT_EQ(boxes().texts.size(), 2);
    const QString shown = boxes().texts[1];
    EXPECT_TRUE(onelanguage::foreignWords(shown, english).isEmpty())
        << shown.toStdString() << "\nforeign: " << onelanguage::foreignWords(shown, english).join(' ').toStdString();
    EXPECT_TRUE(shown.contains(m_context->LocalText("7117", "A fájl nem írható ide:|%s")
                                   .section(QRegularExpression("[|\r\n]"), 0, 0)))
        << shown.toStdString();
    EXPECT_TRUE(w.handOff().path().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(gone));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, CopyLanguage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ENG" : "HUN"; });

// The copy for a calling program onto a disk without room for it: the
// message names the cause in the user's words, the folder keeps nothing,
// nothing is handed off and the program stays open.
TEST_F(ListsBrowserTest, CopyForTheCallerOnAFullDisk) {
    SmallVolume volume(m_root + "konyv", 256 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();
    TFormKalvorBrowser& w = copyForCaller(volume.path(), 600 * 1024);
    ASSERT_EQ(boxes().texts.size(), 2);
    EXPECT_EQ(boxes().texts[1], "A másolás nem sikerült:\nNincs elég hely a lemezen:\n" + volume.path() + "/f1.bmp");
    QDirIterator left(volume.path(), QDir::Files | QDir::Hidden);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
    EXPECT_TRUE(w.handOff().path().isEmpty());
    EXPECT_TRUE(w.isVisible());
}

namespace {

// Items of a protected hive, counted by its owner.
int protectedItems(const QString& hive) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    return HiveFiles::openHive(db, hive, "A001", [](const QString&, const QString&) { return int(hrBoth); }).itemCount;
}

void protectHive(const QString& hive, const QString& view, const QString& modify) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    ASSERT_TRUE(HiveRights::writePasswords(db, view, modify));
}

}  // namespace

// Export asks for the target's modify password and import for the source's
// view password, in the program's prompt; a wrong one (twice) copies nothing.
TEST_F(ListsBrowserTest, TransfersAskForTheOtherHivesPassword) {
    const QString other = m_root + "vedett.kap";
    makeHive(other, numberedItems(30, 3, "Védett"));
    protectHive(other, "Nézni", "Írni");
    const QByteArray before = fileBytes(other);
    TFormKalvorBrowser& w = windowWithList();
    select(w, {0, 1});
    boxes().expectKeys("nézni", Qt::Key_Return);  // the view password is not enough
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.exportTo(other), -1);
    ASSERT_EQ(boxes().texts.size(), 2);
    EXPECT_TRUE(boxes().texts[1].contains("Jelszó nélkül")) << boxes().texts[1].toStdString();
    EXPECT_TRUE(boxes().texts[1].contains(other)) << boxes().texts[1].toStdString();
    boxes().expectKeys("rossz", Qt::Key_Return);  // wrong twice: the prompt gives up
    boxes().expectKeys("rosszabb", Qt::Key_Return);
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.exportTo(other), -1);
    EXPECT_EQ(boxes().texts.size(), 5);
    EXPECT_EQ(fileBytes(other), before);

    boxes().expectKeys("ÍRNI", Qt::Key_Return);
    EXPECT_EQ(w.exportTo(other), 2);
    EXPECT_EQ(protectedItems(other), 3 + 2);

    // Import: Escape at the prompt copies nothing; the view password copies.
    boxes().expectKeys(QString(), Qt::Key_Escape);
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.importFrom(other, false), -1);
    EXPECT_EQ(liveItems(m_hive), 4);
    boxes().expectKeys("Nézni", Qt::Key_Return);
    boxes().expect(QMessageBox::YesToAll);  // the two items exported into it a moment ago
    EXPECT_EQ(w.importFrom(other, false), 3);
    EXPECT_EQ(liveItems(m_hive), 7);
    // The open hive's keyword list took the new keywords.
    EXPECT_TRUE(w.keywords().contains("közös"));
    EXPECT_EQ(fileBytes(KeywordFile::keyFileOf(m_hive)).count('\n'), w.keywords().count());
}

// A saved list naming a hive that is not there creates nothing: the user may
// show where it went, or cancel; the card list stays until a list opened.
TEST_F(ListsBrowserTest, SavedListOfAMissingHiveCreatesNothing) {
    TFormKalvorBrowser& w = windowWithList();
    const QStringList listed = w.entries();
    QDir().mkpath(m_root + "listak");
    writeFile(m_root + "listak/regi.klg", "C:\\KALVOR\\Eltunt.kap\r\nAlma\tPA0010001\r\n");
    boxes().expect(QMessageBox::Cancel);
    EXPECT_FALSE(w.openHive(m_root + "listak/regi.klg", 2));
    ASSERT_EQ(boxes().texts.size(), 1);
    EXPECT_TRUE(boxes().texts[0].contains("Eltunt.kap")) << boxes().texts[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + "listak/Eltunt.kap"));
    EXPECT_FALSE(QFileInfo::exists("C:\\KALVOR\\Eltunt.kap"));
    EXPECT_EQ(w.entries(), listed);
    EXPECT_EQ(w.hiveFile(), m_hive);

    // Located: the hive chosen opens with the list's entries.
    makeHive(m_root + "ujhely/meglett.kap", numberedItems(1, 2));
    boxes().expect(QMessageBox::Ok);
    boxes().expectFile(m_root + "ujhely/meglett.kap");
    EXPECT_TRUE(w.openHive(m_root + "listak/regi.klg", 2));
    EXPECT_EQ(w.hiveFile(), m_root + "ujhely/meglett.kap");
    EXPECT_EQ(w.entries(), QStringList{"Alma\tPA0010001"});

    // A drive-letter line finds the hive beside the list.
    makeHive(m_root + "listak/Eltunt.kap", numberedItems(1, 1));
    EXPECT_TRUE(w.openHive(m_root + "listak/regi.klg", 2));
    EXPECT_EQ(w.hiveFile(), m_root + "listak/Eltunt.kap");
}

// Files that are not saved lists are refused with a message in the user's
// language; the open hive and its list stay.
TEST_F(ListsBrowserTest, NotASavedListIsRefused) {
    TFormKalvorBrowser& w = windowWithList();
    const QStringList listed = w.entries();
    QByteArray random;
    for (int i = 0; i < 600; ++i) random += char((i * 7919 + 13) % 256);
    const QList<QByteArray> files = {random, "csak egy sor\r\n", QByteArray("fo.kap\r\nA\x81\tPA0010001\r\n")};
    for (const QByteArray& bytes : files) {
        writeFile(m_root + "kaptar/nem.klg", bytes);
        boxes().expect(QMessageBox::Ok);
        EXPECT_FALSE(w.openHive(m_root + "kaptar/nem.klg", 2));
        ASSERT_FALSE(boxes().texts.isEmpty());
        EXPECT_TRUE(boxes().texts.last().contains("nem kaptár legyűjtés")) << boxes().texts.last().toStdString();
        EXPECT_EQ(w.entries(), listed);
        EXPECT_EQ(w.hiveFile(), m_hive);
    }
    // Import refuses it the same way, and a name typed without extension
    // finds the ".klg" the filter names.
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.importFrom(m_root + "kaptar/nem", true), -1);
    EXPECT_TRUE(boxes().texts.last().contains("nem kaptár legyűjtés")) << boxes().texts.last().toStdString();
    EXPECT_EQ(liveItems(m_hive), 4);
}

// A target another program holds, and a damaged one: each refused with its
// own reason in the user's language, nothing written.
TEST_F(ListsBrowserTest, BusyAndDamagedTargetsAreToldApart) {
    const QString busy = m_root + "foglalt.kap", damaged = m_root + "serult.kap";
    makeHive(busy, numberedItems(40, 2));
    makeHive(damaged, numberedItems(50, 2));
    {
        QFile f(damaged.left(damaged.size() - 4) + ".ka2");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() - 5));
    }
    const QByteArray damagedBefore = fileBytes(damaged);
    TFormKalvorBrowser& w = windowWithList();
    select(w, {0, 1});
    QProcess holder;
    holder.start("flock", {"--no-fork", "-x", busy, "sleep", "20"});  // killed, it lets go
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.exportTo(busy), -1);
    holder.kill();
    holder.waitForFinished();
    ASSERT_EQ(boxes().texts.size(), 1);
    EXPECT_TRUE(boxes().texts[0].contains("másik program használja")) << boxes().texts[0].toStdString();
    EXPECT_FALSE(boxes().texts[0].contains("not a hive")) << boxes().texts[0].toStdString();

    boxes().expect(QMessageBox::Ok);
    EXPECT_EQ(w.exportTo(damaged), -1);
    ASSERT_EQ(boxes().texts.size(), 2);
    EXPECT_TRUE(boxes().texts[1].contains("sérült")) << boxes().texts[1].toStdString();
    EXPECT_EQ(fileBytes(damaged), damagedBefore);
    EXPECT_EQ(liveItems(busy), 2);
}

// A name typed without its extension in the import dialog gets the chosen
// filter's (".kap" here), as the save and export dialogs do.
TEST_F(ListsBrowserTest, ImportOfANameTypedWithoutExtension) {
    makeHive(m_root + "kaptar/masik.kap", numberedItems(60, 2, "Másik"));
    TFormKalvorBrowser& w = window(m_hive);
    boxes().expectFile(m_root + "kaptar/masik");
    trigger(w.mmFile, w.mmImport);
    ASSERT_EQ(boxes().texts.size(), 1);  // the file dialog only: no "not found"
    EXPECT_EQ(liveItems(m_hive), 6);
    EXPECT_TRUE(w.LabelListCount->text().contains("2 elem importálva")) << w.LabelListCount->text().toStdString();
    // A name that is not there under either extension is said to be missing.
    boxes().expectFile(m_root + "kaptar/nincs");
    boxes().expect(QMessageBox::Ok);
    trigger(w.mmFile, w.mmImport);
    ASSERT_EQ(boxes().texts.size(), 3);
    EXPECT_TRUE(boxes().texts[2].contains("nincs.kap")) << boxes().texts[2].toStdString();
}
