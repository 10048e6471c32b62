// The main window's menus, the popup of the card list, the panels they sit
// beside, and the enabling of the commands (menus, the editor's buttons) as
// the window's state changes.
#include "TFormKalvorBrowser.h"

#include "AppContext.h"
#include "BrowserViewer.h"
#include "CardListInput.h"
#include "TCommandEvent.h"
#include "TPieGauge.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Every item starts disabled. It becomes usable only where createMenus() enables it outright or a
// refresh function does so from the window's state, so a new item needs one of the two. A help
// number of 0 leaves the "HelpContext" property unset.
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

// A menu and the action that stands for it in the bar are two objects. Both get the name, so
// either can be found by it, while the help number goes on the action.
QMenu* submenu(QMenuBar* bar, const char* name, const QString& caption, int helpContext = 0) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    if (helpContext) m->menuAction()->setProperty("HelpContext", helpContext);
    return m;
}

// A width of 0 leaves the label free to stretch, as PanelStatus does; a positive one fixes it.
QLabel* statusPanel(QWidget* parent, const char* name, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    if (width > 0) l->setFixedWidth(width);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

}  // namespace

// Builds the menu bar and connects its commands. It has to run before createPanels(), which hands
// three of the actions made here to the card editor. The panels do not exist yet at this point, so
// handlers that need them go through lambdas that read the member only when the command is
// triggered.
void TFormKalvorBrowser::createMenus() {
    const AppContext& c = m_context;
    QMenuBar* bar = menuBar();

    mmFile = submenu(bar, "mmFile", c.LocalText("4100", "&Fájl"));
    mmNew = item(mmFile, "mmNew", c.LocalText("4101", "Új kaptár &létrehozása ..."), 4050);
    mmOpen = item(mmFile, "mmOpen", c.LocalText("4102", "Kaptár &megnyitása ..."), 4050,
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    // Opening a hive needs no earlier state, so this is enabled once and refreshFileMenu() leaves
    // it alone.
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
    // The data repeats the number that the handler passes to useItemClick(): 1 for linking, 2 for
    // copying. The popup's two items carry the same numbers.
    mmUseLink->setData(1);
    mmUseCopy = item(mmFile, "mmUseCopy", c.LocalText("4108", "Kijelölt elem m&ásolása és kilépés"), 4100);
    mmUseCopy->setData(2);
    mmFile->addSeparator();
    mmExit = item(mmFile, "mmExit", c.LocalText("4109", "&Kilépés"), 4020);
    mmExit->setEnabled(true);
    connect(mmExit, &QAction::triggered, this, &QWidget::close);
    // The File items are brought up to date just before the menu opens. That is enough because the
    // only one with a shortcut, mmOpen, is always enabled.
    connect(mmFile, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshFileMenu);
    connect(mmNew, &QAction::triggered, this, &TFormKalvorBrowser::mmNewClick);
    connect(mmOpen, &QAction::triggered, this, &TFormKalvorBrowser::mmOpenClick);
    connect(mmPackTDB, &QAction::triggered, this, &TFormKalvorBrowser::mmPackTDBClick);
    connect(mmUseLink, &QAction::triggered, this, [this] { useItemClick(1); });
    connect(mmUseCopy, &QAction::triggered, this, [this] { useItemClick(2); });
    connect(mmListSave, &QAction::triggered, this, &TFormKalvorBrowser::mmListSaveClick);
    connect(mmImport, &QAction::triggered, this, &TFormKalvorBrowser::mmImportClick);
    connect(mmExport, &QAction::triggered, this, &TFormKalvorBrowser::mmExportClick);
    // The signal carries a bool, so a lambda is needed to pass the empty string instead.
    connect(mmExportPackage, &QAction::triggered, this, [this] { exportPackageTo(QString()); });

    mmEdit = submenu(bar, "mmEdit", c.LocalText("6010", "S&zerkesztés"));
    mmUndo = item(mmEdit, "mmUndo", c.LocalText("6011", "&Visszavonás"), 4010, QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(mmUndo, &QAction::triggered, this, [this] { undoDelete(); });
    // Opening the menu refreshes the undo item, but Ctrl+Z works without opening it. The item
    // therefore also depends on refreshStatus() being called when the window's state changes.
    connect(mmEdit, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshStatus);

    // A command placed directly in the bar, without a menu below it. item() works on a menu, so
    // the name, the help number and the disabled start are set by hand.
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
    // Connected to toggled, not triggered, so that a change of the check mark made by code
    // switches the list as well.
    connect(mmViewGrid, &QAction::toggled, this, &TFormKalvorBrowser::showThumbnailGrid);
    mmViewDia->setCheckable(true);
    mmViewDia->setEnabled(true);  // the viewer opens whatever the window's state
    // Qt flips a checkable action before it emits triggered, so `checked` is the state the user
    // wants. With the viewer closed, a click arrives as true: the mark is taken off again and
    // ccViewerOpen is sent. setChecked() does not emit triggered, so the handler does not call
    // itself.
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
        // Undoes Qt's own flip, as for the viewer above; the request sent next still carries the
        // wanted state.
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
    // Made by hand because submenu() adds to the menu bar, while this menu sits inside another
    // one.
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
    // The action that opens the group menu gets the topic too, so that help is found before the
    // menu is opened.
    for (QAction* a : {mmGroup->menuAction(), mmGroupLabel, mmGroupKeyDel}) helpTopic(a, "KV_Group");
    connect(mmGroupLabel, &QAction::triggered, this, [this] { mmGroupClick(0); });
    connect(mmGroupKeyDel, &QAction::triggered, this, [this] { mmGroupClick(1); });
    // The whole menu stays shut until refreshStatus() finds a card command or a group command
    // allowed.
    mmCard->menuAction()->setEnabled(false);
    // Panel1 is still to be created when this line runs. Connecting straight to it would use an
    // unset pointer; the lambda reads it at the click.
    connect(mmSaveCard, &QAction::triggered, this, [this] { Panel1->saveCard(); });
    connect(mmNewCard, &QAction::triggered, this, &TFormKalvorBrowser::newCardClick);
    connect(mmDeleteCard, &QAction::triggered, this, &TFormKalvorBrowser::deleteCards);

    mmOptions = submenu(bar, "mmOptions", c.LocalText("4150", "&Beállítások"), 4090);
    mmDefKap = mmOptions->addMenu(c.LocalText("4151", "Alapértelmezett kaptár"));
    mmDefKap->setObjectName(QStringLiteral("mmDefKap"));
    mmDefKap->menuAction()->setObjectName(QStringLiteral("mmDefKap"));
    mmBrowseDefTDB = item(mmDefKap, "mmBrowseDefTDB", c.LocalText("4152", "Kaptár kiválasztása tallózva"));
    mmClearDefTDB = item(mmDefKap, "mmClearDefTDB", c.LocalText("4153", "Alapértelmezés törlése"));
    // refreshOptionsMenu() does not touch these two or mmPathEdit, so enabling them here is final.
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
        // A QMenu does not show its actions' tool tips by default, and the reasons set by
        // explainDisabled() would stay unseen.
        m->setToolTipsVisible(true);
        connect(m, &QMenu::hovered, this, [this](QAction* a) {
            // Only items with a reason have a status tip. For the others the panel keeps the text
            // it has.
            if (!a->statusTip().isEmpty()) PanelStatus->setText(a->statusTip());
        });
    }

    mmHelp = submenu(bar, "mmHelp", c.LocalText("4160", "&Súgó"));
    mmHelpDoc = item(mmHelp, "mmHelpDoc", c.LocalText("4162", "&Leírás"));
    helpTopic(mmHelpDoc, "KV_Help");
    connect(mmHelpDoc, &QAction::triggered, this, &TFormKalvorBrowser::mmHelpDocClick);
}

// Builds the window's inside: the card list and the editor side by side in a splitter, with the
// foot of indicator panels below. createMenus() must have run before, for the editor's actions,
// and createPopup() must come after, since it connects to lbCards.
void TFormKalvorBrowser::createPanels() {
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Dragging the splitter can narrow a side but not make it vanish; for the list the limit is
    // the minimum width of 80 set at the end.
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
    // Hidden until showProgress(); the label beside it has the stretch and takes the room
    // meanwhile.
    Gauge1->hide();
    head->addWidget(Gauge1);
    left->addWidget(Panel3);
    lbCards = new TCardListView(m_cards, m_icons, Panel2);
    lbCards->setObjectName(QStringLiteral("lbCards"));
    // The list stays disabled until refreshStatus() allows it.
    lbCards->setEnabled(false);
    lbCards->setThumbnailSource([this](const QString& id) { return cardThumbnail(id); });
    // The input helper reaches the window only through these four callbacks. The second tells
    // whether a row's card is already in the editor: the row must be the loaded one and the editor
    // must really hold a card.
    m_listInput = new TCardListInput(lbCards, {[this](int row) { lbCardsClick(row); },
                                               [this](int row) { return row == m_cards.loadedRow() && Panel1->cardLoaded(); },
                                               [this] { lbCardsDblClick(); },
                                               [this](int key, Qt::KeyboardModifiers mods) { lbCardsKey(key, mods); }});
    // With this policy the list emits customContextMenuRequested, which createPopup() answers with
    // the popup.
    lbCards->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbCards, &QListView::clicked, this, [this](const QModelIndex& i) { lbCardsClick(i.row()); });
    connect(lbCards, &QListView::doubleClicked, this, [this] { lbCardsDblClick(); });
    // Both the text in the list head and the enabling depend on what the list holds, so both
    // follow each change.
    connect(lbCards, &TCardListView::listChanged, this, [this] {
        refreshListText();
        refreshStatus();
    });
    left->addWidget(lbCards, 1);

    Panel1 = new TCardEditor(m_context, TDB, m_catalogue, m_hive.keywords, m_thumbInfo, Splitter1);
    // The editor gets the very actions of the card menu, so they must exist by now.
    Panel1->attachCardActions(mmNewCard, mmSaveCard, mmDeleteCard);
    connect(Panel1, &TCardEditor::changed, this, &TFormKalvorBrowser::refreshStatus);
    connect(Panel1, &TCardEditor::saved, this, &TFormKalvorBrowser::cardSaved);
    connect(Panel1, &TCardEditor::deleteRequested, this, &TFormKalvorBrowser::deleteCards);
    connect(Panel1, &TCardEditor::newCardRequested, this, &TFormKalvorBrowser::newCardClick);
    connect(Panel1, &TCardEditor::pictureChanged, this, [this](const QPixmap& p) {
        // The viewer may not exist; then there is nobody to tell of the new picture.
        if (m_viewer) m_viewer->pictureChanged(p);
    });
    // The order fixes the indexes used below: 0 is the list, 1 the editor.
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(Panel1);
    // When the window grows, the list keeps its width and the editor takes the extra room.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, Panel1, &TCardEditor::layoutEditor);
    outer->addWidget(Splitter1, 1);

    PanelFoot = new QWidget(central);
    PanelFoot->setObjectName(QStringLiteral("PanelFoot"));
    // A plain child widget does not paint its palette's background by itself; without this the
    // colour below would not show.
    PanelFoot->setAutoFillBackground(true);
    QPalette pal = PanelFoot->palette();
    // $806000: blue 0x80, green 0x60, red 0x00.
    pal.setColor(QPalette::Window, QColor(0x00, 0x60, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    PanelFoot->setPalette(pal);
    QFont footFont(QStringLiteral("Arial"));
    // Given in pixels, like the panel widths below, so that texts and panels keep their proportion
    // at other font resolutions.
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
    // The indicator panels keep their design widths unless their texts in
    // this language need more.
    const std::pair<QLabel*, QString> indicators[] = {
        {PanelLogo, PanelLogo->text()},
        {PanelReadOnly, m_context.LocalText("106", "Írásvédett")},
        {PanelModified, m_context.LocalText("105", "Módosult")}};
    // The expected texts are measured, not the labels' own, because two of the panels are still
    // empty here. A text of 62 pixels with a frame of 1 and no margin needs 64, so a panel of 60
    // is widened to 64. Panels only grow: a short text leaves the design width.
    for (const auto& [panel, text] : indicators) {
        const int needed = panel->fontMetrics().horizontalAdvance(text) + 2 * panel->frameWidth() + 2 * panel->margin();
        if (needed > panel->width()) panel->setFixedWidth(needed);
    }
    Panel2->setMinimumWidth(80);

    setCentralWidget(central);
}

// The list head shows what a long task is doing, with its gauge.
void TFormKalvorBrowser::onProgress(int percent) {
    Gauge1->setProgress(percent);
    // repaint() draws at once, whereas update() would wait for the event loop, which a long task
    // may not reach.
    Gauge1->repaint();
}

void TFormKalvorBrowser::showProgress(const QString& text) {
    LabelListCount->setText(text);
    // Set back to 0 before it is shown, so that the last task's percentage does not appear.
    Gauge1->setProgress(0);
    Gauge1->show();
    // Paints the new text and gauge before the caller starts its work.
    repaint();
}

void TFormKalvorBrowser::hideProgress() {
    Gauge1->hide();
    // The head is left empty here; refreshListText() is the one called when the list changes.
    LabelListCount->clear();
}

void TFormKalvorBrowser::createPopup() {
    const AppContext& c = m_context;
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* name, const QString& caption, int tag) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // The tag is unique only within its group: 1 to 3 for the selection commands, then 1 and 2
        // again for the pair that leaves the program.
        a->setData(tag);
        return a;
    };
    pmSelectAll = add("pmSelectAll", c.LocalText("4170", "Mindet kijelöli"), 1);
    pmInvertSel = add("pmInvertSel", c.LocalText("4171", "Kijelölés megfordítása"), 2);
    pmDelSel = add("pmDelSel", c.LocalText("4172", "Kijelölt rész törlése a listából"), 3);
    PopupMenu1->addSeparator();
    pmUseLink = add("pmUseLink", c.LocalText("4173", "Csatolás és kilépés"), 1);
    pmUseCopy = add("pmUseCopy", c.LocalText("4174", "Másolás és kilépés"), 2);
    // These two follow the window's state, while the selection commands above stay enabled.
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
    // The same function serves the File menu. It sets the link and copy items of both menus, so
    // the two agree whichever is opened.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormKalvorBrowser::refreshFileMenu);
    // A scrolling view reports the position in its viewport's coordinates, so the viewport, not
    // the list, maps it to the screen.
    connect(lbCards, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lbCards->viewport()->mapToGlobal(at)); });
}

