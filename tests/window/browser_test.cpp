// The main window driven as a user drives it, on the offscreen platform.
#include "AppContext.h"
#include "CallerLink.h"
#include "LabelCatalogue.h"
#include "SharedBlock.h"
#include "TCommandEvent.h"
#include "TFormKalvorBrowser.h"
#include "TMsgDialog.h"
#include "TPieGauge.h"
#include "BrowserFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

// Sorted by name the three stand as Alma, Csengő, Körte, so rows 0, 1 and 2 of a full list are
// kAlma, kCsengo and kKorte, not the order of declaration. The row numbers in the tests below rest
// on this.
const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs", "piros"}, "Képek", "alma.bmp", {"Egy piros alma.", "Második sor."}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.bmp", {}};
const TestItem kCsengo{"SA0010003", "Csengő", {"hang"}, "Hangok", "cseng.wav", {}};

// Gives each test a hive of three items, a catalogue of two labels and source files on disk,
// before a window exists. A test that needs another hive, catalogue or default setting must change
// it before it calls window(), because the default hive is already open when window() returns. No
// file is written for korte.bmp, which the test of a missing source relies on.
class BrowserTest : public BrowserFixture {
protected:
    void SetUp() override {
        prepareRoot();
        m_hive = m_root + QString::fromUtf8("kaptárak/próba.kap");  // the folder and name beyond ASCII
        makeHive(m_hive, {kAlma, kKorte, kCsengo});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        // The first folder of Hangok gets no cseng.wav, so finding that sound means going on to
        // the second folder.
        ASSERT_TRUE(cat.setLabelPaths("Hangok", {m_root + "empty/", m_root + "sounds/"}));
        writeFile(m_root + "media/alma.bmp", "BM");
        writeFile(m_root + "sounds/cseng.wav", "RIFF");
    }

    // A window on the test hive with the three items in its list.
    TFormKalvorBrowser& windowWithList() {
        TFormKalvorBrowser& w = window();
        addEntries(w, {kAlma, kKorte, kCsengo});
        return w;
    }

    static void click(TFormKalvorBrowser& w, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        clickEntry(w, row, mods);
    }
};

QByteArray readBytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the field from the record's lines alone, so the TTBase here needs no open hive. Lines
// count from 0: for kAlma, PROPS 0 is Képek, 1 is alma.bmp and 2 is the time stamp.
QString field(const TStringList& rec, const char* name, int line = 0) {
    TTBase db;
    return AnsiCodec::fromAnsi(db.GetFieldLine(&rec, name, line));
}

}  // namespace

// Opening a hive counts its items but lists none of them: the text says 3 while the list stays
// empty. The yellow ground of the identifier goes with a hive that may be changed; the password
// test expects a red one for viewing only.
TEST_F(BrowserTest, DefaultHiveOpensAtStart) {
    TFormKalvorBrowser& w = window();
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_EQ(w.windowTitle(), "Kalvor Vendula - [" + m_hive + "]");
    EXPECT_EQ(w.LabelListCount->text(), "3 elem betöltve");
    EXPECT_EQ(w.lbCards->count(), 0);
    EXPECT_EQ(w.Panel1->editID->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0x80));
    EXPECT_TRUE(w.lbCards->isEnabled());
    EXPECT_EQ(w.Panel1->coLabel->count(), 2);  // the catalogue's labels, without "_LASTID"
    EXPECT_EQ(w.PanelLogo->text(), "Tovenark");
    EXPECT_EQ(w.PanelFoot->palette().color(QPalette::Window), QColor(0x00, 0x60, 0x80));
}

TEST_F(BrowserTest, NoDefaultHiveLeavesEverythingClosed) {
    // Set before window() is called, since the window looks for its default hive when it starts.
    // The last check shows that a missing default is not created on the way.
    context().DefaultKAP = m_root + "missing.kap";
    TFormKalvorBrowser& w = window();
    EXPECT_FALSE(w.hiveOpen());
    EXPECT_EQ(w.windowTitle(), "Kalvor Vendula");
    EXPECT_FALSE(w.lbCards->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(m_root + "missing.kap"));
}

// Names sort by language and not by character code, which would put Ábel last. The identifiers
// have an order of their own that is blind to case: pa0010004 stands between PA0010002 and
// TA0010009, where plain codes would put it at the end.
TEST_F(BrowserTest, EntriesAreSortedAndIdentifiersCollected) {
    TFormKalvorBrowser& w = window();
    w.addEntry("körte\tPA0010002");
    w.addEntry("Alma\tPA0010001");
    w.addEntry("Ábel\tTA0010009");
    w.addEntry("Cseresznye\tpa0010004");
    EXPECT_EQ(w.entries(), QStringList({"Ábel\tTA0010009", "Alma\tPA0010001", "Cseresznye\tpa0010004", "körte\tPA0010002"}));
    EXPECT_EQ(w.collectedIds(), QStringList({"PA0010001", "PA0010002", "pa0010004", "TA0010009"}));
    w.removeEntry(1);
    EXPECT_EQ(w.collectedIds(), QStringList({"PA0010002", "pa0010004", "TA0010009"}));
}

TEST_F(BrowserTest, ListKeysAndListText) {
    TFormKalvorBrowser& w = window();
    w.lbCards->setFocus();
    // Ctrl+A on an empty list: nothing to show.
    QTest::keyClick(w.lbCards, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.LabelListCount->text(), "");

    w.addEntry(kAlma.name + '\t' + kAlma.id);
    w.addEntry(kKorte.name + '\t' + kKorte.id);
    w.refreshListText();
    EXPECT_EQ(w.LabelListCount->text(), "2 elem");
    QTest::keyClick(w.lbCards, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.lbCards->selectedItems().size(), 2);
    EXPECT_EQ(w.LabelListCount->text(), "2 elemből 2 kijelölve");
    QTest::keyClick(w.lbCards, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(w.lbCards->selectedItems().size(), 0);
    EXPECT_EQ(w.LabelListCount->text(), "2 elem");
    // Another modifier combination does nothing.
    QTest::keyClick(w.lbCards, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.lbCards->selectedItems().size(), 0);

    // Rows are counted from 0 here and from 1 in the text, so row 1 is shown as 2.
    click(w, 1);
    EXPECT_EQ(w.LabelListCount->text(), "2 elemből a(z) 2. kijelölve");
    EXPECT_EQ(w.Panel1->EditName->text(), "Körte");

    // The popup items act as the keys.
    w.pmSelectAll->trigger();
    EXPECT_EQ(w.lbCards->selectedItems().size(), 2);
    w.pmInvertSel->trigger();
    EXPECT_EQ(w.lbCards->selectedItems().size(), 0);

    click(w, 0);
    QTest::keyClick(w.lbCards, Qt::Key_Delete);
    EXPECT_EQ(w.entries(), QStringList({kKorte.name + '\t' + kKorte.id}));
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_EQ(w.LabelListCount->text(), "1 elem");
    EXPECT_EQ(liveItems(m_hive), 3);  // the items stay in the hive
}

// In a narrow list the selection's count takes two lines; the list keeps its
// place as the count changes, so the user's next click lands where aimed.
TEST_F(BrowserTest, TheListStaysPutWhileTheCountChanges) {
    TFormKalvorBrowser& w = windowWithList();
    const QFontMetrics fm(w.LabelListCount->font());
    // Leaves the list the width of the short count plus 40 pixels and gives the rest of 700 to the
    // editor. Events are run after the split and after the new text, so the layout is settled
    // before anything is measured.
    const int narrow = fm.horizontalAdvance("3 elem") + 40;
    w.Splitter1->setSizes({narrow, 700 - narrow});
    QCoreApplication::processEvents();
    w.refreshListText();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.LabelListCount->text(), "3 elem");
    // If a font or margin made the long count fit on one line, the test would pass without trying
    // the case, so it stops here instead.
    ASSERT_GT(fm.horizontalAdvance("3 elemből a(z) 1. kijelölve"), w.LabelListCount->width())
        << "the list is not narrow enough to show the case";
    const auto listTop = [&] { return w.lbCards->mapTo(&w, QPoint(0, 0)).y(); };
    const int top = listTop();
    click(w, 0);
    EXPECT_EQ(w.LabelListCount->text(), "3 elemből a(z) 1. kijelölve");
    EXPECT_EQ(listTop(), top);
    // Ctrl+click adds row 2 to row 0, and the count changes to a shorter text. The list must not
    // move when the text shrinks either.
    click(w, 2, Qt::ControlModifier);
    EXPECT_EQ(w.LabelListCount->text(), "3 elemből 2 kijelölve");
    EXPECT_EQ(listTop(), top);
    // The second line is there: the whole count is shown, not cut.
    EXPECT_GE(w.LabelListCount->height(), 2 * fm.lineSpacing());
}

