// The main window keeps the user's work: the card acted on is the card shown,
// deletions ask and can be undone, nothing drops a modified card without the
// save question, creating never overwrites unasked, a view-only user writes
// nothing. Driven with the user's keys and clicks.
#include "AppContext.h"
#include "LabelCatalogue.h"
#include "SavedList.h"
#include "TFormKalvorBrowser.h"
#include "TMsgDialog.h"
#include "BrowserFixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <map>

namespace {

const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs", "piros"}, "Képek", "alma.bmp", {"Egy piros alma."}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.bmp", {}};
const TestItem kCsengo{"SA0010003", "Csengő", {"hang"}, "Hangok", "cseng.wav", {}};

QByteArray fileBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every live record of a hive, by name, as its bytes lie in the data file.
std::map<std::string, std::string> recordBytes(const QString& hive) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    HiveFiles::openHive(db, hive, QStringLiteral("A001"));
    std::map<std::string, std::string> out;
    db.ForEachRecord([&](std::string_view name, std::string_view text) {
        out[std::string(name)] = std::string(text);
        return true;
    });
    return out;
}

// The store's own check of a hive: indexes and counters agree with the data.
// Opened past any password: the check reads the files as they are.
QStringList storeProblems(const QString& hive) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    db.SetDataName(HiveFiles::storeName(hive));
    HiveFiles::attachHiveIndexes(db, false);
    TStringList problems;
    QStringList out;
    if (!db.Check(problems)) out << "check failed";
    for (const std::string& p : problems) out << QString::fromStdString(p);
    return out;
}

void protect(const QString& hive, const char* field, const char* password) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    TStringList rights{"#NAME", "_RIGHTS", field, password, "$COPYRIGHT", "Tovenark"};
    db.ClearRecord();
    ASSERT_TRUE(db.AppendRecord(&rights));
}

class KeepWorkTest : public BrowserFixture {
protected:
    void SetUp() override {
        prepareRoot();
        m_hive = m_root + QString::fromUtf8("kaptárak/próba.kap");
        makeHive(m_hive, {kAlma, kKorte, kCsengo});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        ASSERT_TRUE(cat.setLabelPaths("Hangok", {m_root + "sounds/"}));
    }

    TFormKalvorBrowser& windowWithList() {
        TFormKalvorBrowser& w = window();
        addEntries(w, {kAlma, kKorte, kCsengo});
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    static int row(TFormKalvorBrowser& w, const TestItem& it) { return rowOfId(w, it.id); }
    static QList<int> selectedRows(TFormKalvorBrowser& w) {
        QList<int> out;
        for (int i = 0; i < w.lbCards->count(); ++i)
            if (w.lbCards->item(i)->isSelected()) out << i;
        return out;
    }
    // The delete question: checks its default button is "Nem", then gives `answer`.
    void expectDeleteQuestion(QMessageBox::StandardButton answer) {
        m_boxes.expectDialog([this, answer](QDialog* d) {
            auto* box = qobject_cast<TMsgDialog*>(d);
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->isVisible());
            ASSERT_TRUE(box->focusButton());
            EXPECT_EQ(box->focusButton()->text(), "&Nem");
            box->buttons().at(answer == QMessageBox::Yes ? 0 : 1)->click();
        });
    }
};

}  // namespace

