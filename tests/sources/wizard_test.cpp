// The new item wizard driven as a user drives it on the offscreen platform:
// clicks on the type list and the buttons, text typed into the fields, files
// picked in the real file dialogs.
#include "AppContext.h"
#include "LabelCatalogue.h"
#include "ModalAnswers.h"
#include "TFormWizard.h"
#include "WindowTestSupport.h"
#include "WizardArt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Drives a TFormWizard with synthetic clicks and key presses and checks what it then exposes:
// page, type letter, texts, thumbnail and button states. Each test builds its wizard over the
// fixture's AppContext, whose folders lie in a temporary directory. Answers to modal windows are
// queued in m_answers before the click that opens them, because that click returns only once the
// window is closed. TearDown then requires that the queued answers were used and that no
// unexpected window appeared. Small helpers find click positions, make picture and sound data, and
// compare drawn pixels with expected colours.
QApplication& testApp() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static. The object is created on the first call and shared by later ones, since a process
    // may hold only one.
    static int argc = 1;
    static char name[] = "wizard_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The type list's entries as shown.
QList<QRadioButton*> typeButtons(const TFormWizard& w) {
    QList<QRadioButton*> out;
    // The group hands out plain QAbstractButton pointers. The cast holds only while its members
    // are radio buttons, and the tests rely on the group's order matching the list: index 0 is
    // "Kép", index 4 "Képlet".
    for (QAbstractButton* b : w.rgTypeButtons->buttons()) out << static_cast<QRadioButton*>(b);
    return out;
}

void click(QWidget* w, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // A fatal assertion in a helper leaves only the helper. The test is marked as failed but goes
    // on with its next line.
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString() << " is not visible";
    QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
}

// Radio buttons and check boxes are clicked on their mark.
void clickMark(QAbstractButton* b, QStyle::SubElement mark) {
    ASSERT_TRUE(b->isVisible());
    QStyleOptionButton opt;
    opt.initFrom(b);
    // The rectangle comes from the style because a radio button or check box may react only on its
    // mark and text. The centre of a widget stretched wider than its text could miss both.
    const QRect r = b->style()->subElementRect(mark, &opt, b);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, r.center());
}
void clickRadio(QRadioButton* b) { clickMark(b, QStyle::SE_RadioButtonIndicator); }
void clickCheck(QCheckBox* b) { clickMark(b, QStyle::SE_CheckBoxIndicator); }

void clickItem(QListWidget* list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // visualItemRect answers in viewport coordinates, so the click must go to the viewport and not
    // to the list itself. The row has to exist, as item() gives null for one out of range.
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
}

// A picture split in four quarters: red top left, green top right, blue
// bottom left, yellow bottom right.
QImage quarters(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    // The right and lower quarters take the remainder of the halving, so an odd size leaves no
    // gap: a width of 5 is split into 2 and 3.
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

// Each channel must differ by less than 40, which leaves room for the blending that scaling
// causes. Alpha is not compared.
bool near(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 && qAbs(qBlue(a) - b.blue()) < 40;
}

// One MPEG 1 layer III frame, 128 kbit/s at 44.1 kHz, stereo, body zero.
QByteArray layer3Frame() {
    // Length of a frame without a padding byte: 144 * 128000 / 44100 is 417.96, cut to 417 by the
    // integer division. Frames laid end to end must have exactly this length, or the next header
    // is not where a reader looks for it.
    QByteArray frame(144 * 128000 / 44100, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    // The upper four bits hold the bit rate index, and 9 means 128 kbit/s for this layer. The zero
    // bits below it select 44.1 kHz and no padding, and the fourth byte stays zero, which means
    // stereo.
    frame[2] = char(9 << 4);
    return frame;
}

// An ID3 version 1 tag: "TAG", title, artist, album (30 bytes each), year
// (4), comment (30) and genre.
QByteArray id3v1(const QByteArray& title, const QByteArray& artist) {
    // Cuts a longer value and fills a shorter one with zero bytes, so the width is exact either
    // way. The tag then comes to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the size a reader
    // expects at the end of the file.
    auto field = [](QByteArray b, int n) { b.truncate(n); return b + QByteArray(n - b.size(), '\0'); };
    return "TAG" + field(title, 30) + field(artist, 30) + field({}, 30) + field({}, 4) + field({}, 30) + '\xff';
}

// Gives each test its own folder tree, context and queue of answers, so nothing carries over from
// one test to the next except the application object.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        // The closing slash is part of m_root, so tests append file names to it directly.
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
        AppContext::Origin o;
        // Program folder, settings and data all point below the temporary directory and the
        // environment is switched off, so the result does not depend on the machine's own
        // configuration.
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        o.xdgDataHome = m_root + "data";
        m_context = std::make_unique<AppContext>(o);
    }
    void TearDown() override {
        // Both checks are non-fatal, so a stray window and a leftover answer are reported
        // together.
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_answers.allAnswered());
    }
    // The catalogue is passed on as a plain pointer and stays the caller's, who must keep it alive
    // as long as the wizard.
    std::unique_ptr<TFormWizard> shown(LabelCatalogue* catalogue = nullptr) {
        auto w = std::make_unique<TFormWizard>(*m_context, catalogue);
        w->show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result does not allow. The wait matters because clicks need a window that is already
        // on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // The file picked in the open dialog: the dialog shown in the file's
    // folder, the file clicked in its list, then Open.
    void pickFile(const QString& file) {
        // Only queues the work. The lambda runs later, when the dialog has opened, so it holds its
        // own copy of the file name; call pickFile before the click on the browse button.
        m_answers.then([file](QWidget* m) {
            auto* f = qobject_cast<QFileDialog*>(m);
            ASSERT_NE(f, nullptr) << m->metaObject()->className();
            // The list or the detail view, whichever the dialog shows.
            QAbstractItemView* view = f->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
            // Both views exist in Qt's own file dialog under these object names, but only one is
            // visible at a time. A native dialog would have neither.
            if (!view || !view->isVisible()) view = f->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            ASSERT_NE(view, nullptr);
            // The dialog's model reads the folder in the background, so the file's row may turn up
            // only some time after this call. That is why the search below is repeated until a
            // time limit.
            f->setDirectory(QFileInfo(file).absolutePath());
            const QString name = QFileInfo(file).fileName();
            QModelIndex found;
            auto listed = [&] {
                // The root index is fetched anew on each try, since the view's root and rows can
                // change while the folder loads. Column 0 holds the file name.
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    const QModelIndex i = view->model()->index(r, 0, root);
                    if (i.data().toString() == name) found = i;
                }
                return found.isValid();
            };
            // Waits up to a second with the dialog's first filter. If the name does not show up,
            // the End key selects the last filter and the search gets three more seconds.
            if (!QTest::qWaitFor(listed, 1000)) {
                // Not of the offered kinds: the last filter shows all files.
                auto* types = f->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_NE(types, nullptr);
                types->setFocus();
                QTest::keyClick(types, Qt::Key_End);
                (void)QTest::qWaitFor(listed, 3000);  // checked just below
            }
            ASSERT_TRUE(found.isValid()) << name.toStdString() << " is not listed";
            // Without scrolling, a row far down a long list has its rectangle outside the viewport
            // and the click would miss it.
            view->scrollTo(found);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
            auto* box = f->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(box, nullptr);
            QPushButton* open = box->button(QDialogButtonBox::Open);
            ASSERT_NE(open, nullptr);
            EXPECT_TRUE(open->isEnabled());
            QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
            EXPECT_FALSE(f->isVisible()) << "the dialog did not take " << file.toStdString();
            // A dialog that is still open would keep its event loop running and the test would
            // hang, so it is closed here after the failure has been recorded.
            if (f->isVisible()) f->reject();
        });
    }
    // Returns the full path, ready to be typed or picked.
    QString write(const QString& name, const QByteArray& bytes) {
        writeFile(m_root + name, bytes);
        return m_root + name;
    }

    QApplication& m_app = testApp();  // before the answers' timer
    // Declared before m_context and therefore destroyed after it: the folder is removed only when
    // the context is gone.
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
    ModalAnswers m_answers;
};

}  // namespace