TEST_F(BrowserTest, ArrowKeysLoadTheNextCard) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    QTest::keyClick(w.lbCards, Qt::Key_Down);
    EXPECT_EQ(w.loadedIndex(), 1);
    EXPECT_EQ(w.Panel1->editID->text(), w.entries()[1].section('\t', 1));
}

// A label folder kept relative lies under the open hive's folder: the card's
// folders and its source are found there, not under the working folder.
TEST_F(BrowserTest, RelativeLabelFolderLiesUnderTheOpenHive) {
    {
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {"../media/"}));
    }
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    EXPECT_EQ(w.labelPaths(), QStringList({m_root + "media/"}));
    QString file = w.Panel1->EditFile->text();
    ASSERT_EQ(resolveSourcePath(file, w.labelPaths()), 0);
    EXPECT_EQ(file, m_root + "media/alma.bmp");
}

// The selected cards exported as a package, the package opened again from
// another place: its label is offered once, and its sources are found there.
TEST_F(BrowserTest, PackageOfTheSelectionOpensElsewhereWithItsSources) {
    TFormKalvorBrowser& w = windowWithList();
    w.lbCards->item(rowOfId(w, kAlma.id))->setSelected(true);
    w.lbCards->item(rowOfId(w, kCsengo.id))->setSelected(true);
    ASSERT_TRUE(QDir().mkpath(m_root + "stick"));
    m_boxes.expect(QMessageBox::Ok);  // the summary
    EXPECT_EQ(w.exportPackageTo(m_root + "stick/Lecke"), 2);
    ASSERT_EQ(m_boxes.texts.size(), 1);
    EXPECT_TRUE(m_boxes.texts[0].contains(QString::fromUtf8("Átmásolt források: 2"))) << m_boxes.texts[0].toStdString();
    ASSERT_TRUE(QDir().rename(m_root + "stick/Lecke", m_root + "masutt"));
    QFile::remove(m_root + "media/alma.bmp");  // only the package's copy is left

    QString asked;
    m_boxes.expectDialog([&](QDialog* d) {  // add the package's labels to mine (the choice ready), OK
        for (QLabel* l : d->findChildren<QLabel*>()) asked += l->text() + '\n';
        ASSERT_TRUE(d->findChild<QRadioButton*>("rbAddLabels")->isChecked());
        QTest::mouseClick(d->findChild<QPushButton*>("btOK"), Qt::LeftButton);
    });
    ASSERT_TRUE(w.openHive(m_root + "masutt/Lecke.kap", 1));
    ASSERT_EQ(m_boxes.texts.size(), 2);
    EXPECT_TRUE(asked.contains(QString::fromUtf8("Képek\n"))) << asked.toStdString();  // a clash: its folder after mine
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(m_root));
    EXPECT_EQ(cat.storedLabelPaths(QString::fromUtf8("Képek")), QStringList({m_root + "media/", "media/"}));
    addEntries(w, {kAlma});
    click(w, 0);
    QString file = w.Panel1->EditFile->text();
    ASSERT_EQ(resolveSourcePath(file, w.labelPaths()), 0);
    EXPECT_EQ(file, m_root + "masutt/media/alma.bmp");
}

// A package exported as one ".zip", copied elsewhere and opened from "Kaptár
// megnyitása": unpacked beside it, its labels used in place (chosen by the
// user's clicks, remembered), the user's own catalogue left as it was.
TEST_F(BrowserTest, PackageZipOpensFromTheOpenCommandWithItsLabelsInPlace) {
    TFormKalvorBrowser& w = windowWithList();
    w.lbCards->item(rowOfId(w, kAlma.id))->setSelected(true);
    w.lbCards->item(rowOfId(w, kCsengo.id))->setSelected(true);
    ASSERT_TRUE(QDir().mkpath(m_root + "stick"));
    m_boxes.expect(QMessageBox::Ok);  // the summary
    EXPECT_EQ(w.exportPackageTo(m_root + "stick/Lecke.zip"), 2);
    ASSERT_TRUE(QFileInfo(m_root + "stick/Lecke.zip").isFile());
    EXPECT_TRUE(m_boxes.texts.value(0).contains("Lecke.zip")) << m_boxes.texts.value(0).toStdString();
    ASSERT_TRUE(QDir().mkpath(m_root + "masutt"));
    ASSERT_TRUE(QFile::rename(m_root + "stick/Lecke.zip", m_root + "masutt/Lecke.zip"));
    QFile::remove(m_root + "media/alma.bmp");  // only the package's copy is left
    const QByteArray catalogueBefore = readBytesOf(m_root + "CDS.cat");

    m_boxes.expectFile(m_root + "masutt/Lecke.zip");  // "Kaptár megnyitása"
    m_boxes.expect(QMessageBox::Yes);                  // "Kicsomagolás" into masutt/Lecke
    bool clashShown = true;
    m_boxes.expectDialog([&](QDialog* d) {
        clashShown = d->findChild<QWidget*>("gbClashes") != nullptr;
        QTest::mouseClick(d->findChild<QRadioButton*>("rbInPlace"), Qt::LeftButton);
        ASSERT_TRUE(d->findChild<QRadioButton*>("rbInPlace")->isChecked());
        QTest::mouseClick(d->findChild<QPushButton*>("btOK"), Qt::LeftButton);
    });
    w.mmOpen->trigger();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_TRUE(m_boxes.texts.value(2).contains(m_root + "masutt/Lecke")) << m_boxes.texts.value(2).toStdString();
    EXPECT_TRUE(clashShown);  // "Képek" of the user's has another folder
    const QString hive = m_root + "masutt/Lecke/Lecke.kap";
    ASSERT_EQ(w.hiveFile(), hive);
    EXPECT_EQ(readBytesOf(m_root + "CDS.cat"), catalogueBefore);  // nothing written to the user's labels
    addEntries(w, {kAlma});
    click(w, 0);
    EXPECT_EQ(w.labelPaths(), QStringList({m_root + "masutt/Lecke/media/", m_root + "media/"}));
    QString file = w.Panel1->EditFile->text();
    ASSERT_EQ(resolveSourcePath(file, w.labelPaths()), 0);
    EXPECT_EQ(file, m_root + "masutt/Lecke/media/alma.bmp");

    // Asked once: opened again, the package's labels are in use without a question.
    ASSERT_TRUE(w.openHive(m_hive, 1));
    m_boxes.expectFile(m_root + "masutt/Lecke.zip");
    m_boxes.expect(QMessageBox::Yes);  // unpacked before: open what is there
    const qsizetype seen = m_boxes.texts.size();
    w.mmOpen->trigger();
    ASSERT_EQ(m_boxes.texts.size(), seen + 2);
    EXPECT_EQ(w.hiveFile(), hive);
    addEntries(w, {kAlma});
    click(w, 0);
    EXPECT_EQ(w.labelPaths().value(0), m_root + "masutt/Lecke/media/");

    // Unpacked once more elsewhere: the new folder chosen is not asked about
    // again; it is another package to the memory, and "Most nem" changes nothing.
    m_boxes.expectFile(m_root + "masutt/Lecke.zip");
    m_boxes.expect(QMessageBox::No);                 // "Máshová ..."
    m_boxes.expectFile(m_root + "masutt/Masodik");  // the new folder's name
    m_boxes.expectDialog([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("btNotNow"), Qt::LeftButton); });
    w.mmOpen->trigger();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_EQ(w.hiveFile(), m_root + "masutt/Masodik/Lecke.kap");
    EXPECT_EQ(readBytesOf(m_root + "CDS.cat"), catalogueBefore);
    addEntries(w, {kAlma});
    click(w, 0);
    EXPECT_EQ(w.labelPaths(), QStringList{m_root + "media/"});
}