// Regression: type-to-find moved the selection without loading its card, and
// the delete button then deleted the selected card instead of the one shown.
TEST_F(KeepWorkTest, TypeToFindLoadsTheCardThenDeleteNamesIt) {
    TFormKalvorBrowser& w = windowWithList();
    clickEntry(w, row(w, kAlma));
    ASSERT_EQ(w.Panel1->EditName->text(), "Alma");
    for (const QChar c : QString::fromUtf8("kö")) QTest::sendKeyEvent(QTest::Click, w.lbCards, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lbCards->currentRow(), row(w, kKorte));
    EXPECT_EQ(w.Panel1->EditName->text(), QString::fromUtf8("Körte"));
    EXPECT_EQ(w.loadedIndex(), row(w, kKorte));

    expectDeleteQuestion(QMessageBox::Yes);
    QTest::mouseClick(w.Panel1->btnDeleteCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_TRUE(m_boxes.texts.last().contains(QString::fromUtf8("Körte (PA0010002)"))) << m_boxes.texts.last().toStdString();
    EXPECT_TRUE(readItem(m_hive, kKorte.id).empty());
    EXPECT_FALSE(readItem(m_hive, kAlma.id).empty());
    EXPECT_EQ(liveItems(m_hive), 2);
}

// Regression: "Mégse" at the save question left the clicked entry selected
// while the editor still showed the other card, and delete took the wrong one.
TEST_F(KeepWorkTest, CancelAtTheSaveQuestionPutsTheSelectionBack) {
    TFormKalvorBrowser& w = windowWithList();
    clickEntry(w, row(w, kAlma));
    w.Panel1->EditName->setFocus();
    QTest::keyClicks(w.Panel1->EditName, " zold");
    ASSERT_TRUE(w.modified());
    m_boxes.expect(QMessageBox::Cancel);
    clickEntry(w, row(w, kCsengo));
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma zold");
    EXPECT_EQ(selectedRows(w), QList<int>{row(w, kAlma)});
    EXPECT_EQ(w.lbCards->currentRow(), row(w, kAlma));

    // The same with the keys.
    w.lbCards->setFocus();
    m_boxes.expect(QMessageBox::Cancel);
    QTest::keyClick(w.lbCards, Qt::Key_Down);
    EXPECT_EQ(selectedRows(w), QList<int>{row(w, kAlma)});
    EXPECT_EQ(w.lbCards->currentRow(), row(w, kAlma));

    // Delete names the card shown; "Nem" (the default) keeps it.
    expectDeleteQuestion(QMessageBox::No);
    QTest::mouseClick(w.Panel1->btnDeleteCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.last().contains("Alma (PA0010001)")) << m_boxes.texts.last().toStdString();
    EXPECT_EQ(liveItems(m_hive), 3);
    EXPECT_TRUE(w.modified());
}

// A drag over the list ends on the card it selected last.
TEST_F(KeepWorkTest, ADragLoadsTheEntryItEndsOn) {
    TFormKalvorBrowser& w = windowWithList();
    clickEntry(w, 0);
    const QPoint from = w.lbCards->visualItemRect(w.lbCards->item(0)).center();
    const QPoint to = w.lbCards->visualItemRect(w.lbCards->item(2)).center();
    QTest::mousePress(w.lbCards->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w.lbCards->viewport(), (from + to) / 2);
    QTest::mouseMove(w.lbCards->viewport(), to);
    QTest::mouseRelease(w.lbCards->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.lbCards->currentRow(), 2);
    EXPECT_EQ(w.loadedIndex(), 2);
    EXPECT_EQ(w.Panel1->editID->text(), w.entries()[2].section('\t', 1));
}

TEST_F(KeepWorkTest, RightClickOpensThePopupAndLeavesTheSelection) {
    TFormKalvorBrowser& w = windowWithList();
    clickEntry(w, row(w, kAlma));
    const QRect r = w.lbCards->visualItemRect(w.lbCards->item(row(w, kCsengo)));
    bool popupShown = false;
    QTimer::singleShot(50, [&] {
        popupShown = w.PopupMenu1->isVisible();
        w.PopupMenu1->close();
    });
    // The press, then the context-menu request the platform sends with it.
    QTest::mousePress(w.lbCards->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, r.center(), w.lbCards->viewport()->mapToGlobal(r.center()));
    QApplication::sendEvent(w.lbCards->viewport(), &menu);
    QTest::mouseRelease(w.lbCards->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
    QTest::qWait(100);
    EXPECT_TRUE(popupShown);
    EXPECT_EQ(selectedRows(w), QList<int>{row(w, kAlma)});
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
}

TEST_F(KeepWorkTest, DeleteAndUndoBringBackTheSameRecordsAndEntries) {
    // A thumbnail and a key file that the deletion must leave as they are.
    writeFile(m_root + "IGK/A001/A0010001.jpg", "jpeg bytes");
    const QByteArray keyFile = fileBytes(HiveFiles::changeExt(m_hive, ".key"));
    const auto before = recordBytes(m_hive);
    ASSERT_EQ(before.size(), 3u);
    TFormKalvorBrowser& w = windowWithList();
    const QStringList entries = w.entries();
    clickEntry(w, 0);
    QTest::keyClick(w.lbCards, Qt::Key_A, Qt::ControlModifier);
    expectDeleteQuestion(QMessageBox::Yes);
    QTest::mouseClick(w.Panel1->btnDeleteCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.last().contains(QString::fromUtf8("kijelölt 3 elemet"))) << m_boxes.texts.last().toStdString();
    EXPECT_EQ(liveItems(m_hive), 0);
    EXPECT_TRUE(w.entries().isEmpty());
    EXPECT_TRUE(w.mmUndo->isEnabled());

    // Ctrl+Z where the user's focus is.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.lbCards->setFocus();
    QTest::keyClick(w.lbCards, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(recordBytes(m_hive), before);
    EXPECT_EQ(storeProblems(m_hive), QStringList());
    EXPECT_EQ(w.entries(), entries);
    EXPECT_EQ(w.collectedIds(), QStringList({"PA0010001", "PA0010002", "SA0010003"}));
    EXPECT_EQ(fileBytes(HiveFiles::changeExt(m_hive, ".key")), keyFile);
    EXPECT_EQ(fileBytes(m_root + "IGK/A001/A0010001.jpg"), "jpeg bytes");
    EXPECT_EQ(w.Panel1->editID->text(), w.entries()[0].section('\t', 1));
    EXPECT_FALSE(w.mmUndo->isEnabled());  // one deletion, undone once

    // The restored records behave as any other: found by keyword and name
    // index, deleted again, and packed away.
    clickEntry(w, row(w, kKorte));
    expectDeleteQuestion(QMessageBox::Yes);
    w.mmDeleteCard->trigger();
    QCoreApplication::processEvents();
    w.refreshFileMenu();
    ASSERT_TRUE(w.mmPackTDB->isEnabled());
    w.mmPackTDB->trigger();
    EXPECT_EQ(liveItems(m_hive), 2);
    EXPECT_EQ(storeProblems(m_hive), QStringList());
    // An undo after the pack still brings the card back.
    ASSERT_TRUE(w.mmUndo->isEnabled());
    w.mmUndo->trigger();
    EXPECT_EQ(recordBytes(m_hive), before);
    EXPECT_EQ(storeProblems(m_hive), QStringList());
}

// The save question comes before anything that would drop the modified card.
TEST_F(KeepWorkTest, DeleteKeyOpenAndNewHiveAskToSaveAModifiedCard) {
    const QString other = m_root + "masik/masik.kap";
    makeHive(other, {kAlma});
    struct Row {
        const char* what;
        QString chosen;  // the file chosen in the dialog, if one comes
        std::function<void(TFormKalvorBrowser&)> act;
    };
    const Row rows[] = {
        {"Delete key", {}, [](TFormKalvorBrowser& w) {
             w.lbCards->setFocus();
             QTest::keyClick(w.lbCards, Qt::Key_Delete);
         }},
        {"Ctrl+O", other, [](TFormKalvorBrowser& w) { QTest::keyClick(w.lbCards, Qt::Key_O, Qt::ControlModifier); }},
        {"new hive", m_root + "nowhere/none.kap", [](TFormKalvorBrowser& w) {
             w.refreshFileMenu();
             w.mmNew->trigger();
         }},
    };
    TFormKalvorBrowser& w = windowWithList();
    for (const Row& r : rows) {
        clickEntry(w, row(w, kAlma));
        QTest::keyClicks(w.Panel1->EditName, "!");
        ASSERT_TRUE(w.modified()) << r.what;
        const qsizetype seen = m_boxes.texts.size();
        if (!r.chosen.isEmpty()) m_boxes.expectFile(r.chosen);
        m_boxes.expect(QMessageBox::Cancel);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.lbCards->setFocus();
        r.act(w);
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_boxes.allAnswered()) << r.what;
        EXPECT_EQ(m_boxes.texts.last(), QString::fromUtf8("Kívánja menteni a változtatásokat?")) << r.what;
        EXPECT_GT(m_boxes.texts.size(), seen) << r.what;
        EXPECT_EQ(w.Panel1->EditName->text(), "Alma!") << r.what;
        EXPECT_TRUE(w.modified()) << r.what;
        EXPECT_EQ(w.entries().size(), 3) << r.what;
        EXPECT_EQ(w.hiveFile(), m_hive) << r.what;
        EXPECT_FALSE(QFileInfo::exists(m_root + "nowhere/none.kap")) << r.what;
        // Leave the card without saving it for the next row.
        m_boxes.expect(QMessageBox::No);
        clickEntry(w, row(w, kKorte));
    }
    EXPECT_EQ(readItem(m_hive, kAlma.id), itemLines(kAlma));
}

// Regression: a name typed without ".kap" where that hive exists emptied the
// hive and its key file without a question.
TEST_F(KeepWorkTest, ANameWithoutExtensionOverAnExistingHiveAsksAndLeavesItIntact) {
    const QString keyFile = HiveFiles::changeExt(m_hive, ".key");
    writeFile(keyFile, "alma\r\nkörte\r\n");
    const QByteArray data = fileBytes(m_hive), keys = fileBytes(keyFile);
    TFormKalvorBrowser& w = windowWithList();
    m_boxes.expectFile(m_root + QString::fromUtf8("kaptárak/próba"));
    // Enter at the question takes its default button, "Nem".
    m_boxes.expectDialog([](QDialog* d) {
        auto* box = qobject_cast<TMsgDialog*>(d);
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->focusButton());
        EXPECT_EQ(box->focusButton()->text(), "&Nem");
        QTest::keyClick(box->focusButton(), Qt::Key_Return);
    });
    w.refreshFileMenu();
    w.mmNew->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_TRUE(m_boxes.texts.last().startsWith("A megadott fájl már létezik: " + m_hive)) << m_boxes.texts.last().toStdString();
    EXPECT_EQ(fileBytes(m_hive), data);
    EXPECT_EQ(fileBytes(keyFile), keys);
    EXPECT_EQ(w.entries().size(), 3);
    EXPECT_EQ(w.hiveFile(), m_hive);

    // A companion alone is enough to ask: an index left where no ".kap" is.
    writeFile(m_root + "new/fresh.ka2", "left over");
    m_boxes.expectFile(m_root + "new/fresh");
    m_boxes.expect(QMessageBox::No);
    w.mmNew->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.last().contains(m_root + "new/fresh.ka2")) << m_boxes.texts.last().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + "new/fresh.kap"));
    EXPECT_EQ(fileBytes(m_root + "new/fresh.ka2"), "left over");
}

