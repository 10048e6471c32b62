/*
 * Shows one card of the hive in editable fields and writes it back. loadCard fills the fields and
 * keeps the record's lines in m_asRead; edits set m_modified and emit changed; saveCard checks the
 * fields, builds a record and gives it to storeCard, which compares the hive with m_asRead before
 * replacing a record. newCard fills the same fields from the wizard and then goes through saveCard
 * too. While m_updating is set, changes the code makes to the fields do not count as edits. The
 * thumbnail is tracked apart from the fields, and its pending changes are carried out after the
 * record is stored.
 */
#include "TCardEditor.h"

#include "AppContext.h"
#include "BrowserRules.h"
#include "CardRules.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "TMsgDialog.h"
#include "NewItem.h"
#include "SourceCopy.h"
#include "TFormWizard.h"
#include "TOpenPictureDialog.h"
#include "ThumbnailUse.h"
#include "Thumbnails.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>

namespace {

// The platform's date-time text without its seconds.
QString modificationText(const QDateTime& t) {
    // The Hungarian locale is named outright, so the form of the text does not follow the user's
    // system settings.
    const QString full = QLocale(QStringLiteral("hu_HU")).toString(t, QLocale::ShortFormat);
    const QString sep = QStringLiteral(":");
    const qsizetype first = full.indexOf(sep);
    if (first < 0) return full;
    // Seconds are taken to be what follows a second colon. In "20:58:07" the colons stand at 2 and
    // 5, so "20:" is joined with the two characters from 3 and gives "20:58". With a single colon
    // the whole text comes back.
    const qsizetype second = full.indexOf(sep, first + 1);
    return full.left(first + 1) + (second < 0 ? full.mid(first + 1) : full.mid(first + 1, second - first - 1));
}

// The width a line edit needs to show `text` whole: the text, the edit's
// inner margins, and the frame and padding its style draws around them (a
// style with roomy fields pads more than Fusion).
int lineEditWidthFor(const QLineEdit* edit, const QString& text) {
    const QMargins m = edit->textMargins();
    const QFontMetrics fm = edit->fontMetrics();
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QSize contents(fm.horizontalAdvance(text) + m.left() + m.right() + 2 * 2, fm.height() + m.top() + m.bottom());
    // The size the style asks for and the padding it really draws can differ, so both are measured
    // and the larger result is used.
    const int styled = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, edit).width();
    // What the style keeps around the text when it draws the edit.
    opt.rect = QRect(0, 0, 1000, std::max(edit->height(), contents.height()));
    // A trial edit 1000 pixels wide shows how much the style keeps for itself. If its contents
    // rectangle is 984 wide, the padding is 16 and contents of 70 need 86; against a styled width
    // of 80 the function returns 88.
    const int padding = 1000 - edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit).width();
    return std::max(styled, contents.width() + padding) + 2;
}

}  // namespace

TCardEditor::TCardEditor(AppContext& context, TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords,
                         TThumbInfo& thumbInfo, QWidget* parent)
    : QWidget(parent), m_context(context), TDB(hive), m_catalogue(catalogue), m_keywords(keywords),
      m_thumbInfo(thumbInfo) {
    setObjectName(QStringLiteral("Panel1"));
    // The controls must exist before anything below is measured: the label column and the minimum
    // size come from their captions, fonts and size hints.
    createControls();

    // The label column: the widest caption + the caption's left + 5.
    int widest = 0;
    for (QLabel* l : {LabelID, LabelName, LabelKeys, LabelLabel, LabelFile, LabelMemo})
        widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()));
    // With a widest caption of 60 pixels, and the captions standing at x = 8, the column is 73
    // wide.
    m_labelColumn = widest + LabelName->x() + 5;
    // The smallest editor that still shows every field apart: the three
    // buttons beside the two narrow fields, a keyword list beside the
    // thumbnail box (which then never reaches the captions) and a line of
    // description.
    // The two narrow fields are as wide as their widest texts need (at
    // least their design widths): an identifier of this installation and a
    // modification time.
    // Measured as the style will draw them (a style may set margins or a font as it polishes).
    editID->ensurePolished();
    EditModif->ensurePolished();
    // M is among the widest letters of a proportional font, so this sample leaves room for
    // identifiers with narrower characters.
    const QString widestId = QStringLiteral("M") + m_context.installConfig().installCode + QStringLiteral("MMMM");
    m_idWidth = std::max(65, lineEditWidthFor(editID, widestId));
    // The sample moment has two digits in its month, day, hour and minute, so the text measured is
    // a long one.
    m_modifWidth = std::max(98, lineEditWidthFor(EditModif, modificationText(QDateTime(QDate(2000, 12, 28), QTime(20, 58)))));
    const int h = EditName->sizeHint().height();
    // With a label column of 73, the design widths 65 and 98 and a field height of 24, the minimum
    // is 347 wide (73 + 65 + 7 + 98 + 10 + 84 + 10) and 294 high (96 + 104 + 70 + 24).
    setMinimumSize(m_labelColumn + m_idWidth + 7 + m_modifWidth + 10 + 84 + 10, 4 * h + 104 + 70 + h);
    emptyEditor();
}

TCardEditor::~TCardEditor() = default;