TEST_F(WizardTest, TypeListOffersTheFiveTypesWithLetters) {
    auto w = shown();
    const QList<QRadioButton*> types = typeButtons(*w);
    QStringList names;
    for (QRadioButton* b : types) names << b->text();
    EXPECT_EQ(names, (QStringList{"Kép", "Szöveg", "Hang", "Film", "Képlet"}));
    // Looks through the radio buttons of the whole wizard, not just the group, so an entry placed
    // outside the group would be found too.
    for (QRadioButton* b : w->findChildren<QRadioButton*>()) EXPECT_NE(b->text(), QStringLiteral("Molekula"));
    EXPECT_EQ(w->rgType->title(), QStringLiteral(" Elem típusa "));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Új elem létrehozása"));

    // The letters stand in the order of the buttons, so index i serves both: the click on entry 2
    // ("Hang") must give 'S'.
    const char letters[] = "PTSMF";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(letters[i]);
        ASSERT_EQ(w->page(), 0);
        EXPECT_FALSE(w->btnNext->isEnabled());
        EXPECT_FALSE(w->btnBack->isEnabled());
        clickRadio(typeButtons(*w)[i]);
        // A click on a type moves on at once.
        EXPECT_EQ(w->page(), 1);
        EXPECT_EQ(w->typeLetter(), QLatin1Char(letters[i]));
        EXPECT_TRUE(w->btnBack->isEnabled());
        EXPECT_TRUE(w->TabFile->isVisible());
        click(w->btnBack);
        // Back clears the choice, so the same type can be clicked again.
        EXPECT_EQ(w->page(), 0);
        EXPECT_EQ(w->rgTypeButtons->checkedButton(), nullptr);
        EXPECT_TRUE(w->typeLetter().isNull());
        EXPECT_FALSE(w->btnBack->isEnabled());
    }
    // The same type twice in a row works only because Back unchecked the button in between.
    clickRadio(typeButtons(*w)[2]);
    click(w->btnBack);
    clickRadio(typeButtons(*w)[2]);
    EXPECT_EQ(w->page(), 1);
    EXPECT_EQ(w->typeLetter(), QLatin1Char('S'));
}