// A file named ".zip" that is no archive: told at once, in the user's
// language, before any question of where to unpack it; nothing is made.
TEST_F(BrowserTest, NoArchiveNamedZipIsRefusedBeforeAnyQuestion) {
    TFormKalvorBrowser& w = window();
    writeFile(m_root + "letoltes/lecke.zip", "ez nem zip");
    m_boxes.expectFile(m_root + "letoltes/lecke.zip");
    m_boxes.expect(QMessageBox::Ok);
    w.mmOpen->trigger();
    ASSERT_EQ(m_boxes.texts.size(), 2);
    EXPECT_TRUE(m_boxes.texts[1].contains(QString::fromUtf8("nem .zip fájl"))) << m_boxes.texts[1].toStdString();
    EXPECT_EQ(QDir(m_root + "letoltes").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"lecke.zip"});
    EXPECT_EQ(w.hiveFile(), m_hive);
}

TEST_F(BrowserTest, ClickLoadsTheCard) {
    TFormKalvorBrowser& w = windowWithList();
    ASSERT_EQ(w.entries()[0], "Alma\tPA0010001");
    click(w, 0);
    EXPECT_EQ(w.Panel1->editID->text(), "PA0010001");
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
    ASSERT_EQ(w.Panel1->lbKeys->count(), 2);
    EXPECT_EQ(w.Panel1->lbKeys->item(0)->text(), "gyümölcs");
    EXPECT_EQ(w.Panel1->coLabel->currentText(), "Képek");
    EXPECT_EQ(w.Panel1->EditFile->text(), "alma.bmp");
    EXPECT_EQ(w.Panel1->MemoDesc->toPlainText(), "Egy piros alma.\nMásodik sor.");
    EXPECT_EQ(w.Panel1->EditModif->text(), "2024. 01. 02. 15:30");
    EXPECT_EQ(w.labelPaths(), QStringList({m_root + "media/"}));
    // Loading fills the same fields a user types in, and must not count as an edit; otherwise the
    // save button would light up and the next click would ask to save.
    EXPECT_FALSE(w.modified());
    EXPECT_TRUE(w.PanelModified->text().isEmpty());
    EXPECT_TRUE(w.PanelReadOnly->text().isEmpty());
    EXPECT_TRUE(w.Panel1->EditName->isEnabled());
    EXPECT_TRUE(w.Panel1->btnDeleteCard->isEnabled());
    EXPECT_FALSE(w.Panel1->btnSaveCard->isEnabled());
}

// Each answer is queued before the click that needs it, because the question comes up and is
// answered while the click is still being handled. The three parts build on each other: after
// Cancel the edited Alma is still loaded, after No it is Csengő, and Yes then saves Csengő before
// Körte is shown.
TEST_F(BrowserTest, AskToSaveEachWay) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    // insert() types at the cursor, which stands at the end of the loaded text, so Alma becomes
    // Alma zöld.
    w.Panel1->EditName->insert(QString::fromUtf8(" zöld"));
    EXPECT_TRUE(w.modified());
    EXPECT_EQ(w.PanelModified->text(), "Módosult");
    EXPECT_TRUE(w.Panel1->btnSaveCard->isEnabled());

    // Cancel: nothing changes.
    m_boxes.expect(QMessageBox::Cancel);
    click(w, 1);
    EXPECT_EQ(m_boxes.texts.value(0), "Kívánja menteni a változtatásokat?");
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma zöld");
    EXPECT_TRUE(w.modified());
    EXPECT_EQ(w.loadedIndex(), 0);

    // No: the other card is loaded, the hive is unchanged.
    m_boxes.expect(QMessageBox::No);
    click(w, 1);
    EXPECT_EQ(w.Panel1->EditName->text(), "Csengő");
    EXPECT_FALSE(w.modified());
    EXPECT_EQ(field(readItem(m_hive, kAlma.id), "DENOM"), "Alma");

    // Yes: saved before the next card is loaded.
    w.Panel1->EditName->insert(QString::fromUtf8(" bim-bam"));
    m_boxes.expect(QMessageBox::Yes);
    click(w, 2);
    EXPECT_EQ(field(readItem(m_hive, kCsengo.id), "DENOM"), "Csengő bim-bam");
    EXPECT_EQ(w.Panel1->EditName->text(), "Körte");
    // Renamed in place: the entry keeps its row.
    EXPECT_EQ(w.entries()[1], "Csengő bim-bam\tSA0010003");
}

TEST_F(BrowserTest, CloseAsksToSaveAndCancelKeepsTheWindow) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    w.Panel1->EditName->insert(QString::fromUtf8("!"));
    m_boxes.expect(QMessageBox::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    m_boxes.expect(QMessageBox::No);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(field(readItem(m_hive, kAlma.id), "DENOM"), "Alma");
}