// Regression: a ".klg" name typed in the open dialog under the hive filter
// made an empty hive of that name and dropped the card list.
TEST_F(KeepWorkTest, ASavedListTypedUnderTheHiveFilterOpensTheList) {
    const QString other = m_root + "masik/masik.kap";
    makeHive(other, {kAlma, kKorte});
    QDir().mkpath(m_root + "listak");
    ASSERT_TRUE(SavedList::write(m_root + "listak/ket.klg", other, {"Alma\tPA0010001", QString::fromUtf8("Körte\tPA0010002")}));
    TFormKalvorBrowser& w = windowWithList();
    w.lbCards->setFocus();
    m_boxes.expectFile(m_root + "listak/ket.klg");
    QTest::keyClick(w.lbCards, Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_EQ(w.hiveFile(), other);
    EXPECT_EQ(w.entries(), QStringList({"Alma\tPA0010001", QString::fromUtf8("Körte\tPA0010002")}));
    EXPECT_FALSE(QFileInfo::exists(m_root + "listak/ket.kap"));

    // A file of another kind chosen as a hive makes no empty hive.
    writeFile(m_root + "listak/jegyzet.txt", "text");
    m_boxes.expectFile(m_root + "listak/jegyzet.txt");
    m_boxes.expect(QMessageBox::Ok);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.lbCards, Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.last().startsWith(QString::fromUtf8("A fájl nem kaptár"))) << m_boxes.texts.last().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + "listak/jegyzet.kap"));
    EXPECT_EQ(w.hiveFile(), other);
    EXPECT_EQ(w.entries().size(), 2);
}

