#include "TFormKalvorBrowser.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "BrowserConventions.h"
#include "CardListDeletion.h"
#include "StartupItem.h"
#include "CatalogueStart.h"
#include "EmptyListHint.h"
#include "Collation.h"
#include "HelpCatalogue.h"
#include "HelpService.h"
#include "HiveFiles.h"
#include "HiveOpening.h"
#include "HandOffTexts.h"
#include "HiveRights.h"
#include "HiveTransfer.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"
#include "SavedList.h"
#include "TransferRun.h"
#include "TransferTexts.h"
#include "SourceCopy.h"
#include "ContentIndex.h"
#include "TFormCollect.h"
#include "TFormGroup.h"
#include "TFormPassword.h"
#include "TFormSetPassword.h"
#include "TFormUseCard.h"
#include "TCardEditor.h"
#include "PackageArchive.h"
#include "PackageDialogs.h"
#include "TCommandEvent.h"
#include "TMsgDialog.h"
#include "TPieGauge.h"
#include "TOpenPictureDialog.h"
#include "Thumbnails.h"
#include "BrowserSearchHost.h"
#include "TFormSearch.h"
#include "ResolveSource.h"
#include "TFormPathEdit.h"
#include "TFormPlayer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QAction* item(QMenu* menu, const char* name, const QString& caption, int helpContext = 0,
              const QKeySequence& key = QKeySequence()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (helpContext) a->setProperty("HelpContext", helpContext);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setEnabled(false);
    return a;
}

// Commands without a help number of their own open a help topic by name.
void helpTopic(QAction* a, const char* topic) { a->setProperty("HelpContext", QString::fromLatin1(topic)); }

QMenu* submenu(QMenuBar* bar, const char* name, const QString& caption, int helpContext = 0) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    if (helpContext) m->menuAction()->setProperty("HelpContext", helpContext);
    return m;
}

QLabel* statusPanel(QWidget* parent, const char* name, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    if (width > 0) l->setFixedWidth(width);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

QString fromAnsi(const std::string& s) { return AnsiCodec::fromAnsi(s); }

std::string toAnsi(const QString& s) {
    std::string out;
    AnsiCodec::toAnsi(s, out);
    return out;
}

QStringList fromAnsiList(const TStringList& l) {
    QStringList out;
    for (const std::string& s : l) out << fromAnsi(s);
    return out;
}

// The platform message box with the icon, buttons and caption given.
QMessageBox::StandardButton platformBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) {
    return PlatformMessageBox(owner, icon, caption, text, buttons);
}

// The wait cursor while a whole-list operation runs on a list long enough
// for it to take a noticeable time.
class TBusyCursor {
public:
    explicit TBusyCursor(qsizetype entries) : m_on(entries >= 200000) {
        if (m_on) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor() {
        if (m_on) QApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool m_on;
};

// A stored name may use either separator; folders here are written with "/".
QString nativeSeparators(QString s) { return s.replace(QLatin1Char('\\'), QLatin1Char('/')); }

}  // namespace

// ---------------------------------------------------------------- creation

TFormKalvorBrowser::TFormKalvorBrowser(AppContext& context, QWidget* splash, QWidget* parent)
    : TFormKalvorBrowser(context, splash, QCoreApplication::arguments(), parent) {}

TFormKalvorBrowser::TFormKalvorBrowser(AppContext& context, QWidget* splash, const QStringList& arguments,
                                       QWidget* parent)
    : QMainWindow(parent), m_context(context), m_splash(splash),
      m_startup([this](int group, int command) { TCommandEvent::post(this, group, command); }) {
    construct(arguments);
}

TFormKalvorBrowser::~TFormKalvorBrowser() {
    // The editor outlives this window's members by a moment: it reports no more.
    if (Panel1) Panel1->disconnect(this);
    // The list's view goes before the entries it shows.
    m_cards.setListener({});
    delete lbCards;
    lbCards = nullptr;
}

void TFormKalvorBrowser::construct(const QStringList& arguments) {
    setObjectName(QStringLiteral("FormKalvorBrowser"));
    setWindowTitle(m_context.LocalText(QStringLiteral("4000"), QStringLiteral("Kalvor Vendula")));
    setProperty("HelpContext", 4020);
    createMenus();
    createPanels();
    createPopup();
    new EmptyListHint(lbCards, [this] { return m_hiveOpen; }, m_context);  // what an empty list says
    new BrowserConventions(*this, m_context);  // shortcuts, recent hives, drops, language choice
    m_cardListWidth = m_context.CardList_Width;
    m_helpExists = !HelpCatalogue::indexPageOf(m_context).isEmpty();
    mmHelpDoc->setEnabled(m_helpExists);

    HiveFiles::applyStoreDesign(TDB);
    TDB.SetPasteIDToList(true);
    TDB.OnProgrDisp = [this](TTBase& s) { onProgress(s.Progress()); };

    m_catalogueFailed = !openLabelCatalogue();

    Panel2->setMinimumWidth(80);

    // The indicator panels keep their design widths unless their texts in
    // this language need more.
    const std::pair<QLabel*, QString> indicators[] = {
        {PanelLogo, PanelLogo->text()},
        {PanelReadOnly, m_context.LocalText("106", "Írásvédett")},
        {PanelModified, m_context.LocalText("105", "Módosult")}};
    for (const auto& [panel, text] : indicators) {
        const int needed = panel->fontMetrics().horizontalAdvance(text) + 2 * panel->frameWidth() + 2 * panel->margin();
        if (needed > panel->width()) panel->setFixedWidth(needed);
    }
    PanelStatus->clear();
    PanelModified->clear();
    PanelReadOnly->clear();
    LabelListCount->clear();
    Panel1->emptyEditor();
    colourIdFields();
    m_hiveOpen = m_busy = false;
    m_catalogue.setHiveFolder(QString());

    m_handOff.start(parseHandOffSwitches(arguments));
    // A saved list or a hive named on the command line is opened at start.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if ((arguments[i].endsWith(QLatin1String(".klg"), Qt::CaseInsensitive) ||
             arguments[i].endsWith(QLatin1String(".kap"), Qt::CaseInsensitive)) &&
            QFileInfo(arguments[i]).isFile())
            m_startList = QFileInfo(arguments[i]).absoluteFilePath();
    const bool caller = m_handOff.hasCaller();
    for (QAction* a : {mmUseLink, mmUseCopy, pmUseLink, pmUseCopy}) a->setVisible(caller);

    // The search window comes after the main window and lives as long; it is
    // created hidden and works on this window's card list through its host.
    m_searchHost = std::make_unique<SearchHostAdapter>(*this);
    m_search = std::make_unique<TFormSearch>(m_context, *m_searchHost, this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TFormKalvorBrowser::Timer1Timer);
    Timer1->start();

    if (m_catalogueFailed) {
        // Without its label catalogue the program cannot run: it closes as
        // soon as the event loop starts.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // One after the other: the second waits until the first has returned, so
    // it never runs inside the first one's password prompt.
    m_startup.add(cgGeneral, ccOpenDefaultHive);
    m_startup.add(cgGeneral, ccStartupItem);
    m_startup.start();
}