TEST_F(BrowserTest, SaveChecksRefuseAndWriteNothing) {
    // One way to spoil a valid card and the message it must bring. Where two things are wrong, the
    // row fixes which check speaks first: with name and keywords both missing, the name's message
    // comes.
    struct Row {
        const char* what;
        std::function<void(TFormKalvorBrowser&)> spoil;
        QString message;
    };
    const Row rows[] = {
        {"name", [](TFormKalvorBrowser& w) { w.Panel1->EditName->clear(); },
         "Megnevezés megadása nélkül a\nrögzítés nem lehetséges."},
        {"name and keywords", [](TFormKalvorBrowser& w) { w.Panel1->EditName->clear(); w.Panel1->lbKeys->clear(); },
         "Megnevezés megadása nélkül a\nrögzítés nem lehetséges."},
        {"keywords", [](TFormKalvorBrowser& w) { w.Panel1->lbKeys->clear(); w.Panel1->EditName->setText("X"); },
         "Kulcsszó megadása nélkül a\nrögzítés nem lehetséges."},
        {"label", [](TFormKalvorBrowser& w) { w.Panel1->coLabel->setEditText(""); },
         "Cimke megadása nélkül a\nrögzítés nem lehetséges."},
        {"source", [](TFormKalvorBrowser& w) { w.Panel1->EditFile->clear(); },
         "Forrás megadása nélkül a\nrögzítés nem lehetséges."},
        {"character outside the code page",
         [](TFormKalvorBrowser& w) { w.Panel1->EditName->setText(QString::fromUtf8("Alma \u2603")); },
         QString::fromUtf8("A szöveg olyan karaktert tartalmaz (\u2603),\namely nem rögzíthető.")},
        {"description outside the code page",
         [](TFormKalvorBrowser& w) { w.Panel1->MemoDesc->setPlainText(QString::fromUtf8("\u65e5")); },
         QString::fromUtf8("A szöveg olyan karaktert tartalmaz (\u65e5),\namely nem rögzíthető.")},
    };
    TFormKalvorBrowser& w = windowWithList();
    // The whole record is compared after each refusal, so a write of any single field would show,
    // even a new time stamp.
    const TStringList before = readItem(m_hive, kAlma.id);
    for (const Row& r : rows) {
        click(w, 0);
        ASSERT_EQ(w.Panel1->editID->text(), kAlma.id);
        r.spoil(w);
        // texts keeps what earlier rounds showed, and each round adds two: the refusal and the
        // question on leaving the card. Comparing with the count taken here proves that the save
        // brought exactly one box.
        const qsizetype seen = m_boxes.texts.size();
        m_boxes.expect(QMessageBox::Ok);
        w.Panel1->btnSaveCard->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(m_boxes.texts.size(), seen + 1) << r.what;
        EXPECT_EQ(m_boxes.texts.last(), r.message) << r.what;
        EXPECT_EQ(readItem(m_hive, kAlma.id), before) << r.what;
        EXPECT_TRUE(w.modified()) << r.what;
        // Leave the spoilt card without saving it.
        m_boxes.expect(QMessageBox::No);
        // Going to row 1 drops the spoilt fields, so the next round's click on row 0 loads Alma
        // afresh from the hive.
        click(w, 1);
    }
}

TEST_F(BrowserTest, SaveWritesTheRecordAndTeachesTheLabel) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    // A full path is typed in. Saving splits it: the folder goes to the label Képek, in front of
    // media/ that it had already, and the record keeps just alma2.bmp.
    w.Panel1->EditFile->setText(m_root + "other/alma2.bmp");
    w.Panel1->MemoDesc->setPlainText("Új leírás");
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    const TStringList rec = readItem(m_hive, kAlma.id);
    EXPECT_EQ(field(rec, "NAME"), kAlma.id);
    EXPECT_EQ(field(rec, "PROPS", 0), "Képek");
    EXPECT_EQ(field(rec, "PROPS", 1), "alma2.bmp");  // without its folder
    EXPECT_EQ(field(rec, "PROPS", 2).size(), 12);
    EXPECT_EQ(field(rec, "DESC"), "Új leírás");
    EXPECT_EQ(field(rec, "KEYS", 1), "piros");
    // The thumbnail name differs from the identifier, so it is written.
    EXPECT_EQ(field(rec, "DIA"), "A0010001");
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(m_root));
    EXPECT_EQ(cat.labelPaths("Képek"), QStringList({m_root + "other/", m_root + "media/"}));
    EXPECT_FALSE(w.modified());
    EXPECT_EQ(w.Panel1->EditFile->text(), "alma2.bmp");  // reloaded as stored

    // A label that is new to the catalogue is added to it and to the choices.
    w.Panel1->coLabel->setEditText("Új címke");
    w.Panel1->EditFile->setText(m_root + "uj/x.bmp");
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(cat.open(m_root));
    EXPECT_EQ(cat.labelPaths("Új címke"), QStringList({m_root + "uj/"}));
    EXPECT_GE(w.Panel1->coLabel->findText("Új címke"), 0);
}

TEST_F(BrowserTest, DeleteRemovesOnlyCardsStillInTheHive) {
    TFormKalvorBrowser& w = windowWithList();
    w.addEntry("Elveszett\tPA00100FF");  // no longer in the hive
    click(w, 0);
    w.pmSelectAll->trigger();
    // Keep the sound card out of the selection.
    const int sound = int(w.entries().indexOf("Csengő\tSA0010003"));
    w.lbCards->item(sound)->setSelected(false);
    EXPECT_TRUE(w.Panel1->btnDeleteCard->isEnabled());
    m_boxes.expect(QMessageBox::Yes);  // the question names the three selected
    m_boxes.expect(QMessageBox::Ok);   // one of them could not go
    w.Panel1->btnDeleteCard->click();
    ASSERT_EQ(m_boxes.texts.size(), 2);
    EXPECT_TRUE(m_boxes.texts[0].startsWith(QString::fromUtf8("Törli a kaptárból a kijelölt 3 elemet?")));
    EXPECT_TRUE(m_boxes.texts[1].startsWith("1 "));
    EXPECT_EQ(w.entries(), QStringList({"Csengő\tSA0010003", "Elveszett\tPA00100FF"}));
    // The entry that could not go stays selected; the other is not.
    EXPECT_FALSE(w.lbCards->item(0)->isSelected());
    EXPECT_TRUE(w.lbCards->item(1)->isSelected());
    EXPECT_EQ(liveItems(m_hive), 1);
    EXPECT_TRUE(readItem(m_hive, kAlma.id).empty());
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_FALSE(w.Panel1->btnDeleteCard->isEnabled());
}