// Regression: with a protected default hive and a saved list on the command
// line the prompt came twice (the list's opening ran inside the first prompt)
// and the list was lost.
TEST_F(KeepWorkTest, AProtectedDefaultHiveAndAListAtStartPromptOnceAndKeepTheList) {
    protect(m_hive, "$VIEWPSW", "titok");
    const QString list = m_root + "kaptárak/indulo.klg";
    ASSERT_TRUE(SavedList::write(list, m_hive, {QString::fromUtf8("Csengő\tSA0010003"), "Alma\tPA0010001"}));
    m_boxes.expectKeys("titok", Qt::Key_Return);
    TFormKalvorBrowser& w = window({"kalvor", list});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.texts.size(), 1);
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_EQ(w.hiveFile(), m_hive);
    EXPECT_EQ(w.entries(), QStringList({"Alma\tPA0010001", QString::fromUtf8("Csengő\tSA0010003")}));
}

// A hive named at start takes the default's place: no prompt for a default
// hive that would be closed again at once, none twice for the same hive.
TEST_F(KeepWorkTest, AHiveNamedAtStartIsTheOnlyOneOpened) {
    protect(m_hive, "$VIEWPSW", "titok");
    const QString other = m_root + "masik/masik.kap";
    makeHive(other, {kKorte});
    TFormKalvorBrowser& w = window({"kalvor", other});
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join(" / ").toStdString();
    EXPECT_EQ(w.hiveFile(), other);

    m_boxes.expectKeys("titok", Qt::Key_Return);
    TFormKalvorBrowser& again = window({"kalvor", m_hive});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.texts.size(), 1);
    EXPECT_EQ(again.hiveFile(), m_hive);
    EXPECT_TRUE(again.modifyRight());
}

