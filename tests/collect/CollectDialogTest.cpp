/*
 * Drives the collection dialog with simulated clicks and key strokes and checks what it lists,
 * refuses and hands over for processing. The tests put small files under a temporary folder, type
 * that folder's path, press the search button and read the results straight after the click,
 * because the search runs inside it. Two callbacks on the form separate it from the rest of the
 * program: findKnown tells it which found files to leave out, and process does the work once OK
 * accepts the label and the keywords. Message boxes block the click that raises them, so their
 * answers are queued beforehand.
 */
#include "CollectTestSupport.h"
#include "Collector.h"

#include "AppContext.h"
#include "ModalAnswers.h"
#include "TFormCollect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QTest>

namespace {

class CollectDialog : public ::testing::Test {
protected:
    // Settings come from files under the temporary folder and the environment is switched off, so
    // the outcome does not depend on the machine's own configuration. The start folder is only
    // named here: putFile creates it with the first source, and the test without sources makes it
    // itself.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + "/";
        start = root + "src/";
        QDir().mkpath(root + "bin");
        AppContext::Origin o;
        o.programDir = root + "bin";
        o.systemConfigFile = root + "none.ini";
        o.userSettingsFile = root + "settings.ini";
        o.useEnvironment = false;
        context = std::make_unique<AppContext>(o);
        context->buildSoundsFilter(true);
    }
    // Runs after the test body, so an entry in answers.unexpected or a queued answer that was not
    // used fails a test whose own expectations all held.
    void TearDown() override {
        EXPECT_TRUE(answers.unexpected.isEmpty()) << answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(answers.allAnswered());
    }
    // Returns an active window, because the tests move the focus and ask which field has it. The
    // caller owns the form as a local of the test, so it is gone before the fixture's context is
    // destroyed. "CD2" is the proposed label, and the positions of the default keywords matter:
    // the keyword test selects rows 0 and 2.
    std::unique_ptr<TFormCollect> form(const QStringList& keywords = {"alma", "körte", "szilva"}) {
        auto f = std::make_unique<TFormCollect>(*context, QStringList{"CD1", "CD2"}, "CD2", keywords);
        f->show();
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
        return f;
    }
    // Types the start folder into the path field as a user would.
    void typePath(TFormCollect& f, const QString& path) {
        // Emptying the field first lets a test type a second path into the same form, as the first
        // test does after trying a missing folder.
        f.EditPath->setFocus();
        f.EditPath->selectAll();
        QTest::keyClick(f.EditPath, Qt::Key_Delete);
        typeText(f.EditPath, path);
    }
    // What the found-file list shows, read through the view's model.
    QStringList listed(const TFormCollect& f) {
        // Reads the rows as displayed, so files left out or removed are absent. The selection
        // plays no part here, unlike in linesToProcess().
        QStringList l;
        QAbstractItemModel* m = f.lbFiles->model();
        for (int i = 0; i < m->rowCount(); ++i) l << m->index(i, 0).data().toString();
        return l;
    }
    // A click with Ctrl toggles its row, so the old selection is cleared first, and a row given
    // twice would end up unselected. visualRect() answers in viewport coordinates, which is why
    // the viewport gets the click.
    void selectRows(TFormCollect& f, const QList<int>& rows) {
        f.lbFiles->setFocus();
        f.lbFiles->clearSelection();
        for (int r : rows) {
            const QRect rect = f.lbFiles->visualRect(f.lbFiles->model()->index(r, 0));
            QTest::mouseClick(f.lbFiles->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
        }
    }
    // Aims near the left edge, at the box itself: a check box reacts only on its box and text, so
    // the centre of one stretched wide by its layout could miss.
    void click(QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(6, c->height() / 2)); }

    // Members are initialised in the order of declaration, so this comma expression makes the
    // shared QApplication exist before the members below and before a form is created. The value
    // true has no further use.
    bool app = (collectApp(), true);
    QTemporaryDir m_dir;
    QString root, start;
    std::unique_ptr<AppContext> context;
    ModalAnswers answers;
};

}  // namespace

