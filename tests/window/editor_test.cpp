// The card editor on the main window, driven as a user drives it: saving a
// card another program changed or deleted meanwhile, new cards through the
// wizard with the integration copy of their source, keyword editing.
#include "AppContext.h"
#include "HiveFiles.h"
#include "LabelCatalogue.h"
#include "ItemIdentifier.h"
#include "KeywordFile.h"
#include "NewItem.h"
#include "TFormKalvorBrowser.h"
#include "TFormWizard.h"
#include "BrowserFixture.h"

#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs", "piros"}, "Képek", "alma.bmp", {"Egy piros alma."}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.bmp", {}};

QString field(const TStringList& rec, const char* name, int line = 0) {
    TTBase db;
    return AnsiCodec::fromAnsi(db.GetFieldLine(&rec, name, line));
}

class EditorTest : public BrowserFixture {
protected:
    void SetUp() override { prepare("main"); }

    // A fresh data root with the two-item hive; a table of cases takes one each.
    void prepare(const QString& name) {
        prepareRoot(name);
        m_hive = m_root + "hives/test.kap";
        makeHive(m_hive, {kAlma, kKorte});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        writeFile(m_root + "media/alma.bmp", "BM");
        context().DestinationPath = m_root + "system/";
    }

    // The window with Alma loaded by a click on its entry.
    TFormKalvorBrowser& windowOnAlma() {
        TFormKalvorBrowser& w = window();
        addEntries(w, {kAlma, kKorte});
        clickEntry(w, 0);
        EXPECT_EQ(w.Panel1->editID->text(), kAlma.id);
        return w;
    }

    // Types into a field where the user's keys land: the field takes the focus first.
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

// A second program's handle on the same hive.
struct OtherProgram {
    TTBase db;
    explicit OtherProgram(const QString& hive) {
        HiveFiles::applyStoreDesign(db);
        HiveFiles::openHive(db, hive, QStringLiteral("A001"));
    }
    void rename(const QString& id, const QString& name) {
        TStringList rec;
        ASSERT_EQ(db.ReadRecord(ansi(id), &rec), 0);
        TStringList changed = rec;
        ASSERT_TRUE(db.SetFieldLine(&changed, "DENOM", ansi(name), 0));
        ASSERT_EQ(db.UpdateRecordAsRead(rec, changed), 0);
    }
    void remove(const QString& id) {
        TStringList rec;
        ASSERT_EQ(db.ReadRecord(ansi(id), &rec), 0);
        ASSERT_TRUE(db.DeleteRecord());
    }
};

// What the user gives the wizard for a new item.
struct WizardInput {
    QString path, label, name;
    bool copy = false, deleteSource = false;
    QString keys;  // typed into the keyword memo, one a line
    QString desc;
    bool thumbnail = false;  // chosen with "Dia megadása" (its file dialog answered)
};

// Works the new-item wizard as a user: the type, then the file page typed
// field by field, the keywords and the description, then OK.
void fillWizard(QDialog* d, const WizardInput& in) {
    auto* wiz = qobject_cast<TFormWizard*>(d);
    ASSERT_NE(wiz, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wiz));
    QAbstractButton* picture = wiz->rgTypeButtons->button(0);  // "Kép"
    // On its round indicator: a radio button takes clicks on the indicator and its text.
    QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(6, picture->height() / 2));
    ASSERT_EQ(wiz->page(), 1);
    auto type = [](QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClicks(w, text);
    };
    type(wiz->EditPath, in.path);
    type(wiz->coLabels, in.label);
    type(wiz->EditName, in.name);
    // Check boxes take clicks on their box and text: clicked on the box.
    auto tick = [](QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2)); };
    if (wiz->cbCopySrc->isChecked() != in.copy) tick(wiz->cbCopySrc);
    ASSERT_EQ(wiz->cbCopySrc->isChecked(), in.copy);
    if (in.deleteSource) tick(wiz->cbDelSrc);
    ASSERT_EQ(wiz->cbDelSrc->isChecked(), in.deleteSource);
    if (in.thumbnail) QTest::mouseClick(wiz->btnCreateThumb, Qt::LeftButton);
    ASSERT_TRUE(wiz->btnNext->isEnabled());
    QTest::mouseClick(wiz->btnNext, Qt::LeftButton);
    ASSERT_EQ(wiz->page(), 2);
    wiz->MemoKeys->setFocus();
    for (const QString& line : in.keys.split('\n')) {
        QTest::keyClicks(wiz->MemoKeys, line);
        QTest::keyClick(wiz->MemoKeys, Qt::Key_Return);
    }
    QTest::mouseClick(wiz->btnNext, Qt::LeftButton);
    ASSERT_EQ(wiz->page(), 3);
    type(wiz->MemoDesc, in.desc);
    ASSERT_TRUE(wiz->btnOK->isVisible());
    QTest::mouseClick(wiz->btnOK, Qt::LeftButton);
}

}  // namespace

