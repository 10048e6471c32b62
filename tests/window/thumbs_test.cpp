// Thumbnails on the main window: shown in the editor, chosen, cleared and
// saved with the card; the viewer (F11) and the projector (F9).
#include "AppContext.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "LabelCatalogue.h"
#include "LabelEditor.h"
#include "TFormKalvorBrowser.h"
#include "TFormProjector.h"
#include "TFormView.h"
#include "TMsgDialog.h"
#include "BrowserFixture.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Alma and Körte differ in the album: SetUp writes a thumbnail file for Alma and none for Körte,
// so a test can pick a card with a picture or one without. An id loses its first letter to become
// a thumbnail name: PA0010001 goes with A0010001.jpg.
const TestItem kAlma{"PA0010001", "Alma", {"gyümölcs"}, "Képek", "alma.jpg", {}};
const TestItem kKorte{"PA0010002", "Körte", {"gyümölcs"}, "Képek", "korte.jpg", {}};
const TestItem kCsengo{"SA0010003", "Csengő", {"hang"}, "Képek", "cseng.wav", {}};

// One flat colour keeps the JPEG loss small and lets a single pixel near the middle stand for the
// whole picture.
QImage plain(QSize size, QColor colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// JPEG does not give back exact colours, so a channel may be off by up to the tolerance,
// inclusive: with 10, a green of 150 to 170 matches 160. Alpha is not compared.
bool near(QRgb a, QColor b, int tolerance = 10) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Sets up a small data root on disk and a main window on top of it. The tests queue their answers
// in m_boxes before the action that opens a dialog, because triggering such an action does not
// return until the dialog is closed.
class ThumbsTest : public BrowserFixture {
protected:
    // The hive, the catalogue, the media and the album are put in place before window() is called,
    // so the window starts on a finished root. A failed ASSERT leaves SetUp at once, and the test
    // body is then not run.
    void SetUp() override {
        prepareRoot();
        m_hive = m_root + "hive/Proba.kap";
        makeHive(m_hive, {kAlma, kKorte, kCsengo});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        // The items carry just a label and a file name; this entry is what leads from "Képek" and
        // alma.jpg to media/alma.jpg. The F9 tests depend on it.
        ASSERT_TRUE(cat.setLabelPaths("Képek", {m_root + "media/"}));
        QDir().mkpath(m_root + "media");
        ASSERT_TRUE(writeJpeg(plain({400, 300}, Qt::red), m_root + "media/alma.jpg", 95, nullptr));
        ASSERT_TRUE(writeJpeg(plain({300, 400}, Qt::blue), m_root + "media/korte.jpg", 95, nullptr));
        QFile wave(m_root + "media/cseng.wav");
        ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
        wave.write("RIFF");
        // The album has a landscape thumbnail of the first item.
        QDir().mkpath(m_root + "IGK/A001");
        // Green, while the source alma.jpg is red: a green pixel in the editor proves that the
        // album file was shown and not a reduced copy of the source.
        ASSERT_TRUE(writeJpeg(plain({100, 50}, QColor(0, 160, 0)), m_root + "IGK/A001/A0010001.jpg", 95, nullptr));

        addEntries(window(), {kAlma, kKorte, kCsengo});
    }

    void click(int row) { clickEntry(w(), row); }
    // Rows are looked up by id, so the tests do not depend on how the list is sorted.
    int rowOf(const QString& id) { return rowOfId(w(), id); }
    // Dereferences m_window unchecked, so it may be used only after window() has run, which SetUp
    // does last.
    TFormKalvorBrowser& w() { return *m_window; }
    // A cleared label holds a null pixmap, which converts to a null image of size 0 x 0, so a size
    // check also catches a missing picture.
    QImage editorPicture() { return w().Panel1->ImgDia->pixmap().toImage(); }
};

}  // namespace

TEST_F(ThumbsTest, EditorShowsTheAlbumThumbnailCentred) {
    click(rowOf("PA0010001"));
    const QImage shown = editorPicture();
    ASSERT_EQ(shown.size(), QSize(100, 50));
    EXPECT_TRUE(near(shown.pixel(50, 25), QColor(0, 160, 0)));
    // The picture is centred in a 100 x 100 area that begins at (2, 2). For 100 x 50 that leaves x
    // = 2 and y = 2 + (100 - 50) / 2 = 27.
    EXPECT_EQ(w().Panel1->ImgDia->geometry().topLeft(), QPoint(2, 27));
    click(rowOf("PA0010002"));  // no thumbnail anywhere
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
}