TEST_F(BrowserTest, EnablingFollowsTheWindowState) {
    // Items whose windows come later stay disabled in every state; a new
    // card can be made wherever the hive may be changed.
    auto later = [](TFormKalvorBrowser& w) {
        w.refreshFileMenu();
        w.refreshViewMenu();
        w.refreshOptionsMenu();
        EXPECT_EQ(w.Panel1->btnNewCard->isEnabled(), w.hiveOpen() && w.modifyRight());
        EXPECT_EQ(w.mmNewCard->isEnabled(), w.hiveOpen() && w.modifyRight());
        // The source player and the label editor work in every state.
        EXPECT_TRUE(w.mmViewSrc->isEnabled());
        EXPECT_TRUE(w.mmPathEdit->isEnabled());
    };
    // The columns after the name: saving, deleting, the edit fields, the list, packing, and making
    // a new hive. The flags for saving and deleting cover both the button and its menu item.
    struct Row {
        const char* state;
        bool save, del, fields, list, pack, newHive;
    };
    TFormKalvorBrowser& w = window();
    // Checks the live widgets against one row of expectations. The creation and collection items
    // have no column: what they should be comes from browserEnabling for the window's present
    // state. The Card menu as a whole is enabled as soon as saving, deleting or collecting is
    // possible.
    auto check = [&](const Row& r) {
        w.refreshFileMenu();
        EXPECT_EQ(w.Panel1->btnSaveCard->isEnabled(), r.save) << r.state;
        EXPECT_EQ(w.mmSaveCard->isEnabled(), r.save) << r.state;
        EXPECT_EQ(w.Panel1->btnDeleteCard->isEnabled(), r.del) << r.state;
        EXPECT_EQ(w.mmDeleteCard->isEnabled(), r.del) << r.state;
        // Collection is there whenever items may be made: an open, writable hive.
        const bool collect = browserEnabling(w.browserState()).newCard;
        EXPECT_EQ(w.mmCollect->isEnabled(), collect) << r.state;
        EXPECT_EQ(w.mmCard->menuAction()->isEnabled(), r.save || r.del || collect) << r.state;
        EXPECT_EQ(w.Panel1->btnNewCard->isEnabled(), collect) << r.state;
        for (QWidget* f : std::initializer_list<QWidget*>{w.Panel1->EditName, w.Panel1->lbKeys, w.Panel1->coLabel, w.Panel1->EditFile, w.Panel1->MemoDesc})
            EXPECT_EQ(f->isEnabled(), r.fields) << r.state << " " << f->objectName().toStdString();
        EXPECT_EQ(w.lbCards->isEnabled(), r.list) << r.state;
        EXPECT_EQ(w.mmPackTDB->isEnabled(), r.pack) << r.state;
        EXPECT_EQ(w.mmNew->isEnabled(), r.newHive) << r.state;
        EXPECT_TRUE(w.mmSearch->isEnabled()) << r.state;  // an open hive, not busy
        later(w);
    };
    // The states are walked through in order on one window, each reached from the one before;
    // moving a check changes what it sees.
    check({"hive open, empty list", false, false, false, true, true, true});
    for (const TestItem& it : {kAlma, kKorte}) w.addEntry(it.name + '\t' + it.id);
    click(w, 0);
    check({"card loaded", false, true, true, true, true, true});
    w.Panel1->EditName->insert(QString::fromUtf8("x"));
    check({"modified", true, true, true, true, true, true});
    // Answers the save question that the click on Körte brings, and throws the edit away. Clearing
    // the selection afterwards leaves a loaded card with nothing selected: its fields stay usable,
    // while deleting, which works on the selection, does not.
    m_boxes.expect(QMessageBox::No);
    w.lbCards->clearSelection();
    click(w, 1, Qt::ControlModifier);  // deselects what it clicks
    w.lbCards->clearSelection();
    w.refreshStatus();
    check({"loaded, nothing selected", false, false, true, true, true, true});

    // The window without a hive.
    context().DefaultKAP.clear();
    // With the default cleared just before, this window starts without a hive. The test goes on
    // with closed alone from here.
    TFormKalvorBrowser& closed = window();
    m_window->refreshStatus();
    EXPECT_FALSE(closed.lbCards->isEnabled());
    EXPECT_FALSE(closed.Panel1->EditName->isEnabled());
    EXPECT_FALSE(closed.mmSearch->isEnabled());
    closed.refreshFileMenu();
    EXPECT_FALSE(closed.mmPackTDB->isEnabled());
    EXPECT_TRUE(closed.mmNew->isEnabled());
    EXPECT_TRUE(closed.mmOpen->isEnabled());
    later(closed);
}

// The caller is named by the /p switch, taken in either letter case: /p here, /P in the tests
// below. Without it the items are hidden rather than greyed out.
TEST_F(BrowserTest, HandOffItemsShowOnlyWithACaller) {
    TFormKalvorBrowser& plain = window();
    EXPECT_FALSE(plain.mmUseLink->isVisible());
    EXPECT_FALSE(plain.pmUseLink->isVisible());
    TFormKalvorBrowser& called = window({"kalvor", "/p=4242"});
    EXPECT_TRUE(called.mmUseLink->isVisible());
    EXPECT_TRUE(called.mmUseCopy->isVisible());
    EXPECT_TRUE(called.pmUseCopy->isVisible());
    // Exactly one entry: the items are enabled though nothing is selected.
    called.addEntry(kAlma.name + '\t' + kAlma.id);
    called.refreshFileMenu();
    EXPECT_TRUE(called.mmUseLink->isEnabled());
    EXPECT_TRUE(called.pmUseLink->isEnabled());
    called.addEntry(kKorte.name + '\t' + kKorte.id);
    // Two entries and no selection no longer say which one to hand over.
    called.refreshFileMenu();
    EXPECT_FALSE(called.mmUseLink->isEnabled());
}

// Acts out the calling program in this same process. The block and the endpoint must both exist
// before the window is made: the window takes its request from the block at start and later
// reports to the endpoint. The process id serves as the number, which keeps test processes running
// at the same time apart.
TEST_F(BrowserTest, StartupItemAndLinkHandOffThroughTheBlock) {
    const quint32 n = quint32(::getpid());
    SharedBlock block;
    ASSERT_TRUE(block.create(n));
    // The first line names the wanted item, the second the target folder; each ends in CR LF.
    block.writeText("SA0010003\r\n/target\r\n");
    CallerEndpoint endpoint;
    ASSERT_TRUE(endpoint.listen(n));

    TFormKalvorBrowser& w = window({"kalvor", QString("/P=%1").arg(n), QString("/sha=%1").arg(n), "/SK"});
    // The wanted item is listed and its card loaded, yet it is not selected. The hand-off items
    // work all the same because it is the single entry.
    EXPECT_EQ(w.entries(), QStringList({"Csengő\tSA0010003"}));
    EXPECT_TRUE(w.lbCards->selectedItems().isEmpty());
    EXPECT_EQ(w.Panel1->EditName->text(), "Csengő");
    EXPECT_EQ(w.handOff().request().targetFolder, "/target");

    QSignalSpy closing(&w, &TFormKalvorBrowser::closing);
    w.refreshFileMenu();
    ASSERT_TRUE(w.mmUseLink->isEnabled());
    // The window turns the source name into a full path, writes it over the request in the block,
    // signals the endpoint and closes.
    w.mmUseLink->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(w.isVisible());
    // The label's first folder lacks the file; the second one has it.
    EXPECT_EQ(AnsiCodec::fromAnsi(block.text()), m_root + "sounds/cseng.wav");
    EXPECT_EQ(endpoint.receive(2000), "1024 1 0");
}

// A caller whose block cannot be opened: the user hears of it at start,
// before choosing an item the caller would never receive.
TEST_F(BrowserTest, UnusableHandOffBlockIsToldAtStart) {
    const quint32 n = quint32(::getpid()) + 7;  // no block of this number exists
    m_boxes.expect(QMessageBox::Ok);
    TFormKalvorBrowser& w = window({"kalvor", QString("/P=%1").arg(n), QString("/SHA=%1").arg(n)});
    ASSERT_EQ(m_boxes.texts.size(), 1);
    EXPECT_TRUE(m_boxes.texts[0].startsWith(QString::fromUtf8("A hívó program átadási területe nem használható")))
        << m_boxes.texts[0].toStdString();
    EXPECT_FALSE(w.handOff().isMapped());
}

TEST_F(BrowserTest, LinkWithAMissingSourceStaysOpen) {
    TFormKalvorBrowser& w = window({"kalvor", "/P=1"});
    w.addEntry(kKorte.name + '\t' + kKorte.id);  // korte.bmp is nowhere
    click(w, 0);
    w.refreshFileMenu();
    // The failed hand-off brings a message and leaves the window open, so the user can choose
    // another item; no path is kept for the caller.
    m_boxes.expect(QMessageBox::Ok);
    w.mmUseLink->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.value(0).startsWith("A forrás fájl nem található!"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.handOff().path().isEmpty());
}