TEST_F(CollectDialog, OpensOnTheFirstPageWithEveryTypeOnAndSearchNeedsAFolderAndAType) {
    auto f = form();
    EXPECT_EQ(f->windowTitle(), "Források begyűjtése...");
    EXPECT_EQ(f->PageControl->currentIndex(), 0);
    EXPECT_EQ(f->PageControl->tabText(0), "Általános beállítások");
    EXPECT_EQ(f->PageControl->tabText(1), "Kulcsszavak");
    EXPECT_EQ(f->PageControl->tabText(2), "Találatok");
    EXPECT_EQ(f->gbTypes->title(), " Keresett típusok ");
    EXPECT_EQ(f->btnOK->text(), "Források feldolgozása");
    EXPECT_EQ(f->btnSearch->text(), "Források &keresése");
    for (QCheckBox* c : {f->cbPic, f->cbText, f->cbSnd, f->cbMovie, f->cbFormula, f->cbCopySrc, f->cbCreateDia})
        EXPECT_TRUE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_FALSE(f->cbDelSrc->isChecked());
    // Deleting the originals goes with copying them.
    QTest::mouseClick(f->cbDelSrc, Qt::LeftButton, {}, QPoint(6, f->cbDelSrc->height() / 2));
    // Turned on first, so that the checks after the next click show the option being cleared and
    // not just its initial state.
    EXPECT_TRUE(f->deleteSources());
    QTest::mouseClick(f->cbCopySrc, Qt::LeftButton, {}, QPoint(6, f->cbCopySrc->height() / 2));
    EXPECT_FALSE(f->cbDelSrc->isEnabled());
    EXPECT_FALSE(f->cbDelSrc->isChecked());
    EXPECT_FALSE(f->deleteSources());
    EXPECT_EQ(f->coLabels->currentText(), "CD2");
    EXPECT_FALSE(f->btnSearch->isEnabled());
    EXPECT_FALSE(f->btnOK->isEnabled());
    typePath(*f, root + "nowhere");
    EXPECT_FALSE(f->btnSearch->isEnabled());
    // The folder is made before its path is typed, so it is there at whatever moment the form
    // looks for it.
    QDir().mkpath(start);
    typePath(*f, start);
    EXPECT_TRUE(f->btnSearch->isEnabled());
    // With the five types off there is nothing to search for, although the folder is still valid.
    // Turning a single one back on is enough to enable the button again.
    for (QCheckBox* c : {f->cbPic, f->cbText, f->cbSnd, f->cbMovie, f->cbFormula}) QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(6, c->height() / 2));
    EXPECT_FALSE(f->btnSearch->isEnabled());
    QTest::mouseClick(f->cbFormula, Qt::LeftButton, {}, QPoint(6, f->cbFormula->height() / 2));
    EXPECT_TRUE(f->btnSearch->isEnabled());
}

TEST_F(CollectDialog, SearchListsTheFilesAndDeletePrunesTheList) {
    putFile(start + "top.JPG", "x");
    putFile(start + "a/x.bmp", "x");
    putFile(start + "a/t.txt", "x");
    putFile(start + "b/f.frm", "x");
    auto f = form();
    typePath(*f, start);
    // With the text type off, a/t.txt drops out and three of the four files remain.
    QTest::mouseClick(f->cbText, Qt::LeftButton, {}, QPoint(6, f->cbText->height() / 2));
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabFiles);
    // Paths are relative to the start folder, whose own files come before those of its subfolders.
    // top.JPG shows that the case of an extension does not matter for the match and is kept in the
    // list.
    EXPECT_EQ(listed(*f), (QStringList{"top.JPG", "a/x.bmp", "b/f.frm"}));
    EXPECT_EQ(f->LabelCount->text(), "3");
    EXPECT_TRUE(f->btnOK->isEnabled());
    // One selected line: all are processed; two: only those.
    selectRows(*f, {1});
    EXPECT_EQ(f->linesToProcess(), (QStringList{"top.JPG", "a/x.bmp", "b/f.frm"}));
    selectRows(*f, {0, 2});
    EXPECT_EQ(f->linesToProcess(), (QStringList{"top.JPG", "b/f.frm"}));
    // Delete works on the selection made above: rows 0 and 2 go, and a/x.bmp moves up to row 0.
    QTest::keyClick(f->lbFiles, Qt::Key_Delete);
    EXPECT_EQ(listed(*f), QStringList{"a/x.bmp"});
    EXPECT_EQ(f->LabelCount->text(), "1");
    EXPECT_TRUE(f->btnOK->isEnabled());
    selectRows(*f, {0});
    QTest::keyClick(f->lbFiles, Qt::Key_Delete);
    EXPECT_TRUE(listed(*f).isEmpty());
    // An empty list disables OK again, just as before the search.
    EXPECT_FALSE(f->btnOK->isEnabled());
    // The job takes the walked folder and the formula type from the patterns.
    EXPECT_EQ(f->job().startFolder, start);
    EXPECT_EQ(collect::typeLetterOf("f.frm", f->job().patterns), QChar('F'));
    // The text type was unticked for the search, so its patterns are not in the job and t.txt gets
    // the null letter.
    EXPECT_EQ(collect::typeLetterOf("t.txt", f->job().patterns), QChar());
}