TEST_F(ThumbsTest, ChosenPictureIsSavedWithTheCardAsItsJpegThumbnail) {
    click(rowOf("PA0010002"));
    // Queued before the trigger, since the file dialog opens and is answered inside trigger().
    m_boxes.expectFile(m_root + "media/korte.jpg");
    w().Panel1->mmBrowseDia->trigger();
    QCoreApplication::processEvents();
    // The 300 x 400 source is reduced to a quarter so that its longer side becomes 100. The next
    // check follows from the same centring: x = 2 + (100 - 75) / 2 = 14 in whole pixels, y = 2.
    ASSERT_EQ(editorPicture().size(), QSize(75, 100));
    EXPECT_EQ(w().Panel1->ImgDia->geometry().topLeft(), QPoint(14, 2));
    EXPECT_FALSE(QFileInfo::exists(m_root + "IGK/A001/A0010002.jpg"));  // only the save writes it
    w().Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    QImage saved;
    ASSERT_TRUE(readJpeg(m_root + "IGK/A001/A0010002.jpg", saved, nullptr, nullptr));
    EXPECT_EQ(saved.size(), QSize(75, 100));
    EXPECT_TRUE(near(saved.pixel(37, 50), Qt::blue));
    // Loading the card again shows the saved thumbnail.
    click(rowOf("PA0010001"));
    click(rowOf("PA0010002"));
    EXPECT_TRUE(near(editorPicture().pixel(37, 50), Qt::blue));
}

// The picture dialog of the card editor names its filters in the user's
// language, its first filter takes the pictures of every kind the loader
// reads, and its list shows the sizes, kinds and dates whole.
TEST_F(ThumbsTest, PictureDialogFiltersAreInTheUsersLanguage) {
    // The first pass uses the Hungarian window from SetUp; the second builds a new root and a new
    // window, because the language comes from the ini file beside the program.
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "ENG" : "HUN");
        if (english) {
            prepareRoot("eng");
            QFile ini(m_root + "bin/kalvor.ini");
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            // The ini and the language file must be on disk before window() is called below, or
            // the new window would start without them.
            ini.write("[General]\nLanguageID=ENG\n");
            ini.close();
            ASSERT_TRUE(QFile::copy(QStringLiteral(KALVOR_ENG_LNG), m_root + "bin/Kalvor2_ENG.lng"));
            m_hive = m_root + "hive/Proba.kap";
            makeHive(m_hive, {kAlma});
            QDir().mkpath(m_root + "media");
            ASSERT_TRUE(writeJpeg(plain({400, 300}, Qt::red), m_root + "media/alma.jpg", 95, nullptr));
            addEntries(window(), {kAlma});
        }
        click(rowOf("PA0010001"));
        QStringList filters;
        // Stays -1 unless the list was really measured, so the check for 0 below also fails when
        // no file dialog came up or the folder never filled.
        int cutColumns = -1;
        m_boxes.expectDialog([&](QDialog* d) {
            // The cast and the lookup of "treeView" work on Qt's own dialog, whose list is a child
            // widget with that object name; a native dialog would offer no such child.
            if (auto* f = qobject_cast<QFileDialog*>(d)) {
                filters = f->nameFilters();
                // A folder of pictures read: their sizes, kinds and dates show whole.
                f->setDirectory(m_root + "media/");
                auto* view = f->findChild<QTreeView*>("treeView");
                // The file system model fills in the background, so the rows are polled for, up to
                // 200 times 10 ms, about two seconds.
                for (int wait = 0; view && wait < 200 && view->model()->rowCount(view->rootIndex()) == 0; ++wait)
                    QTest::qWait(10);
                // Gives the columns a moment to take their widths after the rows have arrived.
                QTest::qWait(50);
                if (view && view->model()->rowCount(view->rootIndex()) > 0) {
                    cutColumns = 0;
                    const QModelIndex root = view->rootIndex();
                    // Column 0, the file name, is left out; 1 to 3 are the size, the kind and the
                    // date. A column counts once however many of its rows are cut, because of the
                    // break, so the result is at most 3.
                    for (int c = 1; c < 4; ++c)
                        for (int r = 0; r < view->model()->rowCount(root); ++r) {
                            const QString text = view->model()->index(r, c, root).data().toString();
                            // The 6 pixels stand for the margins around the text: a text 60 wide
                            // needs a section of at least 66.
                            if (view->fontMetrics().horizontalAdvance(text) + 6 > view->header()->sectionSize(c)) {
                                ++cutColumns;
                                break;
                            }
                        }
                }
            }
            // Runs for whatever dialog appeared, so that trigger() returns and the test cannot
            // hang on it.
            d->reject();
        });
        w().Panel1->mmBrowseDia->trigger();
        QCoreApplication::processEvents();
        ASSERT_FALSE(filters.isEmpty());
        EXPECT_EQ(cutColumns, 0);
        EXPECT_TRUE(filters.first().startsWith(english ? "Pictures (" : "Képek (")) << filters.first().toStdString();
        for (const char* pattern : {"*.jpg", "*.png", "*.wmf", "*.heic"})
            EXPECT_TRUE(filters.first().contains(pattern)) << pattern;
        // The filters are searched as one string: the Hungarian word has to be somewhere in the
        // Hungarian pass and nowhere in the English one, so a single untranslated filter fails the
        // test.
        const QString all = filters.join(' ');
        EXPECT_EQ(all.contains("képek", Qt::CaseInsensitive), !english) << all.toStdString();
        EXPECT_EQ(all.contains("JPEG pictures"), english) << all.toStdString();
    }
}

