// The search window working on the real main window's card list, on the
// offscreen platform.
#include "AppContext.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "SharedBlock.h"
#include "TCommandEvent.h"
#include "TFormKalvorBrowser.h"
#include "TFormSearch.h"
#include "BrowserFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

namespace {

const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs", "piros"}, "Képek", "alma.bmp", {"Egy piros alma."}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.bmp", {}};
const TestItem kCsengo{"SA0010003", "Csengő", {"hang", "gyümölcs"}, "Hangok", "cseng.wav", {}};
const TestItem kSzilva{"TA0010004", "Szilva", {"gyümölcs", "kék"}, "Képek", "szilva.txt", {}};

class SearchWiring : public BrowserFixture {
protected:
    void SetUp() override {
        prepareRoot();
        m_hive = m_root + "hives/main.kap";
        makeHive(m_hive, {kAlma, kKorte, kCsengo, kSzilva});
        QFile::remove(KeywordFile::keyFileOf(m_hive));  // made before the items: opening harvests
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        ASSERT_TRUE(cat.setLabelPaths("Hangok", {m_root + "sounds/"}));
    }

    // Each window gets a context of its own, so it reads what the last one wrote.
    TFormKalvorBrowser& window(const QStringList& args = {"kalvor"}, const QString& defaultHive = QString()) {
        closeWindow();  // before the context it uses
        m_context.reset();
        if (!defaultHive.isNull()) context().DefaultKAP = defaultHive;
        return BrowserFixture::window(args);
    }

    // Opens the search window from the menu, as a user does.
    TFormSearch& openSearch(TFormKalvorBrowser& w) {
        w.refreshStatus();
        EXPECT_TRUE(w.mmSearch->isEnabled());
        w.mmSearch->trigger();
        QCoreApplication::processEvents();
        TFormSearch* s = w.searchWindow();
        EXPECT_TRUE(s->isVisible());
        return *s;
    }

    static void chooseMethod(TFormSearch& s, int method) {
        s.coMethod->setCurrentIndex(method);
        emit s.coMethod->activated(method);
    }

    static void run(TFormSearch& s, const QString& terms) {
        s.coKeys->setEditText(terms);
        ASSERT_TRUE(s.btnStart->isEnabled());
        s.btnStart->click();
        QCoreApplication::processEvents();
    }

    static QStringList selectedEntries(const TFormKalvorBrowser& w) {
        QStringList out;
        for (int i = 0; i < w.lbCards->count(); ++i)
            if (w.lbCards->item(i)->isSelected()) out << w.lbCards->item(i)->text();
        return out;
    }
};

QString entry(const TestItem& it) { return it.name + '\t' + it.id; }

}  // namespace