void TCardEditor::createControls() {
    const AppContext& c = m_context;
    // Only the x set here is final: layoutEditor moves a caption up or down to its field and keeps
    // the x, from which the label column is worked out.
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(8, 0);
        l->adjustSize();
        return l;
    };
    // A shadow is a bare frame filled with the palette's shadow colour; layoutEditor places it by
    // the rectangle of the field it belongs to.
    auto shadow = [this](const char* name) {
        auto* f = new QFrame(this);
        f->setObjectName(QString::fromLatin1(name));
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, p.color(QPalette::Shadow));
        f->setPalette(p);
        f->setFrameShape(QFrame::NoFrame);
        return f;
    };
    // Shadows first so the controls are drawn over them.
    shID = shadow("shID");
    ShModif = shadow("ShModif");
    ShName = shadow("ShName");
    ShKeys = shadow("ShKeys");
    ShFile = shadow("ShFile");
    ShDesc = shadow("ShDesc");

    LabelID = label("LabelID", c.LocalText("4200", "Azonosító:"));
    LabelName = label("LabelName", c.LocalText("4201", "Név:"));
    LabelKeys = label("LabelKeys", c.LocalText("4202", "Kulcsok:"));
    LabelLabel = label("LabelLabel", c.LocalText("4203", "Cimke:"));
    LabelFile = label("LabelFile", c.LocalText("4204", "Forrásfájl:"));
    LabelMemo = label("LabelMemo", c.LocalText("4205", "Leírás:"));

    editID = new QLineEdit(this);
    editID->setObjectName(QStringLiteral("editID"));
    editID->setReadOnly(true);
    editID->setAutoFillBackground(true);
    EditModif = new QLineEdit(this);
    EditModif->setObjectName(QStringLiteral("EditModif"));
    EditModif->setReadOnly(true);
    EditModif->setAutoFillBackground(true);
    EditModif->setToolTip(c.LocalText("4206", "Utolsó módosítás ideje"));
    // The two narrow read-only fields were laid out for a small font.
    QFont narrow = editID->font();
    // The constructor measures the field widths with this font, so the font has to be set before
    // that.
    narrow.setPixelSize(11);
    editID->setFont(narrow);
    EditModif->setFont(narrow);

    // The buttons start disabled and stay so until applyEnabling is called.
    auto button = [this](const char* name, QStyle::StandardPixmap glyph) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(glyph));
        b->setEnabled(false);
        return b;
    };
    btnNewCard = button("btnNewCard", QStyle::SP_FileIcon);
    btnSaveCard = button("btnSaveCard", QStyle::SP_DialogSaveButton);
    btnDeleteCard = button("btnDeleteCard", QStyle::SP_TrashIcon);
    connect(btnSaveCard, &QToolButton::clicked, this, [this] { saveCard(); });
    // Saving runs here at once, while these two buttons only emit a signal and leave the work to
    // whoever is connected.
    connect(btnDeleteCard, &QToolButton::clicked, this, &TCardEditor::deleteRequested);
    connect(btnNewCard, &QToolButton::clicked, this, &TCardEditor::newCardRequested);

    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    lbKeys = new QListWidget(this);
    lbKeys->setObjectName(QStringLiteral("lbKeys"));
    // A double click, or a press below the last keyword, edits the keywords.
    lbKeys->viewport()->installEventFilter(this);
    PanelDia = new QFrame(this);
    PanelDia->setObjectName(QStringLiteral("PanelDia"));
    PanelDia->setFrameShape(QFrame::Box);
    ImgDia = new QLabel(PanelDia);
    ImgDia->setObjectName(QStringLiteral("ImgDia"));
    ImgDia->resize(100, 100);
    PanelDia->setContextMenuPolicy(Qt::DefaultContextMenu);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    mmBrowseDia = PopupMenu2->addAction(c.LocalText("4950", "Dia &megadása ..."));
    mmBrowseDia->setObjectName(QStringLiteral("mmBrowseDia"));
    mmClearDia = PopupMenu2->addAction(c.LocalText("4951", "Diakép &törlése"));
    mmClearDia->setObjectName(QStringLiteral("mmClearDia"));
    connect(mmBrowseDia, &QAction::triggered, this, &TCardEditor::mmBrowseDiaClick);
    connect(mmClearDia, &QAction::triggered, this, &TCardEditor::mmClearDiaClick);
    // Right click opens the popup only where the card may be changed (the
    // policy is set when a card loads); a double click chooses at once.
    for (QWidget* w : {static_cast<QWidget*>(PanelDia), static_cast<QWidget*>(ImgDia)}) w->installEventFilter(this);
    coLabel = new QComboBox(this);
    coLabel->setObjectName(QStringLiteral("coLabel"));
    coLabel->setEditable(true);
    // Otherwise pressing Enter would put a typed label into the list. saveCard adds an unknown
    // label itself, once the card is stored.
    coLabel->setInsertPolicy(QComboBox::NoInsert);
    EditFile = new QLineEdit(this);
    EditFile->setObjectName(QStringLiteral("EditFile"));
    btnBrowseFile = new QToolButton(this);
    btnBrowseFile->setObjectName(QStringLiteral("btnBrowseFile"));
    btnBrowseFile->setText(QStringLiteral("..."));
    MemoDesc = new QPlainTextEdit(this);
    MemoDesc->setObjectName(QStringLiteral("MemoDesc"));
    MemoDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field rather than into the description.
    MemoDesc->setTabChangesFocus(true);

    // These signals come whether the user or the code changed the text, so code that fills the
    // fields must set m_updating first. The keyword list and the picture are not connected here;
    // their edits call markModified themselves.
    connect(EditName, &QLineEdit::textChanged, this, &TCardEditor::fieldChanged);
    connect(editID, &QLineEdit::textChanged, this, &TCardEditor::fieldChanged);
    connect(EditModif, &QLineEdit::textChanged, this, &TCardEditor::fieldChanged);
    connect(EditFile, &QLineEdit::textChanged, this, &TCardEditor::fieldChanged);
    connect(MemoDesc, &QPlainTextEdit::textChanged, this, &TCardEditor::fieldChanged);
    connect(coLabel, &QComboBox::currentTextChanged, this, &TCardEditor::coLabelChange);
    connect(btnBrowseFile, &QToolButton::clicked, this, &TCardEditor::btnBrowseFileClick);
}