void TFormKalvorBrowser::createMenus() {
    const AppContext& c = m_context;
    QMenuBar* bar = menuBar();

    mmFile = submenu(bar, "mmFile", c.LocalText("4100", "&Fájl"));
    mmNew = item(mmFile, "mmNew", c.LocalText("4101", "Új kaptár &létrehozása ..."), 4050);
    mmOpen = item(mmFile, "mmOpen", c.LocalText("4102", "Kaptár &megnyitása ..."), 4050,
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    mmOpen->setEnabled(true);
    mmFile->addSeparator();
    mmListSave = item(mmFile, "mmListSave", c.LocalText("4103", "Le&gyűjtés elmentése ..."), 4070);
    mmImport = item(mmFile, "mmImport", c.LocalText("4104", "Kaptár &importálása ..."), 4070);
    mmExport = item(mmFile, "mmExport", c.LocalText("4105", "Kijelölés &exportálása ..."), 4070);
    mmExportPackage = item(mmFile, "mmExportPackage", c.LocalText("7026", "Exportálás cs&omagként ..."), 4070);
    mmFile->addSeparator();
    mmPackTDB = item(mmFile, "mmPackTDB", c.LocalText("4106", "Kaptár k&arbantartása"), 4060);
    mmFile->addSeparator();
    mmUseLink = item(mmFile, "mmUseLink", c.LocalText("4107", "Kijelölt elem &csatolása és kilépés"), 4100);
    mmUseLink->setData(1);
    mmUseCopy = item(mmFile, "mmUseCopy", c.LocalText("4108", "Kijelölt elem m&ásolása és kilépés"), 4100);
    mmUseCopy->setData(2);
    mmFile->addSeparator();
    mmExit = item(mmFile, "mmExit", c.LocalText("4109", "&Kilépés"), 4020);
    mmExit->setEnabled(true);
    connect(mmExit, &QAction::triggered, this, &QWidget::close);
    connect(mmFile, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshFileMenu);
    connect(mmNew, &QAction::triggered, this, &TFormKalvorBrowser::mmNewClick);
    connect(mmOpen, &QAction::triggered, this, &TFormKalvorBrowser::mmOpenClick);
    connect(mmPackTDB, &QAction::triggered, this, &TFormKalvorBrowser::mmPackTDBClick);
    connect(mmUseLink, &QAction::triggered, this, [this] { useItemClick(1); });
    connect(mmUseCopy, &QAction::triggered, this, [this] { useItemClick(2); });
    connect(mmListSave, &QAction::triggered, this, &TFormKalvorBrowser::mmListSaveClick);
    connect(mmImport, &QAction::triggered, this, &TFormKalvorBrowser::mmImportClick);
    connect(mmExport, &QAction::triggered, this, &TFormKalvorBrowser::mmExportClick);
    connect(mmExportPackage, &QAction::triggered, this, [this] { exportPackageTo(QString()); });

    mmEdit = submenu(bar, "mmEdit", c.LocalText("6010", "S&zerkesztés"));
    mmUndo = item(mmEdit, "mmUndo", c.LocalText("6011", "&Visszavonás"), 4010, QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(mmUndo, &QAction::triggered, this, [this] { undoDelete(); });
    connect(mmEdit, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshStatus);

    mmSearch = bar->addAction(c.LocalText("4110", "&Keresés"));
    mmSearch->setObjectName(QStringLiteral("mmSearch"));
    mmSearch->setProperty("HelpContext", 4080);
    mmSearch->setEnabled(false);
    connect(mmSearch, &QAction::triggered, this, &TFormKalvorBrowser::mmSearchClick);

    mmView = submenu(bar, "mmView", c.LocalText("4120", "&Nézet"), 4110);
    mmViewDia = item(mmView, "mmViewDia", c.LocalText("4121", "&Igazolványkép"), 4110, QKeySequence(Qt::Key_F11));
    mmViewSrc = item(mmView, "mmViewSrc", c.LocalText("4122", "&Forrás"), 4110, QKeySequence(Qt::Key_F12));
    mmProjector = item(mmView, "mmProjector", c.LocalText("4123", "&Kivetítő gép"), 4110, QKeySequence(Qt::Key_F9));
    mmView->addSeparator();
    mmViewGrid = item(mmView, "mmViewGrid", c.LocalText("6900", "&Bélyegképek rácsban"), 4110);
    mmViewGrid->setCheckable(true);
    mmViewGrid->setEnabled(true);
    connect(mmViewGrid, &QAction::toggled, this, &TFormKalvorBrowser::showThumbnailGrid);
    mmViewDia->setCheckable(true);
    mmViewDia->setEnabled(true);  // the viewer opens whatever the window's state
    connect(mmViewDia, &QAction::triggered, this, [this](bool checked) {
        // The check mark follows the viewer, not the click.
        mmViewDia->setChecked(!checked);
        TCommandEvent::send(this, cgViewer, checked ? ccViewerOpen : ccViewerClose);
    });
    connect(mmProjector, &QAction::triggered, this, &TFormKalvorBrowser::mmProjectorClick);
    mmViewSrc->setCheckable(true);
    mmViewSrc->setEnabled(true);
    // The item carries the player's state: a trigger asks for the change, the
    // commands set the check mark.
    connect(mmViewSrc, &QAction::triggered, this, [this](bool nowChecked) {
        mmViewSrc->setChecked(!nowChecked);
        TCommandEvent::send(this, cgPlayer, nowChecked ? ccPlaySource : ccPlayerClose);
    });
    connect(mmView, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshViewMenu);

    mmCard = submenu(bar, "mmCard", c.LocalText("4130", "&Elem..."));
    mmNewCard = item(mmCard, "mmNewCard", c.LocalText("4131", "Új elem rögzítése ..."), 4040);
    mmSaveCard = item(mmCard, "mmSaveCard", c.LocalText("4132", "Módosítások &mentése"), 4030);
    mmDeleteCard = item(mmCard, "mmDeleteCard", c.LocalText("4133", "Elem(ek) &törlése"), 4010);
    mmCard->addSeparator();
    mmCollect = item(mmCard, "mmCollect", c.LocalText("4134", "Források &begyűjtése"));
    helpTopic(mmCollect, "KV_Collect");
    connect(mmCollect, &QAction::triggered, this, &TFormKalvorBrowser::mmCollectClick);
    mmGroup = mmCard->addMenu(c.LocalText("6609", "&Csoport"));
    mmGroup->setObjectName(QStringLiteral("mmGroup"));
    mmGroup->menuAction()->setObjectName(QStringLiteral("mmGroup"));
    // The group menu is shown in the card menu: it is how the user reaches
    // the group dialog (enabled with two or more cards selected).
    mmGroup->menuAction()->setVisible(true);
    mmGroupLabel = item(mmGroup, "mmGroupLabel", c.LocalText("6610", "&Címke egységesítés ..."));
    mmGroupLabel->setData(0);
    mmGroupKeyDel = item(mmGroup, "mmGroupKeyDel", c.LocalText("6611", "&Kulcsszavak egységesítése ..."));
    mmGroupKeyDel->setData(1);
    for (QAction* a : {mmGroup->menuAction(), mmGroupLabel, mmGroupKeyDel}) helpTopic(a, "KV_Group");
    connect(mmGroupLabel, &QAction::triggered, this, [this] { mmGroupClick(0); });
    connect(mmGroupKeyDel, &QAction::triggered, this, [this] { mmGroupClick(1); });
    mmCard->menuAction()->setEnabled(false);
    connect(mmSaveCard, &QAction::triggered, this, [this] { Panel1->saveCard(); });
    connect(mmNewCard, &QAction::triggered, this, &TFormKalvorBrowser::newCardClick);
    connect(mmDeleteCard, &QAction::triggered, this, &TFormKalvorBrowser::deleteCards);

    mmOptions = submenu(bar, "mmOptions", c.LocalText("4150", "&Beállítások"), 4090);
    mmDefKap = mmOptions->addMenu(c.LocalText("4151", "Alapértelmezett kaptár"));
    mmDefKap->setObjectName(QStringLiteral("mmDefKap"));
    mmDefKap->menuAction()->setObjectName(QStringLiteral("mmDefKap"));
    mmBrowseDefTDB = item(mmDefKap, "mmBrowseDefTDB", c.LocalText("4152", "Kaptár kiválasztása tallózva"));
    mmClearDefTDB = item(mmDefKap, "mmClearDefTDB", c.LocalText("4153", "Alapértelmezés törlése"));
    mmBrowseDefTDB->setEnabled(true);
    mmClearDefTDB->setEnabled(true);
    mmPathEdit = item(mmOptions, "mmPathEdit", c.LocalText("4154", "&Forráskönyvtárak"));
    mmProtect = item(mmOptions, "mmProtect", c.LocalText("4155", "Kaptár &védeleme"));
    mmCopyright = item(mmOptions, "mmCopyright", c.LocalText("4156", "&Szerzői bejegyzések"));
    helpTopic(mmPathEdit, "KV_PathEdit");
    helpTopic(mmProtect, "KV_Protect");
    helpTopic(mmCopyright, "KV_Copyright");
    connect(mmOptions, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshOptionsMenu);
    connect(mmProtect, &QAction::triggered, this, &TFormKalvorBrowser::mmProtectClick);
    connect(mmCopyright, &QAction::triggered, this, &TFormKalvorBrowser::mmCopyrightClick);
    connect(mmBrowseDefTDB, &QAction::triggered, this, &TFormKalvorBrowser::mmBrowseDefTDBClick);
    mmPathEdit->setEnabled(true);
    connect(mmPathEdit, &QAction::triggered, this, &TFormKalvorBrowser::openPathEditor);
    connect(mmClearDefTDB, &QAction::triggered, this, &TFormKalvorBrowser::mmClearDefTDBClick);

    for (QMenu* m : {mmFile, mmEdit, mmCard, mmGroup, mmOptions}) {
        m->setToolTipsVisible(true);
        connect(m, &QMenu::hovered, this, [this](QAction* a) {
            if (!a->statusTip().isEmpty()) PanelStatus->setText(a->statusTip());
        });
    }

    mmHelp = submenu(bar, "mmHelp", c.LocalText("4160", "&Súgó"));
    mmHelpDoc = item(mmHelp, "mmHelpDoc", c.LocalText("4162", "&Leírás"));
    helpTopic(mmHelpDoc, "KV_Help");
    connect(mmHelpDoc, &QAction::triggered, this, &TFormKalvorBrowser::mmHelpDocClick);
}

void TFormKalvorBrowser::createPanels() {
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Panel3 = new QWidget(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* head = new QHBoxLayout(Panel3);
    head->setContentsMargins(4, 2, 4, 2);
    LabelListCount = new TListCountLabel(Panel3);
    LabelListCount->setObjectName(QStringLiteral("LabelListCount"));
    head->addWidget(LabelListCount, 1);
    Gauge1 = new TPieGauge(Panel3);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->hide();
    head->addWidget(Gauge1);
    left->addWidget(Panel3);
    lbCards = new TCardListView(m_cards, m_icons, Panel2);
    lbCards->setObjectName(QStringLiteral("lbCards"));
    lbCards->setEnabled(false);
    lbCards->setThumbnailSource([this](const QString& id) { return cardThumbnail(id); });
    lbCards->installEventFilter(this);
    lbCards->viewport()->installEventFilter(this);
    lbCards->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbCards, &QListView::clicked, this, [this](const QModelIndex& i) { lbCardsClick(i.row()); });
    connect(lbCards, &QListView::doubleClicked, this, [this] { lbCardsDblClick(); });
    connect(lbCards, &TCardListView::listChanged, this, [this] {
        refreshListText();
        refreshStatus();
    });
    left->addWidget(lbCards, 1);

    Panel1 = new TCardEditor(m_context, TDB, m_catalogue, m_keywords, m_thumbInfo, Splitter1);
    Panel1->attachCardActions(mmNewCard, mmSaveCard, mmDeleteCard);
    connect(Panel1, &TCardEditor::changed, this, &TFormKalvorBrowser::refreshStatus);
    connect(Panel1, &TCardEditor::saved, this, &TFormKalvorBrowser::cardSaved);
    connect(Panel1, &TCardEditor::deleteRequested, this, &TFormKalvorBrowser::deleteCards);
    connect(Panel1, &TCardEditor::newCardRequested, this, &TFormKalvorBrowser::newCardClick);
    connect(Panel1, &TCardEditor::pictureChanged, this, &TFormKalvorBrowser::editorPictureChanged);
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(Panel1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, Panel1, &TCardEditor::layoutEditor);
    outer->addWidget(Splitter1, 1);

    PanelFoot = new QWidget(central);
    PanelFoot->setObjectName(QStringLiteral("PanelFoot"));
    PanelFoot->setAutoFillBackground(true);
    QPalette pal = PanelFoot->palette();
    // $806000: blue 0x80, green 0x60, red 0x00.
    pal.setColor(QPalette::Window, QColor(0x00, 0x60, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    PanelFoot->setPalette(pal);
    QFont footFont(QStringLiteral("Arial"));
    footFont.setPixelSize(11);
    PanelFoot->setFont(footFont);
    auto* foot = new QHBoxLayout(PanelFoot);
    foot->setContentsMargins(1, 1, 1, 1);
    foot->setSpacing(1);
    PanelLogo = statusPanel(PanelFoot, "PanelLogo", 48);
    PanelLogo->setText(QStringLiteral("Tovenark"));
    PanelLogo->setAlignment(Qt::AlignCenter);
    PanelReadOnly = statusPanel(PanelFoot, "PanelReadOnly", 60);
    PanelModified = statusPanel(PanelFoot, "PanelModified", 55);
    PanelStatus = statusPanel(PanelFoot, "PanelStatus", 0);
    foot->addWidget(PanelLogo);
    foot->addWidget(PanelReadOnly);
    foot->addWidget(PanelModified);
    foot->addWidget(PanelStatus, 1);
    outer->addWidget(PanelFoot);

    setCentralWidget(central);
}

void TFormKalvorBrowser::createPopup() {
    const AppContext& c = m_context;
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* name, const QString& caption, int tag) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setData(tag);
        return a;
    };
    pmSelectAll = add("pmSelectAll", c.LocalText("4170", "Mindet kijelöli"), 1);
    pmInvertSel = add("pmInvertSel", c.LocalText("4171", "Kijelölés megfordítása"), 2);
    pmDelSel = add("pmDelSel", c.LocalText("4172", "Kijelölt rész törlése a listából"), 3);
    PopupMenu1->addSeparator();
    pmUseLink = add("pmUseLink", c.LocalText("4173", "Csatolás és kilépés"), 1);
    pmUseCopy = add("pmUseCopy", c.LocalText("4174", "Másolás és kilépés"), 2);
    pmUseLink->setEnabled(false);
    pmUseCopy->setEnabled(false);
    // The list's own commands are told of on the main window's page.
    for (QAction* a : {pmSelectAll, pmInvertSel, pmDelSel}) a->setProperty("HelpContext", 4020);
    for (QAction* a : {pmUseLink, pmUseCopy}) a->setProperty("HelpContext", 4100);
    // The popup items act as the keys they stand for.
    connect(pmSelectAll, &QAction::triggered, this, [this] { lbCardsKey(Qt::Key_A, Qt::ControlModifier); });
    connect(pmInvertSel, &QAction::triggered, this, [this] { lbCardsKey(Qt::Key_I, Qt::ControlModifier); });
    connect(pmDelSel, &QAction::triggered, this, [this] { lbCardsKey(Qt::Key_Delete, Qt::NoModifier); });
    connect(pmUseLink, &QAction::triggered, this, [this] { useItemClick(1); });
    connect(pmUseCopy, &QAction::triggered, this, [this] { useItemClick(2); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshFileMenu);
    connect(lbCards, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lbCards->viewport()->mapToGlobal(at)); });
}

// ---------------------------------------------------------------- layout

int TFormKalvorBrowser::cardListWidth() const {
    return Panel2->isVisible() ? Panel2->width() : m_cardListWidth;
}

void TFormKalvorBrowser::setCardListWidth(int width) {
    m_cardListWidth = width;
    Panel2->resize(width, Panel2->height());
    layoutWindow();
}

void TFormKalvorBrowser::layoutWindow() {
    if (m_context.layoutSuspended) return;
    const int total = Splitter1->width() > 0 ? Splitter1->width() : width();
    Splitter1->setSizes({m_cardListWidth, std::max(0, total - m_cardListWidth - Splitter1->handleWidth())});
    Panel1->layoutEditor();
}

void TFormKalvorBrowser::Timer1Timer() {
    Timer1->stop();
    if (m_splash) m_splash->close();
}

void TFormKalvorBrowser::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_context.layoutSuspended) {
        m_context.layoutSuspended = false;
        layoutWindow();
        refreshStatus();
    }
}