// Next needs a path, a label and a name that is more than spaces. The test creates none of the
// files it names, so the button must not depend on their existence.
TEST_F(WizardTest, NextOnTheFilePageWaitsForPathLabelAndName) {
    // The path proposes its file's name (without the extension) while the
    // name is empty; a name typed over the proposal replaces it.
    struct Case {
        const char* path;
        const char* label;
        const char* name;
        bool next;
        // What itemName() gives once the three fields are typed. It is trimmed, so three spaces
        // give an empty name and keep Next closed. Only the last extension is cut from a proposal:
        // "kép.tar.gz" becomes "kép.tar".
        const char* itemName;
    } const cases[] = {
        {"", "", "", false, ""},
        {"/a/b.txt", "", "", false, "b"},
        {"/a/b.txt", "CD1", "", true, "b"},
        {"/a/b.txt", "", "Név", false, "Név"},
        {"", "CD1", "Név", false, "Név"},
        {"/a/b.txt", "CD1", "   ", false, ""},
        {"/a/b.txt", "CD1", "Név", true, "Név"},
        {"/a/kép.tar.gz", "CD1", "", true, "kép.tar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "|" + c.label + "|" + c.name);
        auto w = shown();
        w->setLabelList({"CD1", "CD2"});
        clickRadio(typeButtons(*w)[1]);
        ASSERT_EQ(w->page(), 1);
        EXPECT_FALSE(w->btnNext->isEnabled());
        // The path has to come first: its proposal is made while the name is empty, and the name
        // typed last must replace it.
        typeText(w->EditPath, QString::fromUtf8(c.path));
        typeText(w->coLabels, QString::fromUtf8(c.label));
        typeText(w->EditName, QString::fromUtf8(c.name));
        EXPECT_EQ(w->btnNext->isEnabled(), c.next);
        EXPECT_EQ(w->itemName(), QString::fromUtf8(c.itemName));
        if (c.next) {
            click(w->btnNext);
            EXPECT_EQ(w->page(), 2);
            // The keyword page waits for a keyword.
            EXPECT_FALSE(w->btnNext->isEnabled());
            EXPECT_EQ(w->labelText(), QStringLiteral("CD1"));
            // Clearing the name on the way back closes the way again.
            click(w->btnBack);
            w->EditName->setFocus();
            QTest::keyClick(w->EditName, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w->EditName, Qt::Key_Delete);
            // Path and label are still filled, so the empty name alone closes Next. Emptying the
            // field by hand does not bring the proposal back.
            EXPECT_FALSE(w->btnNext->isEnabled());
        }
    }
}

// What a saved card would refuse is refused on its page, before the wizard
// closes and anything is copied: the reason is shown, the page stays and the
// focus goes to the field.
TEST_F(WizardTest, NextRefusesWhatTheCardWouldRefuseOnItsPage) {
    const struct {
        const char* path;
        // A QString, as one case builds its label when the test runs: 41 characters, one more than
        // the limit of 40. The two spellings of _LASTID give the same message in capitals, so the
        // check ignores case.
        QString label;
        const char* name;
        const char* keys;  // typed on the keyword page; null: refused on the file page
        QString message;
        const char* field;
    } cases[] = {
        {"/a/b.txt", "_LASTID", "Név", nullptr, "A(z) \"_LASTID\" név a program saját nyilvántartásáé, cimke nem lehet.", "coLabels"},
        {"/a/b.txt", "_lastid", "Név", nullptr, "A(z) \"_LASTID\" név a program saját nyilvántartásáé, cimke nem lehet.", "coLabels"},
        {"/a/b.txt", QString(41, 'c'), "Név", nullptr, "A cimke legfeljebb 40 karakter hosszú lehet.", "coLabels"},
        {"/a/b.txt", "Minta", "Ж", nullptr, "A szöveg olyan karaktert tartalmaz (Ж),\namely nem rögzíthető.", "EditName"},
        {"/a/Жb.txt", "Minta", "Név", nullptr, "A szöveg olyan karaktert tartalmaz (Ж),\namely nem rögzíthető.", "EditPath"},
        {"/a/b.txt", "Minta", "Név", "kulcsЖ", "A szöveg olyan karaktert tartalmaz (Ж),\namely nem rögzíthető.", "MemoKeys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto w = shown();
        w->setLabelList({"Minta"});
        clickRadio(typeButtons(*w)[1]);
        typeText(w->EditPath, QString::fromUtf8(c.path));
        // Selecting first makes the typed text replace what the field holds. For the name below,
        // that is the proposal made from the path.
        w->coLabels->lineEdit()->selectAll();
        typeText(w->coLabels, c.label);
        w->EditName->selectAll();
        typeText(w->EditName, QString::fromUtf8(c.name));
        // The page on which the refusal is expected, and where the wizard must stay: 2 when the
        // case types keywords, otherwise 1.
        const int page = c.keys ? 2 : 1;
        if (c.keys) {
            click(w->btnNext);
            ASSERT_EQ(w->page(), 2);
            typeText(w->MemoKeys, QString::fromUtf8(c.keys));
        }
        // Queued before the click, since the message box blocks inside it until OK is pressed.
        m_answers.press("OK");
        click(w->btnNext);
        // Fatal, because last() on an empty list is not allowed.
        ASSERT_FALSE(m_answers.texts.isEmpty());
        EXPECT_EQ(m_answers.texts.last(), c.message);
        EXPECT_EQ(w->page(), page);
        // The wizard's own focus (the window is active again once the box is gone).
        QWidget* focus = w->focusWidget();
        ASSERT_NE(focus, nullptr);
        // In an editable combo box the focus may sit on the inner line edit, whose own name is a
        // different one. The parent's name is therefore accepted as well.
        const bool onField = focus->objectName() == c.field || focus->parentWidget()->objectName() == c.field;
        EXPECT_TRUE(onField) << focus->objectName().toStdString();
        EXPECT_TRUE(w->isVisible());
    }
}

// The label the wizard is opened with is selected: typing replaces it.
TEST_F(WizardTest, APrefilledLabelIsReplacedByTyping) {
    auto w = shown();
    w->setLabelList({"Minta", "Sajat"}, "Minta");
    clickRadio(typeButtons(*w)[0]);
    ASSERT_EQ(w->page(), 1);
    // A line edit selects its whole text when it gets the focus by Tab, but not with the mouse
    // reason. So the selection tested here is the one the wizard made; without it the result would
    // be a mix of "Minta" and "Sajat2".
    w->coLabels->setFocus(Qt::MouseFocusReason);
    typeText(w->coLabels->lineEdit(), "Sajat2");
    EXPECT_EQ(w->labelText(), "Sajat2");
}

TEST_F(WizardTest, WalkThroughToOkGivesTheItem) {
    auto w = shown();
    w->setLabelList({"CD1"}, "CD1");
    w->setKeywordList({"alma", "körte"});
    const QString src = write("szoveg.txt", "x");
    // From here on the typing goes to whatever widget has the focus, so the test also covers the
    // focus on each new page and the Tab order.
    clickRadio(typeButtons(*w)[1]);
    // Each page takes the typing where it starts: the path, the keywords, the description.
    ASSERT_EQ(QApplication::focusWidget(), w->EditPath);
    typeText(QApplication::focusWidget(), src);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // past the browse button
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->coLabels);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->EditName);
    typeText(QApplication::focusWidget(), QStringLiteral("Egy szöveg"));
    EXPECT_FALSE(w->btnOK->isVisible());
    // Enter in a field answers for Next.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(w->page(), 2);
    EXPECT_FALSE(w->btnOK->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), w->MemoKeys);
    // The spaces around the word are typed on purpose: keywordLines() must give back "vers"
    // without them.
    typeText(QApplication::focusWidget(), QStringLiteral("  vers  "));
    EXPECT_TRUE(w->btnNext->isEnabled());
    click(w->btnNext);
    ASSERT_EQ(w->page(), 3);
    // OK takes the place of Next on the last page, so only one of the two is visible.
    EXPECT_TRUE(w->btnOK->isVisible());
    EXPECT_FALSE(w->btnNext->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), w->MemoDesc);
    typeText(QApplication::focusWidget(), QStringLiteral("első sor"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    typeText(QApplication::focusWidget(), QStringLiteral("második"));
    EXPECT_TRUE(w->isVisible());  // Enter in the description is a new line
    // Back from the last page hides OK again.
    click(w->btnBack);
    EXPECT_FALSE(w->btnOK->isVisible());
    click(w->btnNext);
    click(w->btnOK);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->typeLetter(), QLatin1Char('T'));
    EXPECT_EQ(w->sourcePath(), src);
    EXPECT_EQ(w->labelText(), QStringLiteral("CD1"));
    EXPECT_EQ(w->itemName(), QStringLiteral("Egy szöveg"));
    EXPECT_EQ(w->keywordLines(), QStringList{"vers"});
    EXPECT_EQ(w->descriptionLines(), (QStringList{"első sor", "második"}));
    // Nothing was clicked or browsed on the way, so these are the starting values: integration on,
    // deletion off, no thumbnail.
    EXPECT_TRUE(w->integrate());
    EXPECT_FALSE(w->deleteSource());
    EXPECT_TRUE(w->thumbnail().isNull());
    EXPECT_TRUE(w->thumbnailName().isEmpty());
}