TEST_F(KeepWorkTest, AViewOnlyUserWritesNothingAndIsToldWhy) {
    protect(m_hive, "$MODIFYPSW", "titok");
    const QByteArray data = fileBytes(m_hive);
    m_boxes.expectKeys("", Qt::Key_Return);
    m_boxes.expectKeys("", Qt::Key_Return);
    TFormKalvorBrowser& w = windowWithList();
    ASSERT_TRUE(w.hiveOpen());
    ASSERT_FALSE(w.modifyRight());
    const QString why = QString::fromUtf8("A kaptárt csak megtekintésre nyitotta meg: a módosításhoz a módosítási jelszó kell.");
    EXPECT_EQ(w.PanelStatus->text(), why);

    w.mmFile->popup(QPoint(0, 0));
    w.mmFile->close();
    w.mmOptions->popup(QPoint(0, 0));
    w.mmOptions->close();
    for (QAction* a : {w.mmPackTDB, w.mmImport, w.mmCopyright}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_EQ(a->toolTip(), why) << a->objectName().toStdString();
    }
    EXPECT_TRUE(w.mmProtect->isEnabled());  // it asks for the modify password itself
    clickEntry(w, row(w, kAlma));
    EXPECT_FALSE(w.Panel1->btnDeleteCard->isEnabled());
    EXPECT_TRUE(w.Panel1->btnDeleteCard->toolTip().endsWith(why));
    // Hovering a disabled item tells why in the status bar.
    w.PanelStatus->clear();
    emit w.mmFile->hovered(w.mmPackTDB);
    EXPECT_EQ(w.PanelStatus->text(), why);

    // Even reached another way, the writing commands write nothing.
    w.mmPackTDB->setEnabled(true);
    w.mmPackTDB->trigger();
    w.mmCopyright->setEnabled(true);
    w.mmCopyright->trigger();
    w.mmDeleteCard->setEnabled(true);
    w.mmDeleteCard->trigger();
    m_boxes.expect(QMessageBox::Ok);
    w.saveCard();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileBytes(m_hive), data);
    EXPECT_EQ(storeProblems(m_hive), QStringList());
}

// Cards selected elsewhere (the search window selects lines) while another,
// modified card is shown: its edits are offered for saving before the delete.
TEST_F(KeepWorkTest, DeletingOtherCardsAsksToSaveTheModifiedOneShown) {
    TFormKalvorBrowser& w = windowWithList();
    clickEntry(w, row(w, kAlma));
    QTest::keyClicks(w.Panel1->EditName, "!");
    w.lbCards->clearSelection();
    w.lbCards->item(row(w, kCsengo))->setSelected(true);
    ASSERT_TRUE(w.Panel1->btnDeleteCard->isEnabled());
    m_boxes.expect(QMessageBox::Yes);  // save the shown card
    expectDeleteQuestion(QMessageBox::Yes);
    QTest::mouseClick(w.Panel1->btnDeleteCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_EQ(m_boxes.texts.first(), QString::fromUtf8("Kívánja menteni a változtatásokat?"));
    TTBase db;
    const TStringList alma = readItem(m_hive, kAlma.id);
    EXPECT_EQ(AnsiCodec::fromAnsi(db.GetFieldLine(&alma, "DENOM", 0)), "Alma!");
    EXPECT_TRUE(readItem(m_hive, kCsengo.id).empty());
}

// A deletion that takes nothing (the selected card is no longer in the hive)
// leaves the list, the selection and the card shown as they were.
TEST_F(KeepWorkTest, ADeletionThatTakesNothingChangesNothing) {
    TFormKalvorBrowser& w = windowWithList();
    w.addEntry("Elveszett\tPA00100FF");
    clickEntry(w, row(w, kAlma));
    w.lbCards->clearSelection();
    const int lost = rowOfId(w, "PA00100FF");
    w.lbCards->item(lost)->setSelected(true);
    expectDeleteQuestion(QMessageBox::Yes);
    m_boxes.expect(QMessageBox::Ok);
    QTest::mouseClick(w.Panel1->btnDeleteCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_TRUE(m_boxes.texts.last().startsWith(QString::fromUtf8("1 kijelölt elem nem volt törölhető"))) << m_boxes.texts.last().toStdString();
    EXPECT_EQ(w.entries().size(), 4);
    EXPECT_EQ(selectedRows(w), QList<int>{lost});
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
    EXPECT_FALSE(w.mmUndo->isEnabled());
    EXPECT_EQ(liveItems(m_hive), 3);
}
