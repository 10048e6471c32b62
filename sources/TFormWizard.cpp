/*
 * Runs a four-page dialog that gathers an item's type, source file with label, name and thumbnail,
 * keywords, and description. The page index drives the rest: each move switches the page, then
 * refits the window, help text, buttons and focus for it. Edits pass through Qt signals to Check,
 * which only asks whether the needed fields are filled, while passes applies the card rules before
 * a new item goes forward or is accepted. m_newItemMode separates this walk from editing keywords
 * alone, which openForKeywords starts on the third page. Results are read from the widgets by
 * small getters.
 */
#include "TFormWizard.h"

#include "AppContext.h"
#include "CardRules.h"
#include "LabelCatalogue.h"
#include "NewItem.h"
#include "PlayerEngines.h"
#include "TMPEGAudio.h"
#include "TMediaPlayer.h"
#include "TMsgDialog.h"
#include "TOpenPictureDialog.h"
#include "Thumbnails.h"
#include "WizardArt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Why no thumbnail could be made of a picture, in the user's language.
QString thumbnailFailure(const AppContext& context, const thumbnails::MadeThumbnail& made) {
    // The lambda passes the text lookup on, so that pictureFailureText can word the reason without
    // knowing AppContext.
    return pictureFailureText(made.info, [&context](const QString& id, const QString& d) { return context.LocalText(id, d); });
}
// The type letters in the order of the type list.
constexpr char kTypeLetters[] = "PTSMF";
// Must equal the number of letters above. The button ids run from 0 to kTypeCount - 1 and index
// kTypeLetters directly; index 5 would already read the terminating zero.
constexpr int kTypeCount = 5;

// Shared by the page control and the panel. With the margins and spacing of the outer layout at 0,
// the window's height is the sum of the two parts: 150 + 45 = 195 on the type page, 230 + 45 = 275
// on the others, and 85 more while the help memo is open.
constexpr int kWidth = 470;
constexpr int kTypePageHeight = 150;
constexpr int kPageHeight = 230;
constexpr int kPanelHeight = 45;
constexpr int kPanelHelpHeight = 130;
constexpr int kFrameBorder = 2;

// An empty memo gives an empty list, because split on an empty string would give one empty line.
// Blank lines inside the text stay: "a", an empty line and "b" give three entries.
QStringList memoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}
}  // namespace

// The id is plain Latin-1, but the fallback has to be read as UTF-8, since the Hungarian literals
// hold accented letters.
QString TFormWizard::LocalText(const char* id, const char* fallback) const {
    return m_context.LocalText(QLatin1String(id), QString::fromUtf8(fallback));
}