TEST_F(WizardTest, OkIsRefusedWithoutAType) {
    auto w = shown();
    // Enter and the OK slot on the type page do nothing: no type, no item.
    QTest::keyClick(w.get(), Qt::Key_Return);
    // Calls the slot directly, past the hidden button, so the refusal must come from accept()
    // itself.
    w->accept();
    EXPECT_TRUE(w->isVisible());
    // QDialog::Rejected is 0 as well, so the result alone cannot tell a refused OK from a closed
    // wizard. The visibility checks do.
    EXPECT_EQ(w->result(), 0);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
}

TEST_F(WizardTest, ThumbnailOfABrowsedPictureFitsAndIsCentred) {
    struct Case {
        int w, h;
        // Size of the thumbnail after fitting into 100 by 100 with the proportions kept: 400 by
        // 300 shrinks by a factor of 4 to 100 by 75.
        int tw, th;
    } const cases[] = {{400, 300, 100, 75}, {300, 400, 75, 100}, {250, 250, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QString file = m_root + QStringLiteral("pic%1x%2.bmp").arg(c.w).arg(c.h);
        ASSERT_TRUE(quarters(c.w, c.h).save(file));
        auto w = shown();
        clickRadio(typeButtons(*w)[0]);
        EXPECT_FALSE(w->btnClearDia->isEnabled());
        const QImage empty = w->PanelDia->grab().toImage();
        // The middle of the frame, 2 pixels of border plus half of 100, taken while no picture is
        // set. It serves as the colour expected beside a narrower picture later.
        const QRgb background = empty.pixel(52, 52);
        pickFile(file);
        click(w->btnBrowse);
        // value() gives an empty string for an index out of range, so a missing title fails the
        // comparison instead of reading past the list.
        EXPECT_EQ(m_answers.titles.value(m_answers.titles.size() - 1), QStringLiteral("Kép keresése..."));
        EXPECT_EQ(w->sourcePath(), file);

        const QImage t = w->thumbnail();
        ASSERT_EQ(t.size(), QSize(c.tw, c.th));
        // Each quarter where it belongs.
        const struct { int x, y; QColor colour; } probes[] = {
            {c.tw / 4, c.th / 4, Qt::red}, {3 * c.tw / 4, c.th / 4, Qt::green},
            {c.tw / 4, 3 * c.th / 4, Qt::blue}, {3 * c.tw / 4, 3 * c.th / 4, Qt::yellow}};
        // The probes lie in the middle of the quarters, away from the seams where scaling mixes
        // two colours. For 100 by 75 they are at x 25 and 75 and y 18 and 56.
        for (const auto& p : probes)
            EXPECT_TRUE(near(t.pixel(p.x, p.y), p.colour)) << p.x << "," << p.y;
        EXPECT_TRUE(w->btnClearDia->isEnabled());
        EXPECT_TRUE(w->thumbnailName().isEmpty());

        // On screen: centred inside the frame's 2-pixel border.
        const int left = 2 + (100 - c.tw) / 2, top = 2 + (100 - c.th) / 2;
        EXPECT_EQ(w->ImageDia->geometry(), QRect(left, top, c.tw, c.th));
        const QImage frame = w->PanelDia->grab().toImage();
        ASSERT_EQ(frame.size(), empty.size());
        EXPECT_TRUE(near(frame.pixel(left + 1, top + 1), Qt::red));
        EXPECT_TRUE(near(frame.pixel(left + c.tw - 2, top + c.th - 2), Qt::yellow));
        // Checked only where there is a margin. A side of 100 starts right at the border, so the
        // pixel before it belongs to the frame and not to the background.
        if (top > 3) EXPECT_EQ(frame.pixel(52, top - 1), background);
        if (left > 3) EXPECT_EQ(frame.pixel(left - 1, 52), background);

        click(w->btnClearDia);
        EXPECT_TRUE(w->thumbnail().isNull());
        EXPECT_FALSE(w->btnClearDia->isEnabled());
        // Compares the whole frame with the grab taken at the start, so clearing must leave no
        // trace of the picture.
        EXPECT_EQ(w->PanelDia->grab().toImage(), empty);
    }
}

TEST_F(WizardTest, AlbumBitmapIsSharedOtherPicturesAreNot) {
    const QString album = m_context->albumDir();
    // Created first, because saving a picture does not make missing folders. The name is joined
    // without a separator, so albumDir() has to end in one.
    QDir().mkpath(album + "A001");
    struct Case {
        QString file;
        // The name expected from thumbnailName(). Only the first case has one: the second file
        // lies in the album but has a shorter number, and the third has the right form but lies
        // outside.
        QString name;
    } const cases[] = {
        {album + "A001/A0010005.bmp", "A0010005"},
        {album + "A001/A00105.bmp", ""},
        {m_root + "A0010006.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(quarters(100, 100).save(c.file, "BMP"));
        auto w = shown();
        // A text item, so the picture chosen with btnCreateThumb is a thumbnail only and the
        // source path must stay empty.
        clickRadio(typeButtons(*w)[1]);
        pickFile(c.file);
        click(w->btnCreateThumb);
        EXPECT_EQ(m_answers.titles.value(m_answers.titles.size() - 1), QStringLiteral("Diakép keresése..."));
        EXPECT_EQ(w->thumbnail().size(), QSize(100, 100));
        EXPECT_EQ(w->thumbnailName(), c.name);
        // The source path is the item's, not the thumbnail's.
        EXPECT_TRUE(w->sourcePath().isEmpty());
    }
}

TEST_F(WizardTest, UnreadablePictureEmptiesTheThumbnailWithAMessage) {
    const QString good = m_root + "good.bmp";
    ASSERT_TRUE(quarters(40, 20).save(good));
    const QString bad = write("bad.bmp", "not a picture");
    auto w = shown();
    clickRadio(typeButtons(*w)[0]);
    pickFile(good);
    click(w->btnBrowse);
    // Small pictures are enlarged too: 40 by 20 grows to 100 by 50.
    ASSERT_EQ(w->thumbnail().size(), QSize(100, 50));
    pickFile(bad);
    // The answers are used in the order they were queued: first the file dialog, then the message
    // box that the unreadable file brings up during the same click.
    m_answers.press(QStringLiteral("OK"));
    click(w->btnBrowse);
    // The path is taken over although the picture cannot be read; only the thumbnail is emptied.
    EXPECT_EQ(w->sourcePath(), bad);
    EXPECT_TRUE(w->thumbnail().isNull());
    EXPECT_FALSE(w->btnClearDia->isEnabled());
    // One entry for each of the two file dialogs and one for the message, which is therefore at
    // index 2.
    ASSERT_EQ(m_answers.texts.size(), 3);
    EXPECT_TRUE(m_answers.texts[2].contains(bad)) << m_answers.texts[2].toStdString();
}

TEST_F(WizardTest, Mp3TagGivesTheNameAndTheStreamADescriptionLine) {
    QByteArray mp3;
    for (int i = 0; i < 12; ++i) mp3 += layer3Frame();
    const QString tagged = write("dal.mp3", mp3 + id3v1(QByteArray(30, 't'), QByteArray(30, 'a')));
    const QString bare = write("csak.MP3", mp3);
    auto w = shown();
    clickRadio(typeButtons(*w)[2]);
    typeText(w->EditName, QStringLiteral("régi név"));
    pickFile(tagged);
    click(w->btnBrowse);
    EXPECT_EQ(m_answers.titles.value(0), QStringLiteral("Hang keresése..."));
    // Artist and title fill their 30 bytes, and " - " between them adds 3. The name from the tag
    // also replaces the one typed before.
    EXPECT_EQ(w->itemName().size(), 63);
    EXPECT_EQ(w->itemName(), QString(30, 'a') + " - " + QString(30, 't'));
    EXPECT_EQ(w->descriptionLines(), QStringList{" 128 kb/s,  44.1 kHz"});

    // Without a tag the name stays; the line is added again.
    w->EditName->clear();
    typeText(w->EditName, QStringLiteral("saját"));
    pickFile(bare);
    click(w->btnBrowse);
    // This file's extension is in capitals, and it must be treated as a sound just the same.
    EXPECT_EQ(w->itemName(), QStringLiteral("saját"));
    EXPECT_EQ(w->descriptionLines(), (QStringList{" 128 kb/s,  44.1 kHz", " 128 kb/s,  44.1 kHz"}));

    // On the description page the typing goes after those lines.
    w->activateWindow();  // back from the file dialog
    // Without an active window QApplication::focusWidget() is null, and the typing further down
    // relies on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    typeText(w->coLabels, QStringLiteral("CD1"));
    click(w->btnNext);
    ASSERT_EQ(QApplication::focusWidget(), w->MemoKeys);
    typeText(QApplication::focusWidget(), QStringLiteral("zene"));
    click(w->btnNext);
    ASSERT_EQ(w->page(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    typeText(QApplication::focusWidget(), QStringLiteral("népdal"));
    EXPECT_EQ(w->descriptionLines(), (QStringList{" 128 kb/s,  44.1 kHz", " 128 kb/s,  44.1 kHz", "népdal"}));
}

TEST_F(WizardTest, TodaysSoundsAndMoviesGetADescriptionFromTheirContainer) {
    const QString ogg = m_root + "hang.ogg";
    const QString mp4 = m_root + "film.mp4";
    QProcess ff;
    // Makes real media files at run time, so ffmpeg with the Vorbis and H.264 encoders must be on
    // the search path. The tone lasts 3 seconds, which shows as 0:03 below.
    ff.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2",
                        "-c:a", "libvorbis", ogg});
    // waitForFinished also returns false when the program could not be started, and the exit code
    // is then not looked at.
    ASSERT_TRUE(ff.waitForFinished(30000) && ff.exitCode() == 0);
    ff.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=1",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", mp4});
    ASSERT_TRUE(ff.waitForFinished(30000) && ff.exitCode() == 0);
    auto w = shown();
    clickRadio(typeButtons(*w)[2]);
    pickFile(ogg);
    click(w->btnBrowse);
    EXPECT_EQ(w->descriptionLines(), QStringList{"Vorbis, 44100 Hz, Stereo, 0:03"});
    click(w->btnBack);
    clickRadio(typeButtons(*w)[3]);
    pickFile(mp4);
    click(w->btnBrowse);
    // Going back does not empty the description, so the sound's line is still at index 0 and the
    // movie's follows at index 1.
    EXPECT_EQ(w->descriptionLines().value(1), QString::fromUtf8("320×180, H264, 0:01"));
}

