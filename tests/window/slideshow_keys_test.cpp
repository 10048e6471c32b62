// The slide show as a presenter drives it: the keys a remote sends, and the
// timed advance with its remembered seconds.
#include "AppContext.h"
#include "JpegWriter.h"
#include "TFormProjector.h"
#include "TFormView.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class SlideShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "slideshow_keys_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        AppContext::Origin o;
        o.programDir = m_dir.path() + "/bin";
        o.systemConfigFile = m_dir.path() + "/none.ini";
        o.userSettingsFile = m_dir.path() + "/settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
        m_main = std::make_unique<QWidget>();
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(colours[i]);
            ASSERT_TRUE(writeJpeg(img, m_dir.path() + QString("/%1.jpg").arg(i), 95, nullptr));
            m_lines << QString("slide %1\tPA001000%1").arg(i);
        }
    }
    std::unique_ptr<TFormProjector> projector() {
        const QString dir = m_dir.path();
        auto resolver = [dir](QWidget*, const QString& id) {
            TSlideSource s;
            s.name = id;
            s.path = dir + "/" + id.right(1) + ".jpg";
            return s;
        };
        auto p = std::make_unique<TFormProjector>(*m_context, m_lines, 0, resolver, [] {}, 0, m_main.get());
        p->setGeometry(0, 0, 400, 300);
        p->show();
        p->activateWindow();
        p->setFocus();
        return p;
    }
    QTemporaryDir m_dir;
    std::unique_ptr<AppContext> m_context;
    QStringList m_lines;
    std::unique_ptr<QWidget> m_main;
};

}  // namespace

TEST_F(SlideShow, PresenterKeysStepForwardAndBack) {
    auto p = projector();
    QTest::keyClick(p.get(), Qt::Key_Return);
    ASSERT_EQ(p->lbSerie->currentRow(), 0);
    struct Step { Qt::Key key; int row; };
    const Step steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Space, 2},    {Qt::Key_Left, 1},   {Qt::Key_Backspace, 0},
        {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, 0}, {Qt::Key_Left, 0},  // no step before the first
    };
    for (const Step& s : steps) {
        QTest::keyClick(p.get(), s.key);
        EXPECT_EQ(p->lbSerie->currentRow(), s.row) << QKeySequence(s.key).toString().toStdString();
    }
    // The picture shown follows: back on the first, red.
    QImage shot(p->size(), QImage::Format_RGB32);
    p->render(&shot);
    const QColor middle(shot.pixel(200, 150));
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    // Space from the context menu does nothing (the menu's own "no key").
    p->PopupClick(9);
    EXPECT_EQ(p->lbSerie->currentRow(), 0);
}

TEST_F(SlideShow, TimedAdvanceStepsToTheEndAndItsSecondsAreRemembered) {
    {
        auto p = projector();
        EXPECT_EQ(p->advanceSeconds(), 0);
        EXPECT_FALSE(p->AdvanceTimer->isActive());
        // The seconds are asked for from the context menu.
        QTimer::singleShot(100, [] {
            auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto* spin = d->findChild<QSpinBox*>();
            ASSERT_NE(spin, nullptr);
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, "1");
            QTest::keyClick(spin, Qt::Key_Return);
        });
        p->mmAdvance->trigger();
        EXPECT_EQ(p->advanceSeconds(), 1);
        EXPECT_EQ(p->AdvanceTimer->interval(), 1000);
    }
    EXPECT_EQ(UserSettings(m_context->userSettingsFile(), m_context->userKey()).readInteger("Slide_Seconds", -1), 1);

    // A new show takes the seconds, waits on the start label, then steps on by itself.
    auto p = projector();
    EXPECT_EQ(p->advanceSeconds(), 1);
    p->AdvanceTimer->setInterval(50);  // the same steps, sooner
    QTest::qWait(200);
    EXPECT_EQ(p->lbSerie->currentRow(), 0);
    EXPECT_TRUE(p->shownPicture().isNull());
    QTest::keyClick(p.get(), Qt::Key_Return);
    QElapsedTimer t;
    t.start();
    while (p->AdvanceTimer->isActive() && t.elapsed() < 5000) QTest::qWait(20);
    EXPECT_EQ(p->lbSerie->currentRow(), 2);
    EXPECT_FALSE(p->AdvanceTimer->isActive());  // stopped at the end
    EXPECT_EQ(p->LabelDenom->text().trimmed(), QString::fromUtf8("vége"));
}

// The viewer without a card keeps its own name as its title.
TEST_F(SlideShow, ViewerWithoutACardIsCalledByItsOwnName) {
    QWidget cards;
    TFormView view(*m_context, m_main.get(), &cards);
    view.ShowCard(TThumbInfo{});
    EXPECT_EQ(view.windowTitle(), "Dia");
    QPixmap thumb(10, 10);
    view.ShowCard(TThumbInfo{"PA0010001", "x", "A0010001", &thumb, {}});
    EXPECT_EQ(view.windowTitle(), "PA0010001");
}