// Builds all pages first and connects the signals last, so that filling the widgets here calls no
// handler. The tabs must be added in the order type, source, keywords, description, because every
// switch on page() relies on the indexes 0 to 3.
TFormWizard::TFormWizard(AppContext& context, LabelCatalogue* catalogue, QWidget* parent)
    : QDialog(parent), m_context(context), m_catalogue(catalogue) {
    setObjectName(QStringLiteral("FormWizard"));
    setWindowTitle(LocalText("4800", "Új elem rögzítése ..."));
    setSizeGripEnabled(false);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // With the tabs hidden the user moves through the buttons alone, so the checks in btnNextClick
    // cannot be bypassed by clicking a tab.
    PageControl->tabBar()->hide();
    PageControl->setFixedWidth(kWidth);

    // Page 0: the type.
    TabType = new QWidget;
    TabType->setObjectName(QStringLiteral("TabType"));
    rgType = new QGroupBox(QLatin1Char(' ') + LocalText("4841", "Elem típusa") + QLatin1Char(' '), TabType);
    rgType->setObjectName(QStringLiteral("rgType"));
    rgTypeButtons = new QButtonGroup(this);
    auto* typeGrid = new QGridLayout(rgType);
    // The sixth entry of the list ("4841f") has no type letter, so it is not offered.
    const QString typeNames[kTypeCount] = {LocalText("4841a", "Kép"), LocalText("4841b", "Szöveg"),
                                           LocalText("4841c", "Hang"), LocalText("4841d", "Film"),
                                           LocalText("4841e", "Képlet")};
    // The button id is the index into kTypeLetters. The grid fills downwards in threes: entry 2
    // goes to row 2 of column 0, entry 4 to row 1 of column 1.
    for (int i = 0; i < kTypeCount; ++i) {
        auto* rb = new QRadioButton(typeNames[i], rgType);
        rb->setObjectName(QStringLiteral("rbType%1").arg(QLatin1Char(kTypeLetters[i])));
        rgTypeButtons->addButton(rb, i);
        typeGrid->addWidget(rb, i % 3, i / 3);
    }
    ImgWizard = new QLabel(TabType);
    ImgWizard->setObjectName(QStringLiteral("ImgWizard"));
    ImgWizard->setFixedSize(WizardArt::kPictureSize);
    auto* typeBox = new QHBoxLayout(TabType);
    typeBox->addWidget(ImgWizard, 0, Qt::AlignVCenter);
    typeBox->addWidget(rgType, 1);
    PageControl->addTab(TabType, QString());

    // Page 1: the source, its label, the name and the thumbnail.
    TabFile = new QWidget;
    TabFile->setObjectName(QStringLiteral("TabFile"));
    auto* labelPath = new QLabel(LocalText("4801", "A forrás fizikai elérési &útvonala:"), TabFile);
    EditPath = new QLineEdit(TabFile);
    EditPath->setObjectName(QStringLiteral("EditPath"));
    labelPath->setBuddy(EditPath);
    btnBrowse = new QToolButton(TabFile);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(LocalText("4803", "Tallóz"));
    auto* labelLabels = new QLabel(LocalText("4802", "&Cimke (a forrás elérési helyének megnevezése)"), TabFile);
    coLabels = new QComboBox(TabFile);
    coLabels->setObjectName(QStringLiteral("coLabels"));
    coLabels->setEditable(true);
    // A label typed by hand stays in the edit field and is not added to the list on Enter.
    coLabels->setInsertPolicy(QComboBox::NoInsert);
    labelLabels->setBuddy(coLabels);
    auto* labelName = new QLabel(LocalText("4804", "Meg&nevezés:"), TabFile);
    EditName = new QLineEdit(TabFile);
    EditName->setObjectName(QStringLiteral("EditName"));
    labelName->setBuddy(EditName);
    cbCopySrc = new QCheckBox(LocalText("4805", "&Rendszerbe integrálás"), TabFile);
    cbCopySrc->setObjectName(QStringLiteral("cbCopySrc"));
    cbCopySrc->setChecked(true);
    cbDelSrc = new QCheckBox(LocalText("4806", "&Eredeti fájl törlése"), TabFile);
    cbDelSrc->setObjectName(QStringLiteral("cbDelSrc"));
    // Stays disabled until updateDelSrc finds a source file that may be deleted.
    cbDelSrc->setEnabled(false);
    PanelDia = new QFrame(TabFile);
    PanelDia->setObjectName(QStringLiteral("PanelDia"));
    PanelDia->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelDia->setLineWidth(kFrameBorder);
    // The border lies on both sides, so the frame is 2 * 2 = 4 larger than the picture in each
    // direction.
    PanelDia->setFixedSize(thumbnails::kSide + 2 * kFrameBorder, thumbnails::kSide + 2 * kFrameBorder);
    ImageDia = new QLabel(PanelDia);
    ImageDia->setObjectName(QStringLiteral("ImageDia"));
    ImageDia->setGeometry(kFrameBorder, kFrameBorder, thumbnails::kSide, thumbnails::kSide);
    btnCreateThumb = new QPushButton(LocalText("4807", "&Dia megadása"), TabFile);
    btnCreateThumb->setObjectName(QStringLiteral("btnCreateThumb"));
    btnClearDia = new QPushButton(LocalText("4808", "Nincs dia"), TabFile);
    btnClearDia->setObjectName(QStringLiteral("btnClearDia"));
    btnClearDia->setEnabled(false);

    auto* fileGrid = new QGridLayout(TabFile);
    fileGrid->setVerticalSpacing(2);
    fileGrid->addWidget(labelPath, 0, 0, 1, 2);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    pathRow->addWidget(EditPath, 1);
    pathRow->addWidget(btnBrowse);
    fileGrid->addLayout(pathRow, 1, 0, 1, 2);
    fileGrid->addWidget(labelLabels, 2, 0);
    fileGrid->addWidget(coLabels, 3, 0);
    fileGrid->addWidget(labelName, 4, 0);
    fileGrid->addWidget(EditName, 5, 0);
    auto* checks = new QVBoxLayout;
    checks->setSpacing(2);
    checks->addWidget(cbCopySrc);
    checks->addWidget(cbDelSrc);
    checks->addStretch(1);
    fileGrid->addLayout(checks, 6, 0);
    auto* diaBox = new QVBoxLayout;
    diaBox->setSpacing(4);
    diaBox->addWidget(PanelDia, 0, Qt::AlignHCenter);
    diaBox->addWidget(btnCreateThumb);
    diaBox->addWidget(btnClearDia);
    diaBox->addStretch(1);
    fileGrid->addLayout(diaBox, 2, 1, 5, 1);
    fileGrid->setColumnStretch(0, 1);
    PageControl->addTab(TabFile, QString());

    // Page 2: the keywords.
    TabKeys = new QWidget;
    TabKeys->setObjectName(QStringLiteral("TabKeys"));
    lbAllKeys = new QListWidget(TabKeys);
    lbAllKeys->setObjectName(QStringLiteral("lbAllKeys"));
    lbAllKeys->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets eventFilter see the Space key before the list handles it.
    lbAllKeys->installEventFilter(this);
    btnAdd = new QPushButton(m_context.LocalText("4333", ">>>  Hozzá&rendel   >>>"), TabKeys);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setEnabled(false);
    MemoKeys = new QPlainTextEdit(TabKeys);
    MemoKeys->setObjectName(QStringLiteral("MemoKeys"));
    MemoKeys->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* keysRow = new QHBoxLayout(TabKeys);
    keysRow->addWidget(lbAllKeys, 1);
    keysRow->addWidget(btnAdd, 0, Qt::AlignVCenter);
    keysRow->addWidget(MemoKeys, 1);
    PageControl->addTab(TabKeys, QString());

    // Page 3: the description.
    TabMemo = new QWidget;
    TabMemo->setObjectName(QStringLiteral("TabMemo"));
    MemoDesc = new QPlainTextEdit(TabMemo);
    MemoDesc->setObjectName(QStringLiteral("MemoDesc"));
    auto* memoBox = new QVBoxLayout(TabMemo);
    memoBox->addWidget(MemoDesc);
    PageControl->addTab(TabMemo, QString());

    // The bottom panel: the buttons, and the help memo below them.
    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFixedWidth(kWidth);
    btnHelp = new QPushButton(LocalText("5842", "Súgó"), Panel);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnCancel = new QPushButton(LocalText("5843", "Mégsem"), Panel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnBack = new QPushButton(LocalText("5844", "Vissza"), Panel);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setEnabled(false);
    btnNext = new QPushButton(LocalText("5845", "Tovább"), Panel);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnOK = new QPushButton(LocalText("12", "&OK"), Panel);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->hide();
    // An auto-default button takes over Enter when it gets the focus. Switching that off for the
    // panel's buttons leaves Enter to the one showOk marks as default.
    for (QPushButton* b : {btnHelp, btnCancel, btnBack, btnNext, btnOK}) b->setAutoDefault(false);
    btnNext->setDefault(true);
    // Needs ImgWizard and all five panel buttons to exist, so it cannot move further up.
    drawPictures();
    MemoHelp = new QPlainTextEdit(Panel);
    MemoHelp->setObjectName(QStringLiteral("MemoHelp"));
    MemoHelp->setReadOnly(true);
    MemoHelp->setFocusPolicy(Qt::NoFocus);
    MemoHelp->hide();
    auto* panelBox = new QVBoxLayout(Panel);
    panelBox->setContentsMargins(8, 8, 8, 8);
    auto* buttonRow = new QGridLayout;
    buttonRow->addWidget(btnHelp, 0, 0);
    buttonRow->setColumnStretch(1, 1);
    buttonRow->addWidget(btnCancel, 0, 2);
    buttonRow->addWidget(btnBack, 0, 3);
    // OK lies over Next.
    buttonRow->addWidget(btnNext, 0, 4);
    buttonRow->addWidget(btnOK, 0, 4);
    panelBox->addLayout(buttonRow);
    panelBox->addWidget(MemoHelp, 1);
    Panel->setFixedHeight(kPanelHeight);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(PageControl);
    box->addWidget(Panel);
    // The window follows the page control and the panel.
    box->setSizeConstraint(QLayout::SetFixedSize);

    PageControl->setCurrentIndex(0);
    // Called by hand, as no signal is connected to the page change. It comes after the outer
    // layout is built, because fitHeight works on that layout.
    PageControlChange();
    Check();

    connect(rgTypeButtons, &QButtonGroup::idClicked, this, &TFormWizard::rgTypeClick);
    connect(btnNext, &QPushButton::clicked, this, &TFormWizard::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TFormWizard::btnBackClick);
    connect(btnOK, &QPushButton::clicked, this, &TFormWizard::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TFormWizard::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TFormWizard::btnHelpClick);
    connect(btnBrowse, &QToolButton::clicked, this, &TFormWizard::btnBrowseClick);
    connect(cbCopySrc, &QCheckBox::clicked, this, &TFormWizard::cbCopySrcClick);
    connect(btnCreateThumb, &QPushButton::clicked, this, &TFormWizard::btnCreateThumbClick);
    connect(btnClearDia, &QPushButton::clicked, this, &TFormWizard::btnClearDiaClick);
    connect(btnAdd, &QPushButton::clicked, this, &TFormWizard::btnAddClick);
    // The name is proposed before Check runs, so that Next is judged with the proposed name
    // already in its field.
    connect(EditPath, &QLineEdit::textChanged, this, [this] {
        proposeName();
        updateDelSrc();
        Check();
    });
    connect(EditName, &QLineEdit::textChanged, this, &TFormWizard::Check);
    connect(coLabels, &QComboBox::editTextChanged, this, &TFormWizard::Check);
    // Typing in the memo changes both what Next may do and whether the current list word is
    // already taken, so both buttons are worked out again.
    connect(MemoKeys, &QPlainTextEdit::textChanged, this, [this] {
        Check();
        lbAllKeysClick();
    });
    // The current item and the selection can change without each other, for instance when Ctrl and
    // an arrow key move only the current item. Both signals are therefore needed to keep btnAdd
    // right.
    connect(lbAllKeys, &QListWidget::itemSelectionChanged, this, &TFormWizard::lbAllKeysClick);
    connect(lbAllKeys, &QListWidget::currentItemChanged, this, &TFormWizard::lbAllKeysClick);
    // The state of btnAdd is refreshed first, so a double click on a word that is already in the
    // memo adds nothing.
    connect(lbAllKeys, &QListWidget::itemDoubleClicked, this, [this] {
        lbAllKeysClick();
        if (btnAdd->isEnabled()) btnAddClick();
    });
}

// Replaces the whole list, which leaves no earlier selection behind, and then updates btnAdd to
// match.
void TFormWizard::setKeywordList(const QStringList& keywords) {
    lbAllKeys->clear();
    lbAllKeys->addItems(keywords);
    lbAllKeysClick();
}

void TFormWizard::setLabelList(const QStringList& labels, const QString& currentLabel) {
    coLabels->clear();
    coLabels->addItems(labels);
    // Filling an empty combo box makes its first entry current. That is undone here, so an empty
    // currentLabel leaves the field empty instead of showing the first label.
    coLabels->setCurrentIndex(-1);
    coLabels->setEditText(currentLabel);
    // Selected whole, so that typing replaces the proposed label.
    if (coLabels->lineEdit()) coLabels->lineEdit()->selectAll();
}

// Turns the wizard into a keyword editor: straight to the third page, with OK shown in place of
// Next and no way back. m_newItemMode is cleared first; FormActivate reads it on each show to
// restore this state, and accept then closes without the card checks.
void TFormWizard::openForKeywords(const QStringList& keywords) {
    m_newItemMode = false;
    MemoKeys->setPlainText(keywords.join(QLatin1Char('\n')));
    PageControl->setCurrentIndex(2);
    PageControlChange();
    setWindowTitle(LocalText("4821", "Elem módosítása"));
    btnBack->hide();
    showOk(true);
    showHelpText();
}

// The tab index is the only record of the current page. Handlers that depend on the page have to
// run after setCurrentIndex, not before.
int TFormWizard::page() const { return PageControl->currentIndex(); }

QString TFormWizard::sourcePath() const { return EditPath->text().trimmed(); }
QString TFormWizard::labelText() const { return coLabels->currentText().trimmed(); }
QString TFormWizard::itemName() const { return EditName->text().trimmed(); }
bool TFormWizard::integrate() const { return cbCopySrc->isChecked(); }
// The check mark alone is not enough: the source is to be deleted only if it is also integrated
// and updateDelSrc has left the box enabled.
bool TFormWizard::deleteSource() const { return integrate() && cbDelSrc->isEnabled() && cbDelSrc->isChecked(); }

// Trims each line and drops the blank ones, so the lines " cat ", "" and "dog" give "cat" and
// "dog". A memo holding nothing but spaces therefore counts as having no keywords.
QStringList TFormWizard::keywordLines() const {
    QStringList out;
    for (const QString& l : memoLines(MemoKeys)) {
        const QString t = l.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Unlike the keywords, these lines are handed over as typed, with their spaces and blank lines.
QStringList TFormWizard::descriptionLines() const { return memoLines(MemoDesc); }
QImage TFormWizard::thumbnail() const { return m_thumbnail; }
QString TFormWizard::thumbnailName() const { return m_thumbnail.isNull() ? QString() : m_thumbName; }

void TFormWizard::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Drawn again at each show, because the pixel ratio of the screen the window appears on may
    // differ from the one the constructor saw.
    drawPictures();
    FormActivate();
}

bool TFormWizard::event(QEvent* e) {
    // Moved to a screen of another pixel density: the pictures are drawn for it.
    if (e->type() == QEvent::ScreenChangeInternal) drawPictures();
    return QDialog::event(e);
}

void TFormWizard::drawPictures() {
    const qreal ratio = devicePixelRatioF();
    ImgWizard->setPixmap(WizardArt::picture(ratio));
    const std::pair<QPushButton*, const char*> icons[] = {
        {btnHelp, "help"}, {btnCancel, "cancel"}, {btnBack, "back"}, {btnNext, "next"}, {btnOK, "ok"}};
    for (const auto& [button, name] : icons) button->setIcon(WizardArt::buttonIcon(QLatin1String(name)));
}

// Runs at every show and sets up what depends on the mode. In keyword mode it hides Back and shows
// OK again, whatever the buttons looked like before.
void TFormWizard::FormActivate() {
    showHelpText();
    if (m_newItemMode) {
        setWindowTitle(LocalText("4820", "Új elem létrehozása"));
    } else {
        setWindowTitle(LocalText("4821", "Elem módosítása"));
        btnBack->hide();
        showOk(true);
    }
    btnClearDia->setEnabled(!m_thumbnail.isNull());
}

// Has to follow each change of the page index. It sets the height for the page, resizes the window
// and moves the focus; callers update the help text and the buttons themselves.
void TFormWizard::PageControlChange() {
    PageControl->setFixedHeight(page() == 0 ? kTypePageHeight : kPageHeight);
    fitHeight();
    // Typing goes on in the new page, not into the button that was pressed.
    QWidget* first = nullptr;
    switch (page()) {
    // Focus alone does not check a radio button, so the type stays unchosen until a click.
    case 0: first = rgTypeButtons->button(0); break;
    case 1:
        first = EditPath;
        // The label is selected whole on each visit to this page, so the first key typed there
        // replaces it.
        if (coLabels->lineEdit()) coLabels->lineEdit()->selectAll();
        break;
    case 2: first = MemoKeys; break;
    case 3:
        first = MemoDesc;
        MemoDesc->moveCursor(QTextCursor::End);  // after the lines already there
        break;
    default: break;
    }
    if (first) first->setFocus();
}

void TFormWizard::fitHeight() {
    // Applies the changed fixed heights at once instead of on the next pass of the event loop. The
    // layout's size constraint then makes the window take the new size.
    if (layout()) layout()->activate();
}

// Longer texts are joined from separately looked-up pieces, each with its own fallback. A page
// number outside 0 to 3 gives an empty text.
QString TFormWizard::helpText(int p) const {
    switch (p) {
    case 0:
        return LocalText("4810", "Válassza ki a rögzítendő elem típusát és nyomja meg a tovább feliratú gombot.");
    case 1:
        return LocalText("4811", "Adja meg a fizikai elérési útvonalat közvetlenül, vagy a tallózón keresztül. ") +
               LocalText("4812",
                         "A forrás későbbi könnyebb eléréséhez adjon meg egy cimkét, ami a fizikai útvonalat "
                         "azonosítja. ") +
               LocalText("4813",
                         "Lehetőség van a forrás rendszerbe integrálására is. Ez annyit tesz, hogy a megadott fájt "
                         "a program átmásolja a KALVOR rendszerkönyvtárába a kartonazonosítónak megfelelő néven.");
    case 2:
        return LocalText("4814",
                         "Adja meg az elemhez csatolni kívánt kulcsszavakat. A bal oldali listában az eddig "
                         "felhasznált kulcszavakat találja. ") +
               LocalText("4815",
                         "Ebből a listából a kijelölt szavakat a Hozzárendel feliratú gombbal adhatja a jobb oldali "
                         "listához. Természetesen a jobb oldali listához új kulcsszavakat is írhat vagy a már "
                         "beírtakat kitörölheti.");
    case 3:
        return LocalText("4816", "A forrás elemhez csatolhat szöveges megjegyzést is.");
    default:
        return {};
    }
}

void TFormWizard::showHelpText() { MemoHelp->setPlainText(helpText(page())); }

// A click on a type also moves on to the next page. The letter is stored first: index 2, for
// example, gives 'S', which btnBrowseClick uses to pick the filter and accept requires to be set.
void TFormWizard::rgTypeClick(int index) {
    if (index < 0 || index >= kTypeCount) return;
    m_typeLetter = QLatin1Char(kTypeLetters[index]);
    btnNextClick();
}

// Steps forward after the current page has passed its check; a failed check has already shown its
// message, so the method just returns. Page 0 needs no card check, as Next is enabled there only
// once a type letter is set.
void TFormWizard::btnNextClick() {
    // What the page holds is checked before the next one: a new item is never
    // made of a text the hive or the label catalogue would refuse.
    if (m_newItemMode && page() >= 1 && !passes(page())) return;
    if (page() < 3) PageControl->setCurrentIndex(page() + 1);
    PageControlChange();
    showHelpText();
    btnBack->setEnabled(true);
    // OK replaces Next on the last page only. Check comes after this and after the page change,
    // since it decides by the new page.
    showOk(page() == 3);
    Check();
}

// Goes back one page without checking anything; what was typed stays in the fields. Returning to
// the type page also forgets the type, so Check disables Next there until a type is clicked.
void TFormWizard::btnBackClick() {
    if (page() == 1) {
        // The type is chosen again by a click.
        rgTypeButtons->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, hence the switch off
        // before this line and on again after it. setChecked sends no click signal, so rgTypeClick
        // is not called by it.
        if (QAbstractButton* b = rgTypeButtons->checkedButton()) b->setChecked(false);
        rgTypeButtons->setExclusive(true);
        m_typeLetter = QChar();
    }
    if (page() > 0) PageControl->setCurrentIndex(page() - 1);
    PageControlChange();
    showHelpText();
    // From page 2 to page 1 Back stays enabled; on reaching page 0 it is disabled.
    btnBack->setEnabled(page() >= 1);
    showOk(false);
    Check();
}

void TFormWizard::showOk(bool ok) {
    // OK lies over Next; the one shown answers Enter.
    btnOK->setVisible(ok);
    btnNext->setVisible(!ok);
    (ok ? btnOK : btnNext)->setDefault(true);
}

// Looks only at whether the page's fields are filled, using the trimmed values, so spaces count as
// empty. Whether the contents are acceptable is decided by passes. The description may stay empty,
// so the last page sets no condition.
void TFormWizard::Check() {
    switch (page()) {
    case 0:
        btnNext->setEnabled(!m_typeLetter.isNull());
        break;
    case 1:
        btnNext->setEnabled(!sourcePath().isEmpty() && !labelText().isEmpty() && !itemName().isEmpty());
        break;
    case 2:
        btnNext->setEnabled(!keywordLines().isEmpty());
        break;
    default:
        break;
    }
}

// For a new item OK takes effect only on the last page, with a type chosen and all four pages
// passing the check; otherwise the dialog stays open. In keyword mode it closes directly.
void TFormWizard::accept() {
    // An item is never recorded without its type.
    if (m_newItemMode && (m_typeLetter.isNull() || page() != 3)) return;
    if (m_newItemMode && !passes(3)) return;
    QDialog::accept();
}

// Checks the card as far as upToPage: 1 covers name, label and source, 2 adds the keywords, 3 the
// description. On failure it shows the message, leads the user to the field at fault and returns
// false, so callers only have to stop.
bool TFormWizard::passes(int upToPage) {
    CardRules::TCardText card;
    card.name = itemName();
    card.label = labelText();
    card.file = sourcePath();
    // Later pages are not filled yet: they pass for now.
    card.keys = upToPage >= 2 ? CardRules::newItemKeywords(keywordLines()) : QStringList{QStringLiteral("-")};
    if (upToPage >= 3) card.desc = descriptionLines();
    const CardRules::TCheckFailure f = CardRules::checkCard(card);
    if (f.ok()) return true;
    // Name, label and source all lie on page 1, so only the keywords and the description set
    // another target page.
    int to = 1;
    QWidget* field = nullptr;
    switch (f.field) {
    case CardRules::cfName: field = EditName; break;
    case CardRules::cfLabel: field = coLabels; break;
    case CardRules::cfFile: field = EditPath; break;
    case CardRules::cfKeys: to = 2; field = MemoKeys; break;
    case CardRules::cfDesc: to = 3; field = MemoDesc; break;
    default: break;
    }
    QString text = LocalText(f.textId.toLatin1().constData(), f.text.toUtf8().constData());
    // A message has at most one kind of detail for its "%s": the argument if there is one,
    // otherwise the offending character.
    text.replace(QLatin1String("%s"), f.arg.isEmpty() ? QString(f.bad) : f.arg);
    LocalMessageBox(this, text, LocalText("101", "Figyelem!"), LocalText("MB_OK", "&OK"), m_context.charSet(), 0,
                    mbOk | mbIconWarning);
    // A failure can belong to an earlier page than the one shown. The page is then changed with
    // the same steps as the Next and Back buttons take, so that help text and buttons fit it.
    if (page() != to) {
        PageControl->setCurrentIndex(to);
        PageControlChange();
        showHelpText();
        btnBack->setEnabled(true);
        showOk(to == 3);
        Check();
    }
    if (field) {
        // Has to come after PageControlChange, which puts the focus on the page's first field.
        field->setFocus();
        if (field == coLabels && coLabels->lineEdit()) coLabels->lineEdit()->selectAll();
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
    return false;
}

// Called on each change of the path. For "/data/holiday.old.jpg" the proposal is "holiday.old", as
// only the last extension is cut. m_proposedName remembers the last proposal: while the field
// still holds it or is blank, it follows the path; any other text is kept.
void TFormWizard::proposeName() {
    // The file's name without its extension, while the user has not named
    // the item otherwise.
    const QString path = sourcePath();
    const QString proposal = path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
    if (itemName().isEmpty() || EditName->text() == m_proposedName) {
        m_proposedName = proposal;
        EditName->setText(proposal);
        EditName->selectAll();  // typing replaces the proposal
    }
}

// Lets the user pick the source and fills in what the file itself can tell: a thumbnail for
// pictures and formulas, a description for sounds and movies, and perhaps a name for mp3 files.
void TFormWizard::btnBrowseClick() {
    QString folder;
    const QString path = sourcePath();
    // The dialog opens in the folder of the path already entered: "/data/img/a.png" gives
    // "/data/img/". A path without a slash gives no folder, and the label is tried next.
    if (!path.isEmpty()) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) folder = path.left(slash + 1);
    }
    // The catalogue may be null, so it is tested before it is asked. Of a label's paths the first
    // is used; value(0) gives an empty string if there are none.
    if (folder.isEmpty() && m_catalogue && !labelText().isEmpty() && m_catalogue->hasLabel(labelText()))
        folder = m_catalogue->labelPaths(labelText()).value(0);

    const char* titleId = nullptr;
    const char* title = nullptr;
    QString filter;
    const TFilters& filters = m_context.filters();
    switch (m_typeLetter.unicode()) {
    case 'P': titleId = "4822"; title = "Kép keresése..."; filter = filters.pictures; break;
    case 'S': titleId = "4823"; title = "Hang keresése..."; filter = filters.sounds; break;
    case 'T': titleId = "4824"; title = "Szöveg keresése..."; filter = filters.texts; break;
    case 'M': titleId = "4825"; title = "Film keresése..."; filter = filters.movies; break;
    case 'F': titleId = "4826"; title = "Képlet keresése..."; filter = filters.formulas; break;
    // Without a type letter there is no filter to offer, so no dialog opens.
    default: return;
    }
    // The localized text carries its "|" as a line break.
    QString all = LocalText("261", "Minden fájl (*.*)|*.*");
    all.replace(QLatin1Char('\r'), QLatin1Char('|'));
    const QString dialogFilter = toDialogFilter(filter + QLatin1Char('|') + all);
    const QString caption = m_context.LocalText(QLatin1String(titleId), QString::fromUtf8(title));

    QString file;
    if (m_typeLetter == QLatin1Char('P')) {
        file = TOpenPictureDialog::getOpenFileName(this, caption, folder, dialogFilter, path);
    } else {
        QFileDialog dialog(this, caption, folder, dialogFilter);
        dialog.setObjectName(QStringLiteral("OD"));
        keepAboveOwner(dialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!path.isEmpty()) dialog.selectFile(path);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    // An empty name means the dialog was cancelled; path, thumbnail and description then stay as
    // they were.
    if (!file.isEmpty()) {
        // Setting the text runs the path's handler at once, so the name is already proposed from
        // the file name when an mp3 tag replaces it further down.
        EditPath->setText(file);
        if (m_typeLetter == QLatin1Char('P') || m_typeLetter == QLatin1Char('F')) {
            if (QFileInfo(file).isFile()) {
                const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(file, m_context.albumDir());
                // If no thumbnail can be made, the previous one is removed too, so that the
                // picture of another file does not stay with the new source.
                setThumbnail(made.ok ? made.picture : QImage(), made.thumbName);
                if (!made.ok)
                    QMessageBox::warning(this, LocalText("101", "Figyelem!"),
                                         LocalText("4828", "A képből nem készíthető dia:") + QLatin1Char('\n') +
                                             file + QLatin1Char('\n') + thumbnailFailure(m_context, made));
            }
        } else if (m_typeLetter == QLatin1Char('S') &&
                   QFileInfo(file).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0) {
            // Mp3 files are caught before the general sound branch, whatever the case of the
            // extension, so a file is described by one reader only.
            readMp3(file);
        } else if (m_typeLetter == QLatin1Char('M') ||
                   (m_typeLetter == QLatin1Char('S') && sourceKindOf(QStringLiteral("S"), file) == TSourceKind::skSound)) {
            // Movies and today's sound formats: what their container says.
            TMediaInfo info;
            // A file whose container cannot be read adds nothing to the description and raises no
            // message.
            if (QFileInfo(file).isFile() && TMediaPlayer::ReadInfo(file, info))
                MemoDesc->appendPlainText(mediaDescription(info, [this](const QString& id, const QString& d) {
                    return m_context.LocalText(id, d);
                }));
        }
    }
    // Needed although the path's handler does the same: choosing the path that is already in the
    // field sends no change signal.
    updateDelSrc();
}

// Appends bit rate and sample rate to the description, or warns if the audio data cannot be read.
// The tag name is looked up in either case.
void TFormWizard::readMp3(const QString& file) {
    TMPEGAudio audio;
    if (audio.ReadFromFile(file) && audio.IsValid()) {
        // Bit rate in kbit/s, sample rate in kHz.
        // A language file's format is used only when it takes the same two numbers.
        QString format = LocalText("4260", "%4.0f kb/s,  %4.1f kHz");
        static const QRegularExpression twoNumbers(QStringLiteral(R"(^[^%]*%[0-9]*(\.[0-9]+)?f[^%]*%[0-9]*(\.[0-9]+)?f[^%]*$)"));
        // asprintf trusts its format, and a "%s" here would make it treat a number as an address.
        // The pattern allows exactly two "%...f" fields and no other percent sign; anything else
        // falls back to the built-in format.
        if (!twoNumbers.match(format).hasMatch()) format = QStringLiteral("%4.0f kb/s,  %4.1f kHz");
        // With 128 and 44100 the built-in format gives " 128 kb/s,  44.1 kHz". Both values are
        // passed as double, which "%f" requires.
        MemoDesc->appendPlainText(QString::asprintf(format.toUtf8().constData(), double(audio.BitRate()),
                                                    audio.Frequency() / 1000.0));
    } else {
        QMessageBox::warning(this, LocalText("101", "Figyelem!"),
                             LocalText("4829", "Az MP3 fájl adatai nem olvashatók:") + QLatin1Char('\n') + file +
                                 QLatin1Char('\n') + audio.ErrorText());
    }
    const QString name = NewItem::mp3TagName(file, QStringLiteral(" - "), 63);
    // A name found in the tag replaces whatever the field holds; without one the present name
    // stays.
    if (!name.isEmpty()) EditName->setText(name);
}

// Offers deleting the original only if it is to be integrated and is an existing, writable file.
// When that no longer holds the mark is removed as well, so it does not come back by itself when
// the box is enabled again.
void TFormWizard::updateDelSrc() {
    const QFileInfo fi(sourcePath());
    const bool can = cbCopySrc->isChecked() && !sourcePath().isEmpty() && fi.isFile() && fi.isWritable();
    cbDelSrc->setEnabled(can);
    if (!can) cbDelSrc->setChecked(false);
}

void TFormWizard::cbCopySrcClick() { updateDelSrc(); }

void TFormWizard::btnCreateThumbClick() {
    const QString file = TOpenPictureDialog::getOpenFileName(
        this, LocalText("4827", "Diakép keresése..."), m_context.albumDir(),
        toDialogFilter(m_context.filters().pictures));
    // Cancelling, or naming something that is not a file, keeps the present thumbnail; a file that
    // cannot be turned into one clears it and shows why.
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;
    const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(file, m_context.albumDir());
    setThumbnail(made.ok ? made.picture : QImage(), made.thumbName);
    if (!made.ok)
        QMessageBox::warning(this, LocalText("101", "Figyelem!"),
                             LocalText("4828", "A képből nem készíthető dia:") + QLatin1Char('\n') + file +
                                 QLatin1Char('\n') + thumbnailFailure(m_context, made));
}

void TFormWizard::btnClearDiaClick() { setThumbnail(QImage(), QString()); }

// The single place where the thumbnail changes. It keeps picture, name, display and btnClearDia in
// step; a null picture also drops the name, so no name remains without its picture.
void TFormWizard::setThumbnail(const QImage& picture, const QString& name) {
    m_thumbnail = picture;
    m_thumbName = picture.isNull() ? QString() : name;
    if (picture.isNull())
        ImageDia->clear();
    else
        ImageDia->setPixmap(QPixmap::fromImage(picture));
    centreThumbnail();
    btnClearDia->setEnabled(!picture.isNull());
}

// Shrinks the label to the picture and centres it inside the frame. A picture 20 narrower than the
// side starts at x = 2 + 20 / 2 = 12. Larger pictures are limited to the side, and without a
// picture the label fills the frame.
void TFormWizard::centreThumbnail() {
    const int side = thumbnails::kSide;
    const int w = m_thumbnail.isNull() ? side : qMin(side, m_thumbnail.width());
    const int h = m_thumbnail.isNull() ? side : qMin(side, m_thumbnail.height());
    ImageDia->setGeometry(kFrameBorder + (side - w) / 2, kFrameBorder + (side - h) / 2, w, h);
}

// Add is offered when the current item is selected and its word is not yet among the keywords.
// Case is ignored, so "Dog" in the memo blocks "dog" in the list.
void TFormWizard::lbAllKeysClick() {
    const QListWidgetItem* item = lbAllKeys->currentItem();
    bool can = item && item->isSelected();
    if (can) {
        const QString word = item->text().trimmed();
        for (const QString& l : keywordLines())
            if (l.compare(word, Qt::CaseInsensitive) == 0) {
                can = false;
                break;
            }
    }
    btnAdd->setEnabled(can);
}

// Appends every selected word, in list order, to the lines already in the memo and writes the
// tidied result back as a whole.
void TFormWizard::btnAddClick() {
    QStringList lines = memoLines(MemoKeys);
    for (int row = 0; row < lbAllKeys->count(); ++row)
        if (lbAllKeys->item(row)->isSelected()) lines << lbAllKeys->item(row)->text();
    // Replacing the text runs the memo's change handler, which works out btnAdd anew; it is
    // therefore disabled after this line.
    MemoKeys->setPlainText(NewItem::tidyKeywordLines(lines).join(QLatin1Char('\n')));
    btnAdd->setEnabled(false);
    Check();
}

void TFormWizard::btnHelpClick() {
    // isHidden tells whether the memo itself was hidden, whereas isVisible would also be false
    // whenever the window is not shown.
    const bool show = MemoHelp->isHidden();
    MemoHelp->setVisible(show);
    Panel->setFixedHeight(show ? kPanelHelpHeight : kPanelHeight);
    fitHeight();
}

// Space in the keyword list acts like btnAdd while that is enabled. Returning true keeps the key
// from the list, which would otherwise use it for its selection; in all other cases the list
// handles the key as usual.
bool TFormWizard::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lbAllKeys && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier && btnAdd->isEnabled()) {
            btnAddClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