TEST_F(BrowserTest, UnknownWantedItemLeavesTheListEmpty) {
    // Not the bare process id, which the start-up test uses, so the two blocks stay apart when
    // both tests run in one process.
    const quint32 n = quint32(::getpid()) + 1;
    SharedBlock block;
    ASSERT_TRUE(block.create(n));
    block.writeText("PA00199ZZ\r\n\r\n");
    TFormKalvorBrowser& w = window({"kalvor", QString("/P=%1").arg(n), QString("/SHA=%1").arg(n)});
    EXPECT_EQ(w.lbCards->count(), 0);
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
}

TEST_F(BrowserTest, CommandMessageResetsTheList) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    w.thumbInfo().Path = "/x";
    TCommandEvent::send(&w, cgList, 0x7FFF0000 | ccListReset);  // only the low 16 bits count
    EXPECT_EQ(w.lbCards->count(), 0);
    EXPECT_TRUE(w.collectedIds().isEmpty());
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
    EXPECT_TRUE(w.thumbInfo().ID.isEmpty());
    EXPECT_TRUE(w.thumbInfo().Path.isEmpty());
    EXPECT_EQ(w.LabelListCount->text(), "");
    // Unknown groups and commands are ignored.
    w.addEntry(kAlma.name + '\t' + kAlma.id);
    TCommandEvent::send(&w, 999, 10);
    TCommandEvent::send(&w, cgList, 11);
    EXPECT_EQ(w.lbCards->count(), 1);
}

TEST_F(BrowserTest, CreateAskToOverwriteAndReopen) {
    TFormKalvorBrowser& w = window();
    const QString fresh = m_root + "new/fresh.kap";
    QDir().mkpath(m_root + "new");
    m_boxes.expectFile(fresh);
    w.refreshFileMenu();  // the File menu opens first
    w.mmNew->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(m_root + "new/fresh.ka2"));
    EXPECT_TRUE(QFileInfo::exists(m_root + "new/fresh.key"));
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_EQ(w.hiveFile(), fresh);
    EXPECT_EQ(w.LabelListCount->text(), "0 elem betöltve");

    // Over an existing hive: No leaves it untouched.
    const QByteArray old = QFile(m_hive).open(QIODevice::ReadOnly) ? QByteArray() : QByteArray();
    QFile f(m_hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes, so that a write to the file shows even if it leaves the same items.
    const QByteArray before = f.readAll();
    f.close();
    // Two answers this time: the file dialog returns the existing hive, then the overwrite
    // question gets No.
    m_boxes.expectFile(m_hive);
    m_boxes.expect(QMessageBox::No);
    w.refreshFileMenu();  // the File menu opens first
    w.mmNew->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.last().startsWith("A megadott fájl már létezik: " + m_hive)) << m_boxes.texts.join(" / ").toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(w.hiveFile(), fresh);

    // Reopened: the test hive again.
    EXPECT_TRUE(w.openHive(m_hive, 1));
    EXPECT_EQ(w.LabelListCount->text(), "3 elem betöltve");
    EXPECT_FALSE(w.openHive(m_root + "nothing.kap", 1));
    EXPECT_EQ(w.hiveFile(), m_hive);
    (void)old;
}

TEST_F(BrowserTest, MissingIndexIsRebuiltOnOpen) {
    // Removed while no window has the hive open, so the default hive meets the gap at start. The
    // progress gauge must be hidden again once the index is back.
    QFile::remove(m_root + QString::fromUtf8("kaptárak/próba.ka2"));
    TFormKalvorBrowser& w = window();
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_TRUE(QFileInfo::exists(m_root + QString::fromUtf8("kaptárak/próba.ka2")));
    EXPECT_FALSE(w.Gauge1->isVisible());
    EXPECT_EQ(w.LabelListCount->text(), "3 elem betöltve");
}

TEST_F(BrowserTest, MaintenanceKeepsTheItems) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    m_boxes.expect(QMessageBox::Yes);
    w.Panel1->btnDeleteCard->click();  // leaves a dead record to pack away
    w.refreshFileMenu();
    ASSERT_TRUE(w.mmPackTDB->isEnabled());
    w.mmPackTDB->trigger();
    EXPECT_FALSE(w.busy());
    EXPECT_FALSE(w.Gauge1->isVisible());
    EXPECT_EQ(w.LabelListCount->text(), "2 elem");
    EXPECT_EQ(liveItems(m_hive), 2);
    EXPECT_FALSE(readItem(m_hive, kKorte.id).empty());
}

TEST_F(BrowserTest, DefaultHiveCanBeCleared) {
    TFormKalvorBrowser& w = window();
    w.mmClearDefTDB->trigger();
    EXPECT_TRUE(context().DefaultKAP.isEmpty());
    m_boxes.expectFile(m_hive);
    w.mmBrowseDefTDB->trigger();
    EXPECT_EQ(context().DefaultKAP, m_hive);
}

TEST_F(BrowserTest, EditorLayoutOnTheWindow) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    // The expected places come from the same layout function, fed with the window's own measures,
    // so the test does not depend on one font or style. What it proves is that the widgets were
    // really put there.
    const TEditorLayout g = cardEditorLayout(w.Panel1->width(), w.Panel1->height(), w.labelColumn(),
                                             w.Panel1->EditName->sizeHint().height(), false, QSize(0, 0));
    EXPECT_EQ(w.Panel1->EditName->geometry(), g.editName);
    EXPECT_EQ(w.Panel1->lbKeys->geometry(), g.lbKeys);
    EXPECT_TRUE(w.Panel1->PanelDia->isVisible());
    EXPECT_EQ(w.Panel1->PanelDia->geometry(), g.panelDia);
    EXPECT_EQ(w.Panel1->MemoDesc->geometry(), g.memoDesc);
    EXPECT_EQ(w.Panel1->ShDesc->geometry(), g.memoDesc.translated(4, 4));
    EXPECT_EQ(w.Panel1->LabelMemo->y(), g.memoDesc.top() + 4);
    // The column must be wide enough for the caption of the name, or the fields would cover its
    // end.
    EXPECT_GT(w.labelColumn(), w.Panel1->LabelName->x() + w.Panel1->LabelName->fontMetrics().horizontalAdvance(w.Panel1->LabelName->text()));
    // Resizing the window lays the editor out again.
    w.resize(900, 650);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Panel1->MemoDesc->geometry(), cardEditorLayout(w.Panel1->width(), w.Panel1->height(), w.labelColumn(),
                                                       w.Panel1->EditName->sizeHint().height(), false, {}).memoDesc);
}