// The other program's change between loading and saving is never overwritten
// unseen: the user is told, and No writes nothing and keeps every typed
// character in the editor; Yes stores the user's card.
TEST_F(EditorTest, SavingOverAnotherProgramsChangeAsksFirst) {
    struct Case {
        const char* what;
        bool deleted;  // the other program deleted the card rather than renaming it
        QMessageBox::StandardButton answer;
        const char* expectedText;  // the start of the box's text
    };
    const Case cases[] = {
        {"changed, No", false, QMessageBox::No, "Az elemet a betöltése óta egy másik program módosította."},
        {"changed, Yes", false, QMessageBox::Yes, "Az elemet a betöltése óta egy másik program módosította."},
        {"deleted, No", true, QMessageBox::No, "Az elemet a betöltése óta egy másik program törölte a kaptárból."},
        {"deleted, Yes", true, QMessageBox::Yes, "Az elemet a betöltése óta egy másik program törölte a kaptárból."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.what);
        TFormKalvorBrowser& w = windowOnAlma();
        OtherProgram other(m_hive);
        if (c.deleted) other.remove(kAlma.id);
        else other.rename(kAlma.id, "Alma a másikból");

        typeInto(w.Panel1->EditName, " jonatan");
        w.Panel1->MemoDesc->setFocus();
        QTest::keyClick(w.Panel1->MemoDesc, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w.Panel1->MemoDesc, " Friss.");
        ASSERT_TRUE(w.modified());

        m_boxes.texts.clear();
        m_boxes.expect(c.answer);
        w.Panel1->btnSaveCard->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(m_boxes.texts.size(), 1);
        EXPECT_TRUE(m_boxes.texts[0].startsWith(QString::fromUtf8(c.expectedText))) << m_boxes.texts[0].toStdString();
        EXPECT_TRUE(m_boxes.texts[0].contains("A változtatásai a szerkesztőben maradtak."));

        const TStringList rec = readItem(m_hive, kAlma.id);
        if (c.answer == QMessageBox::No) {
            // Nothing written; the editor holds what the user typed.
            if (c.deleted) EXPECT_TRUE(rec.empty());
            else EXPECT_EQ(field(rec, "DENOM"), "Alma a másikból");
            EXPECT_EQ(w.Panel1->EditName->text(), "Alma jonatan");
            EXPECT_EQ(w.Panel1->MemoDesc->toPlainText(), "Egy piros alma. Friss.");
            EXPECT_TRUE(w.modified());
            EXPECT_EQ(w.Panel1->editID->text(), kAlma.id);
        } else {
            ASSERT_FALSE(rec.empty());
            EXPECT_EQ(field(rec, "DENOM"), "Alma jonatan");
            EXPECT_EQ(field(rec, "DESC"), "Egy piros alma. Friss.");
            EXPECT_EQ(field(rec, "KEYS", 1), "piros");
            EXPECT_FALSE(w.modified());
            EXPECT_EQ(liveItems(m_hive), 2);
            // Saved again at once: the editor now knows the record as stored.
            typeInto(w.Panel1->EditName, "!");
            w.Panel1->btnSaveCard->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(field(readItem(m_hive, kAlma.id), "DENOM"), "Alma jonatan!");
        }
        EXPECT_TRUE(m_boxes.allAnswered());
    }
}

