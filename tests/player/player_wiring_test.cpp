// The main window's side of the player: a double click resolves the card's
// source through its label and plays it; failures give their messages.
#include "AppContext.h"
#include "LabelCatalogue.h"
#include "ModalAnswers.h"
#include "TCommandEvent.h"
#include "TFormKalvorBrowser.h"
#include "TFormPlayer.h"
#include "TmTouchPic.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Static arguments and an object that is never deleted, since QApplication uses argc and argv for
// as long as it lives.
QApplication& testApp() {
    static int argc = 1;
    static char name[] = "player_wiring_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The backslash is deliberate: the path must resolve to a file in a folder on a system that uses
// forward slashes.
const TestItem kFirst{"PA0010001", "Első", {"kép"}, "Képek", "kepek\\a.bmp", {}};
const TestItem kSecond{"PA0010002", "Második", {"kép"}, "Képek", "kepek/b.bmp", {}};
// No c.bmp is made in either folder, so the label has paths but the file is not found.
const TestItem kNowhere{"PA0010003", "Sehol", {"kép"}, "Képek", "kepek/c.bmp", {}};
// Its label exists but has an empty list of paths, which must give a different message from a file
// that is not found.
const TestItem kBare{"TA0010004", "Címke nélkül", {"szöveg"}, "Üres", "t.txt", {}};

class PlayerWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
        m_hive = m_root + "h/proba.kap";
        makeHive(m_hive, {kFirst, kSecond, kNowhere, kBare});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "one/", m_root + "two/"}));
        ASSERT_TRUE(cat.setLabelPaths("Üres", {}));
        QImage a(40, 30, QImage::Format_RGB32);
        a.fill(Qt::red);
        QDir().mkpath(m_root + "one/kepek");
        QDir().mkpath(m_root + "two/kepek");
        ASSERT_TRUE(a.save(m_root + "one/kepek/a.bmp"));
        a.fill(Qt::blue);
        ASSERT_TRUE(a.save(m_root + "two/kepek/a.bmp"));  // the first folder wins
        QImage b(50, 20, QImage::Format_RGB32);
        b.fill(Qt::green);
        ASSERT_TRUE(b.save(m_root + "two/kepek/b.bmp"));  // only in the second
        AppContext::Origin o;
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
        m_context->DefaultKAP = m_hive;
        m_window = std::make_unique<TFormKalvorBrowser>(*m_context, nullptr, QStringList{"kalvor"});
        m_player = std::make_unique<TFormPlayer>(*m_context, nullptr, nullptr);
        m_window->setPlayer(m_player.get());
        m_window->resize(700, 500);
        m_window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (const TestItem& it : {kFirst, kSecond, kNowhere, kBare}) m_window->addEntry(it.name + '\t' + it.id);
    }
    void TearDown() override {
        m_window->setPlayer(nullptr);
        m_player.reset();
        m_window.reset();
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_answers.allAnswered());
    }
    int rowOf(const QString& name) {
        for (int i = 0; i < m_window->lbCards->count(); ++i)
            if (m_window->lbCards->item(i)->text().startsWith(name + '\t')) return i;
        return -1;
    }
    void doubleClick(const QString& name) {
        TCardListView* l = m_window->lbCards;
        const QPoint at = l->visualItemRect(l->item(rowOf(name))).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    bool m_app = (testApp(), true);
    QTemporaryDir m_dir;
    QString m_root, m_hive;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TFormKalvorBrowser> m_window;
    std::unique_ptr<TFormPlayer> m_player;
    ModalAnswers m_answers;
};

}  // namespace

TEST_F(PlayerWiringTest, DoubleClickPlaysFromTheFirstFolderThatHoldsTheFile) {
    doubleClick("Első");
    ASSERT_TRUE(m_player->isVisible());
    EXPECT_EQ(m_player->windowTitle(), "PA0010001 : " + m_root + "one/kepek/a.bmp");
    EXPECT_EQ(m_player->IPicture->Picture().pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_TRUE(m_window->mmViewSrc->isChecked());
    EXPECT_EQ(m_player->loadedSource, "kepek\\a.bmp");
    // With the player open a click on another card plays it: only the second folder has it.
    TCardListView* l = m_window->lbCards;
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(rowOf("Második"))).center());
    ASSERT_TRUE(m_player->isVisible());
    EXPECT_EQ(m_player->windowTitle(), "PA0010002 : " + m_root + "two/kepek/b.bmp");
    EXPECT_EQ(m_player->Panels[1]->text(), "50×20/24 bit TrueColor");
    // Escape in the player closes it; the menu item loses its check mark.
    QTest::keyClick(m_player->IPicture, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_player->isVisible());
    EXPECT_FALSE(m_window->mmViewSrc->isChecked());
}

// Regression: the path resolved for the first play was used again for the
// same card, so a source that moved (a volume mounted elsewhere, a folder
// gone) played nothing at all.
TEST_F(PlayerWiringTest, EachPlayResolvesTheSourceAgain) {
    doubleClick("Első");
    ASSERT_TRUE(m_player->isVisible());
    EXPECT_EQ(m_player->windowTitle(), "PA0010001 : " + m_root + "one/kepek/a.bmp");
    // The first folder is gone now: the same card plays from the second.
    ASSERT_TRUE(QDir(m_root + "one").removeRecursively());
    doubleClick("Első");
    EXPECT_EQ(m_player->windowTitle(), "PA0010001 : " + m_root + "two/kepek/a.bmp");
    EXPECT_EQ(m_player->IPicture->Picture().pixel(0, 0), QColor(Qt::blue).rgb());
}

TEST_F(PlayerWiringTest, UnresolvedSourcesGiveTheirMessagesAndPlayNothing) {
    // Set up beforehand, because the box holds the double click until it is answered.
    m_answers.press("OK");
    doubleClick("Sehol");
    ASSERT_EQ(m_answers.texts.size(), 1);
    EXPECT_TRUE(m_answers.texts[0].startsWith("A forrás nem található a cimkéjéhez megadott útvonalakon."));
    EXPECT_FALSE(m_player->isVisible());
    EXPECT_FALSE(m_window->mmViewSrc->isChecked());
    m_answers.press("OK");
    doubleClick("Címke nélkül");
    ASSERT_EQ(m_answers.texts.size(), 2);
    // This message names the label, so the user knows which one needs a path.
    EXPECT_TRUE(m_answers.texts[1].startsWith("A forrás anyag cimkéje: \"Üres\"")) << m_answers.texts[1].toStdString();
    EXPECT_FALSE(m_player->isVisible());
}

// Regression: Enter in an empty card list, with no card shown, said the
// (empty) label of the card had no folders.
TEST_F(PlayerWiringTest, EnterWithNoCardShownPlaysNothing) {
    m_window->clearCardList();
    ASSERT_EQ(m_window->lbCards->count(), 0);
    m_window->lbCards->setFocus();
    QTest::keyClick(m_window->lbCards, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join(" / ").toStdString();
    EXPECT_FALSE(m_player->isVisible());
}