// Takes one snapshot of the window's state, lets browserEnabling() derive the rules from it and
// passes them on to the menus, the editor and the indicator panels. Since the editor's changes and
// the list's changes both lead here, shortcuts and buttons are kept current without a menu being
// opened.
void TFormKalvorBrowser::refreshStatus() {
    // A call made while the layout is suspended is dropped, not remembered, so a later call has to
    // bring the commands up to date.
    if (m_context.layoutSuspended) return;
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    // The rule alone is not enough: m_search must be set as well.
    mmSearch->setEnabled(e.search && m_search);
    refreshViewMenu();  // F9 works without the menu having been opened
    Panel1->applyEnabling(e);
    mmNewCard->setEnabled(e.newCard);
    // A collection makes new items: the new-card rule.
    mmCollect->setEnabled(e.newCard);
    mmSaveCard->setEnabled(e.saveCard);
    mmDeleteCard->setEnabled(e.deleteCard);
    const bool group = groupAllowed(st);
    mmGroupLabel->setEnabled(group);
    mmGroupKeyDel->setEnabled(group);
    // The menu has to open for group commands too, even when no card command is allowed, or the
    // enabled group items could not be reached.
    mmCard->menuAction()->setEnabled(e.cardMenu || group);
    mmUndo->setEnabled(canUndoDelete(st));
    // A user who may only look is told why the writing commands are off.
    const QString why = writeRefusal(st);
    // This must come after the setEnabled() calls above, because explainDisabled() reads the state
    // they leave.
    for (QAction* a : {mmNewCard, mmSaveCard, mmDeleteCard, mmCollect, mmUndo}) explainDisabled(a, why);
    const std::pair<QToolButton*, QAction*> buttons[] = {
        {Panel1->btnNewCard, mmNewCard}, {Panel1->btnSaveCard, mmSaveCard}, {Panel1->btnDeleteCard, mmDeleteCard}};
    // The buttons show the caption of the matching menu action, with the reason on a second line
    // when writing is refused.
    for (const auto& [b, a] : buttons)
        b->setToolTip(stripAccelerators(a->text()) + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    // The text is emptied, not the panel hidden, so the panels beside it do not move when the
    // state changes.
    PanelModified->setText(e.showModified ? m_context.LocalText("105", "Módosult") : QString());
    lbCards->setEnabled(e.cardList);
    PanelReadOnly->setText(e.showReadOnly ? m_context.LocalText("106", "Írásvédett") : QString());
}

// Runs each time the File menu or the list's popup is about to open, and works from a fresh
// snapshot of the state.
void TFormKalvorBrowser::refreshFileMenu() {
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    mmNew->setEnabled(e.newHive);
    // Packing and reindexing rewrite the hive: they need the modify right.
    mmPackTDB->setEnabled(e.maintenance && m_hive.modifyRight);
    mmListSave->setEnabled(e.listSave);
    // Saving the list and both kinds of export share one rule, so they are enabled and disabled
    // together.
    mmExport->setEnabled(e.listSave);
    mmExportPackage->setEnabled(e.listSave);
    // Import changes the open hive: a read-only hive (no modify right) takes none.
    mmImport->setEnabled(e.maintenance && m_hive.modifyRight);
    // Comes after the enabling above. With the modify right missing, the two items then tell the
    // reason in their tool tip and status tip.
    for (QAction* a : {mmPackTDB, mmImport}) explainDisabled(a, writeRefusal(st));
    mmUseLink->setEnabled(e.useItem);
    pmUseLink->setEnabled(e.useItem);
    mmUseCopy->setEnabled(e.useItem);
    pmUseCopy->setEnabled(e.useItem);
}

// The projector needs an open hive, at least one card in the list and no task running.
// refreshStatus() calls this as well as the View menu.
void TFormKalvorBrowser::refreshViewMenu() {
    mmProjector->setEnabled(m_hive.open && lbCards->count() > 0 && !m_busy);
}

void TFormKalvorBrowser::refreshOptionsMenu() {
    const TBrowserState st = browserState();
    const TBrowserEnabling e = browserEnabling(st);
    // Unlike the author note below, this item does not ask for the modify right.
    mmProtect->setEnabled(e.protection);
    // The author note is written into the hive: it needs the modify right
    // (the passwords ask for it themselves).
    mmCopyright->setEnabled(e.protection && m_hive.modifyRight);
    explainDisabled(mmCopyright, writeRefusal(st));
}

// Call this after the action's enabling is settled. A disabled item with a reason gets it as tool
// tip and status tip. In the other cases the tool tip falls back to the item's caption and an
// enabled item's status tip is emptied, which also removes a reason left from an earlier state.
// The hover handler in createMenus() shows the status tip in the foot.
void TFormKalvorBrowser::explainDisabled(QAction* a, const QString& why) {
    a->setToolTip(!a->isEnabled() && !why.isEmpty() ? why : stripAccelerators(a->text()));
    a->setStatusTip(!a->isEnabled() ? why : QString());
}
