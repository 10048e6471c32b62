// The card editor on the main window, driven as a user drives it: saving a
// card another program changed or deleted meanwhile.
#include "AppContext.h"
#include "HiveFiles.h"
#include "LabelCatalogue.h"
#include "TFormKalvorBrowser.h"
#include "BoxWatcher.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

QApplication& testApp() {
    static int argc = 1;
    static char name[] = "window_editor_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs", "piros"}, "Képek", "alma.bmp", {"Egy piros alma."}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.bmp", {}};

QString field(const TStringList& rec, const char* name, int line = 0) {
    TTBase db;
    return AnsiCodec::fromAnsi(db.GetFieldLine(&rec, name, line));
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { prepare("main"); }

    // A fresh data root with the two-item hive; a table of cases takes one each.
    void prepare(const QString& name) {
        if (m_window) {
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            m_window.reset();
        }
        m_context.reset();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/" + name + "/";
        qputenv("XDG_RUNTIME_DIR", (m_root + "run").toUtf8());
        QDir().mkpath(m_root + "run");
        QDir().mkpath(m_root + "bin");
        m_hive = m_root + "hives/test.kap";
        makeHive(m_hive, {kAlma, kKorte});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        writeFile(m_root + "media/alma.bmp", "BM");
    }

    AppContext& context() {
        if (!m_context) {
            AppContext::Origin o;
            o.programDir = m_root + "bin";
            o.systemConfigFile = m_root + "none.ini";
            o.userSettingsFile = m_root + "settings.ini";
            o.useEnvironment = false;
            m_context = std::make_unique<AppContext>(o);
            m_context->DefaultKAP = m_hive;
            m_context->DestinationPath = m_root + "system/";
        }
        return *m_context;
    }

    TFormKalvorBrowser& window() {
        m_window = std::make_unique<TFormKalvorBrowser>(context(), nullptr, QStringList{"kalvor"});
        m_window->resize(700, 500);
        m_window->show();
        QCoreApplication::processEvents();  // the two start-up commands
        QCoreApplication::processEvents();
        return *m_window;
    }

    // The window with Alma loaded by a click on its entry.
    TFormKalvorBrowser& windowOnAlma() {
        TFormKalvorBrowser& w = window();
        w.addEntry(kAlma.name + '\t' + kAlma.id);
        w.addEntry(kKorte.name + '\t' + kKorte.id);
        const QRect r = w.lbCards->visualItemRect(w.lbCards->item(0));
        QTest::mouseClick(w.lbCards->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.editID->text(), kAlma.id);
        return w;
    }

    // Types into a field where the user's keys land: the field takes the focus first.
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    void TearDown() override {
        if (m_window) {
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            m_window.reset();
        }
        EXPECT_TRUE(m_boxes.unexpected.isEmpty()) << m_boxes.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_boxes.allAnswered());
    }

    bool m_app = (testApp(), true);  // before the watcher's timer
    QTemporaryDir m_dir;
    QString m_root, m_hive;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TFormKalvorBrowser> m_window;
    BoxWatcher m_boxes;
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

        typeInto(w.EditName, " jonatan");
        w.MemoDesc->setFocus();
        QTest::keyClick(w.MemoDesc, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w.MemoDesc, " Friss.");
        ASSERT_TRUE(w.modified());

        m_boxes.texts.clear();
        m_boxes.expect(c.answer);
        w.btnSaveCard->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(m_boxes.texts.size(), 1);
        EXPECT_TRUE(m_boxes.texts[0].startsWith(QString::fromUtf8(c.expectedText))) << m_boxes.texts[0].toStdString();
        EXPECT_TRUE(m_boxes.texts[0].contains("A változtatásai a szerkesztőben maradtak."));

        const TStringList rec = readItem(m_hive, kAlma.id);
        if (c.answer == QMessageBox::No) {
            // Nothing written; the editor holds what the user typed.
            if (c.deleted) EXPECT_TRUE(rec.empty());
            else EXPECT_EQ(field(rec, "DENOM"), "Alma a másikból");
            EXPECT_EQ(w.EditName->text(), "Alma jonatan");
            EXPECT_EQ(w.MemoDesc->toPlainText(), "Egy piros alma. Friss.");
            EXPECT_TRUE(w.modified());
            EXPECT_EQ(w.editID->text(), kAlma.id);
        } else {
            ASSERT_FALSE(rec.empty());
            EXPECT_EQ(field(rec, "DENOM"), "Alma jonatan");
            EXPECT_EQ(field(rec, "DESC"), "Egy piros alma. Friss.");
            EXPECT_EQ(field(rec, "KEYS", 1), "piros");
            EXPECT_FALSE(w.modified());
            EXPECT_EQ(liveItems(m_hive), 2);
            // Saved again at once: the editor now knows the record as stored.
            typeInto(w.EditName, "!");
            w.btnSaveCard->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(field(readItem(m_hive, kAlma.id), "DENOM"), "Alma jonatan!");
        }
        EXPECT_TRUE(m_boxes.allAnswered());
    }
}