void TFormKalvorBrowser::closeEvent(QCloseEvent* e) {
    if (!askToSave()) {
        e->ignore();
        return;
    }
    m_cardListWidth = cardListWidth();
    m_handOff.finish();
    emit closing();
    m_context.layoutSuspended = true;
    e->accept();
}

void TFormKalvorBrowser::forward(QObject* target, QEvent* e) {
    target->removeEventFilter(this);
    QCoreApplication::sendEvent(target, e);
    target->installEventFilter(this);
}

void TFormKalvorBrowser::rememberSelection() {
    m_selBefore = m_cards.selection();
    m_currentBefore = lbCards->currentRow();
}

void TFormKalvorBrowser::restoreSelection() {
    if (m_currentBefore == -2) return;
    m_cards.setSelection(m_selBefore);
    lbCards->setCurrentRow(m_currentBefore);
}

void TFormKalvorBrowser::followCurrentEntry() {
    const int row = lbCards->currentRow();
    if (row < 0 || row == m_currentBefore) return;
    if (row == m_cards.loadedRow() && Panel1->cardLoaded()) return;
    lbCardsClick(row);
}

bool TFormKalvorBrowser::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lbCards->viewport()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(e);
            rememberSelection();
            if (m->button() == Qt::RightButton) {
                // The right button opens the popup; the selection stays as it was.
                forward(watched, e);
                restoreSelection();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // A click loads the clicked card; a drag that moved the current
            // entry loads the card it ended on.
            m_clickHandled = false;
            forward(watched, e);
            if (!m_clickHandled && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) followCurrentEntry();
            m_currentBefore = -2;
            return true;
        }
    }
    if (watched == lbCards && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            lbCardsDblClick();
            return true;
        case Qt::Key_Delete:
        case Qt::Key_A:
        case Qt::Key_I:
            if (k->key() == Qt::Key_Delete || mods == Qt::ControlModifier) {
                lbCardsKey(k->key(), mods);
                return true;
            }
            break;
        default:
            break;
        }
        // Any other key that moves the current entry (arrows, pages, type to
        // find) loads its card, as a click does, or puts the selection back.
        rememberSelection();
        forward(watched, e);
        followCurrentEntry();
        m_currentBefore = -2;
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- command message

bool TFormKalvorBrowser::event(QEvent* e) {
    if (e->type() == TCommandEvent::eventType()) {
        auto* c = static_cast<TCommandEvent*>(e);
        handleCommand(c->group(), c->command());
        return true;
    }
    return QMainWindow::event(e);
}

void TFormKalvorBrowser::handleCommand(int group, int command) {
    switch (group) {
    case cgViewer:
        // The thumbnail viewer joins with its own window; until then only its
        // holder, the check mark and the layout follow the commands.
        if (command == ccViewerClose) {
            if (FormView && FormView->isVisible()) FormView->close();  // it posts 1027/2
            else TCommandEvent::send(this, cgViewer, ccViewerClosed);
        } else if (command == ccViewerOpen) {
            if (!m_thumbHolder) m_thumbHolder = std::make_unique<QPixmap>();
            m_thumbInfo.Picture = m_thumbHolder.get();
            if (!FormView) {
                FormView = new TFormView(m_context, this, lbCards, this);
                FormView->setAttribute(Qt::WA_DeleteOnClose, false);
            }
            FormView->show();
            mmViewDia->setChecked(true);
            Panel1->setViewerOpen(true);
            TCommandEvent::post(this, cgViewer, ccRefreshThumb);
        } else if (command == ccViewerClosed) {
            m_thumbHolder.reset();
            m_thumbInfo.Picture = nullptr;
            mmViewDia->setChecked(false);
            Panel1->setViewerOpen(false);
            TCommandEvent::post(this, cgViewer, ccRefreshThumb);
        } else if (command == ccRefreshThumb) {
            refreshThumb();
        }
        break;
    case cgPlayer:
        if (command == ccPlaySource) playSource();
        else if (command == ccPlayerClosed) mmViewSrc->setChecked(false);
        else if (command == ccPlayerClose && m_player) m_player->close();
        break;
    case cgList:
        if ((command & 0xFFFF) == ccListReset) listReset();
        break;
    case cgGeneral:
        if (command == ccStartupItem) startupItem();
        else if (command == ccShowSearch) showSearchWindow();
        else if (command == ccPathEditor) openPathEditor();
        else if (command == ccOpenDefaultHive) openDefaultHive();
        else if (command == ccRepaint) repaint();
        // A start-up command has returned: the next one may run.
        m_startup.finished(group, command);
        break;
    default:
        break;
    }
}

void TFormKalvorBrowser::listReset() {
    clearCardList();
    lbCards->forgetThumbnails();
    m_thumbInfo.ID.clear();
    m_thumbInfo.Name.clear();
    m_thumbInfo.Path.clear();
    if (m_thumbInfo.Picture) *m_thumbInfo.Picture = QPixmap();
    if (m_player && mmViewSrc->isChecked()) m_player->hide();
    Panel1->emptyEditor();
    refreshListText();
    refreshStatus();
}

void TFormKalvorBrowser::openDefaultHive() {
    // A hive or list named on the command line takes the default's place: the
    // user is not asked for the password of a hive that is closed again at once.
    if (!m_startList.isEmpty()) return;
    if (!m_context.DefaultKAP.isEmpty() && QFileInfo::exists(m_context.DefaultKAP)) openHive(m_context.DefaultKAP, 1);
}