// The buttons are not bound to the actions. They borrow the text, without its accelerator marks,
// as a tooltip, and the HelpContext property; clicks and enabling are handled elsewhere in this
// class. None of the three actions may be null.
void TCardEditor::attachCardActions(QAction* newCard, QAction* saveCard, QAction* deleteCard) {
    const std::pair<QToolButton*, QAction*> pairs[] = {
        {btnNewCard, newCard}, {btnSaveCard, saveCard}, {btnDeleteCard, deleteCard}};
    for (const auto& [b, a] : pairs) {
        b->setToolTip(stripAccelerators(a->text()));
        b->setProperty("HelpContext", a->property("HelpContext"));
    }
}

// ---------------------------------------------------------------- state

QString TCardEditor::cardId() const { return editID->text(); }
QString TCardEditor::cardName() const { return EditName->text(); }
QString TCardEditor::labelText() const { return coLabel->currentText(); }
QString TCardEditor::sourceText() const { return EditFile->text(); }

void TCardEditor::applyEnabling(const TBrowserEnabling& e) {
    btnNewCard->setEnabled(e.newCard);
    btnSaveCard->setEnabled(e.saveCard);
    btnDeleteCard->setEnabled(e.deleteCard);
    // editID and EditModif are left out: they are read-only from the start, and colourIdFields
    // shows their state by colour.
    for (QWidget* w : std::initializer_list<QWidget*>{EditName, lbKeys, coLabel, EditFile, MemoDesc, btnBrowseFile})
        w->setEnabled(e.editFields);
}

// Colours the identifier and time fields as a sign of the hive's state: plain button colours
// without a hive, light yellow when it can be written, light red when it cannot.
void TCardEditor::colourIdFields(bool hiveOpen, bool writable) {
    QColor c = palette().color(QPalette::Button);
    QColor text = palette().color(QPalette::ButtonText);
    if (hiveOpen) {
        c = writable ? QColor(0xFF, 0xFF, 0x80) : QColor(0xFF, 0x80, 0x80);
        // The cue colours are light in any colour scheme: dark writing on them.
        text = Qt::black;
    }
    for (QLineEdit* e : {editID, EditModif}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, c);
        p.setColor(QPalette::Text, text);
        e->setPalette(p);
    }
}

void TCardEditor::setLabelChoices(const QStringList& labels) {
    const bool was = m_updating;
    m_updating = true;
    // Clearing the list would lose a label being typed, so the text is set aside and put back. The
    // index goes to -1 because filling an empty combo box selects its first item. The earlier
    // value of m_updating is restored at the end, so the method can also be called during another
    // update.
    const QString text = coLabel->currentText();
    coLabel->clear();
    coLabel->addItems(labels);
    coLabel->setCurrentIndex(-1);
    coLabel->setEditText(text);
    m_updating = was;
}

// The signal goes out on each call, also when the card was already marked.
void TCardEditor::markModified() {
    m_modified = true;
    emit changed();
}

void TCardEditor::fieldChanged() {
    if (m_updating) return;
    markModified();
}

// ---------------------------------------------------------------- layout

void TCardEditor::setViewerOpen(bool open) {
    // The flag is an input of cardEditorLayout, so the controls have to be placed anew when it
    // changes.
    m_viewerOpen = open;
    layoutEditor();
}

void TCardEditor::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutEditor();
}

void TCardEditor::layoutEditor() {
    // A call made while the layout is suspended is dropped, not remembered. The controls move
    // again at the next resize, picture change or setViewerOpen call after the suspension ends.
    if (m_context.layoutSuspended) return;
    const QSize pic = m_diaPicture.isNull() ? QSize(0, 0) : m_diaPicture.size();
    // The rectangles are worked out together by cardEditorLayout and merely applied below. The
    // size of the picture is one of the inputs, 0 by 0 when there is none, so a new picture needs
    // a new layout.
    const TEditorLayout g = cardEditorLayout(width(), height(), m_labelColumn, EditName->sizeHint().height(),
                                             m_viewerOpen, pic, m_idWidth, m_modifWidth);
    editID->setGeometry(g.editID);
    EditModif->setGeometry(g.editModif);
    btnNewCard->setGeometry(g.btnNewCard);
    btnSaveCard->setGeometry(g.btnSaveCard);
    btnDeleteCard->setGeometry(g.btnDeleteCard);
    EditName->setGeometry(g.editName);
    lbKeys->setGeometry(g.lbKeys);
    // The layout may leave the thumbnail panel out. Its rectangles are then not used, and the
    // hidden panel keeps its old place.
    PanelDia->setVisible(g.panelDiaVisible);
    if (g.panelDiaVisible) {
        PanelDia->setGeometry(g.panelDia);
        ImgDia->setGeometry(g.imgDia);
    }
    coLabel->setGeometry(g.coLabel);
    EditFile->setGeometry(g.editFile);
    btnBrowseFile->setGeometry(g.btnBrowseFile);
    MemoDesc->setGeometry(g.memoDesc);
    const std::pair<QLabel*, QRect> captions[] = {{LabelID, g.editID}, {LabelName, g.editName},
                                                  {LabelKeys, g.lbKeys}, {LabelLabel, g.coLabel},
                                                  {LabelFile, g.editFile}, {LabelMemo, g.memoDesc}};
    for (const auto& [l, r] : captions) l->move(l->x(), g.labelTop(r));
    const std::pair<QFrame*, QRect> shadows[] = {{shID, g.editID}, {ShModif, g.editModif}, {ShName, g.editName},
                                                 {ShKeys, g.lbKeys}, {ShFile, g.editFile}, {ShDesc, g.memoDesc}};
    for (const auto& [s, r] : shadows) s->setGeometry(TEditorLayout::shadow(r));
}

// ---------------------------------------------------------------- events