TEST_F(WizardTest, BrowseStartsInThePathsFolderOrTheLabelsFirstFolder) {
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(m_root));
    QDir().mkpath(m_root + "elso");
    QDir().mkpath(m_root + "masodik");
    QDir().mkpath(m_root + "sajat");
    // Two folders for one label: only the first may be used, and only while the path field is
    // empty. In the second case the path's own folder wins over the label.
    ASSERT_TRUE(cat.setLabelPaths("CD1", {m_root + "elso/", m_root + "masodik/"}));
    struct Case {
        QString path;
        QString label;
        QString folder;
    } const cases[] = {
        {"", "CD1", m_root + "elso"},
        {m_root + "sajat/x.htx", "CD1", m_root + "sajat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        auto w = shown(&cat);
        clickRadio(typeButtons(*w)[1]);
        typeText(w->EditPath, c.path);
        typeText(w->coLabels, c.label);
        QString seen;
        // Capturing a local by reference works because the lambda runs inside the click below,
        // while the variable still exists.
        m_answers.then([&seen](QWidget* m) {
            auto* f = qobject_cast<QFileDialog*>(m);
            if (f) seen = f->directory().absolutePath();
            // Closes the window whatever it is. Were it left open after a failed cast, the click
            // would never return.
            static_cast<QDialog*>(m)->reject();
        });
        click(w->btnBrowse);
        EXPECT_EQ(seen, c.folder);
        EXPECT_EQ(w->sourcePath(), c.path);  // cancelled: nothing changes
    }
}