TEST_F(ThumbsTest, ClearingWithNoStoresTheDashAndTheCardShowsNothing) {
    click(rowOf("PA0010001"));
    // "No" drops the thumbnail from this card but leaves the album file, which the checks after
    // the save tell apart.
    m_boxes.expect(QMessageBox::No);
    w().Panel1->mmClearDia->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
    w().Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    const TStringList rec = readItem(m_hive, "PA0010001");
    TTBase db;
    // The dash is a stored "no thumbnail". Without it the card would find A0010001.jpg in the
    // album again, since that file is still there.
    EXPECT_EQ(db.GetFieldLine(&rec, "DIA", 0), "-");
    EXPECT_TRUE(QFileInfo::exists(m_root + "IGK/A001/A0010001.jpg"));
    // Going to another card and back makes the editor load the record anew, so the empty picture
    // comes from the stored dash and not from what the editor still held.
    click(rowOf("PA0010002"));
    click(rowOf("PA0010001"));
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
    ASSERT_EQ(m_boxes.texts.size(), 1);
    // The question has to warn that another source may be using the file too.
    EXPECT_TRUE(m_boxes.texts[0].contains(QString::fromUtf8("más forrás is használhatja")));
}

TEST_F(ThumbsTest, ClearingWithYesDeletesTheFilesOnlyWhenTheCardIsSaved) {
    const QString own = m_root + "IGK/A001/A0010001.jpg";
    click(rowOf("PA0010001"));
    // The question's default is "Nem"; the user chooses "Igen".
    m_boxes.expectDialog([](QDialog* d) {
        auto* box = qobject_cast<TMsgDialog*>(d);
        // An ASSERT inside the lambda returns from the lambda only, so the dialog would stay
        // unanswered by it.
        ASSERT_TRUE(box && box->focusButton());
        EXPECT_EQ(box->focusButton()->text(), "&Nem");
        box->buttons().at(0)->click();
    });
    w().Panel1->mmClearDia->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
    EXPECT_TRUE(QFileInfo::exists(own));  // nothing is deleted before the save
    // Leaving the card without saving it keeps the thumbnail.
    m_boxes.expect(QMessageBox::No);
    // This click meets the question about the unsaved card, which the queued "No" answers. The
    // deletion waiting for the save is dropped with the other changes.
    click(rowOf("PA0010002"));
    EXPECT_TRUE(QFileInfo::exists(own));
    click(rowOf("PA0010001"));
    EXPECT_EQ(editorPicture().size(), QSize(100, 50));

    // The earlier choice went with the abandoned edit, so the clearing is done again, this time
    // followed by a save that carries out the deletion.
    m_boxes.expect(QMessageBox::Yes);
    w().Panel1->mmClearDia->trigger();
    QCoreApplication::processEvents();
    w().Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
}

