// Every text of the main window and the search window fits the control that
// shows it, in Hungarian and in English, at the design size and at the
// smallest size the window allows. ctest runs this program at the scales
// 1, 1.5 and 2 (QT_SCALE_FACTOR).
#include "AppContext.h"
#include "LabelCatalogue.h"
#include "TFormKalvorBrowser.h"
#include "TFormSearch.h"
#include "BrowserFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// Accelerator marks are taken out before measuring because they take up no width of their own on
// screen.
QString plain(const QString& caption) { return stripAccelerators(caption); }

// The room a line edit gives its text: its contents less the inner margins.
int lineEditRoom(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    // A frameless edit gets a line width of 0, so the style takes no frame off its contents.
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    // Besides the text margins, 2 pixels go on each side for the edit's own inner margin: contents
    // 100 wide with no text margins leave 96 for the text.
    return r.width() - m.left() - m.right() - 2 * 2;
}

// What does not fit in `top` and the windows below it: one line each.
QStringList clipped(QWidget* top) {
    QStringList out;
    auto name = [](const QWidget* w) {
        return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    };
    // Widths and heights both pass through here. A need equal to the room still fits; only a
    // larger one adds a line.
    auto report = [&](const QWidget* w, const QString& text, int need, int room) {
        if (need > room)
            out << QStringLiteral("%1 \"%2\": needs %3, has %4").arg(name(w), text).arg(need).arg(room);
    };
    QList<QWidget*> all = top->findChildren<QWidget*>();
    // findChildren searches all levels but leaves out the widget it starts from, so that one is
    // put in front.
    all.prepend(top);
    for (QWidget* w : all) {
        // Hidden controls are passed over, and so are separate windows below `top`, since the
        // parent's space doesn't limit them.
        if (!w->isVisibleTo(top) || w->isWindow() && w != top) continue;
        // A control of the window's own (named, no drop shadow) cut by the edge
        // of the panel it stands on.
        const bool own = !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
                         !w->objectName().startsWith("Sh") && !w->objectName().startsWith("sh");
        if (QWidget* p = w->parentWidget(); own && p && w != top && !w->isWindow() && !w->size().isEmpty()) {
            // Geometry is given in the parent's coordinates, so it compares directly with the
            // parent's rect: a control at x 90 and 20 wide reaches out of a parent 100 wide.
            const QRect inside = p->rect();
            if (!inside.contains(w->geometry()))
                out << QStringLiteral("%1 reaches out of %2: %3,%4 %5x%6 in %7x%8")
                           .arg(name(w), name(p))
                           .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                           .arg(inside.width()).arg(inside.height());
        }
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // For rich text the width of the raw string would count the markup too, so it is not
            // measured.
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText) continue;
            // A wrapped label is bound by height, not width: the height its text takes at the
            // present width must fit.
            if (l->wordWrap())
                report(l, l->text(), l->heightForWidth(l->contentsRect().width()), l->contentsRect().height());
            else
                report(l, l->text(), fm.horizontalAdvance(plain(l->text())), l->contentsRect().width());
            // Checked for wrapped labels as well: at least one full line of the font must fit.
            report(l, l->text() + " (height)", fm.height(), l->contentsRect().height());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The edit inside a combo box belongs to that box and is not measured on its own.
            if (e->text().isEmpty() || qobject_cast<QComboBox*>(e->parentWidget())) continue;
            report(e, e->text(), fm.horizontalAdvance(e->text()), lineEditRoom(e));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            // The title gets 16 pixels on top of its text width, so a text of 80 needs a box 96
            // wide.
            report(g, g->title(), fm.horizontalAdvance(plain(g->title())) + 16, g->width());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (qobject_cast<QToolButton*>(b) || b->text().isEmpty()) continue;
            // The size hint comes from the style and counts the padding, or the indicator of a
            // check box, as well as the text.
            report(b, b->text(), b->sizeHint().width(), b->width());
            report(b, b->text() + " (height)", b->sizeHint().height(), b->height());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (c->isEditable()) continue;
            report(c, c->currentText(), c->sizeHint().width(), c->width());
        }
    }
    return out;
}