void TFormKalvorBrowser::startupItem() {
    if (!m_startList.isEmpty())
        openHive(m_startList, m_startList.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ? 1 : 2);
    // A calling program whose hand-off area cannot be used would wait in vain
    // for the item chosen: the user is told before choosing one.
    if (m_handOff.hasCaller() && !m_handOff.problem().isEmpty())
        platformBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                    m_context.LocalText("7040", "A hívó program átadási területe nem használható, így a kiválasztott "
                                                "elemet nem kapja meg.|Indítsa újra a hívó programot.") +
                        QLatin1Char('\n') + m_handOff.problem(),
                    QMessageBox::Ok);
    const QString entry = startupEntry(TDB, m_hiveOpen, m_handOff.request().wantedId);
    if (entry.isEmpty()) {
        // The caller's item is not here: the search window offers the items of
        // the wanted type instead.
        if (m_handOff.hasCaller() && mmSearch->isEnabled()) showSearchWindow();
        return;
    }
    clearCardList();
    addEntry(entry);
    // Loaded as a click on index 0 would load it; the entry stays unselected.
    m_clickedIndex = 0;
    lbCardsClick(0, false);
}

void TFormKalvorBrowser::showSearchWindow() {
    if (!m_search || !m_hiveOpen) return;
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

void TFormKalvorBrowser::mmSearchClick() {
    if (!askToSave()) return;
    showSearchWindow();
}

// ---------------------------------------------------------------- player and source labels

void TFormKalvorBrowser::setPlayer(TFormPlayer* player) {
    m_player = player;
    if (!player) return;
    TPlayerHost host;
    host.commandTarget = this;
    host.cardList = lbCards;
    host.cardCount = [this] { return lbCards->count(); };
    host.cardIndex = [this] { return lbCards->currentRow(); };
    host.selectAndClick = [this](int row) { selectCard(row); };
    player->setHost(host);
}

void TFormKalvorBrowser::playSource() {
    // Enter or a double click with no card shown (an empty list) plays nothing.
    if (!m_player || m_thumbInfo.ID.isEmpty()) return;
    // Resolved at every play: a volume may have been mounted elsewhere, or a
    // folder of the label changed, since the last one.
    m_player->loadedSource.clear();
    m_thumbInfo.Path = Panel1->sourceText();
    const TResolveServices services{m_context, &m_catalogue, &m_mounts};
    if (ResolveSource(this, m_thumbInfo.Path, Panel1->labelText(), Panel1->labelPaths(), services) != 0) return;
    Panel1->reloadLabelPaths();  // a volume folder may have joined the label
    if (m_player->PlayCard(m_thumbInfo.ID, m_thumbInfo.Name, m_thumbInfo.Path)) {
        m_player->loadedSource = Panel1->sourceText();
        mmViewSrc->setChecked(true);
        activateWindow();
    }
}

void TFormKalvorBrowser::openPathEditor() {
    TFormPathEdit::execute(m_context, m_catalogue, m_hiveOpen ? &TDB : nullptr, m_catalogue.labels(),
                           Panel1->labelText(), this);
    fillLabelChoices();
    Panel1->reloadLabelPaths();
}

// ---------------------------------------------------------------- card list

int TFormKalvorBrowser::addEntry(const QString& entry) { return m_cards.insert(toAnsi(entry)); }

void TFormKalvorBrowser::replaceEntry(int row, const QString& entry) { m_cards.replace(row, toAnsi(entry)); }

void TFormKalvorBrowser::removeEntry(int row) { m_cards.removeRows({row}); }

void TFormKalvorBrowser::removeEntries(const std::vector<int>& rows) {
    const TBusyCursor busy(m_cards.count());
    m_cards.removeRows(rows);
}

void TFormKalvorBrowser::clearCardList() {
    m_cards.clear();
    m_clickedIndex = 0;
}

QStringList TFormKalvorBrowser::collectedIds() const {
    QStringList out;
    for (const std::string& id : m_cards.collected().items()) out << fromAnsi(id);
    return out;
}

QStringList TFormKalvorBrowser::selectedIds() const {
    QStringList out;
    for (int r : m_cards.selectedRows()) {
        const std::string id = m_cards.identifier(r);
        if (!id.empty()) out << fromAnsi(id);
    }
    return out;
}

QStringList TFormKalvorBrowser::entries() const {
    QStringList out;
    out.reserve(m_cards.count());
    for (int i = 0; i < m_cards.count(); ++i) out << lbCards->text(i);
    return out;
}

void TFormKalvorBrowser::lbCardsClick(int row, bool fromList) {
    m_clickHandled = true;
    const int clickedWas = m_clickedIndex;
    if (fromList) m_clickedIndex = row;
    if (!askToSave()) {
        // The card shown stays, and so does the selection that goes with it.
        if (fromList) {
            m_clickedIndex = clickedWas;
            restoreSelection();
        }
        return;
    }
    mmGroup->setEnabled(m_cards.selectedCount() > 1);
    if (m_clickedIndex < 0 || m_clickedIndex >= m_cards.count() || !m_cards.hasSeparator(m_clickedIndex)) return;
    Panel1->loadCard(identifierOfEntry(lbCards->text(m_clickedIndex)));
    m_cards.setLoadedRow(m_clickedIndex);
    // The list's current entry is the one shown: the keys move on from it.
    if (lbCards->currentRow() != m_clickedIndex) lbCards->setCurrentRow(m_clickedIndex);
    refreshListText();
    m_thumbInfo.ID = Panel1->cardId();
    m_thumbInfo.Name = Panel1->cardName();
    Panel1->setModified(false);
    refreshStatus();
    TCommandEvent::send(this, cgViewer, ccRefreshThumb);
    if (mmViewSrc->isChecked()) TCommandEvent::send(this, cgPlayer, ccPlaySource);
    lbCards->setFocus();
}

int TFormKalvorBrowser::selectCard(int row) {
    if (Panel1->modified()) {
        const auto answer = platformBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                                        m_context.LocalText("117", "Akarja rögzíteni a módosított elem adatait?"),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) return -2;
        if (answer == QMessageBox::Yes) Panel1->saveCard();
        else Panel1->setModified(false);
    }
    m_cards.clearSelection();
    if (row >= 0 && row < m_cards.count()) {
        m_cards.setSelected(row, true);
        lbCards->setCurrentRow(row);
    }
    m_clickedIndex = row;
    refreshListText();
    lbCardsClick(row, false);
    return row;
}

void TFormKalvorBrowser::lbCardsDblClick() {
    TCommandEvent::send(this, cgPlayer, ccPlaySource);
    lbCards->setFocus();
}

void TFormKalvorBrowser::lbCardsKey(int key, Qt::KeyboardModifiers mods) {
    if (key == Qt::Key_Delete && mods == Qt::NoModifier) deleteSelectedEntries();
    else if (key == Qt::Key_A && mods == Qt::ControlModifier) selectAllEntries();
    else if (key == Qt::Key_I && mods == Qt::ControlModifier) invertSelection();
    else return;
    refreshListText();
    refreshStatus();
}

void TFormKalvorBrowser::selectAllEntries() {
    const TBusyCursor busy(m_cards.count());
    m_cards.selectAll();
}

void TFormKalvorBrowser::invertSelection() {
    const TBusyCursor busy(m_cards.count());
    m_cards.invertSelection();
}

void TFormKalvorBrowser::deleteSelectedEntries() {
    // The editor is emptied below: a modified card is offered for saving first.
    if (m_cards.selectedCount() == 0 || !askToSave()) return;
    {
        const TBusyCursor busy(m_cards.count());
        m_cards.removeSelected();
    }
    Panel1->emptyEditor();
}

// ---------------------------------------------------------------- status

TBrowserState TFormKalvorBrowser::browserState() const {
    TBrowserState s;
    s.hiveOpen = m_hiveOpen;
    s.busy = m_busy;
    s.storeReadOnly = m_hiveOpen && const_cast<TTBase&>(TDB).IsReadOnly();
    s.modifyRight = m_modifyRight;
    s.modified = Panel1->modified();
    s.cardLoaded = Panel1->cardLoaded();
    s.idEmpty = Panel1->cardId().isEmpty();
    s.entries = lbCards->count();
    s.selected = m_cards.selectedCount();
    return s;
}

