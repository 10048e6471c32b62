// The card list as the user drives it: Shift and Ctrl with the arrows and the
// mouse, and the same list as a grid of thumbnails with the same keys,
// selection and loading, its thumbnails fetched for the cells drawn only.
#include "BrowserFixture.h"
#include "JpegWriter.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs"}, "Képek", "alma.jpg", {}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.jpg", {}};
const TestItem kCsengo{"SA0010003", "Csengő", {"hang"}, "Képek", "cseng.wav", {}};

class CardListTest : public BrowserFixture {
protected:
    void SetUp() override {
        prepareRoot();
        m_hive = m_root + "hive/Proba.kap";
        makeHive(m_hive, {kAlma, kKorte, kCsengo});
        // The album holds a green thumbnail of the first item.
        QDir().mkpath(m_root + "IGK/A001");
        QImage green(100, 50, QImage::Format_RGB32);
        green.fill(QColor(0, 160, 0));
        ASSERT_TRUE(writeJpeg(green, m_root + "IGK/A001/A0010001.jpg", 95, nullptr));
        addEntries(window(), {kAlma, kKorte, kCsengo});
    }

    TFormKalvorBrowser& w() { return *m_window; }
    QList<int> selectedRows() {
        QList<int> out;
        for (int i = 0; i < w().lbCards->count(); ++i)
            if (w().lbCards->item(i)->isSelected()) out << i;
        return out;
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(CardListTest, ShiftArrowsGrowAndShrinkTheSelectionAndCtrlClickToggles) {
    // Two hundred more entries (items not in the hive: they only fill the list).
    for (int i = 0; i < 200; ++i) w().addEntry(QString("Zz %1\tTA009%2").arg(i, 3, 10, QChar('0')).arg(i, 4, 10, QChar('0')));
    clickEntry(w(), 0);
    ASSERT_EQ(w().Panel1->EditName->text(), "Alma");
    ASSERT_TRUE(w().lbCards->hasFocus());
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0, 1, 2}));
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0, 1}));
    EXPECT_EQ(w().LabelListCount->text(), "203 elemből 2 kijelölve");
    clickEntry(w(), 4, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0, 1, 4}));
    clickEntry(w(), 4, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0, 1}));
    // Shift+End adds from the entry last pressed (row 4) to the end; Ctrl+I
    // leaves rows 2 and 3 ("Körte" and the first filler).
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(w().lbCards->selectedCount(), 2 + 199);
    EXPECT_EQ(w().lbCards->currentRow(), 202);
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), QList<int>({2, 3}));
    // Delete takes them off the list; the rest keep their order.
    key(Qt::Key_Delete);
    EXPECT_EQ(w().lbCards->count(), 201);
    EXPECT_EQ(w().lbCards->item(2)->text(), "Zz 001\tTA0090001");
    EXPECT_EQ(w().collectedIds().size(), 201);
    EXPECT_FALSE(w().collectedIds().contains("PA0010002"));
    EXPECT_FALSE(w().collectedIds().contains("TA0090000"));
    EXPECT_TRUE(w().collectedIds().contains("PA0010001"));
}

TEST_F(CardListTest, TheGridShowsThumbnailsOfTheCellsDrawnAndTakesTheListsKeys) {
    for (int i = 0; i < 500; ++i) w().addEntry(QString("Zz %1\tTA009%2").arg(i, 3, 10, QChar('0')).arg(i, 4, 10, QChar('0')));
    clickEntry(w(), 1);
    ASSERT_EQ(w().Panel1->EditName->text(), "Csengő");
    const int linesWidth = w().cardListWidth();
    QAction* grid = w().findChild<QAction*>("mmViewGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_TRUE(w().mmView->actions().contains(grid));
    grid->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w().lbCards->thumbnailGrid());
    EXPECT_EQ(w().lbCards->viewMode(), QListView::IconMode);
    EXPECT_EQ(w().lbCards->currentRow(), 1);  // the shown card stays current
    EXPECT_GT(w().cardListWidth(), linesWidth);  // room for more cells

    // Alma's cell shows its thumbnail: green at the centre of the picture box.
    const QImage shown = w().lbCards->viewport()->grab().toImage();
    const QRect cell = w().lbCards->rowRect(0);
    ASSERT_TRUE(cell.isValid());
    const QRgb centre = shown.pixel(cell.center().x(), cell.top() + 4 + 39);
    EXPECT_NEAR(qRed(centre), 0, 12);
    EXPECT_NEAR(qGreen(centre), 160, 12);
    EXPECT_NEAR(qBlue(centre), 0, 12);
    // Cells side by side: the second is right of the first, on its line.
    EXPECT_EQ(w().lbCards->rowRect(1).top(), cell.top());
    EXPECT_GT(w().lbCards->rowRect(1).left(), cell.left());
    // Only the cells drawn asked for their thumbnails.
    const int visible = (w().lbCards->viewport()->width() / 120) * (w().lbCards->viewport()->height() / 112 + 1);
    EXPECT_GT(w().lbCards->thumbnailsFetched(), 0);
    EXPECT_LE(w().lbCards->thumbnailsFetched(), visible + w().lbCards->viewport()->width() / 120);

    // The keys of the list: Left goes to the cell before and loads its card.
    w().lbCards->setFocus();
    key(Qt::Key_Left);
    EXPECT_EQ(w().lbCards->currentRow(), 0);
    EXPECT_EQ(w().Panel1->EditName->text(), "Alma");
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0, 1}));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w().lbCards->selectedCount(), 503);
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(w().lbCards->selectedCount(), 0);
    // A click on a cell loads it.
    clickEntry(w(), 2);
    EXPECT_EQ(w().Panel1->EditName->text(), "Körte");
    EXPECT_EQ(selectedRows(), QList<int>({2}));

    // Back to lines: the same selection and current entry, the width as before.
    grid->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w().lbCards->thumbnailGrid());
    EXPECT_EQ(w().lbCards->viewMode(), QListView::ListMode);
    EXPECT_EQ(selectedRows(), QList<int>({2}));
    EXPECT_EQ(w().lbCards->currentRow(), 2);
    EXPECT_EQ(w().cardListWidth(), linesWidth);
}