const TestItem kMovie{"MA0010123", "Vízesés a hegyekben, hosszú névvel", {"víz", "hegy"}, "Minta", "vizeses.avi",
                      {"Egy sor."}};
const TestItem kPicture{"PA0010124", "Napraforgó", {"virág"}, "Minta", "napraforgo.bmp", {}};

class FitTest : public BrowserFixtureT<::testing::TestWithParam<const char*>> {
protected:
    void SetUp() override {
        prepareRoot();
        // The settings and the language file must be in place before the window is made below; for
        // HUN neither is written.
        if (QString::fromLatin1(GetParam()) == "ENG") {
            writeFile(m_root + "bin/kalvor.ini", "[General]\nLanguageID=ENG\n");
            QFile lng(testBinDir() + "/Kalvor2_ENG.lng");
            ASSERT_TRUE(lng.open(QIODevice::ReadOnly)) << "the English file is not beside the test";
            writeFile(m_root + "bin/Kalvor2_ENG.lng", lng.readAll());
        }
        m_hive = m_root + "hives/fit.kap";
        makeHive(m_hive, {kMovie, kPicture});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        ASSERT_TRUE(cat.setLabelPaths("Minta", {m_root + "media/"}));
        context().layoutSuspended = false;
        window({"kalvor"}, QSize());  // at the window's own size
        ASSERT_TRUE(m_window->hiveOpen());
        for (const TestItem& it : {kMovie, kPicture}) m_window->addEntry(it.name + '\t' + it.id);
        // Row 1 is kMovie although it was added first, as the test below confirms by its
        // identifier. Other names here could change the row.
        m_window->lbCards->item(1)->setSelected(true);
        m_window->lbCardsClick(1);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_P(FitTest, MainWindowTextsFitAtTheDesignAndTheSmallestSize) {
    TFormKalvorBrowser& w = *m_window;
    // Empty texts are skipped when measuring, so without a loaded card the test could pass having
    // checked little.
    ASSERT_EQ(w.Panel1->editID->text(), kMovie.id);
    ASSERT_FALSE(w.Panel1->EditModif->text().isEmpty());
    // The longest list text: one entry of two selected, and read-only shown.
    w.PanelReadOnly->setText(m_context->LocalText("106", "Írásvédett"));
    w.PanelModified->setText(m_context->LocalText("105", "Módosult"));
    // The design rectangle (63,64)-(587,444), then as small as it goes.
    for (const QSize size : {QSize(524, 380), QSize(1, 1)}) {
        // Qt holds a resize to the window's minimum size, so 1x1 ends at the smallest size
        // allowed; the failure message prints the size reached.
        w.resize(size);
        w.setCardListWidth(180);
        QCoreApplication::processEvents();
        w.layoutWindow();
        const QStringList bad = clipped(&w);
        EXPECT_TRUE(bad.isEmpty()) << w.width() << "x" << w.height() << "\n" << bad.join('\n').toStdString();
        // Nothing of the window below the status bar.
        EXPECT_EQ(w.PanelFoot->mapTo(&w, QPoint(0, w.PanelFoot->height())).y(), w.height()) << size.width();
    }
}

TEST_P(FitTest, SearchWindowTextsFit) {
    TFormSearch* s = m_window->searchWindow();
    m_window->refreshStatus();
    m_window->mmSearch->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(s->isVisible());
    for (int method = 0; method < s->coMethod->count(); ++method) {
        s->coMethod->setCurrentIndex(method);
        // Called directly because setCurrentIndex signals nothing when the index stays the same,
        // as it may for method 0.
        s->coMethodChange();
        const QStringList bad = clipped(s);
        EXPECT_TRUE(bad.isEmpty()) << "method " << method << "\n" << bad.join('\n').toStdString();
    }
    EXPECT_GE(s->width(), 425);
    EXPECT_GE(s->height(), 330);
}

// The value reaches SetUp through GetParam, so each test runs once per language with its own
// window.
INSTANTIATE_TEST_SUITE_P(Languages, FitTest, ::testing::Values("HUN", "ENG"));