TEST_F(WizardTest, DeleteSourceOnlyForAnExistingWritableFileWhileIntegrating) {
    const QString writable = write("iras.txt", "x");
    const QString readOnly = write("csakolvas.txt", "x");
    // Takes away the right to write, which is what must keep the deletion box disabled.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser);
    const bool root = QFileInfo(readOnly).isWritable();  // root may write anyway
    struct Case {
        QString path;
        bool copy;
        bool enabled;
    } const cases[] = {
        {writable, true, true},
        {writable, false, false},
        {readOnly, true, root},
        {m_root + "nincs.txt", true, false},
        {m_root, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto w = shown();
        clickRadio(typeButtons(*w)[1]);
        EXPECT_TRUE(w->cbCopySrc->isChecked());
        // With no path there is nothing to delete, although integration is on from the start.
        EXPECT_FALSE(w->cbDelSrc->isEnabled());
        if (!c.copy) clickCheck(w->cbCopySrc);
        if (QFileInfo(c.path).isFile()) {
            pickFile(c.path);
            click(w->btnBrowse);
        } else {
            // The dialog does not accept a missing file: the path is typed.
            typeText(w->EditPath, c.path);
        }
        EXPECT_EQ(w->cbDelSrc->isEnabled(), c.enabled);
        if (c.enabled) {
            clickCheck(w->cbDelSrc);
            EXPECT_TRUE(w->deleteSource());
            // Turning integration off turns deletion off with it.
            clickCheck(w->cbCopySrc);
            EXPECT_FALSE(w->cbDelSrc->isEnabled());
            EXPECT_FALSE(w->cbDelSrc->isChecked());
            EXPECT_FALSE(w->deleteSource());
            clickCheck(w->cbCopySrc);
            EXPECT_TRUE(w->cbDelSrc->isEnabled());
            // Turning integration on again only makes the box available. The tick is not restored,
            // so deletion has to be chosen anew.
            EXPECT_FALSE(w->cbDelSrc->isChecked());
        }
    }
}

TEST_F(WizardTest, AddingKeywordsKeepsDuplicatesSortedTogether) {
    auto w = shown();
    w->setKeywordList({"alma", "barack", "citrom", "dió"});
    // Opens page 2 directly with these words in the memo. Rows of the list count from 0: "alma",
    // "barack", "citrom", "dió".
    w->openForKeywords({"barack", "édes"});
    ASSERT_EQ(w->page(), 2);
    EXPECT_FALSE(w->btnAdd->isEnabled());
    // A keyword the memo holds: nothing to add.
    clickItem(w->lbAllKeys, 1);
    EXPECT_FALSE(w->btnAdd->isEnabled());
    // With a new one selected too, both are added.
    clickItem(w->lbAllKeys, 2, Qt::ControlModifier);
    EXPECT_TRUE(w->btnAdd->isEnabled());
    click(w->btnAdd);
    EXPECT_EQ(w->MemoKeys->toPlainText(), QStringLiteral("barack\nbarack\ncitrom\nédes"));
    EXPECT_FALSE(w->btnAdd->isEnabled());

    // A double click adds one word; so does the space key on the list.
    const QPoint alma = w->lbAllKeys->visualItemRect(w->lbAllKeys->item(0)).center();
    // The plain click selects "alma" alone and drops the selection left from before, so the double
    // click adds just this word.
    QTest::mouseClick(w->lbAllKeys->viewport(), Qt::LeftButton, {}, alma);
    QTest::mouseDClick(w->lbAllKeys->viewport(), Qt::LeftButton, {}, alma);
    EXPECT_EQ(w->keywordLines(), (QStringList{"alma", "barack", "barack", "citrom", "édes"}));
    w->lbAllKeys->setFocus();
    // Three steps down from row 0, where the double click left the current item, reach row 3.
    QTest::keyClick(w->lbAllKeys, Qt::Key_Down);
    QTest::keyClick(w->lbAllKeys, Qt::Key_Down);
    QTest::keyClick(w->lbAllKeys, Qt::Key_Down);  // "dió"
    EXPECT_TRUE(w->btnAdd->isEnabled());
    QTest::keyClick(w->lbAllKeys, Qt::Key_Space);
    EXPECT_EQ(w->keywordLines(), (QStringList{"alma", "barack", "barack", "citrom", "dió", "édes"}));
    // Space on a word already there adds nothing.
    QTest::keyClick(w->lbAllKeys, Qt::Key_Space);
    // Still six: "dió" is in the memo now, so the second press has nothing to add.
    EXPECT_EQ(w->keywordLines().size(), 6);
}

TEST_F(WizardTest, KeywordModeOpensOnTheKeywordPageWithOk) {
    TFormWizard w(*m_context);
    w.setKeywordList({"alma"});
    // The blank entry is dropped and the space after "próza" cut, as the final comparison shows.
    w.openForKeywords({"vers", "  ", "próza "});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.newItemMode());
    EXPECT_EQ(w.page(), 2);
    EXPECT_TRUE(w.TabKeys->isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Elem módosítása"));
    EXPECT_TRUE(w.btnOK->isVisible());
    EXPECT_FALSE(w.btnNext->isVisible());
    EXPECT_FALSE(w.btnBack->isVisible());
    EXPECT_EQ(w.PageControl->height(), 230);
    w.MemoKeys->setFocus();
    // Typing starts at the cursor, so it is moved to the end first; otherwise the new word would
    // land before or inside the others.
    w.MemoKeys->moveCursor(QTextCursor::End);
    QTest::keyClick(w.MemoKeys, Qt::Key_Return);
    typeText(w.MemoKeys, QStringLiteral("dráma"));
    click(w.btnOK);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The words come back in the order of the memo. "vers" before "próza" shows that typing and OK
    // do not sort them.
    EXPECT_EQ(w.keywordLines(), (QStringList{"vers", "próza", "dráma"}));
}

TEST_F(WizardTest, HelpButtonShowsThePagesHelpBelowTheButtons) {
    auto w = shown();
    const int closedHeight = w->height();
    EXPECT_EQ(w->PageControl->height(), 150);
    EXPECT_EQ(w->Panel->height(), 45);
    EXPECT_FALSE(w->MemoHelp->isVisible());
    click(w->btnHelp);
    EXPECT_TRUE(w->MemoHelp->isVisible());
    EXPECT_EQ(w->Panel->height(), 130);
    // The window grows by exactly what the panel gains: 130 - 45 = 85.
    EXPECT_EQ(w->height(), closedHeight + 85);
    EXPECT_TRUE(w->MemoHelp->toPlainText().startsWith("Válassza ki a rögzítendő elem típusát"));
    clickRadio(typeButtons(*w)[3]);
    EXPECT_EQ(w->PageControl->height(), 230);
    // The file page is 230 high instead of 150, so another 80 is added while the help stays open.
    // The help text must change with the page.
    EXPECT_EQ(w->height(), closedHeight + 85 + 80);
    EXPECT_TRUE(w->MemoHelp->toPlainText().startsWith("Adja meg a fizikai elérési útvonalat"));
    EXPECT_TRUE(w->MemoHelp->toPlainText().endsWith("a kartonazonosítónak megfelelő néven."));
    click(w->btnHelp);
    EXPECT_FALSE(w->MemoHelp->isVisible());
    // Closing the help takes back its 85 only; the 80 of the taller page remain.
    EXPECT_EQ(w->height(), closedHeight + 80);
}

// ---------------------------------------------------------------- pictures

namespace {
// A colour within `tolerance` of `expected` in each channel, opaque (the edge
// of a smoothed stroke may leave a step of transparency).
::testing::AssertionResult near(const QImage& image, QPointF at, QColor expected, int tolerance = 40) {
    // Cutting the fractions picks the pixel that contains the point: 12.7 lies in pixel 12.
    const QPoint p(int(at.x()), int(at.y()));
    // Must come before the pixel is read, as pixelColor is not valid outside the image. The
    // failure then names the cause.
    if (!image.rect().contains(p)) return ::testing::AssertionFailure() << "outside the picture";
    const QColor c = image.pixelColor(p);
    const bool ok = c.alpha() >= 250 && std::abs(c.red() - expected.red()) <= tolerance &&
                    std::abs(c.green() - expected.green()) <= tolerance &&
                    std::abs(c.blue() - expected.blue()) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << p.x() << "," << p.y() << " " << c.name(QColor::HexArgb).toStdString()
                                         << " instead of " << expected.name().toStdString();
}

// Spots of the type page's picture, in the units of its drawing (112 by 132),
// and what they show.
struct Spot {
    // Coordinates of the drawing, not pixels; expectSpots turns them into pixels.
    QPointF at;
    QColor colour;  // invalid: transparent
    const char* what;
};
// A default QColor is invalid and marks the two ground spots, where the picture must be fully
// transparent.
const Spot kSpots[] = {{{1, 1}, QColor(), "ground, top left"},
                       {{110, 131}, QColor(), "ground, bottom right"},
                       {{98, 18}, QColor("#ffd23f"), "star"},
                       {{60, 24}, QColor("#c8553d"), "card's head"},
                       {{64, 71}, QColor("#e9a23b"), "film"},
                       {{30, 55}, QColor("#4f9a52"), "hill of the picture"},
                       {{80, 112}, QColor("#f3ecd6"), "paper"}};

void expectSpots(const QImage& image, qreal ratio) {
    // Pixels per drawing unit in each direction. If the picture were 112 wide, a ratio of 2 would
    // put the spot at x 60 on pixel 120.
    const qreal sx = WizardArt::kPictureSize.width() / 112.0 * ratio;
    const qreal sy = WizardArt::kPictureSize.height() / 132.0 * ratio;
    for (const Spot& s : kSpots) {
        SCOPED_TRACE(s.what);
        const QPointF at(s.at.x() * sx, s.at.y() * sy);
        if (s.colour.isValid()) EXPECT_TRUE(near(image, at, s.colour));
        else EXPECT_EQ(image.pixelColor(at.toPoint()).alpha(), 0);
    }
}
}  // namespace

TEST_F(WizardTest, TypePageShowsItsPictureDrawnForTheScreen) {
    auto w = shown();
    ASSERT_TRUE(w->ImgWizard->isVisible());
    EXPECT_TRUE(w->TabType->isAncestorOf(w->ImgWizard));
    EXPECT_EQ(w->ImgWizard->size(), WizardArt::kPictureSize);
    // The picture lies beside the type list, inside the page.
    EXPECT_LE(w->ImgWizard->geometry().right(), w->rgType->geometry().left());
    EXPECT_TRUE(w->TabType->rect().contains(w->ImgWizard->geometry()));
    const QPixmap shownPicture = w->ImgWizard->pixmap();
    ASSERT_FALSE(shownPicture.isNull());
    EXPECT_EQ(shownPicture.deviceIndependentSize().toSize(), WizardArt::kPictureSize);
    // The pixmap's pixel size follows the screen's ratio while its logical size, checked above,
    // stays the same.
    EXPECT_EQ(shownPicture.size(), WizardArt::kPictureSize * w->devicePixelRatioF());
    expectSpots(shownPicture.toImage(), w->devicePixelRatioF());

    // For a screen of twice the density it is drawn with twice the pixels,
    // not enlarged: the same spots, and an edge no wider than at one to one.
    const QImage twice = WizardArt::render(":/wizard/wizard-types.svg", WizardArt::kPictureSize, 2.0);
    ASSERT_EQ(twice.size(), WizardArt::kPictureSize * 2);
    EXPECT_EQ(twice.devicePixelRatio(), 2.0);
    expectSpots(twice, 2.0);
    // Edges against the ground: a picture drawn for the density has about
    // as many half-covered pixels on a row as at one to one; one enlarged
    // from one to one has about twice as many.
    auto partial = [](const QImage& image, int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x) {
            const int a = image.pixelColor(x, y).alpha();
            // Counts only half-covered pixels: alpha 0 is ground and 255 is the inside of a shape.
            if (a > 0 && a < 255) ++n;
        }
        return n;
    };
    const QImage once = WizardArt::render(":/wizard/wizard-types.svg", WizardArt::kPictureSize, 1.0);
    const QImage enlarged = once.scaled(once.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int row = 90;  // through the cards and the wand
    // The row has to cross at least one edge, or the comparisons below would prove nothing.
    ASSERT_GT(partial(once, row), 0);
    // Row 90 covers rows 180 and 181 at double size, and 2 * 90 + 1 takes the second. Two more
    // pixels than at one to one are allowed.
    EXPECT_LE(partial(twice, 2 * row + 1), partial(once, row) + 2);
    EXPECT_GT(partial(enlarged, 2 * row + 1), partial(twice, 2 * row + 1));
    // An unknown resource gives a null image, which the caller can test for.
    EXPECT_TRUE(WizardArt::render(":/wizard/none.svg", WizardArt::kPictureSize, 1.0).isNull());

    // Page 1 and on: the picture goes with its page.
    clickRadio(typeButtons(*w)[0]);
    EXPECT_FALSE(w->ImgWizard->isVisible());
}

TEST_F(WizardTest, ButtonsShowTheirPictures) {
    auto w = shown();
    struct Case {
        QPushButton* button;
        // One point on the stroke of each picture. Back and Next are probed at x 7 and 8, mirror
        // images of each other in a width of 16.
        QPoint at;  // in the 16 by 16 picture
        QColor colour;
    } cases[] = {{w->btnHelp, {3, 8}, QColor("#2f6db5")},   {w->btnCancel, {8, 8}, QColor("#c0392b")},
                 {w->btnBack, {7, 5}, QColor("#2f6db5")},   {w->btnNext, {8, 5}, QColor("#2f6db5")},
                 {w->btnOK, {9, 7}, QColor("#2e8b3d")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        ASSERT_FALSE(c.button->icon().isNull());
        // The ratio is given explicitly, so the picture has 16 by 16 pixels whatever the screen.
        const QImage picture = c.button->icon().pixmap(QSize(16, 16), 1.0).toImage();
        ASSERT_EQ(picture.size(), QSize(16, 16));
        EXPECT_TRUE(near(picture, c.at, c.colour, 60));
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
        // Drawn anew for a denser screen.
        EXPECT_EQ(c.button->icon().pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }
    // Back and Next point different ways.
    const QImage back = w->btnBack->icon().pixmap(QSize(16, 16), 1.0).toImage();
    const QImage next = w->btnNext->icon().pixmap(QSize(16, 16), 1.0).toImage();
    EXPECT_NE(back, next);
    // Mirroring moves column x to 15 - x, so this compares column 7 of Back with column 8 of Next,
    // the two points probed above.
    EXPECT_EQ(back.mirrored(true, false).pixelColor(8, 5).alpha(), next.pixelColor(8, 5).alpha());
    // An unknown name gives a null icon.
    EXPECT_TRUE(WizardArt::buttonIcon("none").isNull());
}