// A new hive, an item made with the wizard: it gets a new identifier, its
// keywords lower-cased and each once, the label learns the source's folder,
// the thumbnail is saved into the album, the keyword file learns the keywords
// and the card stands in the list.
TEST_F(EditorTest, NewCardThroughTheWizardInANewHive) {
    TFormKalvorBrowser& w = window();
    const QString fresh = m_root + "hives/uj.kap";
    ASSERT_TRUE(w.createHive(fresh));
    ASSERT_TRUE(w.keywords().ready);
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    ASSERT_TRUE(picture.save(m_root + "media/piros.bmp"));
    ASSERT_TRUE(w.Panel1->btnNewCard->isEnabled());

    WizardInput in;
    in.path = m_root + "media/alma.bmp";
    in.label = "Gyumolcsok";
    in.name = "Alma a fan";
    in.keys = "Gyumolcs\nPiros\ngyumolcs";
    in.desc = "Egy alma.";
    in.thumbnail = true;
    m_boxes.expectDialog([&](QDialog* d) { fillWizard(d, in); });
    m_boxes.expectFile(m_root + "media/piros.bmp");  // the thumbnail's picture
    QTest::mouseClick(w.Panel1->btnNewCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());

    const QString code = context().installConfig().installCode;
    const QString id = w.Panel1->editID->text();
    ASSERT_EQ(id.size(), 9);
    EXPECT_EQ(id.left(5), "P" + code);
    EXPECT_EQ(w.entries(), QStringList({"Alma a fan\t" + id}));
    EXPECT_EQ(w.loadedIndex(), 0);
    EXPECT_FALSE(w.modified());
    const TStringList rec = readItem(fresh, id);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(field(rec, "DENOM"), "Alma a fan");
    EXPECT_EQ(field(rec, "KEYS", 0), "gyumolcs");
    EXPECT_EQ(field(rec, "KEYS", 1), "piros");
    EXPECT_EQ(field(rec, "KEYS", 2), "");
    EXPECT_EQ(field(rec, "PROPS", 0), "Gyumolcsok");
    EXPECT_EQ(field(rec, "PROPS", 1), "alma.bmp");
    EXPECT_EQ(field(rec, "DESC"), "Egy alma.");
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(m_root));
    EXPECT_EQ(cat.labelPaths("Gyumolcsok"), QStringList({m_root + "media/"}));
    KeywordFile keys;
    keys.setFileName(KeywordFile::keyFileOf(fresh));
    ASSERT_TRUE(keys.load());
    EXPECT_EQ(keys.keywords(), QStringList({"gyumolcs", "piros"}));

    // The thumbnail went to the album under the card's name, in the picture's colour.
    QImage saved(context().albumDir() + code + "/" + id.mid(1) + ".jpg");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(100, 50));
    const QColor c = saved.pixelColor(50, 25);
    EXPECT_NEAR(c.red(), 200, 12);
    EXPECT_NEAR(c.green(), 30, 12);
    EXPECT_NEAR(c.blue(), 40, 12);

    // A second item gets the next identifier.
    in.name = "Korte";
    in.thumbnail = false;
    m_boxes.expectDialog([&](QDialog* d) { fillWizard(d, in); });
    w.mmNewCard->trigger();
    QCoreApplication::processEvents();
    const QString second = w.Panel1->editID->text();
    EXPECT_EQ(second.left(5), "P" + code);
    EXPECT_EQ(ItemId::decodeBase36(ItemId::counterOf(second)), ItemId::decodeBase36(ItemId::counterOf(id)) + 1);
    EXPECT_EQ(w.entries().size(), 2);
}