// Regression: "Igen" deleted the album file another item's "$DIA" still named.
TEST_F(ThumbsTest, ClearingASharedThumbnailKeepsTheFileAnotherItemNames) {
    const QString own = m_root + "IGK/A001/A0010001.jpg";
    {
        // Gives Körte's record a reference to Alma's album file. The block ends the life of this
        // database object before the window goes on working with the same hive.
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, m_hive, "A001").ok);
        TestItem shares = kKorte;
        TStringList lines = itemLines(shares);
        // A field is a "$" line with its name followed by its value, so these two lines make DIA
        // point to A0010001.
        lines.insert(lines.end(), {"$DIA", "A0010001"});
        TStringList now;
        // The update takes the record as it was read together with the new lines, so the read has
        // to come first. Both calls return 0 on success.
        ASSERT_EQ(db.ReadRecord(ansi(kKorte.id), &now), 0);
        ASSERT_EQ(db.UpdateRecordAsRead(now, lines), 0);
    }
    click(rowOf("PA0010001"));
    m_boxes.expect(QMessageBox::Yes);
    w().Panel1->mmClearDia->trigger();
    QCoreApplication::processEvents();
    w().Panel1->btnSaveCard->click();
    QCoreApplication::processEvents();
    // The answer was "Igen", yet the file stays, because Körte's record still names it.
    EXPECT_TRUE(QFileInfo::exists(own));
    // The cleared card shows none from now on; the other still shows the file.
    TTBase db;
    const TStringList rec = readItem(m_hive, "PA0010001");
    EXPECT_EQ(db.GetFieldLine(&rec, "DIA", 0), "-");
    click(rowOf("PA0010002"));
    EXPECT_EQ(editorPicture().size(), QSize(100, 50));
    click(rowOf("PA0010001"));
    EXPECT_TRUE(w().Panel1->ImgDia->pixmap().isNull());
}

TEST_F(ThumbsTest, APictureThatCannotBeReadKeepsTheOldThumbnailAndSaysSo) {
    // The bytes begin like a JPEG and the name ends in .jpg, so the failure has to come from
    // decoding and not from the file's kind. The space after the second escape also ends it.
    writeFile(m_root + "media/broken.jpg", "\xff\xd8 this is no picture");
    click(rowOf("PA0010001"));
    const QImage before = editorPicture();
    ASSERT_EQ(before.size(), QSize(100, 50));
    // The answers are used in this order: the file dialog first, then the message about the
    // unreadable picture.
    m_boxes.expectFile(m_root + "media/broken.jpg");
    m_boxes.expect(QMessageBox::Ok);
    w().Panel1->mmBrowseDia->trigger();
    QCoreApplication::processEvents();
    // The file dialog leaves an entry in texts as well, so the message is the second one, at index
    // 1.
    ASSERT_EQ(m_boxes.texts.size(), 2);
    EXPECT_TRUE(m_boxes.texts[1].startsWith(QString::fromUtf8("A kép nem olvasható, a diakép nem változott:"))) << m_boxes.texts[1].toStdString();
    EXPECT_EQ(editorPicture(), before);
    // A failed choice must not mark the card as changed, or leaving it would ask about saving
    // nothing.
    EXPECT_FALSE(w().modified());
}