void TFormKalvorBrowser::refreshStatus() {
    if (m_context.layoutSuspended) return;
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    mmSearch->setEnabled(e.search && m_search);
    refreshViewMenu();  // F9 works without the menu having been opened
    Panel1->applyEnabling(e);
    mmNewCard->setEnabled(e.newCard);
    // A collection makes new items: the new-card rule.
    mmCollect->setEnabled(e.newCard);
    mmSaveCard->setEnabled(e.saveCard);
    mmDeleteCard->setEnabled(e.deleteCard);
    const bool group = groupAllowed();
    mmGroupLabel->setEnabled(group);
    mmGroupKeyDel->setEnabled(group);
    mmCard->menuAction()->setEnabled(e.cardMenu || group);
    mmUndo->setEnabled(canUndoDelete(st));
    // A user who may only look is told why the writing commands are off.
    const QString why = writeRefusal(st);
    for (QAction* a : {mmNewCard, mmSaveCard, mmDeleteCard, mmCollect, mmUndo}) explainDisabled(a, why);
    const std::pair<QToolButton*, QAction*> buttons[] = {
        {Panel1->btnNewCard, mmNewCard}, {Panel1->btnSaveCard, mmSaveCard}, {Panel1->btnDeleteCard, mmDeleteCard}};
    for (const auto& [b, a] : buttons)
        b->setToolTip(stripAccelerators(a->text()) + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    PanelModified->setText(e.showModified ? m_context.LocalText("105", "Módosult") : QString());
    lbCards->setEnabled(e.cardList);
    PanelReadOnly->setText(e.showReadOnly ? m_context.LocalText("106", "Írásvédett") : QString());
}

void TFormKalvorBrowser::refreshFileMenu() {
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    mmNew->setEnabled(e.newHive);
    // Packing and reindexing rewrite the hive: they need the modify right.
    mmPackTDB->setEnabled(e.maintenance && m_modifyRight);
    mmListSave->setEnabled(e.listSave);
    mmExport->setEnabled(e.listSave);
    mmExportPackage->setEnabled(e.listSave);
    // Import changes the open hive: a read-only hive (no modify right) takes none.
    mmImport->setEnabled(e.maintenance && m_modifyRight);
    for (QAction* a : {mmPackTDB, mmImport}) explainDisabled(a, writeRefusal(st));
    mmUseLink->setEnabled(e.useItem);
    pmUseLink->setEnabled(e.useItem);
    mmUseCopy->setEnabled(e.useItem);
    pmUseCopy->setEnabled(e.useItem);
}

void TFormKalvorBrowser::refreshViewMenu() {
    mmProjector->setEnabled(m_hiveOpen && lbCards->count() > 0 && !m_busy);
}

void TFormKalvorBrowser::refreshOptionsMenu() {
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    mmProtect->setEnabled(e.protection);
    // The author note is written into the hive: it needs the modify right
    // (the passwords ask for it themselves).
    mmCopyright->setEnabled(e.protection && m_modifyRight);
    explainDisabled(mmCopyright, writeRefusal(st));
}

QString TFormKalvorBrowser::writeRefusal(const TBrowserState& st) const {
    if (!st.hiveOpen) return {};
    if (st.storeReadOnly)
        return m_context.LocalText("6020", "A kaptár fájljai írásvédettek, ezért a kaptár nem módosítható.");
    if (!st.modifyRight)
        return m_context.LocalText("6021", "A kaptárt csak megtekintésre nyitotta meg: a módosításhoz a módosítási jelszó kell.");
    return {};
}

void TFormKalvorBrowser::explainDisabled(QAction* a, const QString& why) {
    a->setToolTip(!a->isEnabled() && !why.isEmpty() ? why : stripAccelerators(a->text()));
    a->setStatusTip(!a->isEnabled() ? why : QString());
}

void TFormKalvorBrowser::refreshListText() {
    const TTextLookup text = [this](const QString& id, const QString& d, int n) { return m_context.LocalText(id, d, n); };
    const int entries = lbCards->count();
    // Room for what a click or a selection of all would show next.
    LabelListCount->setReservedTexts({cardListText(entries, 0, -1, text), cardListText(entries, 1, entries - 1, text),
                                      cardListText(entries, entries, -1, text)});
    LabelListCount->setText(cardListText(entries, m_cards.selectedCount(), m_cards.loadedRow(), text));
}

bool TFormKalvorBrowser::askToSave(const QString& captionDefault) {
    if (!Panel1->modified()) return true;
    const auto answer = platformBox(this, QMessageBox::Warning, m_context.LocalText("101", captionDefault),
                                    m_context.LocalText("117", "Kívánja menteni a változtatásokat?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) return Panel1->saveCard();
    if (answer == QMessageBox::No) return true;
    return false;
}

// ---------------------------------------------------------------- thumbnails

void TFormKalvorBrowser::refreshThumb() {
    QImage picture;
    if (Panel1->cardLoaded() && !m_thumbInfo.DiaName.isEmpty()) {
        const QString hiveDir = m_hiveOpen ? thumbnails::hiveAlbumDir(hiveFile()) : QString();
        thumbnails::fetchThumbnail(m_thumbInfo.DiaName, m_album, m_context.albumDir(), hiveDir, picture);
    }
    if (FormView && FormView->isVisible() && m_thumbHolder) {
        Panel1->clearThumbnailChanged();
        *m_thumbHolder = QPixmap::fromImage(picture);
        FormView->ShowCard(m_thumbInfo);
        activateWindow();
        return;
    }
    Panel1->showThumbnail(QPixmap::fromImage(picture));
}
QPixmap TFormKalvorBrowser::cardThumbnail(const QString& id) {
    TStringList lines;
    std::string key;
    if (!m_hiveOpen || !toStore(id, key) || key.empty() || TDB.ReadRecord(key, &lines) != 0) return {};
    const ItemRecord rec = ItemRecord::fromLines(lines);
    if (!rec.hasThumbnail()) return {};
    QImage picture;
    thumbnails::fetchThumbnail(rec.thumbName(), m_album, m_context.albumDir(), thumbnails::hiveAlbumDir(hiveFile()),
                               picture);
    return QPixmap::fromImage(picture);
}

void TFormKalvorBrowser::showThumbnailGrid(bool on) {
    if (mmViewGrid->isChecked() != on) mmViewGrid->setChecked(on);
    if (on == lbCards->thumbnailGrid()) return;
    // The grid gets room for three cells at least; the lines get their width back.
    if (on) {
        m_linesWidth = cardListWidth();
        const int grid = 3 * 120 + lbCards->verticalScrollBar()->sizeHint().width() + 2 * lbCards->frameWidth() + 4;
        if (m_linesWidth < grid) setCardListWidth(grid);
    } else if (m_linesWidth > 0) {
        setCardListWidth(m_linesWidth);
    }
    lbCards->setThumbnailGrid(on);
}

void TFormKalvorBrowser::editorPictureChanged(const QPixmap& picture) {
    if (m_thumbHolder && FormView && FormView->isVisible()) {
        *m_thumbHolder = picture;
        FormView->ShowCard(m_thumbInfo);
    }
}

TSlideSource TFormKalvorBrowser::slideSource(QWidget* owner, const QString& id) {
    TSlideSource source;
    TStringList lines;
    std::string key;
    if (!toStore(id, key) || key.empty() || TDB.ReadRecord(key, &lines) != 0) {
        source.result = -3;  // the card has gone: passed over like a sound
        return source;
    }
    const ItemRecord rec = ItemRecord::fromLines(lines);
    source.label = rec.label;
    source.name = rec.name.section(QLatin1Char('\n'), 0, 0);
    if (!m_catalogue.hasLabel(rec.label)) {
        source.labelMissing = true;
        return source;
    }
    source.path = rec.sourceFile;
    const TResolveServices services{m_context, &m_catalogue, &m_mounts};
    source.result = ResolveSource(owner, source.path, rec.label, m_catalogue.labelPaths(rec.label), services);
    return source;
}

void TFormKalvorBrowser::mmProjectorClick() {
    if (!askToSave("Sajnálom!")) return;
    TFormProjector projector(m_context, entries(), m_cards.loadedRow(),
                             [this](QWidget* owner, const QString& id) { return slideSource(owner, id); },
                             TFormProjector::systemChime(), m_context.MaxZoom, this);
    projector.exec();
}

// ---------------------------------------------------------------- card editor

bool TFormKalvorBrowser::checkAnsi(QWidget* field, const QString& text) {
    const QChar bad = AnsiCodec::firstNonAnsi(text);
    if (bad.isNull()) return true;
    QString t = m_context.LocalText("4090", "A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető.");
    t.replace(QLatin1String("%s"), QString(bad));
    LocalMessageBox(this, t, m_context.LocalText("101", "Figyelem!"), m_context.LocalText("MB_OK", "&OK"),
                    m_context.charSet(), 0, mbIconWarning);
    if (field) field->setFocus();
    return false;
}

void TFormKalvorBrowser::newCardClick() {
    if (!browserEnabling(browserState()).newCard || !askToSave()) return;
    Panel1->newCard();
    refreshStatus();
}

void TFormKalvorBrowser::cardSaved(const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad) {
    lbCards->forgetThumbnails();  // its thumbnail may have changed
    const QString entry = name + QLatin1Char('\t') + id;
    if (wasNew) {
        if (!entries().contains(entry)) selectCard(addEntry(entry));
    } else if (!nameAtLoad.isEmpty() && nameAtLoad != name && m_cards.loadedRow() >= 0) {
        replaceEntry(m_cards.loadedRow(), entry);
    }
    refreshStatus();
    lbCardsClick(m_clickedIndex, false);
}
void TFormKalvorBrowser::deleteCards() {
    if (!browserEnabling(browserState()).deleteCard) return;
    const std::vector<int> selected = m_cards.selectedRows();
    QStringList chosen;
    for (int i : selected) chosen << lbCards->text(i);
    if (chosen.isEmpty()) return;
    // The editor is emptied afterwards: edits of a shown card that is not
    // among those going are offered for saving first.
    if (Panel1->modified()) {
        bool shownGoes = false;
        for (const QString& e : chosen)
            shownGoes = shownGoes || identifierOfEntry(e).compare(Panel1->cardId(), Qt::CaseInsensitive) == 0;
        if (!shownGoes && !askToSave()) return;
    }
    // The question names what goes: the card, or the number of cards.
    if (LocalMessageBox(this, CardListDeletion::question(m_context, chosen), m_context.LocalText("102", "Vigyázat!"),
                        m_context.LocalText("MB_YESNO", "&Igen|&Nem"), m_context.charSet(), 4010,
                        mbIconWarning | mbYesNo | mbDefButton2) != mrYes)
        return;
    // The editor is emptied: its card is not saved (it may be among those going).
    std::vector<bool> gone;
    TCardDeletion deletion = CardDeletion::deleteCards(TDB, hiveFile(), chosen, &gone);
    const int deleted = int(deletion.cards.size());
    const auto tellNotDeleted = [this](qsizetype n) {
        platformBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                    CardListDeletion::notDeletedText(m_context, n), QMessageBox::Ok);
    };
    if (deleted == 0) {
        // Nothing went: the list, the selection and the card shown stay.
        tellNotDeleted(chosen.size());
        return;
    }
    m_undo.remember(std::move(deletion));
    {
        const TBusyCursor busy(m_cards.count());
        CardListDeletion::applyToList(m_cards, selected, gone);
    }
    Panel1->emptyEditor();
    m_thumbInfo.ID.clear();
    m_thumbInfo.Name.clear();
    TCommandEvent::send(this, cgViewer, ccRefreshThumb);  // the viewer shows no deleted card
    PanelModified->clear();
    PanelStatus->setText(CardListDeletion::deletedText(m_context, deleted));
    if (deleted < chosen.size()) tellNotDeleted(chosen.size() - deleted);
    refreshListText();
    refreshStatus();
}

bool TFormKalvorBrowser::canUndoDelete() const { return canUndoDelete(browserState()); }

bool TFormKalvorBrowser::canUndoDelete(const TBrowserState& st) const {
    return st.hiveOpen && !st.busy && !st.storeReadOnly && st.modifyRight && m_undo.canUndo(hiveFile());
}

bool TFormKalvorBrowser::undoDelete() {
    if (!canUndoDelete()) return false;
    const TUndoResult r = m_undo.undo(TDB);
    // The entries come back to the list; with no card shown they are
    // selected and the first of them is loaded.
    const bool showFirst = !Panel1->cardLoaded();
    const int first = CardListDeletion::restoreToList(m_cards, r.restored, showFirst);
    if (showFirst && !r.restored.isEmpty()) {
        m_clickedIndex = first;
        lbCardsClick(first, false);
    }
    PanelStatus->setText(CardListDeletion::restoredText(m_context, r.restored.size()));
    const QString problem = CardListDeletion::undoProblemText(m_context, r);
    if (!problem.isEmpty())
        platformBox(this, QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"), problem, QMessageBox::Ok);
    refreshListText();
    refreshStatus();
    return !r.restored.isEmpty() && !r.failed;
}

// ---------------------------------------------------------------- hand-off

void TFormKalvorBrowser::useItemClick(int tag) {
    if (!askToSave()) return;
    QString found = nativeSeparators(Panel1->sourceText());
    if (found.isEmpty() || resolveSourcePath(found, Panel1->labelPaths()) != 0) found.clear();
    if (found.isEmpty()) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), handOffTexts::sourceMissing(m_context),
                    QMessageBox::Ok);
        return;
    }
    // The caller reads the path as Windows-1250 text.
    if (const QString refusal = handOffTexts::pathRefusal(m_context, found); !refusal.isEmpty()) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), refusal, QMessageBox::Ok);
        return;
    }
    if (tag == 2) {
        if (!copyForCaller(found)) return;
    } else {
        m_handOff.setPath(found);
    }
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- hive