// The wizard cancelled, or the keyword list not ready: nothing is made.
TEST_F(EditorTest, NoNewCardWithoutTheWizardsOkOrTheKeywordList) {
    TFormKalvorBrowser& w = window();
    ASSERT_TRUE(w.createHive(m_root + "hives/uj.kap"));
    m_boxes.expectDialog([](QDialog* d) { QTest::mouseClick(qobject_cast<TFormWizard*>(d)->btnCancel, Qt::LeftButton); });
    QTest::mouseClick(w.Panel1->btnNewCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.entries().isEmpty());
    EXPECT_TRUE(w.Panel1->editID->text().isEmpty());

    w.keywords().ready = false;
    m_boxes.expect(QMessageBox::Ok);
    QTest::mouseClick(w.Panel1->btnNewCard, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_boxes.texts.size(), 2);
    EXPECT_EQ(m_boxes.texts[1], "A kulcsszavak listája még nem teljes,\na legyűjtés folyamatban van.");
    EXPECT_TRUE(w.entries().isEmpty());
}

// The integration copy: the item leads to the copy in the system folder; an
// existing copy is replaced only on Yes (No keeps the user's file as the
// item's source); the user's file is deleted only after a successful copy.
TEST_F(EditorTest, IntegrationCopyOfTheSource) {
    struct Case {
        const char* what;
        bool targetExists;
        QMessageBox::StandardButton answer;  // to "already exists"
        bool deleteSource;
        bool itemUsesCopy;
    };
    const Case cases[] = {
        {"free target, source deleted", false, QMessageBox::NoButton, true, true},
        {"existing target, No", true, QMessageBox::No, true, false},
        {"existing target, Yes", true, QMessageBox::Yes, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.what);
        TFormKalvorBrowser& w = window();
        const QString fresh = m_root + "hives/uj.kap";
        ASSERT_TRUE(w.createHive(fresh));
        const QString source = m_root + "mine/kep.bmp";
        writeFile(source, "BM-source");
        const QString code = context().installConfig().installCode;
        // The first identifier a fresh catalogue hands out.
        const QString id = "P" + code + "0000";
        const QString target = NewItem::integrationTarget(context().DestinationPath, code, id, source);
        ASSERT_EQ(target, m_root + "system/" + code + "/" + id.mid(1) + ".bmp");
        if (c.targetExists) writeFile(target, "OLD");

        WizardInput in;
        in.path = source;
        in.label = "Sajat";
        in.name = "Kep";
        in.copy = true;
        in.deleteSource = c.deleteSource;
        in.keys = "kep";
        m_boxes.texts.clear();
        m_boxes.expectDialog([&](QDialog* d) { fillWizard(d, in); });
        if (c.targetExists) m_boxes.expect(c.answer);
        QTest::mouseClick(w.Panel1->btnNewCard, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_boxes.allAnswered());
        if (c.targetExists) {
            ASSERT_EQ(m_boxes.texts.size(), 2);
            EXPECT_EQ(m_boxes.texts[1], target + " fájl már létezik.\nKívánja felülírni?");
        }

        const TStringList rec = readItem(fresh, id);
        ASSERT_FALSE(rec.empty());
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        QFile copy(target);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        if (c.itemUsesCopy) {
            EXPECT_EQ(field(rec, "PROPS", 1), id.mid(1) + ".bmp");
            EXPECT_EQ(cat.labelPaths("Sajat"), QStringList({m_root + "system/" + code + "/"}));
            EXPECT_EQ(copy.readAll(), "BM-source");
        } else {
            EXPECT_EQ(field(rec, "PROPS", 1), "kep.bmp");
            EXPECT_EQ(cat.labelPaths("Sajat"), QStringList({m_root + "mine/"}));
            EXPECT_EQ(copy.readAll(), "OLD");
        }
        // The user's file goes only with a copy made and the option on.
        EXPECT_EQ(QFileInfo::exists(source), !(c.itemUsesCopy && c.deleteSource));
        EXPECT_TRUE(m_boxes.allAnswered());
    }
}