TEST_F(CollectDialog, KnownFilesAreLeftOutUntilTheUserPutsThemBack) {
    putFile(start + "a.txt", "x");
    putFile(start + "b.txt", "y");
    putFile(start + "c.txt", "z");
    auto f = form();
    QStringList asked;
    QString askedStart;
    // A look-up with a fixed answer, which also records what the form passes to it. It receives
    // the complete found list, before anything is left out.
    f->findKnown = [&](const QString& startFolder, const collect::TFoundFiles& found, const std::function<bool()>&) {
        askedStart = startFolder;
        asked = found.lines();
        ContentIndex::TFoundContent c;
        // Results are keyed by row in the found list: b.txt is the second of three, so known
        // becomes {1: "TA0010007"}.
        for (int row = 0; row < found.size(); ++row)
            if (found.line(row) == "b.txt") c.known.insert(row, "TA0010007");
        return c;
    };
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    EXPECT_EQ(askedStart, start);
    EXPECT_EQ(asked, (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "c.txt"}));
    EXPECT_TRUE(f->cbSkipKnown->isVisible());
    EXPECT_TRUE(f->cbSkipKnown->text().contains("(1)"));
    // A skip box shows only when it has something to skip: one known file here, and no duplicates.
    EXPECT_FALSE(f->cbSkipDuplicates->isVisible());
    EXPECT_EQ(f->linesToProcess(), (QStringList{"a.txt", "c.txt"}));
    click(f->cbSkipKnown);
    // Unticking the box puts b.txt back in its place between the other two, not at the end.
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(f->LabelCount->text(), "3");
    // The row put back says which item holds its content.
    EXPECT_EQ(f->lbFiles->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "A kaptárban már megvan: TA0010007");
    EXPECT_TRUE(f->lbFiles->model()->index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_EQ(f->linesToProcess(), (QStringList{"a.txt", "b.txt", "c.txt"}));
}

// The real look-up: a file with the content of an earlier one of the same
// tree is left out until the user puts it back; removed lines stay removed.
TEST_F(CollectDialog, FilesFoundTwiceAreLeftOutUntilTheUserPutsThemBack) {
    // The five contents are three bytes long each, so size alone cannot tell the files apart: only
    // comparing the bytes shows that three of them are the same.
    putFile(start + "a.txt", "one");
    putFile(start + "b.txt", "two");
    putFile(start + "sub/a-copy.txt", "one");
    putFile(start + "sub/c.txt", "six");
    putFile(start + "sub/deeper/a-again.txt", "one");
    // Declared before the form because the callback holds a reference to it, so it outlives the
    // form.
    ContentIndex index;
    auto f = form();
    f->findKnown = [&](const QString& startFolder, const collect::TFoundFiles& found,
                       const std::function<bool()>& goOn) { return index.examine(startFolder, found, goOn); };
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabFiles);
    // Of the three files containing "one", the first in list order is kept and the two later ones
    // are left out: 5 - 2 = 3.
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "b.txt", "sub/c.txt"}));
    EXPECT_EQ(f->LabelCount->text(), "3");
    EXPECT_FALSE(f->cbSkipKnown->isVisible());
    ASSERT_TRUE(f->cbSkipDuplicates->isVisible());
    EXPECT_TRUE(f->cbSkipDuplicates->isChecked());
    EXPECT_EQ(f->cbSkipDuplicates->text(), "A gyűjtésben többször talált források kihagyása (2)");
    EXPECT_EQ(f->linesToProcess(), (QStringList{"a.txt", "b.txt", "sub/c.txt"}));
    // The user removes one line, then puts the duplicates back.
    selectRows(*f, {1});
    QTest::keyClick(f->lbFiles, Qt::Key_Delete);
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "sub/c.txt"}));
    click(f->cbSkipDuplicates);
    // Two duplicates return to the two remaining lines, which makes four. b.txt was removed by
    // hand, so unticking the box does not bring it back.
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "sub/a-copy.txt", "sub/c.txt", "sub/deeper/a-again.txt"}));
    EXPECT_EQ(f->LabelCount->text(), "4");
    // The hint names the first file with that content, not the nearer copy sub/a-copy.txt.
    EXPECT_EQ(f->lbFiles->model()->index(3, 0).data(Qt::ToolTipRole).toString(), "Ugyanaz, mint: a.txt");
    EXPECT_EQ(f->job().rows.size(), 4u);
    // The job's rows are positions in its found list, not texts, so a line is read through
    // files->line().
    EXPECT_EQ(f->job().files->line(f->job().rows[1]), "sub/a-copy.txt");
    click(f->cbSkipDuplicates);
    EXPECT_EQ(listed(*f), (QStringList{"a.txt", "sub/c.txt"}));
}