QString TFormKalvorBrowser::hiveFile() const { return HiveFiles::fromStoreName(TDB.DataName()); }

void TFormKalvorBrowser::onProgress(int percent) {
    Gauge1->setProgress(percent);
    Gauge1->repaint();
}

void TFormKalvorBrowser::showProgress(const QString& text) {
    LabelListCount->setText(text);
    Gauge1->setProgress(0);
    Gauge1->show();
    repaint();
}

void TFormKalvorBrowser::hideProgress() {
    Gauge1->hide();
    LabelListCount->clear();
}

bool TFormKalvorBrowser::openLabelCatalogue() {
    if (!openCatalogueAtStart(this, m_context, m_catalogue)) return false;
    fillLabelChoices();
    return true;
}

void TFormKalvorBrowser::fillLabelChoices() { Panel1->setLabelChoices(m_catalogue.labels()); }
bool TFormKalvorBrowser::openHive(const QString& fileName, int mode) {
    // Opening empties the editor: a modified card is offered for saving first.
    if (!askToSave()) return false;
    return openHiveNow(fileName, mode);
}

bool TFormKalvorBrowser::openHiveNow(const QString& fileName, int mode) {
    THiveOpenPlan plan = planHiveOpen(fileName, mode, m_hiveOpen ? hiveFile() : QString());
    if (plan.action == THiveOpenPlan::Nothing) return false;
    if (plan.action == THiveOpenPlan::Refused) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    savedListFailureText(m_context, plan.failure, plan.listFile), QMessageBox::Ok);
        return false;
    }
    if (plan.action == THiveOpenPlan::MissingHive && !locateListHive(plan)) return false;
    if (plan.action == THiveOpenPlan::ListOnly) {
        Panel1->emptyEditor();
        clearCardList();
    } else {
        // The hive is opened on a store of its own first: whatever fails, the
        // hive open now stays open with its list and card.
        TTBase trial;
        bool rebuilding = false;
        const TRightsCheck rights = [this](const QString& viewPsw, const QString& modifyPsw) {
            return TFormPassword::rightsCheck(this, m_context.LocalText("227", "Jogosultság ellenőrzés"), viewPsw,
                                              modifyPsw, TFormPassword::textsOf(m_context));
        };
        const QString shownCount = LabelListCount->text();
        const THiveOpenResult r = HiveOpening::openOnTrial(
            trial, TDB.delegate(), plan.hiveFile, m_context.installConfig().installCode, rights, [this, &rebuilding](int percent) {
                if (!rebuilding) showProgress(m_context.LocalText("225", "Indexelés ..."));
                rebuilding = true;
                onProgress(percent);
            });
        if (rebuilding) hideProgress();
        if (!r.ok) {
            LabelListCount->setText(shownCount);
            showOpenFailure(r, plan.hiveFile);
            return false;
        }
        const QString mended = HiveFiles::mendMessage(r, m_context, plan.hiveFile);
        if (!mended.isEmpty())
            platformBox(this, r.mend.mended ? QMessageBox::Information : QMessageBox::Warning,
                        m_context.LocalText(r.mend.mended ? "101" : "102", r.mend.mended ? "Figyelem!" : "Vigyázat!"),
                        mended, QMessageBox::Ok);
        Panel1->emptyEditor();
        clearCardList();
        // The store takes over the opened hive; its progress goes to the gauge.
        const auto progress = TDB.OnProgrDisp;
        TDB.Assign(trial);
        TDB.OnProgrDisp = progress;
        TDB.FilesExist();
        m_hiveOpen = true;
        m_catalogue.setHiveFolder(hiveFolderOf(hiveFile()));
        offerPackageLabels(this, m_context, m_catalogue, hiveFile());
        m_modifyRight = r.rights & hrModify;
        Panel1->setModifyRight(m_modifyRight);
        m_highestCounter = r.highestCounter;
        Panel1->setHighestCounter(m_highestCounter);
        m_viewPsw = r.viewPsw;
        m_modifyPsw = r.modifyPsw;
        refreshStatus();
        PanelStatus->setText(writeRefusal(browserState()));
        LabelListCount->setText(HiveOpening::loadedText(m_context, r));
        // The album archive's index stays in memory while the hive is open.
        m_album.load(plan.hiveFile);
        // The keyword list: from the key file when there is one, else
        // harvested from the hive at once.
        switch (HiveOpening::startKeywordList(m_keywords, hiveFile())) {
        case HiveOpening::KeywordsLoaded:
            if (m_search) m_search->showKeywordList();
            break;
        case HiveOpening::KeywordsToHarvest:
            if (m_search) m_search->CollectKeywords();
            break;
        case HiveOpening::KeywordsUnreadable: break;
        }
        setCaption();
        // A deletion can be taken back only in the hive it was made in.
        if (!m_undo.canUndo(hiveFile())) m_undo.forget();
        // The search window prepares itself for this hive on its next activation.
        if (m_search) m_search->resetForNewHive();
    }
    if ((plan.action == THiveOpenPlan::ListOnly || plan.action == THiveOpenPlan::OpenHive) && !plan.entries.isEmpty()) {
        // A long list goes in with one sort rather than an insertion each.
        const TBusyCursor busy(plan.entries.size());
        m_cards.reserve(size_t(plan.entries.size()));
        m_cards.beginUpdate();
        // Each line's text is let go as soon as the list holds it.
        std::string line;
        for (QString& e : plan.entries) {
            line.clear();
            AnsiCodec::toAnsi(e, line);
            m_cards.addLine(line, false);
            e = QString();
        }
        m_cards.endUpdate();
    }
    if (!plan.entries.isEmpty()) refreshListText();
    colourIdFields();
    refreshStatus();
    if (m_hiveOpen) emit fileOpened(fileName);  // the recent hives learn it
    return m_hiveOpen;
}

// The hive a saved list names is missing: the user may show where it is now
// (the list's entries then go with that hive) or cancel; nothing is created.
bool TFormKalvorBrowser::locateListHive(THiveOpenPlan& plan) {
    QString t = m_context.LocalText("6216", "A legyűjtés olyan kaptárra hivatkozik, amely nincs meg:|%s|"
                                            "Ha áthelyezték vagy átnevezték, megkeresheti.");
    t.replace(QLatin1String("%s"), plan.hiveFile);
    if (LocalMessageBox(this, t, m_context.LocalText("103", "Hiba!"),
                        m_context.LocalText("6217", "&Megkeresem ...|&Mégse"), m_context.charSet(), 0,
                        mbOkCancel | mbIconWarning) != mrOk)
        return false;
    QFileDialog dialog(this, m_context.LocalText("6218", "A legyűjtés kaptára"), QFileInfo(plan.listFile).absolutePath(),
                       toDialogFilter(m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap"));
    dialog.setObjectName(QStringLiteral("OD"));
    keepAboveOwner(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    plan.hiveFile = HiveFiles::dataNameOf(dialog.selectedFiles().first());
    if (!QFileInfo::exists(plan.hiveFile)) return false;
    plan.action = m_hiveOpen && HiveTransfer::sameHive(plan.hiveFile, hiveFile()) ? THiveOpenPlan::ListOnly
                                                                                  : THiveOpenPlan::OpenHive;
    return true;
}

void TFormKalvorBrowser::showOpenFailure(const THiveOpenResult& r, const QString& file) {
    const QString text = HiveOpening::failureText(m_context, r, file);
    if (!text.isEmpty())
        platformBox(this, QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), text, QMessageBox::Ok);
}

bool TFormKalvorBrowser::createHive(const QString& fileName) {
    if (!askToSave()) return false;
    return createHiveNow(fileName);
}

bool TFormKalvorBrowser::createHiveNow(const QString& fileName) {
    const QString data = HiveFiles::dataNameOf(fileName);
    // Made on a store of its own: a failure leaves the open hive as it is.
    // The new hive's key file is written empty; opening then takes it over.
    TTBase made;
    HiveFiles::applyStoreDesign(made);
    made.setDelegate(TDB.delegate());
    if (!HiveFiles::createHive(made, data)) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    HiveOpening::createFailureText(m_context, data), QMessageBox::Ok);
        return false;
    }
    return openHiveNow(data, 1);
}