TEST_F(SearchWiring, MenuItemFollowsTheOpenHiveAndTheHarvestRunsAtOpening) {
    TFormKalvorBrowser& closed = window({"kalvor"}, m_root + "missing.kap");
    closed.refreshStatus();
    EXPECT_FALSE(closed.mmSearch->isEnabled());
    TCommandEvent::send(&closed, cgGeneral, ccShowSearch);  // nothing to search in
    EXPECT_FALSE(closed.searchWindow()->isVisible());

    // No key file: the hive's opening harvests the keywords and writes one.
    TFormKalvorBrowser& w = window();
    EXPECT_TRUE(w.keywords().ready);
    EXPECT_EQ(w.keywords().keywords(), QStringList({"gyümölcs", "hang", "kék", "piros"}));
    EXPECT_TRUE(QFileInfo::exists(KeywordFile::keyFileOf(w.hiveFile())));
    TFormSearch& s = openSearch(w);
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
    auto picks = [&s] {
        QStringList l;
        for (int i = 0; i < s.coKeys->count(); ++i) l << s.coKeys->itemText(i);
        return l;
    };
    EXPECT_EQ(picks(), w.keywords().keywords());

    // A hive with a key file: the file is the list, no harvest.
    const QString other = m_root + "hives/other.kap";
    makeHive(other, {kAlma});
    writeFile(KeywordFile::keyFileOf(other), ansi("csak a fájlban\r\n").c_str());
    ASSERT_TRUE(w.openHive(other, 1));
    EXPECT_EQ(w.keywords().keywords(), QStringList({"csak a fájlban"}));
    s.hide();
    openSearch(w);
    EXPECT_EQ(picks(), QStringList({"csak a fájlban"}));
    EXPECT_EQ(s.coKeys->currentText(), "csak a fájlban");  // the first choice, once per hive

    // A modified card is offered for saving first; Cancel keeps the window closed.
    s.btnCancel->click();
    w.addEntry(entry(kAlma));
    w.selectCard(0);
    w.Panel1->EditName->insert("x");
    m_boxes.expect(QMessageBox::Cancel);
    w.mmSearch->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.texts.size(), 1);
    EXPECT_FALSE(s.isVisible());
    EXPECT_TRUE(w.modified());

    // The command shows a hidden window again.
    EXPECT_FALSE(s.isVisible());
    TCommandEvent::send(&w, cgGeneral, ccShowSearch);
    EXPECT_TRUE(s.isVisible());
}

TEST_F(SearchWiring, ExtendNarrowAndClearTheCardList) {
    TFormKalvorBrowser& w = window();
    TFormSearch& s = openSearch(w);
    chooseMethod(s, 1);
    s.rbStart->setChecked(true);
    s.rbAllRecords->setChecked(true);
    run(s, "gyüm");

    // Several hits: all selected, none shown, no current line.
    const QStringList all = {entry(kAlma), entry(kCsengo), entry(kKorte), entry(kSzilva)};
    EXPECT_EQ(w.entries(), all);
    EXPECT_EQ(selectedEntries(w), all);
    EXPECT_EQ(w.collectedIds(), QStringList({kAlma.id, kKorte.id, kCsengo.id, kSzilva.id}));
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_EQ(w.lbCards->currentRow(), -1);
    EXPECT_EQ(w.LabelListCount->text(), "Új elemek: 4");
    EXPECT_TRUE(s.rbInclude->isEnabled());
    EXPECT_TRUE(s.btnClearList->isEnabled());

    // Narrowing leaves the kept lines unselected: the shown card is cleared.
    w.selectCard(2);
    ASSERT_EQ(w.Panel1->editID->text(), kKorte.id);
    s.rbInclude->setChecked(true);
    run(s, "piros");
    EXPECT_EQ(w.entries(), QStringList({entry(kAlma)}));
    EXPECT_TRUE(selectedEntries(w).isEmpty());
    EXPECT_EQ(w.collectedIds(), QStringList({kAlma.id}));
    EXPECT_EQ(w.LabelListCount->text(), "Kivont elemek: 3");
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_EQ(w.lbCards->currentRow(), -1);
    EXPECT_EQ(w.loadedIndex(), -1);

    // The clear button empties the list through the command message.
    s.btnClearList->click();
    EXPECT_FALSE(s.btnClearList->isEnabled());
    EXPECT_TRUE(s.rbAllRecords->isChecked());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lbCards->count(), 0);
    EXPECT_TRUE(w.collectedIds().isEmpty());
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());

    // Nothing found: the platform box, and the list stays as it was.
    m_boxes.expect(QMessageBox::Ok);
    run(s, "nincs ilyen");
    EXPECT_EQ(m_boxes.texts, QStringList({"Nincs találat."}));
    EXPECT_EQ(w.lbCards->count(), 0);
}