TEST_F(BrowserTest, EntriesAreDrawnWithTheirTypeIcon) {
    // Compares pixels. The viewport is grabbed once, a 16 by 16 square is cut from each row where
    // the icon stands, and each is set against the same icon painted on the list's base colour. No
    // row may be selected at that time, as a selected row has another ground.
    TFormKalvorBrowser& w = window();
    w.addEntry("hang\tsA0010005");  // lower-case letter: still the sound icon
    w.addEntry("semmi");            // no separator: own first letter, no name
    w.addEntry("kép\tPA0010001");
    QCoreApplication::processEvents();
    const int itemHeight = w.lbCards->visualItemRect(w.lbCards->item(0)).height();
    EXPECT_GE(itemHeight, 16);
    const QImage shot = w.lbCards->viewport()->grab().toImage();
    auto iconAt = [&](int row) {
        const QRect r = w.lbCards->visualItemRect(w.lbCards->item(row));
        return shot.copy(r.left() + 2, r.top(), 16, 16).convertToFormat(QImage::Format_ARGB32);
    };
    auto expected = [&](QChar letter) {
        QImage img(16, 16, QImage::Format_ARGB32);
        // The icon may have see-through pixels, so the square is filled with the ground first.
        img.fill(w.lbCards->palette().color(QPalette::Base));
        QPainter p(&img);
        p.drawPixmap(0, 0, w.typeIcons().icon(letter));
        return img;
    };
    ASSERT_EQ(w.entries(), QStringList({"hang\tsA0010005", "kép\tPA0010001", "semmi"}));
    EXPECT_EQ(iconAt(0), expected('S'));
    EXPECT_EQ(iconAt(1), expected('P'));
    EXPECT_EQ(iconAt(2), expected('s'));
    // If different letters gave one and the same picture, the three checks above would pass for a
    // wrong icon; these two guard against that.
    EXPECT_NE(expected('S'), expected('P'));
    EXPECT_NE(expected('X'), expected('F'));
    // Clicking the entry without a separator loads nothing.
    click(w, 2);
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());
}

TEST_F(BrowserTest, SavedListNamedAtStartFillsTheList) {
    // The list names the default hive, so only the card list is replaced.
    QByteArray list = QByteArray::fromStdString(ansi(QString::fromUtf8("próba.kap"))) + "\r\n";
    // The file is in the ANSI code page with CR LF line ends: the hive's name first, without a
    // folder, then name, tab, identifier per entry. Körte is written before Alma, so the order
    // checked below comes from the list's sorting and not from the file.
    std::string entry = ansi(kKorte.name + '\t' + kKorte.id);
    list += QByteArray::fromStdString(entry) + "\r\nAlma\tPA0010001\r\n";
    writeFile(m_root + QString::fromUtf8("kaptárak/start.klg"), list);
    TFormKalvorBrowser& w = window({"kalvor", m_root + QString::fromUtf8("kaptárak/start.klg")});
    EXPECT_EQ(w.hiveFile(), m_hive);
    EXPECT_EQ(w.entries(), QStringList({"Alma\tPA0010001", "Körte\tPA0010002"}));
    EXPECT_EQ(w.collectedIds(), QStringList({"PA0010001", "PA0010002"}));
}

TEST_F(BrowserTest, PasswordsDecideWhatTheWindowAllows) {
    // Guarded against changes only: Enter twice without the password opens
    // for viewing, nothing to edit.
    {
        // The rights are a record of their own in the hive, named _RIGHTS. They are written
        // through a separate TTBase in a block of its own, so that this store is gone before the
        // window opens the hive.
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, m_hive, "A001").ok);
        TStringList rights{"#NAME", "_RIGHTS", "$MODIFYPSW", "titok"};
        db.ClearRecord();
        ASSERT_TRUE(db.AppendRecord(&rights));
    }
    m_boxes.expectKeys("", Qt::Key_Return);
    m_boxes.expectKeys("", Qt::Key_Return);
    TFormKalvorBrowser& w = windowWithList();
    ASSERT_TRUE(w.hiveOpen());
    EXPECT_EQ(w.LabelListCount->text(), "3 elem betöltve");  // the rights record is no item
    EXPECT_EQ(w.Panel1->editID->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x80));
    click(w, 0);
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
    EXPECT_EQ(w.PanelReadOnly->text(), "Írásvédett");
    EXPECT_FALSE(w.Panel1->EditName->isEnabled());
    EXPECT_FALSE(w.Panel1->btnDeleteCard->isEnabled());

    // Guarded against viewing: Escape at the prompt, nothing opened, no message.
    const QString other = m_root + "locked/locked.kap";
    {
        makeHive(other, {kAlma});
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, other, "A001").ok);
        TStringList rights{"#NAME", "_RIGHTS", "$VIEWPSW", "titok"};
        db.ClearRecord();
        ASSERT_TRUE(db.AppendRecord(&rights));
    }
    // One Escape ends the matter, where Enter had to be given twice above. The count of 3 below is
    // those two prompts and this one.
    m_boxes.expectKeys("", Qt::Key_Escape);
    EXPECT_FALSE(w.openHive(other, 1));
    EXPECT_EQ(m_boxes.texts.size(), 3);  // the three prompts, no message box
    // The hive open before stays open, with its list and its card.
    EXPECT_TRUE(w.hiveOpen());
    EXPECT_EQ(w.hiveFile(), m_hive);
    EXPECT_EQ(w.lbCards->count(), 3);
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
    // The right password in another letter case opens it.
    m_boxes.expectKeys("TITOK", Qt::Key_Return);
    // TITOK matches the stored titok. This also shows that the refusal before left nothing that
    // blocks a second try.
    EXPECT_TRUE(w.openHive(other, 1));
    EXPECT_EQ(w.hiveFile(), other);
}

TEST_F(BrowserTest, FailedOpeningKeepsTheOpenHiveAndSpeaksTheUsersLanguage) {
    TFormKalvorBrowser& w = windowWithList();
    // Sets up a state worth keeping: row 1 selected and Csengő loaded. Each failed opening must
    // leave all of it as it is, including the text of the count.
    click(w, 1);
    ASSERT_EQ(w.Panel1->EditName->text(), QString::fromUtf8("Csengő"));
    // A file that is no record store, and a hive whose keyword index can be
    // neither read nor rebuilt (a folder stands where the file belongs).
    writeFile(m_root + "junk/junk.kap", "this is no record store at all");
    const QString locked = m_root + "bad/locked.kap";
    makeHive(locked, {kAlma});
    QFile::remove(m_root + "bad/locked.ka2");
    // A folder in the place of a file cannot be read or overwritten as one, not even by root, so
    // the rebuild fails whatever rights the test runs with.
    QDir().mkpath(m_root + "bad/locked.ka2");
    struct Case { QString file; QString text; };
    const Case cases[] = {
        {m_root + "junk/junk.kap", QString::fromUtf8("A fájl nem kaptár, vagy nem olvasható:\n") + m_root + "junk/junk.kap"},
        {locked, QString::fromUtf8("A kaptár indexei nem olvashatók, és újra sem építhetők:\n") + locked},
    };
    for (const Case& c : cases) {
        m_boxes.texts.clear();
        m_boxes.expect(QMessageBox::Ok);
        EXPECT_FALSE(w.openHive(c.file, 1));
        EXPECT_EQ(m_boxes.texts, QStringList{c.text});
        EXPECT_TRUE(w.hiveOpen());
        EXPECT_EQ(w.hiveFile(), m_hive);
        EXPECT_EQ(w.LabelListCount->text(), QString::fromUtf8("3 elemből a(z) 2. kijelölve"));
        EXPECT_EQ(w.lbCards->count(), 3);
        EXPECT_EQ(w.Panel1->EditName->text(), QString::fromUtf8("Csengő"));
        EXPECT_EQ(w.Panel1->editID->text(), kCsengo.id);
    }
    // The store still reads the hive that stayed open.
    click(w, 0);
    EXPECT_EQ(w.Panel1->EditName->text(), "Alma");
    QFile junk(m_root + "junk/junk.kap");
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), "this is no record store at all");
}