void TFormKalvorBrowser::mmNewClick() {
    const QString folder = m_hiveOpen ? QFileInfo(hiveFile()).absolutePath() : m_context.DestinationPath;
    QFileDialog dialog(this, stripAccelerators(mmNew->text()), folder,
                       toDialogFilter(m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap"));
    dialog.setObjectName(QStringLiteral("SD"));
    keepAboveOwner(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question below is the program's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().first();
    if (!AnsiCodec::isAnsi(chosen)) {
        checkAnsi(nullptr, chosen);
        return;
    }
    // The new hive replaces the open one: the shown card may be saved first.
    if (!askToSave()) return;
    // The question looks at the files that will be written: the name with
    // ".kap" and its companions, whatever extension was typed.
    const QString data = HiveFiles::dataNameOf(chosen);
    const QStringList existing = HiveFiles::existingHiveFiles(chosen);
    if (!existing.isEmpty() && !askToOverwrite(existing.contains(data) ? data : existing.join(QStringLiteral(", "))))
        return;
    createHiveNow(data);
}

bool TFormKalvorBrowser::askToOverwrite(const QString& shown) {
    QString t = m_context.LocalText("222", "A megadott fájl már létezik: %s");
    t.replace(QLatin1String("%s"), shown);
    t += QLatin1Char('\n') + m_context.LocalText("223", "Ha folytatja a fájl korábbi tartalma elvész.") +
         QLatin1Char('\n') + m_context.LocalText("224", "Akarja folytatni?");
    // "Nem" is the default: Enter alone destroys nothing.
    return LocalMessageBox(this, t, m_context.LocalText("102", "Vigyázat!"), m_context.LocalText("MB_YESNO", "&Igen|&Nem"),
                           m_context.charSet(), 0, mbIconWarning | mbYesNo | mbDefButton2) == mrYes;
}

int TFormKalvorBrowser::openModeOf(const QString& chosen, int filterMode) {
    const QString ext = QFileInfo(chosen).suffix();
    if (ext.compare(QLatin1String("klg"), Qt::CaseInsensitive) == 0) return 2;
    if (ext.compare(QLatin1String("kap"), Qt::CaseInsensitive) == 0) return 1;
    return filterMode;
}

void TFormKalvorBrowser::mmOpenClick() {
    const QString folder = m_hiveOpen ? QFileInfo(hiveFile()).absolutePath() : m_context.DestinationPath;
    const QString hives = m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap";
    const QString lists = m_context.LocalText("4004", "Kalvor kaptár legyűjtés") + " (*.klg)|*.klg";
    const QString packages = m_context.LocalText("7423", "Kalvor csomag egy .zip fájlban") + " (*.zip)|*.zip";
    QFileDialog dialog(this, stripAccelerators(mmOpen->text()), folder, toDialogFilter(hives + "|" + lists + "|" + packages));
    dialog.setObjectName(QStringLiteral("OD"));
    keepAboveOwner(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (m_hiveOpen) dialog.selectFile(hiveFile());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().first();
    if (isPackageArchive(chosen)) {
        const QString opened = openPackageArchive(this, m_context, chosen);
        if (!opened.isEmpty()) openHive(opened, openModeOf(opened, 1));
        return;
    }
    const int mode = openModeOf(chosen, dialog.selectedNameFilter() == toDialogFilter(lists) ? 2 : 1);
    // The open command opens what is there: a hive it would have to make
    // empty (a file of another kind chosen as a hive) is not made.
    if (mode == 1 && !QFileInfo::exists(HiveFiles::dataNameOf(chosen))) {
        QString t = m_context.LocalText("4094", "A fájl nem kaptár, vagy nem olvasható:|%s");
        t.replace(QLatin1String("%s"), chosen).replace(QLatin1Char('|'), QLatin1Char('\n'));
        platformBox(this, QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), t, QMessageBox::Ok);
        return;
    }
    openHive(chosen, mode);
}

void TFormKalvorBrowser::mmPackTDBClick() {
    if (!m_hiveOpen || m_busy || !m_modifyRight || TDB.IsReadOnly()) return;
    m_busy = true;
    refreshStatus();
    refreshFileMenu();
    Gauge1->setRange(0, 100);
    showProgress(m_context.LocalText("226", "Tömörítés ..."));
    // A failed pack keeps the old files whole; the user is told, and the
    // index format is left as it was.
    const bool ok = HiveOpening::pack(TDB, [this] { showProgress(m_context.LocalText("225", "Indexelés ...")); });
    hideProgress();
    if (!ok)
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    HiveOpening::packFailureText(m_context, hiveFile()), QMessageBox::Ok);
    m_busy = false;
    refreshListText();
    refreshStatus();
    refreshFileMenu();
}

void TFormKalvorBrowser::setCaption() {
    const QString base = m_context.LocalText("4000", "Kalvor Vendula");
    setWindowTitle(m_hiveOpen ? base + QStringLiteral(" - [") + hiveFile() + QStringLiteral("]") : base);
}

void TFormKalvorBrowser::colourIdFields() {
    Panel1->colourIdFields(m_hiveOpen, m_hiveOpen && !TDB.IsReadOnly() && m_modifyRight);
}
void TFormKalvorBrowser::mmHelpDocClick() {
    if (m_helpExists) showHelpTopic(QStringLiteral("KV_menu"));
}

void TFormKalvorBrowser::mmBrowseDefTDBClick() {
    const QString current = m_context.DefaultKAP;
    const QString folder = current.isEmpty() ? m_context.DestinationPath : QFileInfo(current).absolutePath();
    QFileDialog dialog(this, m_context.LocalText("4037", "Alapértelmezett kaptár kijelölése"), folder,
                       toDialogFilter(m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap"));
    dialog.setObjectName(QStringLiteral("OD"));
    keepAboveOwner(dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!current.isEmpty()) dialog.selectFile(current);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_context.DefaultKAP = dialog.selectedFiles().first();
}

void TFormKalvorBrowser::mmClearDefTDBClick() { m_context.DefaultKAP.clear(); }

// ---------------------------------------------------------------- saved lists, import, export

bool TFormKalvorBrowser::saveList(const QString& chosen) {
    const QString file = SavedList::listFileName(chosen);
    QStringList all;
    QList<bool> selected;
    for (int i = 0; i < m_cards.count(); ++i) {
        all << lbCards->text(i);
        selected << m_cards.isSelected(i);
    }
    TSavedListFailure failure = slNone;
    if (!SavedList::write(file, hiveFile(), SavedList::entriesToSave(all, selected), nullptr, &failure)) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    savedListFailureText(m_context, failure, file), QMessageBox::Ok);
        return false;
    }
    return true;
}

void TFormKalvorBrowser::mmListSaveClick() {
    const bool some = m_cards.selectedCount() >= 2;
    const QString title = some ? m_context.LocalText("4022", "A kijelölt elemek elmentése...")
                               : m_context.LocalText("4023", "A legyűjtött lista elmentése...");
    QFileDialog dialog(this, title, QFileInfo(hiveFile()).absolutePath(),
                       toDialogFilter(m_context.LocalText("4004", "Kaptár legyűjtés") + " (*.klg)|*.klg"));
    dialog.setObjectName(QStringLiteral("SD"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The name is settled (".klg") before the question about an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString file = SavedList::listFileName(dialog.selectedFiles().first());
    if (QFileInfo::exists(file) && !askToOverwrite(file)) return;
    saveList(file);
}

void TFormKalvorBrowser::transferDone(const QString& countId, const QString& countDefault, const TTransferResult& r) {
    Gauge1->hide();
    const TTransferReport report = transferReport(m_context, countId, countDefault, r);
    LabelListCount->setText(report.count);
    if (!report.failure.isEmpty())
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), report.failure, QMessageBox::Ok);
}

// The other hive of a transfer could not be taken: why, in the user's words.
void TFormKalvorBrowser::showTransferFailure(const TOtherHive& o) {
    if (o.failure == tfNone) return;
    platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                transferFailureText(m_context, o.failure, o.hive), QMessageBox::Ok);
}

int TFormKalvorBrowser::importFrom(const QString& chosen, bool savedList) {
    if (!m_hiveOpen || !m_modifyRight) return -1;
    const TImportSource in = importSource(m_context, chosen, savedList, hiveFile());
    switch (in.refusal) {
    case TImportSource::None: break;
    case TImportSource::ListUnreadable:
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), in.text, QMessageBox::Ok);
        return -1;
    case TImportSource::ListHiveMissing:
        LocalMessageBox(this, in.text, m_context.LocalText("103", "Hiba!"), m_context.LocalText("MB_OK", "&OK"),
                        m_context.charSet(), 0, 0x30);
        return -1;
    case TImportSource::SameHive:
        platformBox(this, QMessageBox::Critical, m_context.LocalText("104", "Sajnálom!"), in.text, QMessageBox::Ok);
        return -1;
    }
    TTBase target;
    target.Assign(TDB);
    TTBase from;
    const TOtherHive o = HiveTransfer::open(from, in.source, false, transferRightsCheck("227", "Jogosultság ellenőrzés"));
    if (!o.ok) return showTransferFailure(o), -1;
    const QStringList ids = in.fromList ? in.ids : HiveTransfer::allIdentifiers(from);
    showProgress(m_context.LocalText("4028", "Importálás..."));
    const TTransferResult r = HiveTransfer::copy(from, target, ids, transferHooks());
    // The open hive's key file took the new keywords.
    if (r.keyFileWritten && m_keywords.load()) {
        m_keywords.ready = true;
        if (m_search) m_search->showKeywordList();
    }
    transferDone(QStringLiteral("4031"), QStringLiteral("%d elem importálva."), r);
    return r.copied;
}