TEST_F(ThumbsTest, F11ShowsTheThumbnailInTheViewerAndF11ClosesIt) {
    click(rowOf("PA0010001"));
    // A shortcut fires only in the active window, so the key is sent after the activation is
    // confirmed.
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(w().lbCards, Qt::Key_F11);
    QCoreApplication::processEvents();
    TFormView* view = w().findChild<TFormView*>("FormView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(w().mmViewDia->isChecked());
    // The viewer takes the place of the editor's own picture panel: one is hidden while the other
    // is shown, and closing the viewer reverses it.
    EXPECT_FALSE(w().Panel1->PanelDia->isVisible());
    EXPECT_EQ(view->windowTitle(), "PA0010001");
    EXPECT_EQ(view->FootBar->currentMessage(), "Alma");
    EXPECT_EQ(view->Image->picture().size(), QSize(100, 50));

    // Down in the viewer steps the card list, and the viewer follows.
    QTest::keyClick(view, Qt::Key_Down);
    QCoreApplication::processEvents();
    // Compared with the id in the editor, since the test does not assume which card comes next;
    // the line after it makes sure that the list moved at all.
    EXPECT_EQ(view->windowTitle(), w().Panel1->editID->text());
    EXPECT_NE(view->windowTitle(), "PA0010001");

    // The viewer was shown as a window of its own, so the main window is made active again before
    // its shortcut is used.
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(w().lbCards, Qt::Key_F11);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Reads the same pointer as before, which relies on the viewer being hidden on closing and not
    // deleted.
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(w().mmViewDia->isChecked());
    EXPECT_TRUE(w().Panel1->PanelDia->isVisible());
}

TEST_F(ThumbsTest, F9RunsTheProjectorOverTheListUntilEscape) {
    click(rowOf("PA0010001"));
    ASSERT_TRUE(w().mmProjector->isEnabled());
    QRect shown;
    QString denom;
    bool seen = false;
    // The timer is set before F9 because the projector runs its own event loop inside keyClick();
    // the lambda works from within that loop, and its Escape lets the key press return.
    QTimer::singleShot(100, [&] {
        auto* projector = qobject_cast<TFormProjector*>(QApplication::activeModalWidget());
        if (!projector) projector = w().findChild<TFormProjector*>();
        if (!projector) return;
        seen = true;
        QTest::keyClick(projector, Qt::Key_Return);
        // Read between Return, which brings up the first item, and Escape, which ends the
        // projector.
        shown = projector->shownRect();
        denom = projector->LabelDenom->text();
        QTest::keyClick(projector, Qt::Key_Escape);
    });
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(w().lbCards, Qt::Key_F9);
    EXPECT_TRUE(seen);
    EXPECT_EQ(denom, " Alma ");
    EXPECT_FALSE(shown.isEmpty());
}

TEST_F(ThumbsTest, F9TellsWhyASourceCannotBeFoundAndHandsOverToThePathEditor) {
    // The card's label missing from the catalogue, a label without folders,
    // the file in none of the folders: each is told once, the projector closes
    // and the path editor opens.
    struct Case {
        // One way to make the source unfindable: breakIt damages the catalogue or the media
        // folder, and said lists the phrases that the message must contain.
        const char* what;
        std::function<void(LabelCatalogue&)> breakIt;
        QStringList said;
    };
    // The first two cases change the catalogue; the last leaves it alone and removes the file, so
    // the label has folders but none of them holds alma.jpg.
    const Case cases[] = {
        {"label missing",
         [](LabelCatalogue& cat) { ASSERT_TRUE(TLabelEditor(cat.store()).deleteLabel(QString::fromUtf8("Képek"))); },
         {QString::fromUtf8("A forrás anyag cimkéje: \"Képek\""), QString::fromUtf8("Hiányzik a cimkéhez rendelt útvonal leírása."),
          QString::fromUtf8("Használja a \"Beállítások\" menüpontot!")}},
        {"no folders", [](LabelCatalogue& cat) { ASSERT_TRUE(cat.setLabelPaths(QString::fromUtf8("Képek"), {})); },
         {QString::fromUtf8("A forrás anyag cimkéje: \"Képek\""), QString::fromUtf8("Hiányzik a cimkéhez rendelt útvonal leírása.")}},
        {"file gone", [this](LabelCatalogue&) { ASSERT_TRUE(QFile::remove(m_root + "media/alma.jpg")); },
         {QString::fromUtf8("A forrás nem található a cimkéjéhez megadott útvonalakon.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root));
        // Undoes the damage of the pass before: the label deleted or emptied there gets its folder
        // back, and the picture is written again if it is gone. The cases can thus stand in any
        // order.
        ASSERT_TRUE(cat.setLabelPaths(QString::fromUtf8("Képek"), {m_root + "media/"}));
        if (!QFileInfo::exists(m_root + "media/alma.jpg"))
            ASSERT_TRUE(writeJpeg(plain({400, 300}, Qt::red), m_root + "media/alma.jpg", 95, nullptr));
        // A failed ASSERT in breakIt ends only the lambda, and the pass goes on from here.
        c.breakIt(cat);
        click(rowOf("PA0010001"));
        // Emptied on each pass, so that index 0 below is this case's message.
        m_boxes.texts.clear();
        m_boxes.expect(QMessageBox::Ok);             // the message
        m_boxes.expectKeys(QString(), Qt::Key_Escape);  // the path editor, left as it is
        bool seen = false, closed = false;
        QTimer::singleShot(100, [&] {
            auto* projector = qobject_cast<TFormProjector*>(QApplication::activeModalWidget());
            if (!projector) return;
            seen = true;
            // The message box comes up and is answered while this key press is handled, so by the
            // next lines the projector has had its chance to close.
            QTest::keyClick(projector, Qt::Key_Return);
            QCoreApplication::processEvents();
            closed = !projector->isVisible();
        });
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
        QTest::keyClick(w().lbCards, Qt::Key_F9);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(closed);
        QTest::qWait(200);  // the posted path-editor command
        // Shows that the path editor really opened, as the queued Escape would otherwise be left
        // over.
        EXPECT_TRUE(m_boxes.allAnswered());
        ASSERT_GE(m_boxes.texts.size(), 2);
        for (const QString& line : c.said) EXPECT_TRUE(m_boxes.texts[0].contains(line)) << m_boxes.texts[0].toStdString();
        // Exactly the message and the path editor: a message told twice would make it 3.
        EXPECT_EQ(m_boxes.texts.size(), 2);
    }
}