TEST_F(CollectDialog, ExistingKeywordsAreAddedTidiedAndOkChecksLabelAndKeywords) {
    putFile(start + "a.txt", "x");
    auto f = form();
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    bool processed = false;
    f->process = [&] { processed = true; };

    f->coLabels->setFocus();
    f->coLabels->lineEdit()->selectAll();
    QTest::keyClick(f->coLabels, Qt::Key_Delete);
    // The answer has to be queued before the click, since the box keeps the click from returning
    // until it is closed.
    answers.press("OK");
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    // value() gives an empty string when no box appeared, so the expectation fails where an index
    // out of range would stop the run.
    EXPECT_EQ(answers.texts.value(0), "Meg kell adni a forrás cimkét!");
    EXPECT_EQ(answers.titles.value(0), "Figyelem!");
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabGeneral);
    // The field that has the focus once the box is gone.
    EXPECT_TRUE(f->focusWidget() == f->coLabels || f->focusWidget() == f->coLabels->lineEdit());
    typeText(f->coLabels, "Új cimke");

    // The label is filled in now, so the same button gets past the first check and stops at the
    // keywords. The label is checked first.
    answers.press("OK");
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.texts.value(1), "Meg kell adnia legalább egy kulcsszót!");
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabKeys);
    EXPECT_EQ(f->focusWidget(), f->MemoKeys);
    EXPECT_FALSE(processed);

    typeText(f->MemoKeys, "  Zebra ");
    f->lbAllKeys->setFocus();
    // The later row is selected first, to show that the order of selecting does not decide the
    // order in the memo. The typed word loses its surrounding spaces and ends up last.
    f->lbAllKeys->item(2)->setSelected(true);
    f->lbAllKeys->item(0)->setSelected(true);
    EXPECT_TRUE(f->btnAdd->isEnabled());
    QTest::keyClick(f->lbAllKeys, Qt::Key_Space);
    EXPECT_EQ(f->MemoKeys->toPlainText(), "alma\nszilva\nZebra");
    EXPECT_FALSE(f->btnAdd->isEnabled());
    EXPECT_EQ(f->keywordLines(), (QStringList{"alma", "szilva", "Zebra"}));

    // No answer is queued for this click, since both checks pass now.
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    EXPECT_TRUE(processed);
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(f->label(), "Új cimke");
}

TEST_F(CollectDialog, CancelDuringTheSearchClosesWithoutProcessing) {
    for (int i = 0; i < 5; ++i) putFile(start + QString("d%1/f.txt").arg(i), "x");
    auto f = form();
    bool processed = false;
    f->process = [&] { processed = true; };
    // The look-up after the walk is where a slow search spends its time: the
    // user presses Cancel then.
    f->findKnown = [&](const QString&, const collect::TFoundFiles&, const std::function<bool()>& goOn) {
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
        // The look-up runs inside the search click, so goOn() must already be false here for a
        // real one to stop early.
        EXPECT_FALSE(goOn());
        return ContentIndex::TFoundContent{};
    };
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    // The form is closed by the time the search click returns, even though Cancel was pressed in
    // the middle of it.
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_FALSE(processed);
}