int TFormKalvorBrowser::exportTo(const QString& chosen) {
    if (!m_hiveOpen) return -1;
    const QStringList ids = selectedIds();
    const TExportTarget to = exportTarget(m_context, chosen, hiveFile(), ids.size());
    if (to.refusal != TExportTarget::None) {
        platformBox(this, to.refusal == TExportTarget::SameHive ? QMessageBox::Critical : QMessageBox::Information,
                    m_context.LocalText("104", "Sajnálom!"), to.text, QMessageBox::Ok);
        return -1;
    }
    TTBase from;
    from.Assign(TDB);
    TTBase target;
    const TOtherHive o = HiveTransfer::open(target, to.file, true, transferRightsCheck("231", "Jelszó módosításhoz"));
    if (!o.ok) return showTransferFailure(o), -1;
    showProgress(m_context.LocalText("230", "Exportálás..."));
    const TTransferResult r = HiveTransfer::copy(from, target, ids, transferHooks());
    transferDone(QStringLiteral("4960"), QStringLiteral("%d elem exportálva."), r);
    return r.copied;
}

int TFormKalvorBrowser::exportPackageTo(const QString& chosenFolder) {
    if (!m_hiveOpen) return -1;
    const QStringList ids = selectedIds();
    TTBase from;
    from.Assign(TDB);
    const TPackageSource source{&from, &m_catalogue, &m_album, m_context.albumDir(), thumbnails::hiveAlbumDir(hiveFile())};
    return exportPackageWithProgress(this, m_context, source, ids, QFileInfo(hiveFile()).absolutePath(), chosenFolder);
}

TRightsCheck TFormKalvorBrowser::transferRightsCheck(const char* captionId, const char* caption) {
    return [this, captionId, caption](const QString& viewPsw, const QString& modifyPsw) {
        return TFormPassword::rightsCheck(this, m_context.LocalText(captionId, QString::fromUtf8(caption)), viewPsw,
                                          modifyPsw, TFormPassword::textsOf(m_context));
    };
}

TTransferHooks TFormKalvorBrowser::transferHooks() {
    TTransferHooks h;
    h.askDuplicateForAll = [this](const QString& id) {
        QString t = m_context.LocalText("4029", "A cél kaptárban már létező azonosító: %s");
        t.replace(QLatin1String("%s"), id);
        t += QLatin1Char('\n') + m_context.LocalText("4030", "Az elem átmásolása nem lehetséges.") +
             QLatin1Char('\n') + m_context.LocalText("224", "Akarja folytatni?");
        QMessageBox box(QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), t,
                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, this);
        box.setObjectName(QStringLiteral("DuplicateQuestion"));
        box.button(QMessageBox::Yes)->setText(m_context.LocalText("6201", "&Igen"));
        box.button(QMessageBox::YesToAll)->setText(m_context.LocalText("6202", "Igen &mindre"));
        box.button(QMessageBox::No)->setText(m_context.LocalText("6203", "&Nem"));
        box.button(QMessageBox::NoToAll)->setText(m_context.LocalText("6204", "N&em mindre"));
        box.setDefaultButton(QMessageBox::Yes);
        keepAboveOwner(box);
        switch (box.exec()) {
        case QMessageBox::Yes: return daYes;
        case QMessageBox::YesToAll: return daYesAll;
        case QMessageBox::NoToAll: return daNoAll;
        default: return daNo;
        }
    };
    h.progress = [this](int done, int total) {
        onProgress(total > 1 ? int(qint64(done) * 100 / total) : (done ? 100 : 0));
    };
    return h;
}

void TFormKalvorBrowser::mmImportClick() {
    // The shown card may be among the items the import brings: it is saved first.
    if (!askToSave()) return;
    const QString hives = m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap";
    const QString lists = m_context.LocalText("4004", "Kaptár legyűjtés") + " (*.klg)|*.klg";
    QFileDialog dialog(this, m_context.LocalText("4024", "Kaptárba illesztés..."), QFileInfo(hiveFile()).absolutePath(),
                       toDialogFilter(hives + "|" + lists));
    dialog.setObjectName(QStringLiteral("OD"));
    // A name typed without its extension gets the chosen filter's: the
    // existence is checked on that name, not by the dialog on the bare one.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The typed extension decides, as in the open command; else the filter.
    const QString chosen = dialog.selectedFiles().first();
    const bool list = openModeOf(chosen, dialog.selectedNameFilter() == toDialogFilter(lists) ? 2 : 1) == 2;
    const QString file = withDefaultExt(chosen, list ? QStringLiteral(".klg") : QStringLiteral(".kap"));
    if (!QFileInfo(file).isFile()) {
        QString t = m_context.LocalText("6219", "A fájl nem található:|%s");
        t.replace(QLatin1String("%s"), file);
        platformBox(this, QMessageBox::Warning, m_context.LocalText("104", "Sajnálom!"), t, QMessageBox::Ok);
        return;
    }
    importFrom(file, list);
}

// Bulk collection: the dialog finds the files, then, while it stays up with
// its Cancel, the collector makes the items; the card list shows exactly them.
void TFormKalvorBrowser::mmCollectClick() {
    if (!browserEnabling(browserState()).newCard || !askToSave()) return;
    TFormCollect form(m_context, m_catalogue.labels(), Panel1->coLabel->currentText(), m_keywords.keywords(), this);
    ContentIndex known;
    known.load(ContentIndex::fileOf(hiveFile()));
    form.findKnown = [&](const QString& start, const collect::TFoundFiles& found, const std::function<bool()>& goOn) {
        known.syncWithHive(TDB, ContentIndex::itemFileResolver(TDB, m_catalogue), goOn);
        return known.examine(start, found, goOn);
    };
    form.process = [&] {
        showProgress(m_context.LocalText("4041", "Forrás beillesztés..."));
        clearCardList();
        emptyEditor();
        TCollectJob job = form.job();
        job.destinationPath = m_context.DestinationPath;
        job.installCode = m_context.installConfig().installCode;
        job.albumDir = m_context.albumDir();
        job.hiveHighest = m_highestCounter;
        Collector collector(TDB, m_catalogue, m_keywords);
        collector.setContentIndex(&known);
        // The new items go into the card list as they are stored.
        m_cards.beginUpdate();
        collector.made = [this](const QString& entry, const QString&) { m_cards.addLine(toAnsi(entry), false); };
        const TCollectResult r = form.collect(collector, job, [this](int percent) { onProgress(percent); });
        m_cards.endUpdate();
        hideProgress();
        fillLabelChoices();
        if (lbCards->count() > 0) selectCard(0);
        refreshListText();
        form.showSummary(r);
    };
    form.exec();
}

void TFormKalvorBrowser::mmExportClick() {
    QFileDialog dialog(this, m_context.LocalText("4033", "Kaptárba exportálás..."), QFileInfo(hiveFile()).absolutePath(),
                       toDialogFilter(m_context.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap"));
    dialog.setObjectName(QStringLiteral("SD"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Exporting into an existing hive adds to it: nothing is overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    exportTo(dialog.selectedFiles().first());
}

// ---------------------------------------------------------------- protection

void TFormKalvorBrowser::mmProtectClick() {
    if (!m_modifyRight) {
        const int rights = TFormPassword::rightsCheck(this, m_context.LocalText("231", "Jelszó módosításhoz"),
                                                      m_viewPsw, m_modifyPsw, TFormPassword::textsOf(m_context));
        if (!(rights & hrModify)) return;
    }
    TFormSetPassword form(m_context, this);
    form.setWindowTitle(m_context.LocalText("232", "Jelszavak megadása"));
    form.showPasswords(m_viewPsw, m_modifyPsw);
    if (form.exec() != QDialog::Accepted) return;
    QString error;
    TRightsFailure failure = rfNone;
    if (!HiveRights::writePasswords(TDB, form.viewPassword(), form.modifyPassword(), &error, &failure)) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    protectionFailureText(m_context, failure), QMessageBox::Ok);
        return;
    }
    m_viewPsw = form.viewPassword();
    m_modifyPsw = form.modifyPassword();
    // The rights record is not an item: the count stays as it was shown.
}

void TFormKalvorBrowser::mmCopyrightClick() {
    if (!m_hiveOpen || m_busy || !m_modifyRight || TDB.IsReadOnly()) return;
    TFormSetPassword form(m_context, this);
    form.setWindowTitle(m_context.LocalText("233", "Szerzői bejegyzés"));
    form.showCopyright(HiveRights::read(TDB).copyright);
    if (form.exec() != QDialog::Accepted) return;
    QString error;
    TRightsFailure failure = rfNone;
    if (!HiveRights::writeCopyright(TDB, form.copyrightLines(), &error, &failure)) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    protectionFailureText(m_context, failure), QMessageBox::Ok);
    }
}

// ---------------------------------------------------------------- group

bool TFormKalvorBrowser::groupAllowed() const {
    const TBrowserState s = browserState();
    return s.hiveOpen && !s.busy && !s.storeReadOnly && s.modifyRight && s.selected > 1;
}

void TFormKalvorBrowser::mmGroupClick(int tag) {
    if (!groupAllowed() || !askToSave()) return;
    const QStringList ids = selectedIds();
    TFormGroup form(m_context, tag, TDB, m_catalogue.labels(), Panel1->labelText(), ids, this);
    form.exec();
    // The shown card may be among the changed ones.
    if (form.changed() > 0 && Panel1->cardLoaded() && !Panel1->cardId().isEmpty()) Panel1->loadCard(Panel1->cardId());
}

// ---------------------------------------------------------------- the caller's copy

bool TFormKalvorBrowser::copyForCaller(const QString& source) {
    TFormUseCard form(m_context, source, QFileInfo(source).fileName(), m_handOff.request().targetFolder, this);
    form.move(Panel1->mapToGlobal(QPoint(0, 0)));
    if (form.exec() != QDialog::Accepted) return false;
    // A path the caller cannot read is refused before anything is written.
    if (const QString refusal = handOffTexts::pathRefusal(m_context, form.targetPath()); !refusal.isEmpty()) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), refusal, QMessageBox::Ok);
        return false;
    }
    QString error;
    SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
    if (!SourceCopy::copy(source, form.targetPath(), form.overwriteConfirmed(), &error, &failure)) {
        platformBox(this, QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                    handOffTexts::copyFailure(m_context, failure, error, source, form.targetPath()), QMessageBox::Ok);
        return false;
    }
    m_handOff.setPath(form.targetPath());
    return true;
}