// Keyword editing: a double click on the keyword list, or a press below its
// last entry, opens the wizard's keyword page on the card's keywords; OK
// takes the trimmed non-empty lines, Cancel changes nothing.
TEST_F(EditorTest, KeywordsEditedInTheWizard) {
    TFormKalvorBrowser& w = windowOnAlma();
    ASSERT_TRUE(w.keywords().ready);
    QStringList seen;
    m_boxes.expectDialog([&](QDialog* d) {
        auto* wiz = qobject_cast<TFormWizard*>(d);
        ASSERT_NE(wiz, nullptr);
        EXPECT_FALSE(wiz->newItemMode());
        EXPECT_EQ(wiz->page(), 2);
        seen = wiz->MemoKeys->toPlainText().split('\n');
        wiz->MemoKeys->setFocus();
        QTest::keyClick(wiz->MemoKeys, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(wiz->MemoKeys, Qt::Key_Return);
        QTest::keyClicks(wiz->MemoKeys, "  Uj kulcs ");
        QTest::keyClick(wiz->MemoKeys, Qt::Key_Return);
        QTest::keyClick(wiz->MemoKeys, Qt::Key_Return);
        QTest::mouseClick(wiz->btnOK, Qt::LeftButton);
    });
    const QRect first = w.Panel1->lbKeys->visualItemRect(w.Panel1->lbKeys->item(0));
    QTest::mouseDClick(w.Panel1->lbKeys->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_EQ(seen, QStringList({"gyümölcs", "piros"}));
    QStringList shown;
    for (int i = 0; i < w.Panel1->lbKeys->count(); ++i) shown << w.Panel1->lbKeys->item(i)->text();
    EXPECT_EQ(shown, QStringList({"gyümölcs", "piros", "Uj kulcs"}));
    EXPECT_TRUE(w.modified());
    EXPECT_TRUE(w.keywords().contains("Uj kulcs"));

    // A press below the last keyword opens it too; Cancel leaves the list.
    m_boxes.expectDialog([](QDialog* d) {
        auto* wiz = qobject_cast<TFormWizard*>(d);
        wiz->MemoKeys->setPlainText("mas");
        QTest::mouseClick(wiz->btnCancel, Qt::LeftButton);
    });
    const QRect last = w.Panel1->lbKeys->visualItemRect(w.Panel1->lbKeys->item(w.Panel1->lbKeys->count() - 1));
    QTest::mouseClick(w.Panel1->lbKeys->viewport(), Qt::LeftButton, Qt::NoModifier, last.center() + QPoint(0, 3 * last.height()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_boxes.allAnswered());
    EXPECT_EQ(w.Panel1->lbKeys->count(), 3);

    // Saved, the card keeps the edited keywords.
    w.Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    const TStringList rec = readItem(m_hive, kAlma.id);
    EXPECT_EQ(field(rec, "KEYS", 2), "Uj kulcs");
}

namespace {

// A style that pads line edits as it polishes them, as roomy desktop styles do.
class RoomyFields : public QProxyStyle {
public:
    RoomyFields() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    void polish(QWidget* w) override {
        QProxyStyle::polish(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setTextMargins(9, 0, 9, 0);
    }
    using QProxyStyle::polish;
};

}  // namespace

// Regression: with a style that sets its margins as it polishes a field, the
// modification time lost its last digits: the narrow fields were measured
// before the style had polished them.
TEST_F(EditorTest, NarrowFieldsShowTheirTextsWholeInARoomyStyle) {
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new RoomyFields);
    TFormKalvorBrowser& w = windowOnAlma();
    for (QLineEdit* field : {w.Panel1->editID, w.Panel1->EditModif}) {
        ASSERT_FALSE(field->text().isEmpty());
        const QMargins m = field->textMargins();
        EXPECT_EQ(m.left(), 9);
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()) + m.left() + m.right() + 4,
                  field->contentsRect().width())
            << field->objectName().toStdString() << ": " << field->text().toStdString();
    }
    closeWindow();
    QApplication::setStyle(QStyleFactory::create(before));
}