// The label proposed is selected, so typing replaces it; a label the
// catalogue cannot hold is refused on OK with its reason.
TEST_F(CollectDialog, TypingReplacesTheProposedLabelAndUnusableLabelsAreRefused) {
    putFile(start + "a.txt", "x");
    auto f = form();
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    bool processed = false;
    f->process = [&] { processed = true; };
    // A keyword is supplied up front, so that only the label can be the reason for a refusal.
    typeText(f->MemoKeys, "kulcs");
    // One case for each reason: a reserved name, a length of 41 characters, one over the limit of
    // 40, and a forbidden first character.
    const struct {
        QString label;
        QString message;
    } cases[] = {
        {"_LASTID", "A(z) \"_LASTID\" név a program saját nyilvántartásáé, cimke nem lehet."},
        {QString(41, 'c'), "A cimke legfeljebb 40 karakter hosszú lehet."},
        {"#cimke", "A cimke nem kezdődhet \"#\" vagy \"$\" jellel."},
    };
    for (const auto& k : cases) {
        // The search has moved the form to the list of files, so the first round needs this step
        // to reach the label field.
        f->PageControl->setCurrentWidget(f->TabGeneral);
        f->coLabels->setFocus();
        f->coLabels->lineEdit()->selectAll();
        typeText(f->coLabels->lineEdit(), k.label);
        answers.press("OK");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
        // The texts pile up over the rounds, so the newest one belongs to this case.
        EXPECT_EQ(answers.texts.last(), k.message);
        EXPECT_EQ(f->PageControl->currentWidget(), f->TabGeneral);
        EXPECT_FALSE(processed);
    }
    // A fresh dialog proposes "CD2", selected whole: typing replaces it.
    auto g = form();
    g->PageControl->setCurrentWidget(g->TabGeneral);
    // Nothing is selected by the test here. Without the form's own selection the old text would
    // remain part of the label.
    typeText(g->coLabels->lineEdit(), "Sajat");
    EXPECT_EQ(g->label(), "Sajat");
}

// The processing shows its progress in a window of its own (the count, the
// file, a bar); its Cancel stops the run, and the summary says so and counts
// what was made.
TEST_F(CollectDialog, ProcessingShowsItsProgressAndACancelledRunSaysSo) {
    // Names run from f000.txt to f399.txt, and each file holds its own number, so no two have the
    // same content.
    for (int i = 0; i < 400; ++i) putFile(start + QString("f%1.txt").arg(i, 3, 10, QChar('0')), QByteArray::number(i));
    HiveFixture hive(root);
    auto f = form();
    typePath(*f, start);
    QTest::mouseClick(f->btnSearch, Qt::LeftButton);
    f->coLabels->setFocus();
    f->coLabels->lineEdit()->selectAll();
    typeText(f->coLabels->lineEdit(), "Sajat");
    typeText(f->MemoKeys, "kulcs");
    f->cbCopySrc->setChecked(false);
    f->cbCreateDia->setChecked(false);

    bool sawWindow = false, sawCount = false, sawFile = false;
    // The run blocks the OK click below, so the progress window can only be observed from a timer
    // that fires while the run handles events.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QDialog* p = f->progressDialog();
        if (!p || !p->isVisible()) return;
        sawWindow = true;
        auto* count = p->findChild<QLabel*>("LabelProgressCount");
        auto* file = p->findChild<QLabel*>("LabelProgressFile");
        auto* bar = p->findChild<QProgressBar*>("PBProgress");
        // Waits until the bar reaches 20, so that Cancel lands after work has begun but well
        // before the end.
        if (!count || !bar || bar->value() < 20) return;
        sawCount = count->text().endsWith(" / 400 elem");
        sawFile = file && file->text().contains(".txt");
        QTest::mouseClick(p->findChild<QPushButton*>("btnProgressCancel"), Qt::LeftButton);
        watch.stop();
    });
    TCollectResult result;
    f->process = [&] {
        Collector c(hive.db, hive.catalogue, hive.keywords);
        c.reportEveryMs = 0;
        c.batchLimit = 50;
        // The form supplies the user's choices; the install code and the target folders have to be
        // filled in by the caller.
        TCollectJob j = f->job();
        j.installCode = "A001";
        j.destinationPath = hive.destination();
        j.albumDir = hive.albumDir();
        watch.start();
        result = f->collect(c, j, {});
        f->showSummary(result);
    };
    QString summary;
    // Queued before OK is clicked, because the summary is shown inside that click and waits to be
    // accepted.
    answers.then([&](QWidget* m) {
        summary = ModalAnswers::textOf(m);
        static_cast<QDialog*>(m)->accept();
    });
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(sawCount);
    EXPECT_TRUE(sawFile);
    EXPECT_TRUE(result.cancelled);
    // Items made before Cancel stay counted. Their exact number depends on timing, so only the
    // bounds are checked, and the summary must give the same number as the result.
    EXPECT_GT(result.itemsMade, 0);
    EXPECT_LT(result.itemsMade, 400);
    EXPECT_TRUE(summary.startsWith("A begyűjtés megszakadt.\nElkészült elemek: " + QString::number(result.itemsMade)))
        << summary.toStdString();
    // The pointer is null again after the run, and the watcher's first test relies on null meaning
    // that there is no window.
    EXPECT_EQ(f->progressDialog(), nullptr);
}