TEST_F(SearchWiring, IdentifierSearchShowsTheCardAndSubtractingItClearsTheEditor) {
    TFormKalvorBrowser& w = window();
    w.addEntry(entry(kKorte));
    TFormSearch& s = openSearch(w);
    chooseMethod(s, 0);
    run(s, kCsengo.id);
    EXPECT_EQ(w.entries(), QStringList({entry(kCsengo), entry(kKorte)}));
    EXPECT_EQ(selectedEntries(w), QStringList({entry(kCsengo)}));
    EXPECT_EQ(w.Panel1->EditName->text(), "Csengő");
    EXPECT_EQ(w.loadedIndex(), 0);

    s.rbExclude->setChecked(true);
    run(s, kCsengo.id);
    EXPECT_EQ(w.entries(), QStringList({entry(kKorte)}));
    EXPECT_EQ(w.collectedIds(), QStringList({kKorte.id}));
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_EQ(w.loadedIndex(), -1);
}

TEST_F(SearchWiring, ChangedCardIsOfferedForSavingBeforeTheSearchClearsIt) {
    TFormKalvorBrowser& w = window();
    TFormSearch& s = openSearch(w);
    for (const TestItem& it : {kAlma, kKorte}) w.addEntry(entry(it));
    w.selectCard(1);
    w.Panel1->EditName->setText("Körte2");  // changed while the search window is open
    s.rbExclude->setChecked(true);
    chooseMethod(s, 1);
    m_boxes.expect(QMessageBox::Cancel);
    run(s, "piros");  // removes Alma, nothing selected: the editor would be cleared
    EXPECT_EQ(w.entries(), QStringList({entry(kKorte)}));
    EXPECT_EQ(w.Panel1->EditName->text(), "Körte2");
    EXPECT_TRUE(w.modified());

    m_boxes.expect(QMessageBox::No);
    m_boxes.expect(QMessageBox::Ok);
    s.rbInclude->setChecked(true);
    run(s, "gyümölcs");  // keeps Körte unselected, removes nothing
    EXPECT_EQ(m_boxes.texts.size(), 3);
    EXPECT_EQ(m_boxes.texts.value(2), "Nincs találat.");
    EXPECT_TRUE(w.Panel1->EditName->text().isEmpty());
    EXPECT_FALSE(w.modified());
    EXPECT_EQ(readItem(m_hive, kKorte.id).size(), itemLines(kKorte).size());  // nothing saved
}

TEST_F(SearchWiring, ManyHitsMergeIntoTheListInOrderAndKeepTheShownCard) {
    // Enough items that the hits are merged into the list in one pass.
    QList<TestItem> items;
    for (int i = 0; i < 60; ++i) {
        const QString n = QString::number(i).rightJustified(2, '0');
        items << TestItem{"PB00100" + n, (i % 2 ? "ábra " : "Abra ") + n, {"közös"}, "Képek", "x.bmp", {}};
    }
    const QString big = m_root + "hives/big.kap";
    makeHive(big, items);
    TFormKalvorBrowser& w = window({"kalvor"}, big);
    w.addEntry(items[7].name + '\t' + items[7].id);
    w.addEntry("Zeta\tPZ0010001");  // not in the hive: stays
    w.selectCard(0);
    ASSERT_EQ(w.Panel1->editID->text(), items[7].id);

    TFormSearch& s = openSearch(w);
    chooseMethod(s, 2);
    s.rbInside->setChecked(true);
    run(s, "BRA");
    EXPECT_EQ(w.LabelListCount->text(), "Új elemek: 59");
    const QStringList got = w.entries();
    ASSERT_EQ(got.size(), 61);
    QStringList sorted = got;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return compareEntries(a, b) < 0; });
    EXPECT_EQ(got, sorted);
    EXPECT_EQ(got.last(), "Zeta\tPZ0010001");
    EXPECT_EQ(selectedEntries(w).size(), 59);  // the present line is not selected again
    EXPECT_EQ(w.collectedIds().size(), 61);
    // Several lines selected: the editor keeps its card, and the loaded line
    // still points at it.
    EXPECT_EQ(w.Panel1->editID->text(), items[7].id);
    ASSERT_GE(w.loadedIndex(), 0);
    EXPECT_EQ(w.entries().value(w.loadedIndex()), items[7].name + '\t' + items[7].id);
}