TEST_F(BrowserTest, AnExistingFileThatIsNoHiveOpensTheHiveOfItsName) {
    // A saved list chosen under the hive filter: the hive of its name is
    // opened, and made empty when there is none yet.
    TFormKalvorBrowser& w = window();
    writeFile(m_root + "lists/Demo.klg", "x.kap\r\n");
    // The given name's ending is replaced: Demo.klg leads to Demo.kap. What the file says inside,
    // x.kap, plays no part.
    EXPECT_TRUE(w.openHive(m_root + "lists/Demo.klg", 1));
    EXPECT_EQ(w.hiveFile(), m_root + "lists/Demo.kap");
    EXPECT_EQ(w.LabelListCount->text(), "0 elem betöltve");
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3"})
        EXPECT_TRUE(QFileInfo::exists(m_root + "lists/Demo" + ext)) << ext;
    // Beside an existing hive: that hive.
    QFile::copy(m_hive, m_root + "lists/copy.kap");
    writeFile(m_root + "lists/copy.txt", "");
    EXPECT_TRUE(w.openHive(m_root + "lists/copy.txt", 1));
    EXPECT_EQ(w.hiveFile(), m_root + "lists/copy.kap");
    EXPECT_EQ(w.LabelListCount->text(), "3 elem betöltve");
}

TEST_F(BrowserTest, SavingKeepsARelativeSourceResolvingAsBefore) {
    // As in the demo hive: the label's folder holds the sources in a sub-folder.
    const TestItem demo{"PA0010009", "Napraforgó", {"virág"}, "Minta", "kepek/napraforgo.bmp", {}};
    // Its folder and file are not created, unlike those of demo, which gives the case where
    // nothing can be resolved.
    const TestItem lost{"PA0010008", "Elveszett", {"virág"}, "Minta", "sehol/nincs.bmp", {}};
    makeHive(m_hive, {kAlma, demo, lost});
    {
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Minta", {m_root + "demo/"}));
    }
    writeFile(m_root + "demo/kepek/napraforgo.bmp", "BM");
    TFormKalvorBrowser& w = window();
    w.addEntry(demo.name + '\t' + demo.id);
    w.addEntry(lost.name + '\t' + lost.id);
    const int row = w.entries().indexOf(demo.name + '\t' + demo.id);
    click(w, row);
    ASSERT_EQ(w.Panel1->EditFile->text(), "kepek/napraforgo.bmp");
    // Only the description changes, but a save rewrites the source too. It resolves to
    // demo/kepek/napraforgo.bmp, so the record keeps the bare napraforgo.bmp and demo/kepek/ is
    // put in front of demo/ in the label.
    w.Panel1->MemoDesc->setPlainText("Sárga.");
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    const TStringList rec = readItem(m_hive, demo.id);
    EXPECT_EQ(field(rec, "PROPS", 1), "napraforgo.bmp");
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(m_root));
    const QStringList folders = cat.labelPaths("Minta");
    EXPECT_EQ(folders, QStringList({m_root + "demo/kepek/", m_root + "demo/"}));
    // resolveSourcePath takes the name and, on success, returns 0 and leaves the full path in the
    // same variable, hence a copy that is not const. The stored name and the learned folder
    // together must lead back to the file the card had before.
    QString source = field(rec, "PROPS", 1);
    ASSERT_EQ(resolveSourcePath(source, folders), 0);
    EXPECT_EQ(source, m_root + "demo/kepek/napraforgo.bmp");

    // A relative source that resolves nowhere stays whole; the label learns nothing.
    click(w, w.entries().indexOf(lost.name + '\t' + lost.id));
    w.Panel1->MemoDesc->setPlainText("Nincs meg.");
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    // Cutting the folder off here would lose it for good, as no label would hold it.
    EXPECT_EQ(field(readItem(m_hive, lost.id), "PROPS", 1), "sehol/nincs.bmp");
    ASSERT_TRUE(cat.open(m_root));
    EXPECT_EQ(cat.labelPaths("Minta"), folders);
}

TEST_F(BrowserTest, TabMovesOnFromTheDescription) {
    TFormKalvorBrowser& w = windowWithList();
    w.activateWindow();
    // Without an active window no widget gets the focus, and the checks on it would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    click(w, 0);
    w.Panel1->MemoDesc->setFocus();
    ASSERT_TRUE(w.Panel1->MemoDesc->hasFocus());
    const QString before = w.Panel1->MemoDesc->toPlainText();
    // Sent to whatever has the focus, as real key presses are. The description is a multi-line
    // field, which by default takes Tab as a character, so unchanged text shows that it passes the
    // key on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(w.Panel1->MemoDesc->toPlainText(), before);
    EXPECT_FALSE(w.Panel1->MemoDesc->hasFocus());
    EXPECT_FALSE(w.modified());
}

TEST_F(BrowserTest, WindowCannotShrinkUntilTheThumbnailCoversACaption) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    w.resize(50, 50);
    QCoreApplication::processEvents();
    EXPECT_GE(w.Panel1->width(), w.Panel1->minimumWidth());
    EXPECT_GE(w.Panel1->height(), w.Panel1->minimumHeight());
    ASSERT_TRUE(w.Panel1->PanelDia->isVisible());
    // Every caption clear of every control; the thumbnail box right of the
    // keyword list; the buttons inside the editor; some description left.
    for (QLabel* l : {w.Panel1->LabelID, w.Panel1->LabelName, w.Panel1->LabelKeys, w.Panel1->LabelLabel, w.Panel1->LabelFile, w.Panel1->LabelMemo}) {
        EXPECT_FALSE(l->geometry().intersects(w.Panel1->PanelDia->geometry())) << l->objectName().toStdString();
        EXPECT_FALSE(l->geometry().intersects(w.Panel1->lbKeys->geometry())) << l->objectName().toStdString();
    }
    EXPECT_GT(w.Panel1->lbKeys->width(), 40);
    EXPECT_GE(w.Panel1->PanelDia->x(), w.Panel1->lbKeys->geometry().right());
    EXPECT_LE(w.Panel1->btnDeleteCard->geometry().right(), w.Panel1->width());
    EXPECT_LE(w.Panel1->PanelDia->geometry().right(), w.Panel1->width());
    EXPECT_GE(w.Panel1->MemoDesc->height(), w.Panel1->EditName->height());
    EXPECT_LE(w.Panel1->MemoDesc->geometry().bottom(), w.Panel1->height());
}

TEST_F(BrowserTest, RenameKeepsTheEntryInItsRow) {
    TFormKalvorBrowser& w = windowWithList();
    click(w, 0);
    w.Panel1->EditName->setText(QString::fromUtf8("Zöld alma"));  // sorts last, yet stays first
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    // Sorting again here would put Zöld alma after Körte and move the loaded row under the user's
    // hands. The name changes in place, and the identifiers, which do not depend on it, keep their
    // order.
    EXPECT_EQ(w.entries(), QStringList({QString::fromUtf8("Zöld alma\tPA0010001"), "Csengő\tSA0010003",
                                        "Körte\tPA0010002"}));
    EXPECT_EQ(w.loadedIndex(), 0);
    EXPECT_EQ(w.Panel1->EditName->text(), QString::fromUtf8("Zöld alma"));
    EXPECT_EQ(w.collectedIds(), QStringList({"PA0010001", "PA0010002", "SA0010003"}));
    EXPECT_EQ(field(readItem(m_hive, kAlma.id), "DENOM"), QString::fromUtf8("Zöld alma"));
}