bool TCardEditor::eventFilter(QObject* watched, QEvent* e) {
    // Both widgets are watched because the picture need not fill its panel. The event is swallowed
    // on each path of this branch, so a click on the picture is not handled a second time by the
    // panel around it.
    if ((watched == PanelDia || watched == ImgDia)
        && (e->type() == QEvent::ContextMenu || e->type() == QEvent::MouseButtonDblClick)) {
        // The popup is active only where the card may be changed (set when a card loads).
        if (ImgDia->contextMenuPolicy() != Qt::DefaultContextMenu) return true;
        if (e->type() == QEvent::MouseButtonDblClick) {
            mmBrowseDiaClick();
        } else {
            // Set just before the popup opens, so clearing is offered only while a picture is
            // shown.
            mmClearDia->setEnabled(!m_diaPicture.isNull());
            PopupMenu2->exec(static_cast<QContextMenuEvent*>(e)->globalPos());
        }
        return true;
    }
    // An empty identifier means that no card is shown, and clicks on the list are then left to the
    // list itself.
    if (watched == lbKeys->viewport() && !editID->text().isEmpty()) {
        if (e->type() == QEvent::MouseButtonDblClick) {
            editKeywords();
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            // itemAt wants viewport coordinates, which the event has because the filter sits on
            // the viewport. It gives null below the last keyword; a press on a keyword goes on to
            // the list, which selects it.
            if (m->button() == Qt::LeftButton && !lbKeys->itemAt(m->position().toPoint())) {
                editKeywords();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- thumbnails

void TCardEditor::showThumbnail(const QPixmap& picture) {
    // A picture set here counts as the card's present one and not as an edit, so saving the card
    // does not write it to a file again.
    m_thumbChanged = false;
    m_diaPicture = picture;
    showEditorThumb();
}

void TCardEditor::showEditorThumb() {
    ImgDia->setPixmap(m_diaPicture);
    if (m_diaPicture.isNull()) ImgDia->clear();
    // An empty picture is announced too, so a receiver can drop the one it had.
    emit pictureChanged(m_diaPicture);
    layoutEditor();  // centres the picture in its panel
}

void TCardEditor::mmBrowseDiaClick() {
    const QString file = TOpenPictureDialog::getOpenFileName(
        this, m_context.LocalText("4039", "Diakép vagy dia készítésére alkalmas forráskép keresése..."),
        m_context.albumDir(),
        toDialogFilter(m_context.filters().pictures));
    // Cancelling the dialog leaves the picture, the name and the flags as they were.
    if (file.isEmpty()) return;
    const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(file, m_context.albumDir());
    if (!made.ok) {
        // A picture that cannot be read changes nothing: the old thumbnail stays.
        QString text = m_context.LocalText("6030", "A kép nem olvasható, a diakép nem változott:|%s");
        text.replace(QLatin1String("%s"), file);
        PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"), text, QMessageBox::Ok);
        return;
    }
    m_diaPicture = QPixmap::fromImage(made.picture);
    m_deleteOwnThumb = false;  // the new picture takes the old one's place
    m_thumbInfo.DiaName = made.thumbName;
    // saveCard looks at this flag when it decides whether the picture has to be written. The
    // picture has no connected text signal, so markModified is called by hand below.
    m_thumbChanged = true;
    showEditorThumb();
    markModified();
}

void TCardEditor::mmClearDiaClick() {
    const QString id = editID->text();
    const QString name = m_thumbInfo.DiaName;
    // The question is put when the card has no thumbnail name or has the default one for its
    // identifier, letter case aside.
    if (name.isEmpty() || name.compare(ItemId::defaultThumbName(id), Qt::CaseInsensitive) == 0) {
        // The item's own thumbnail file may be shared by other items. "Nem"
        // (the card shows none, the file stays) is the default.
        const QString text = m_context.LocalText("4038", "A diaképet elvileg más forrás is használhatja.") +
                             QLatin1Char('\n') + m_context.LocalText("234", "Biztosan akarja, hogy töröljem?");
        const int answer = LocalMessageBox(this, text, m_context.LocalText("101", "Figyelem!"),
                                           m_context.LocalText("MB_YESNOCANCEL", "&Igen|&Nem|&Mégsem"),
                                           m_context.charSet(), 0, 0x23 | mbDefButton2);
        if (answer == 6) {
            // Yes: the files go when the card is saved (and only those no
            // other item shows); the card gets a new name at its next thumbnail.
            m_deleteOwnThumb = true;
            // No file is deleted yet. saveCard first asks whether another item shows the
            // thumbnail, and leaving the card without saving keeps the files.
            m_thumbInfo.DiaName.clear();
        } else if (answer == 7) {  // No: the card shows no thumbnail from now on
            m_thumbInfo.DiaName = QString::fromLatin1(ItemTags::NoThumbnail);
        } else {
            return;
        }
    }
    m_diaPicture = QPixmap();
    m_thumbChanged = true;
    showEditorThumb();
    markModified();
}

// saveCard calls this after the record is stored, so a failure leaves files behind but does not
// undo the save; the user is told which file it was.
void TCardEditor::deleteOwnThumbnail(const QString& id) {
    if (!thumbnails::deleteThumbnailFiles(m_context.albumDir(), id)) {
        QString text = m_context.LocalText("6031", "A diakép fájlja nem törölhető:|%s");
        text.replace(QLatin1String("%s"), thumbnails::thumbnailFile(m_context.albumDir(), ItemId::defaultThumbName(id), QString()));
        PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"), text, QMessageBox::Ok);
    }
}

// Writes the picture under a name for this identifier and takes that name over on success. The
// record is stored by then, so a failure only brings a message: 4015, 6300 and 6301 put their own
// reason before the general sentence, and another cause shows that sentence alone.
void TCardEditor::saveThumbOfCard(const QString& id) {
    const thumbnails::SaveResult saved = thumbnails::saveThumbnail(m_diaPicture.toImage(), m_context.albumDir(), id);
    if (saved.ok) {
        m_thumbInfo.DiaName = saved.thumbName;
        return;
    }
    QString text = m_context.LocalText("4014", "A forrásról készült igazolványkép elmentése nem lehetséges.");
    if (saved.errorId == QLatin1String("4015")) {
        QString folder = m_context.LocalText("4015", "Nem lehet létrehozni a következő könyvtárat:|%s");
        folder.replace(QLatin1String("%s"), saved.folder);
        text = folder + QLatin1Char('\n') + text;
    } else if (saved.errorId == QLatin1String("6300")) {
        QString why = m_context.LocalText("6300", "Az azonosító (%s) nem lehet fájlnév része.");
        why.replace(QLatin1String("%s"), id);
        text = why + QLatin1Char('\n') + text;
    } else if (saved.errorId == QLatin1String("6301")) {
        QString why = m_context.LocalText("6301", "A diaképek mappája (%s) hivatkozás vagy nem mappa: nem írok bele.");
        why.replace(QLatin1String("%s"), saved.folder);
        text = why + QLatin1Char('\n') + text;
    }
    PlatformMessageBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
}

// ---------------------------------------------------------------- load

void TCardEditor::emptyEditor() {
    // loadCard calls this with m_updating already set. Putting back the earlier value, and not
    // simply false, keeps the caller's guard in force.
    const bool was = m_updating;
    m_updating = true;
    editID->clear();
    EditModif->clear();
    EditName->clear();
    lbKeys->clear();
    EditFile->clear();
    coLabel->setCurrentIndex(-1);
    coLabel->setEditText(QString());
    MemoDesc->clear();
    m_diaPicture = QPixmap();
    ImgDia->clear();
    // Without a card the thumbnail can be neither chosen nor cleared, because eventFilter tests
    // this policy for the popup and for the double click.
    ImgDia->setContextMenuPolicy(Qt::NoContextMenu);
    m_thumbInfo.DiaName.clear();
    m_thumbChanged = false;
    m_deleteOwnThumb = false;
    m_cardLoaded = false;
    m_modified = false;
    m_asRead.clear();
    m_updating = was;
}

void TCardEditor::loadCard(const QString& id) {
    m_updating = true;
    TStringList lines;
    std::string key;
    // An identifier that cannot be turned into a key, an empty key and a failed read end alike,
    // with an empty editor, so the fields of the card shown before do not stay under a wrong
    // selection.
    if (!toStore(id, key) || key.empty() || TDB.ReadRecord(key, &lines) != 0) {
        emptyEditor();
        m_updating = false;
        return;
    }
    const ItemRecord rec = ItemRecord::fromLines(lines);
    // The lines are kept as read, not as parsed, because storeCard later compares them with the
    // hive to notice a change made by another program.
    m_asRead = lines;
    m_deleteOwnThumb = false;
    editID->setText(id);
    m_cardLoaded = true;
    lbKeys->clear();
    lbKeys->addItems(rec.keys);
    EditName->setText(rec.name);
    m_thumbInfo.DiaName = rec.thumbName();
    // findText gives -1 for a label the list does not hold, and the edit text set next still shows
    // it. Letter case counts: "tree" does not find "Tree".
    coLabel->setCurrentIndex(coLabel->findText(rec.label, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    coLabel->setEditText(rec.label);
    EditFile->setText(rec.sourceFile);
    EditModif->setText(rec.timeText.isEmpty() ? QString() : modificationText(parseItemTimeText(rec.timeText)));
    MemoDesc->clear();
    if (!rec.desc.isEmpty()) MemoDesc->setPlainText(rec.desc.join(QLatin1Char('\n')));
    // Has to be called here, since coLabelChange returns early while m_updating is set.
    readLabelPaths(rec.label);
    // setText leaves the cursor at the end, which would scroll a text too long for its field away
    // from its beginning.
    editID->setCursorPosition(0);
    EditModif->setCursorPosition(0);
    m_updating = false;
    // Kept for the saved signal, which carries this name beside the new one so that a renamed card
    // can be followed.
    m_nameAtLoad = EditName->text();
    // The thumbnail's popup opens only where the card may be changed.
    ImgDia->setContextMenuPolicy(m_modifyRight && !TDB.IsReadOnly() ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// m_labelPaths holds the folders of the label now in the editor, and saveCard passes them to
// recordForSave. They must be read again whenever the label changes; an empty label has none and
// the catalogue is not asked.
void TCardEditor::readLabelPaths(const QString& label) {
    m_labelPaths = label.isEmpty() ? QStringList() : m_catalogue.labelPaths(label);
}

// m_labelPaths is a copy, so a change in the catalogue reaches the editor only through a new
// reading.
void TCardEditor::reloadLabelPaths() { readLabelPaths(coLabel->currentText()); }

void TCardEditor::coLabelChange() {
    if (m_updating) return;
    // This runs while the user types, so the paths belong to the text as it stands, even if it is
    // only part of a label.
    readLabelPaths(coLabel->currentText());
    markModified();
}

// ---------------------------------------------------------------- save

int TCardEditor::warn(const QString& text, QWidget* focus) {
    const int r = LocalMessageBox(this, text, m_context.LocalText("101", "Figyelem!"),
                                  m_context.LocalText("MB_OK", "&OK"), m_context.charSet(), 0, mbIconWarning);
    // The focus moves after the box has closed, straight to the field to be corrected. Null leaves
    // it where it is.
    if (focus) focus->setFocus();
    return r;
}

// Keeps a strict order: check, build the record, store it, then update the label catalogue and the
// thumbnail files. A step that fails up to the store returns false with the fields and m_modified
// as they were. After the store the save counts as done, even if a thumbnail file cannot be
// written or deleted.
bool TCardEditor::saveCard() {
    if (!m_modifyRight) {
        // Nothing is written into a hive opened for viewing only.
        PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                           m_context.LocalText("6021", "A kaptárt csak megtekintésre nyitotta meg: a módosításhoz a módosítási jelszó kell."),
                           QMessageBox::Ok);
        return false;
    }
    CardRules::TCardText card;
    card.id = editID->text();
    card.name = EditName->text();
    for (int i = 0; i < lbKeys->count(); ++i) card.keys << lbKeys->item(i)->text();
    card.label = coLabel->currentText();
    card.file = EditFile->text();
    // Splitting an empty text would give one empty line, so an empty description is left without
    // lines.
    if (!MemoDesc->toPlainText().isEmpty()) card.desc = MemoDesc->toPlainText().split(QLatin1Char('\n'));
    card.thumbName = m_thumbInfo.DiaName;
    // A cleared own thumbnail that another item still shows keeps its files;
    // this card then shows none.
    const bool clearOwn = m_deleteOwnThumb && m_diaPicture.isNull();
    // Has to be known before the record is built: if another item still shows this thumbnail, the
    // files stay, and the record itself must say that this card shows none.
    const bool sharedOwn = clearOwn && thumbnailUsedByOthers(TDB, ItemId::defaultThumbName(card.id), card.id);
    if (sharedOwn) card.thumbName = QString::fromLatin1(ItemTags::NoThumbnail);

    const CardRules::TCheckFailure check = CardRules::checkCard(card);
    if (!check.ok()) {
        // check.field is the index, so the order here must match the field numbers used by
        // CardRules. The null entry is for a failure that belongs to no field.
        QWidget* const fields[] = {nullptr, EditName, lbKeys, coLabel, EditFile, MemoDesc};
        QString text = m_context.LocalText(check.textId, check.text);
        // The placeholder takes the argument of the failure or, when that is empty, the single
        // offending character.
        text.replace(QLatin1String("%s"), check.arg.isEmpty() ? QString(check.bad) : check.arg);
        warn(text, fields[check.field]);
        return false;
    }

    const CardRules::TCardToSave toSave = CardRules::recordForSave(card, m_labelPaths, QDateTime::currentDateTime());
    const ItemRecord& rec = toSave.record;
    TStringList lines;
    // A record that cannot be turned into lines is refused before the hive is touched.
    if (!rec.toLines(lines)) {
        reportStoreFailure(-3);
        return false;
    }
    if (!storeCard(lines)) return false;

    // The label catalogue learns the source's folder.
    const bool knownLabel = coLabel->findText(card.label, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0;
    CardRules::learnLabelFolder(m_catalogue, card.label, toSave.folder, knownLabel);
    // The answer was taken before the label is added, because the same search would find it
    // afterwards. m_updating is set since adding an item can change the text of the box, which
    // would count as an edit.
    if (!knownLabel) {
        const bool was = m_updating;
        m_updating = true;
        coLabel->addItem(card.label);
        coLabel->setEditText(card.label);
        m_updating = was;
    }
    // learnLabelFolder may have given the label a new folder, so the copy is read again.
    readLabelPaths(card.label);

    // With a shared thumbnail the editor takes over the name that was stored and the files stay.
    // Otherwise they go now, when the stored record no longer depends on them.
    if (sharedOwn) m_thumbInfo.DiaName = card.thumbName;
    else if (clearOwn) deleteOwnThumbnail(card.id);
    m_deleteOwnThumb = false;
    // A file is written only for a changed picture that exists and whose record has an empty dia;
    // a thumbnail shared by its name needs no file of its own.
    if (m_thumbChanged && rec.dia.isEmpty() && !m_diaPicture.isNull()) saveThumbOfCard(card.id);
    m_thumbChanged = false;
    m_modified = false;
    // The old values are copied and the members updated before the signal, so a slot that asks the
    // editor finds the finished state, while the signal still tells whether the card was new and
    // what it was called.
    const QString nameAtLoad = m_nameAtLoad;
    const bool wasNew = m_newCard;
    m_nameAtLoad = card.name;
    m_newCard = false;
    emit saved(card.id, card.name, wasNew, nameAtLoad);
    return true;
}

// Writes the lines as a new record or over the one that was loaded, as m_newCard says. The result
// is 0 on success; another value selects the message in reportStoreFailure. True is returned only
// when the record is in the hive.
bool TCardEditor::storeCard(const TStringList& lines) {
    int result = 0;
    if (m_newCard) {
        TDB.ClearRecord();
        // A failed append is told apart by LastFailure: an identifier already in use has its own
        // message, and another cause becomes -5.
        result = TDB.AppendRecord(&lines) ? 0
                 : TDB.LastFailure() == TStoreFailure::sfNameTaken ? CardRules::kIdentifierTaken
                                                                   : -5;
    } else {
        // The record is replaced only while it still reads as it did when the
        // card was loaded: another program's change is never overwritten
        // unseen.
        result = TDB.UpdateRecordAsRead(m_asRead, lines);
        if (result == CardRules::kChangedMeanwhile || result == CardRules::kDeletedMeanwhile) {
            if (!askToStoreAnyway(result)) return false;  // the edits stay in the editor
            if (result == CardRules::kChangedMeanwhile) {
                // Stored over the record as it reads now.
                TStringList now;
                // The record is found by its second line. The update then compares against this
                // fresh reading, so a further change made between the two calls still ends in a
                // failure and is not overwritten.
                result = TDB.ReadRecord(lines[1], &now);
                if (result == 0) result = TDB.UpdateRecordAsRead(now, lines);
            } else {
                // Stored again under its identifier.
                TDB.ClearRecord();
                // No record is left to compare with, so the card is appended as a new one would
                // be.
                result = TDB.AppendRecord(&lines) ? 0 : -5;
            }
        }
    }
    // This cause replaces whichever failure code was set above, so that its own message is shown.
    // A successful store is not affected.
    if (result != 0 && TDB.LastFailure() == TStoreFailure::sfUnsafeShare) result = CardRules::kUnsafeShare;
    if (result != 0) {
        reportStoreFailure(result);
        return false;
    }
    // The next save must compare with what was just written. With the lines from loading, the
    // user's own save would look like a change by another program.
    m_asRead = lines;
    return true;
}

// The message ends by telling the user that the edits are kept, so a caller must leave the fields
// alone after a failure, as saveCard and storeCard do.
void TCardEditor::reportStoreFailure(int result) {
    const CardRules::TSaveMessage m = CardRules::updateFailureText(result);
    PlatformMessageBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                       m_context.LocalText(m.textId, m.text) + QLatin1Char('\n') + editsKeptText(), QMessageBox::Ok);
}

QString TCardEditor::editsKeptText() const {
    return m_context.LocalText("4054", "A változtatásai a szerkesztőben maradtak.");
}

// Expects kChangedMeanwhile or kDeletedMeanwhile. The first asks whether to overwrite the other
// change, the second whether to store the card again.
bool TCardEditor::askToStoreAnyway(int result) {
    const CardRules::TSaveMessage m = CardRules::updateFailureText(result);
    const QString question = result == CardRules::kChangedMeanwhile
        ? m_context.LocalText("4055", "Felülírja a másik program módosítását a sajátjaival?")
        : m_context.LocalText("4056", "Rögzíti újra az elemet a változtatásaival?");
    const QString text = m_context.LocalText(m.textId, m.text) + QLatin1Char('\n') + editsKeptText() +
                         QLatin1Char('\n') + question;
    // 6 is the answer Yes, as in mmClearDiaClick; a different answer counts as a refusal.
    return LocalMessageBox(this, text, m_context.LocalText("101", "Figyelem!"),
                           m_context.LocalText("MB_YESNO", "&Igen|&Nem"), m_context.charSet(), 0,
                           mbIconWarning | mbYesNo) == 6;
}

// ---------------------------------------------------------------- source

void TCardEditor::btnBrowseFileClick() {
    const QString id = editID->text();
    if (id.isEmpty()) return;
    QString titleId, titleDefault, filter;
    // The first letter of the identifier, in either case, chooses the title and the filter: "p12"
    // and "P12" both look for pictures. With another letter no dialog opens.
    switch (id[0].toUpper().unicode()) {
    case 'P': titleId = "40017"; titleDefault = "Kép keresése..."; filter = m_context.filters().pictures; break;
    case 'T': titleId = "40019"; titleDefault = "Szöveg keresése..."; filter = m_context.filters().texts; break;
    case 'S': titleId = "40018"; titleDefault = "Hang keresése..."; filter = m_context.filters().sounds; break;
    case 'M': titleId = "40020"; titleDefault = "Film keresése..."; filter = m_context.filters().movies; break;
    case 'F': titleId = "40021"; titleDefault = "Képlet keresése..."; filter = m_context.filters().formulas; break;
    default: return;
    }
    const QString label = coLabel->currentText();
    // The dialog starts in the first folder of the label. Without a label or a folder, value(0)
    // gives an empty text and the dialog chooses its own place.
    const QString folder = label.isEmpty() ? QString() : m_catalogue.labelPaths(label).value(0);
    QFileDialog dialog(this, m_context.LocalText(titleId, titleDefault), folder, toDialogFilter(filter));
    dialog.setObjectName(QStringLiteral("OD"));
    keepAboveOwner(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectFile(EditFile->text());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    EditFile->setText(dialog.selectedFiles().first());
    // setText signals nothing when the same file is chosen again; this call marks the card as
    // modified in that case too.
    markModified();
}

// ---------------------------------------------------------------- new card and keywords

bool TCardEditor::keywordListReady() {
    // The wizard is given the keyword list when it opens, so newCard and editKeywords both refuse
    // to start while the list is still being collected.
    if (m_keywords.ready) return true;
    PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                       m_context.LocalText("4006", "A kulcsszavak listája még nem teljes,|a legyűjtés folyamatban van."),
                       QMessageBox::Ok);
    return false;
}

// Runs the wizard, checks its answers, draws an identifier, copies the source if wanted and saves.
// The order matters: the copy is placed by the identifier, and the record has to name the copy.
// True means that the card is stored; after a failed save it stays in the editor as a new card.
bool TCardEditor::newCard() {
    if (!keywordListReady()) return false;
    TFormWizard wizard(m_context, &m_catalogue, this);
    wizard.setKeywordList(m_keywords.keywords());
    QStringList labels;
    for (int i = 0; i < coLabel->count(); ++i) labels << coLabel->itemText(i);
    wizard.setLabelList(labels, coLabel->currentText());
    if (wizard.exec() != QDialog::Accepted) return false;
    // An item is never made without its type.
    const QChar letter = wizard.typeLetter();
    if (!ItemId::isTypeLetter(letter)) return false;

    // Everything the card will hold is checked before an identifier is taken
    // or a file copied: a refused card leaves no copy behind.
    const QStringList keys = CardRules::newItemKeywords(wizard.keywordLines());
    {
        // The identifier is still empty here, since none has been drawn. saveCard checks the text
        // again with the identifier in it.
        CardRules::TCardText card;
        card.name = wizard.itemName();
        card.keys = keys;
        card.label = wizard.labelText();
        card.file = wizard.sourcePath();
        card.desc = wizard.descriptionLines();
        const CardRules::TCheckFailure check = CardRules::checkCard(card);
        if (!check.ok()) {
            QString text = m_context.LocalText(check.textId, check.text);
            text.replace(QLatin1String("%s"), check.arg.isEmpty() ? QString(check.bad) : check.arg);
            warn(text, nullptr);
            return false;
        }
    }

    QString error;
    const QString id =
        m_catalogue.newIdentifier(letter, m_context.installConfig().installCode, m_highestCounter, &error, &TDB);
    // An empty identifier means that none could be given; the reason is asked from the catalogue
    // for the message.
    if (id.isEmpty()) {
        PlatformMessageBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                           m_context.LocalText("4091", "Az elem mentése nem sikerült.") + QLatin1Char('\n') +
                               userReasonText(m_context, m_catalogue.lastProblem()),
                           QMessageBox::Ok);
        return false;
    }
    // Handed to newIdentifier again when the next card is made.
    m_highestCounter = ItemId::counterOf(id);

    // Keywords come lower-cased; the hive's keyword list learns the new ones.
    m_keywords.addKeywords(keys);

    const QString chosen = wizard.sourcePath();
    QString source = chosen;
    bool freshCopy = false;
    // source stays equal to chosen when no copy was wanted, the user refused to overwrite or the
    // copying failed. The comparisons of the two further down rely on this.
    if (wizard.integrate()) source = integrate(chosen, id, &freshCopy);

    m_updating = true;
    editID->setText(id);
    EditModif->clear();
    EditName->setText(wizard.itemName());
    lbKeys->clear();
    lbKeys->addItems(keys);
    coLabel->setCurrentIndex(coLabel->findText(wizard.labelText(), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    coLabel->setEditText(wizard.labelText());
    EditFile->setText(source);
    MemoDesc->setPlainText(wizard.descriptionLines().join(QLatin1Char('\n')));
    m_updating = false;
    // A thumbnail chosen from the album's own pictures is shared by its name;
    // any other is saved with the card under the card's name.
    m_diaPicture = QPixmap::fromImage(wizard.thumbnail());
    m_thumbInfo.ID = id;
    m_thumbInfo.DiaName = wizard.thumbnailName();
    // Set even if the wizard gave no picture; saveCard tests for one before it writes a file.
    m_thumbChanged = true;
    // Makes storeCard append a record instead of updating one. There was no reading to compare
    // with, which is why m_asRead is emptied.
    m_newCard = true;
    m_nameAtLoad.clear();
    m_asRead.clear();
    showEditorThumb();
    readLabelPaths(wizard.labelText());
    // Set before the save, so that a card whose save fails counts as unsaved work; saveCard clears
    // it on success.
    m_modified = true;
    const bool saved = saveCard();
    if (!saved) {
        // The card stays in the editor, referring to the user's own file; a
        // copy made for it is not left behind under a name no card has.
        if (freshCopy && source != chosen && QFile::remove(source)) {
            // Reached only when the copy was really removed; otherwise the field goes on naming
            // the copy, which still exists. A copy that took the place of an older file is not a
            // fresh one and is not removed.
            m_updating = true;
            EditFile->setText(chosen);
            m_updating = false;
        }
        return false;
    }
    // The user's file goes only once the card that refers to the copy is stored.
    if (source != chosen && wizard.deleteSource() && QFileInfo::exists(chosen) && !QFile::remove(chosen)) {
        QString text = m_context.LocalText("6108", "A(z) %s fájl nem törölhető, megmaradt.");
        text.replace(QLatin1String("%s"), chosen);
        PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), text, QMessageBox::Ok);
    }
    return true;
}

// Copies the user's file to its place in the system and returns the name the card should hold: the
// target after a successful copy, the user's own file otherwise. The caller can therefore use the
// result without testing for an error.
QString TCardEditor::integrate(const QString& source, const QString& id, bool* freshCopy) {
    *freshCopy = false;
    const QString target = NewItem::integrationTarget(m_context.DestinationPath,
                                                      m_context.installConfig().installCode, id, source);
    if (SourceCopy::targetState(source, target) == SourceCopy::tsExists) {
        QString text = m_context.LocalText("111", "%s fájl már létezik.");
        text.replace(QLatin1String("%s"), target);
        text += QLatin1Char('\n') + m_context.LocalText("112", "Kívánja felülírni?");
        const auto answer = PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("102", "Vigyázat!"),
                                               text, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return source;  // the item keeps the user's file
    }
    // Has to be asked before the copying, after which the target exists in either case. If a file
    // was overwritten, freshCopy stays false and newCard does not delete the target after a failed
    // save.
    const bool free = SourceCopy::targetState(source, target) == SourceCopy::tsFree;
    const CardRules::TIntegration done = CardRules::integrateSource(source, target, true, false);
    if (!done.copied) {
        QString text = m_context.LocalText("229", "%s fájl létrehozása nem sikerült.");
        text.replace(QLatin1String("%s"), target);
        text += QLatin1Char('\n') + m_context.LocalText("4008", "A forrás rendszerbe intágrálása meghiúsult.");
        PlatformMessageBox(this, QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), text, QMessageBox::Ok);
        return source;
    }
    *freshCopy = free;
    return target;
}

void TCardEditor::editKeywords() {
    if (!keywordListReady()) return;
    TFormWizard wizard(m_context, &m_catalogue, this);
    wizard.setKeywordList(m_keywords.keywords());
    QStringList keys;
    for (int i = 0; i < lbKeys->count(); ++i) keys << lbKeys->item(i)->text();
    wizard.openForKeywords(keys);
    if (wizard.exec() != QDialog::Accepted) return;
    // The edited list replaces the old one as a whole, so a keyword left out in the wizard
    // disappears from the card. Cancelling has returned before this and changes nothing.
    keys = CardRules::editedKeywords(wizard.keywordLines());
    lbKeys->clear();
    lbKeys->addItems(keys);
    m_keywords.addKeywords(keys);
    // The list is not connected to fieldChanged, so the edit has to be reported here.
    markModified();
}