TEST_F(SearchWiring, OpeningAnotherHiveResetsTheSearchWindow) {
    TFormKalvorBrowser& w = window();
    TFormSearch& s = openSearch(w);
    s.btnCancel->click();

    const QString other = m_root + "hives/other.kap";
    makeHive(other, {{"MA0020001", "Mozi", {"gyümölcs"}, "Képek", "m.avi", {}}});
    ASSERT_TRUE(w.openHive(other, 1));
    openSearch(w);
    chooseMethod(s, 1);
    s.rbExact->setChecked(true);
    run(s, "gyümölcs");
    // The search reads the hive opened last, not the one it first served.
    EXPECT_EQ(w.entries(), QStringList({"Mozi\tMA0020001"}));
}

TEST_F(SearchWiring, CallerWhoseItemIsMissingGetsTheSearchOfItsType) {
    const quint32 n = quint32(::getpid()) + 7;
    SharedBlock block;
    ASSERT_TRUE(block.create(n));
    block.writeText("SA00199ZZ\r\n/target\r\n");
    TFormKalvorBrowser& w = window({"kalvor", QString("/P=%1").arg(n), QString("/SHA=%1").arg(n)});
    TFormSearch* s = w.searchWindow();
    ASSERT_TRUE(s->isVisible());
    for (QCheckBox* cb : {s->cbPic, s->cbSound, s->cbText, s->cbMovie, s->cbFormula}) {
        EXPECT_FALSE(cb->isEnabled());
        EXPECT_EQ(cb->isChecked(), cb == s->cbSound) << cb->objectName().toStdString();
    }
    chooseMethod(*s, 1);
    s->rbStart->setChecked(true);
    run(*s, "gyüm");
    EXPECT_EQ(w.entries(), QStringList({entry(kCsengo)}));
    EXPECT_EQ(w.Panel1->EditName->text(), "Csengő");
    // The type boxes stay off while the program serves a caller.
    EXPECT_FALSE(s->cbPic->isEnabled());
}

// Narrowing or subtracting many lines at once refills the widget in one pass:
// the kept lines, in order, with the collected identifiers to match.
TEST_F(SearchWiring, NarrowingAndSubtractingManyLines) {
    QList<TestItem> items;
    QStringList all, fifth, rest, fifthIds, restIds;
    for (int i = 0; i < 45; ++i) {
        const QString id = QString("PA001%1").arg(i, 4, 10, QChar('0'));
        const TestItem it{id, QString("Tétel %1").arg(i, 2, 10, QChar('0')), {"közös", i % 5 ? "más" : "ötödik"},
                          "Képek", "t.bmp", {}};
        items.push_back(it);
        all << entry(it);
        (i % 5 ? rest : fifth) << entry(it);
        (i % 5 ? restIds : fifthIds) << id;
    }
    makeHive(m_hive, items);
    QFile::remove(KeywordFile::keyFileOf(m_hive));
    TFormKalvorBrowser& w = window();
    TFormSearch& s = openSearch(w);
    chooseMethod(s, 1);
    s.rbExact->setChecked(true);
    for (bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "narrow" : "subtract");
        s.rbAllRecords->setChecked(true);
        run(s, "közös");
        ASSERT_EQ(w.entries(), all);
        (narrow ? s.rbInclude : s.rbExclude)->setChecked(true);
        run(s, "ötödik");
        EXPECT_EQ(w.entries(), narrow ? fifth : rest);
        EXPECT_EQ(w.collectedIds(), narrow ? fifthIds : restIds);
        EXPECT_EQ(w.LabelListCount->text(), QString("Kivont elemek: %1").arg(narrow ? 36 : 9));
        s.btnClearList->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(w.lbCards->count(), 0);
    }
}
