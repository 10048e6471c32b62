#include "TFormKalvorBrowser.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "BrowserConventions.h"
#include "BrowserDialogs.h"
#include "CardEntryTexts.h"
#include "CardListInput.h"
#include "CardListDeletion.h"
#include "StartupItem.h"
#include "CatalogueStart.h"
#include "EmptyListHint.h"
#include "HelpCatalogue.h"
#include "HelpService.h"
#include "HiveFiles.h"
#include "HiveOpening.h"
#include "HandOffTexts.h"
#include "HiveTransfer.h"
#include "ItemIdentifier.h"
#include "SavedList.h"
#include "TransferRun.h"
#include "TransferTexts.h"
#include "HiveCollection.h"
#include "TFormCollect.h"
#include "TFormGroup.h"
#include "TFormSetPassword.h"
#include "TFormUseCard.h"
#include "TCardEditor.h"
#include "PackageArchive.h"
#include "PackageDialogs.h"
#include "TCommandEvent.h"
#include "TPieGauge.h"
#include "Thumbnails.h"
#include "BrowserSearchHost.h"
#include "BrowserPlayer.h"
#include "BrowserViewer.h"
#include "TFormSearch.h"
#include "ResolveSource.h"
#include "TFormPathEdit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

namespace {

std::string toAnsi(const QString& s) {
    std::string out;
    AnsiCodec::toAnsi(s, out);
    return out;
}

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
    m_viewer = std::make_unique<TBrowserViewer>(m_context, this, lbCards, m_thumbInfo, Panel1, mmViewDia);
    m_player = std::make_unique<TBrowserPlayer>(this, lbCards, m_thumbInfo, Panel1, mmViewSrc,
                                                TResolveServices{m_context, &m_catalogue, &m_mounts});
    new EmptyListHint(lbCards, [this] { return m_hive.open; }, m_context);  // what an empty list says
    new BrowserConventions(*this, m_context);  // shortcuts, recent hives, drops, language choice
    m_cardListWidth = m_context.CardList_Width;
    m_helpExists = !HelpCatalogue::indexPageOf(m_context).isEmpty();
    mmHelpDoc->setEnabled(m_helpExists);

    TDB.OnProgrDisp = [this](TTBase& s) { onProgress(s.Progress()); };

    m_catalogueFailed = !openLabelCatalogue();

    PanelStatus->clear();
    PanelModified->clear();
    PanelReadOnly->clear();
    LabelListCount->clear();
    Panel1->emptyEditor();
    colourIdFields();
    m_hive.open = m_busy = false;
    m_catalogue.setHiveFolder(QString());

    m_handOff.start(parseHandOffSwitches(arguments));
    // A saved list or a hive named on the command line is opened at start.
    m_startList = startFileOf(arguments);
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

// ---------------------------------------------------------------- layout

int TFormKalvorBrowser::cardListWidth() const {
    // A hidden panel need not have the width the user gave it, so the remembered one is returned
    // then.
    return Panel2->isVisible() ? Panel2->width() : m_cardListWidth;
}

void TFormKalvorBrowser::setCardListWidth(int width) {
    // Stored first, because `layoutWindow` sizes the splitter from this member and not from the
    // panel.
    m_cardListWidth = width;
    Panel2->resize(width, Panel2->height());
    layoutWindow();
}

void TFormKalvorBrowser::layoutWindow() {
    // While layout is suspended nothing is sized; `showEvent` catches up when the window appears.
    if (m_context.layoutSuspended) return;
    // Before its first layout the splitter may have no width yet, and the window's own is used.
    const int total = Splitter1->width() > 0 ? Splitter1->width() : width();
    // The list gets its width and the editor the rest: 1000 wide with a list of 250 and a handle
    // of 5 leaves 745. In a window narrower than the list the rest is held at 0.
    Splitter1->setSizes({m_cardListWidth, std::max(0, total - m_cardListWidth - Splitter1->handleWidth())});
    Panel1->layoutEditor();
}

void TFormKalvorBrowser::Timer1Timer() {
    Timer1->stop();
    if (m_splash) m_splash->close();
}

void TFormKalvorBrowser::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // `layoutWindow` and `refreshStatus` do nothing while layout is suspended. The flag is lowered
    // first and both are then run, which shows whatever changed in the meantime.
    if (m_context.layoutSuspended) {
        m_context.layoutSuspended = false;
        layoutWindow();
        refreshStatus();
    }
}

void TFormKalvorBrowser::closeEvent(QCloseEvent* e) {
    // Asked before anything else happens: Cancel or a failed save keeps the window open with the
    // hand-off not yet finished.
    if (!askToSave()) {
        e->ignore();
        return;
    }
    // Taken while the panel is still visible and before `closing` is emitted, so listeners find
    // the width the user last had.
    m_cardListWidth = cardListWidth();
    m_handOff.finish();
    emit closing();
    // From here on refreshes and layout calls have no effect, until the window is shown again.
    m_context.layoutSuspended = true;
    e->accept();
}

// ---------------------------------------------------------------- command message

bool TFormKalvorBrowser::event(QEvent* e) {
    if (e->type() == TCommandEvent::eventType()) {
        // The cast holds because the type number was registered for `TCommandEvent`; Qt does not
        // give it out twice.
        auto* c = static_cast<TCommandEvent*>(e);
        handleCommand(c->group(), c->command());
        return true;
    }
    return QMainWindow::event(e);
}

void TFormKalvorBrowser::handleCommand(int group, int command) {
    switch (group) {
    case cgViewer:
        if (command == ccRefreshThumb) refreshThumb();
        else m_viewer->command(command);
        break;
    case cgPlayer:
        m_player->command(command);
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
    m_player->listReset();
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
    if (isPackageArchive(m_startList))
        openPackage(m_startList);
    else if (!m_startList.isEmpty())
        openHive(m_startList, m_startList.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ? 1 : 2);
    // A calling program whose hand-off area cannot be used would wait in vain
    // for the item chosen: the user is told before choosing one.
    if (m_handOff.hasCaller() && !m_handOff.problem().isEmpty())
        showWarning(this, m_context, handOffTexts::areaUnusable(m_context, m_handOff.problem()));
    const QString entry = startupEntry(TDB, m_hive.open, m_handOff.request().wantedId);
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
    if (!m_search || !m_hive.open) return;
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

void TFormKalvorBrowser::mmSearchClick() {
    // The menu item offers to save first; the `ccShowSearch` command opens the window without that
    // question.
    if (!askToSave()) return;
    showSearchWindow();
}

// ---------------------------------------------------------------- player and source labels

void TFormKalvorBrowser::setPlayer(TFormPlayer* player) {
    m_player->attach(player, [this](int row) { selectCard(row); });
}

TFormPlayer* TFormKalvorBrowser::player() const { return m_player->player(); }

void TFormKalvorBrowser::openPathEditor() {
    TFormPathEdit::execute(m_context, m_catalogue, m_hive.open ? &TDB : nullptr, m_catalogue.labels(),
                           Panel1->labelText(), this);
    fillLabelChoices();
    Panel1->reloadLabelPaths();
}

// ---------------------------------------------------------------- card list

int TFormKalvorBrowser::addEntry(const QString& entry) { return m_cards.insert(toAnsi(entry)); }

void TFormKalvorBrowser::replaceEntry(int row, const QString& entry) { m_cards.replace(row, toAnsi(entry)); }

void TFormKalvorBrowser::removeEntry(int row) { m_cards.removeRows({row}); }

void TFormKalvorBrowser::removeEntries(const std::vector<int>& rows) { lbCards->removeRows(rows); }

void TFormKalvorBrowser::clearCardList() {
    m_cards.clear();
    m_clickedIndex = 0;
}

void TFormKalvorBrowser::lbCardsClick(int row, bool fromList) {
    m_listInput->clickHandled();
    const int clickedWas = m_clickedIndex;
    if (fromList) m_clickedIndex = row;
    if (!askToSave()) {
        // The card shown stays, and so does the selection that goes with it.
        if (fromList) {
            m_clickedIndex = clickedWas;
            m_listInput->restoreSelection();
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
        const auto answer = askToSaveCard(this, m_context, "Figyelem!", "Akarja rögzíteni a módosított elem adatait?");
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

// Plays the card that is in the editor; the row under the mouse is not looked up.
void TFormKalvorBrowser::lbCardsDblClick() {
    TCommandEvent::send(this, cgPlayer, ccPlaySource);
    lbCards->setFocus();
}

void TFormKalvorBrowser::lbCardsKey(int key, Qt::KeyboardModifiers mods) {
    if (key == Qt::Key_Delete && mods == Qt::NoModifier) deleteSelectedEntries();
    else if (key == Qt::Key_A && mods == Qt::ControlModifier) lbCards->selectAll();
    else if (key == Qt::Key_I && mods == Qt::ControlModifier) lbCards->invertSelection();
    else return;
    refreshListText();
    refreshStatus();
}

void TFormKalvorBrowser::deleteSelectedEntries() {
    // The editor is emptied below: a modified card is offered for saving first.
    if (m_cards.selectedCount() == 0 || !askToSave()) return;
    lbCards->removeSelected();
    Panel1->emptyEditor();
}

// ---------------------------------------------------------------- status

TBrowserState TFormKalvorBrowser::browserState() const {
    TBrowserState s;
    s.hiveOpen = m_hive.open;
    s.busy = m_busy;
    s.shareUnsafe = m_hive.open && m_hive.writesUnsafe;
    s.storeReadOnly = s.shareUnsafe || (m_hive.open && const_cast<TTBase&>(TDB).IsReadOnly());
    s.modifyRight = m_hive.modifyRight;
    s.modified = Panel1->modified();
    s.cardLoaded = Panel1->cardLoaded();
    s.idEmpty = Panel1->cardId().isEmpty();
    s.entries = lbCards->count();
    s.selected = m_cards.selectedCount();
    return s;
}

QString TFormKalvorBrowser::writeRefusal(const TBrowserState& st) const { return writeRefusalText(m_context, st); }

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
    const auto answer = askToSaveCard(this, m_context, captionDefault, "Kívánja menteni a változtatásokat?");
    if (answer == QMessageBox::Yes) return Panel1->saveCard();
    if (answer == QMessageBox::No) return true;
    return false;
}

// ---------------------------------------------------------------- thumbnails

void TFormKalvorBrowser::refreshThumb() {
    QImage picture;
    if (Panel1->cardLoaded() && !m_thumbInfo.DiaName.isEmpty()) {
        const QString hiveDir = m_hive.open ? thumbnails::hiveAlbumDir(hiveFile()) : QString();
        thumbnails::fetchThumbnail(m_thumbInfo.DiaName, m_hive.album, m_context.albumDir(), hiveDir, picture);
    }
    if (m_viewer->show(picture)) activateWindow();
}

QPixmap TFormKalvorBrowser::cardThumbnail(const QString& id) {
    if (!m_hive.open) return {};
    return QPixmap::fromImage(::cardThumbnail(TDB, id, m_hive.album, m_context.albumDir(), hiveFile()));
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

TSlideSource TFormKalvorBrowser::slideSource(QWidget* owner, const QString& id) {
    TSlideSource source = slideSourceOf(TDB, m_catalogue, id);
    if (source.result != 0 || source.labelMissing) return source;
    const TResolveServices services{m_context, &m_catalogue, &m_mounts};
    source.result = ResolveSource(owner, source.path, source.label, m_catalogue.labelPaths(source.label), services);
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

void TFormKalvorBrowser::newCardClick() {
    // The request can also come from the editor's button, so the rule is tested here again and not
    // left to the menu item's state.
    if (!browserEnabling(browserState()).newCard || !askToSave()) return;
    Panel1->newCard();
    refreshStatus();
}

void TFormKalvorBrowser::cardSaved(const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad) {
    lbCards->forgetThumbnails();  // its thumbnail may have changed
    if (const int row = cardEntryTexts::placeSavedCard(m_cards, id, name, wasNew, nameAtLoad); row >= 0) selectCard(row);
    refreshStatus();
    lbCardsClick(m_clickedIndex, false);
}
void TFormKalvorBrowser::deleteCards() {
    if (!browserEnabling(browserState()).deleteCard) return;
    const std::vector<int> selected = m_cards.selectedRows();
    const QStringList chosen = cardEntryTexts::selectedLines(m_cards);
    if (chosen.isEmpty()) return;
    // The editor is emptied afterwards: edits of a shown card that is not
    // among those going are offered for saving first.
    if (Panel1->modified() && !CardListDeletion::includesCard(chosen, Panel1->cardId()) && !askToSave()) return;
    // The question names what goes: the card, or the number of cards.
    if (!askToDeleteCards(this, m_context, chosen)) return;
    // The editor is emptied: its card is not saved (it may be among those going).
    int deleted = 0;
    {
        const TListBusyCursor busy(m_cards.count());
        deleted = CardListDeletion::deleteSelected(m_hive, m_cards, selected, chosen);
    }
    const auto tellNotDeleted = [this](qsizetype n) {
        showWarning(this, m_context, CardListDeletion::notDeletedText(m_context, n));
    };
    if (deleted == 0) {
        // Nothing went: the list, the selection and the card shown stay.
        tellNotDeleted(chosen.size());
        return;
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
    return hiveWritable(st) && m_hive.undo.canUndo(hiveFile());
}

bool TFormKalvorBrowser::undoDelete() {
    if (!canUndoDelete()) return false;
    // The entries come back to the list; with no card shown they are
    // selected and the first of them is loaded.
    const bool showFirst = !Panel1->cardLoaded();
    const auto [r, first] = CardListDeletion::undoDeletion(m_hive, m_cards, showFirst);
    if (showFirst && !r.restored.isEmpty()) {
        m_clickedIndex = first;
        lbCardsClick(first, false);
    }
    PanelStatus->setText(CardListDeletion::restoredText(m_context, r.restored.size()));
    const QString problem = CardListDeletion::undoProblemText(m_context, r);
    if (!problem.isEmpty()) showWarning(this, m_context, problem);
    refreshListText();
    refreshStatus();
    return !r.restored.isEmpty() && !r.failed;
}

// ---------------------------------------------------------------- hand-off

void TFormKalvorBrowser::useItemClick(int tag) {
    if (!askToSave()) return;
    const auto [found, refusal] = handOffTexts::pickForCaller(m_context, Panel1->sourceText(), Panel1->labelPaths());
    if (!refusal.isEmpty()) {
        showError(this, m_context, refusal);
        return;
    }
    const QString path =
        tag == 2 ? TFormUseCard::copyForCaller(this, m_context, found, m_handOff.request().targetFolder,
                                               Panel1->mapToGlobal(QPoint(0, 0)))
                 : found;
    if (path.isEmpty()) return;
    m_handOff.setPath(path);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- hive

QString TFormKalvorBrowser::hiveFile() const { return m_hive.file(); }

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
    THiveOpenPlan plan = planHiveOpen(fileName, mode, m_hive.open ? hiveFile() : QString());
    if (plan.action == THiveOpenPlan::Nothing) return false;
    if (plan.action == THiveOpenPlan::Refused) {
        showError(this, m_context, savedListFailureText(m_context, plan.failure, plan.listFile));
        return false;
    }
    // The hive a saved list names is missing: the user may show where it is
    // now (the list's entries then go with that hive) or cancel.
    if (plan.action == THiveOpenPlan::MissingHive &&
        !relocateListHive(plan, askForListHive(this, m_context, plan.hiveFile, plan.listFile),
                          m_hive.open ? hiveFile() : QString()))
        return false;
    if (plan.action == THiveOpenPlan::ListOnly) {
        Panel1->emptyEditor();
        clearCardList();
    } else {
        // The hive is opened on a store of its own first: whatever fails, the
        // hive open now stays open with its list and card.
        TTBase trial;
        bool rebuilding = false;
        const TRightsCheck rights = rightsPrompt(this, m_context, "227", "Jogosultság ellenőrzés");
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
        showMendReport(this, m_context, r, plan.hiveFile);
        Panel1->emptyEditor();
        clearCardList();
        // The store takes over the opened hive, with its album, keyword list and rights.
        const HiveOpening::KeywordStart keywords = m_hive.takeOver(trial, r, plan.hiveFile);
        m_catalogue.setHiveFolder(hiveFolderOf(hiveFile()));
        offerPackageLabels(this, m_context, m_catalogue, hiveFile());
        Panel1->setModifyRight(m_hive.modifyRight);
        Panel1->setHighestCounter(m_hive.highestCounter);
        refreshStatus();
        PanelStatus->setText(writeRefusal(browserState()));
        LabelListCount->setText(HiveOpening::loadedText(m_context, r));
        // The keyword list: from the key file when there is one, else
        // harvested from the hive at once.
        if (m_search && keywords == HiveOpening::KeywordsLoaded) m_search->showKeywordList();
        if (m_search && keywords == HiveOpening::KeywordsToHarvest) m_search->CollectKeywords();
        setCaption();
        // The search window prepares itself for this hive on its next activation.
        if (m_search) m_search->resetForNewHive();
    }
    if ((plan.action == THiveOpenPlan::ListOnly || plan.action == THiveOpenPlan::OpenHive) && !plan.entries.isEmpty()) {
        const TListBusyCursor busy(plan.entries.size());
        cardEntryTexts::addLines(m_cards, plan.entries);
    }
    if (!plan.entries.isEmpty()) refreshListText();
    colourIdFields();
    refreshStatus();
    if (m_hive.open) emit fileOpened(fileName);  // the recent hives learn it
    return m_hive.open;
}

void TFormKalvorBrowser::showOpenFailure(const THiveOpenResult& r, const QString& file) {
    const QString text = HiveOpening::failureText(m_context, r, file);
    if (!text.isEmpty()) showSorry(this, m_context, text);
}

bool TFormKalvorBrowser::createHive(const QString& fileName) {
    if (!askToSave()) return false;
    return createHiveNow(fileName);
}

bool TFormKalvorBrowser::createHiveNow(const QString& fileName) {
    const QString data = HiveFiles::dataNameOf(fileName);
    // A failure leaves the open hive as it is; opening then takes the new one over.
    if (!HiveOpening::createEmpty(TDB.delegate(), data)) {
        showError(this, m_context, HiveOpening::createFailureText(m_context, data));
        return false;
    }
    return openHiveNow(data, 1);
}

void TFormKalvorBrowser::mmNewClick() {
    const QString folder = m_hive.open ? QFileInfo(hiveFile()).absolutePath() : m_context.DestinationPath;
    // The question about existing files below is the program's own.
    const QString chosen = chooseFile(this, {.objectName = "SD", .title = stripAccelerators(mmNew->text()), .folder = folder,
                                             .filter = hiveFilter(m_context), .save = true, .keepAbove = true})
                               .file;
    if (chosen.isEmpty()) return;
    if (!checkAnsi(this, m_context, chosen)) return;
    // The new hive replaces the open one: the shown card may be saved first.
    if (!askToSave()) return;
    // The question looks at the files that will be written: the name with
    // ".kap" and its companions, whatever extension was typed.
    const QString shown = HiveFiles::existingShown(chosen);
    if (!shown.isEmpty() && !askToOverwrite(this, m_context, shown)) return;
    createHiveNow(HiveFiles::dataNameOf(chosen));
}

int TFormKalvorBrowser::openModeOf(const QString& chosen, int filterMode) {
    return HiveOpening::modeOf(chosen, filterMode);
}

void TFormKalvorBrowser::mmOpenClick() {
    const QString folder = m_hive.open ? QFileInfo(hiveFile()).absolutePath() : m_context.DestinationPath;
    const QString lists = listFilter(m_context, "Kalvor kaptár legyűjtés");
    const QString packages = m_context.LocalText("7423", "Kalvor csomag egy .zip fájlban") + " (*.zip)|*.zip";
    const TFileChosen c = chooseFile(this, {.objectName = "OD", .title = stripAccelerators(mmOpen->text()), .folder = folder,
                                            .filter = hiveFilter(m_context) + "|" + lists + "|" + packages,
                                            .mode = QFileDialog::ExistingFile, .keepAbove = true,
                                            .selected = m_hive.open ? hiveFile() : QString()});
    const QString& chosen = c.file;
    if (chosen.isEmpty()) return;
    if (isPackageArchive(chosen)) {
        openPackage(chosen);
        return;
    }
    const auto f = HiveOpening::chosenToOpen(m_context, chosen, c.filter == toDialogFilter(lists));
    if (!f.refusal.isEmpty()) return showSorry(this, m_context, f.refusal);
    openHive(f.file, f.mode);
}

bool TFormKalvorBrowser::openPackage(const QString& zipFile) {
    if (!askToSave()) return false;
    const QString opened = openPackageArchive(this, m_context, zipFile);
    return !opened.isEmpty() && openHiveNow(opened, openModeOf(opened, 1));  // the question came before unpacking
}

void TFormKalvorBrowser::mmPackTDBClick() {
    if (!hiveWritable(browserState())) return;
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
        showError(this, m_context,
                  TDB.LastFailure() == TStoreFailure::sfUnsafeShare
                      ? HiveFiles::unsafeShareText(m_context)
                      : HiveOpening::packFailureText(m_context, hiveFile()));
    m_busy = false;
    refreshListText();
    refreshStatus();
    refreshFileMenu();
}

void TFormKalvorBrowser::setCaption() {
    const QString base = m_context.LocalText("4000", "Kalvor Vendula");
    setWindowTitle(m_hive.open ? base + QStringLiteral(" - [") + hiveFile() + QStringLiteral("]") : base);
}

void TFormKalvorBrowser::colourIdFields() {
    Panel1->colourIdFields(m_hive.open, m_hive.open && !TDB.IsReadOnly() && m_hive.modifyRight);
}
void TFormKalvorBrowser::mmHelpDocClick() {
    if (m_helpExists) showHelpTopic(QStringLiteral("KV_menu"));
}

void TFormKalvorBrowser::mmBrowseDefTDBClick() {
    const QString current = m_context.DefaultKAP;
    const QString chosen =
        chooseFile(this, {.objectName = "OD", .title = m_context.LocalText("4037", "Alapértelmezett kaptár kijelölése"),
                          .folder = current.isEmpty() ? m_context.DestinationPath : QFileInfo(current).absolutePath(),
                          .filter = hiveFilter(m_context), .keepAbove = true, .selected = current})
            .file;
    if (!chosen.isEmpty()) m_context.DefaultKAP = chosen;
}

void TFormKalvorBrowser::mmClearDefTDBClick() { m_context.DefaultKAP.clear(); }

// ---------------------------------------------------------------- saved lists, import, export

bool TFormKalvorBrowser::saveList(const QString& chosen) {
    const QString file = SavedList::listFileName(chosen);
    TSavedListFailure failure = slNone;
    if (!SavedList::write(file, hiveFile(), cardEntryTexts::linesToSave(m_cards), nullptr, &failure)) {
        showError(this, m_context, savedListFailureText(m_context, failure, file));
        return false;
    }
    return true;
}

void TFormKalvorBrowser::mmListSaveClick() {
    const bool some = m_cards.selectedCount() >= 2;
    const QString title = some ? m_context.LocalText("4022", "A kijelölt elemek elmentése...")
                               : m_context.LocalText("4023", "A legyűjtött lista elmentése...");
    // The name is settled (".klg") before the question about an existing file.
    const QString chosen = chooseFile(this, {.objectName = "SD", .title = title, .folder = QFileInfo(hiveFile()).absolutePath(),
                                             .filter = listFilter(m_context, "Kaptár legyűjtés"), .save = true})
                               .file;
    if (chosen.isEmpty()) return;
    const QString file = SavedList::listFileName(chosen);
    if (QFileInfo::exists(file) && !askToOverwrite(this, m_context, file)) return;
    saveList(file);
}

void TFormKalvorBrowser::transferDone(const QString& countId, const QString& countDefault, const TTransferResult& r) {
    Gauge1->hide();
    const TTransferReport report = transferReport(m_context, countId, countDefault, r);
    LabelListCount->setText(report.count);
    if (!report.failure.isEmpty()) showError(this, m_context, report.failure);
}

int TFormKalvorBrowser::importFrom(const QString& chosen, bool savedList) {
    if (!m_hive.open || !m_hive.modifyRight) return -1;
    const TImportSource in = importSource(m_context, chosen, savedList, hiveFile());
    if (showRefusal(this, m_context, in)) return -1;
    const TTransferRun run =
        runImport(TDB, m_hive.keywords, in, rightsPrompt(this, m_context, "227", "Jogosultság ellenőrzés"), transferHooks(),
                  [this] { showProgress(m_context.LocalText("4028", "Importálás...")); });
    if (!run.other.ok) return showTransferFailure(this, m_context, run.other), -1;
    // The open hive's key file took the new keywords.
    if (run.keywordsRead && m_search) m_search->showKeywordList();
    transferDone(QStringLiteral("4031"), QStringLiteral("%d elem importálva."), run.result);
    return run.result.copied;
}

int TFormKalvorBrowser::exportTo(const QString& chosen) {
    if (!m_hive.open) return -1;
    const QStringList ids = selectedIds();
    const TExportTarget to = exportTarget(m_context, chosen, hiveFile(), ids.size());
    if (showRefusal(this, m_context, to)) return -1;
    const TTransferRun run = runExport(TDB, to.file, ids, rightsPrompt(this, m_context, "231", "Jelszó módosításhoz"),
                                       transferHooks(), [this] { showProgress(m_context.LocalText("230", "Exportálás...")); });
    if (!run.other.ok) return showTransferFailure(this, m_context, run.other), -1;
    transferDone(QStringLiteral("4960"), QStringLiteral("%d elem exportálva."), run.result);
    return run.result.copied;
}

int TFormKalvorBrowser::exportPackageTo(const QString& chosenFolder) {
    if (!m_hive.open) return -1;
    const QStringList ids = selectedIds();
    TTBase from;
    from.Assign(TDB);
    const TPackageSource source{&from, &m_catalogue, &m_hive.album, m_context.albumDir(), thumbnails::hiveAlbumDir(hiveFile())};
    return exportPackageWithProgress(this, m_context, source, ids, QFileInfo(hiveFile()).absolutePath(), chosenFolder);
}

TTransferHooks TFormKalvorBrowser::transferHooks() {
    TTransferHooks h;
    h.askDuplicateForAll = [this](const QString& id) { return askDuplicate(this, m_context, id); };
    h.progress = [this](int done, int total) {
        onProgress(total > 1 ? int(qint64(done) * 100 / total) : (done ? 100 : 0));
    };
    return h;
}

void TFormKalvorBrowser::mmImportClick() {
    // The shown card may be among the items the import brings: it is saved first.
    if (!askToSave()) return;
    const QString lists = listFilter(m_context, "Kaptár legyűjtés");
    // A name typed without its extension gets the chosen filter's: the
    // existence is checked on that name, not by the dialog on the bare one.
    const TFileChosen c =
        chooseFile(this, {.objectName = "OD", .title = m_context.LocalText("4024", "Kaptárba illesztés..."),
                          .folder = QFileInfo(hiveFile()).absolutePath(), .filter = hiveFilter(m_context) + "|" + lists});
    const QString& chosen = c.file;
    if (chosen.isEmpty()) return;
    // The typed extension decides, as in the open command; else the filter.
    const auto f = HiveOpening::chosenToImport(m_context, chosen, c.filter == toDialogFilter(lists));
    if (!f.refusal.isEmpty()) return showSorry(this, m_context, f.refusal);
    importFrom(f.file, f.mode == 2);
}

// Bulk collection: the dialog finds the files, then, while it stays up with
// its Cancel, the collector makes the items; the card list shows exactly them.
void TFormKalvorBrowser::mmCollectClick() {
    if (!browserEnabling(browserState()).newCard || !askToSave()) return;
    TFormCollect form(m_context, m_catalogue.labels(), Panel1->coLabel->currentText(), m_hive.keywords.keywords(), this);
    HiveCollection collection(TDB, m_catalogue, m_hive.keywords, hiveFile());
    form.findKnown = [&](const QString& start, const collect::TFoundFiles& found, const std::function<bool()>& goOn) {
        return collection.findKnown(start, found, goOn);
    };
    form.process = [&] {
        showProgress(m_context.LocalText("4041", "Forrás beillesztés..."));
        clearCardList();
        emptyEditor();
        const TCollectSetting setting{m_context.DestinationPath, m_context.installConfig().installCode, m_context.albumDir(),
                                      m_hive.highestCounter};
        const TCollectResult r = collection.collect(form.job(), setting, m_cards, [&](Collector& c, const TCollectJob& job) {
            return form.collect(c, job, [this](int percent) { onProgress(percent); });
        });
        hideProgress();
        fillLabelChoices();
        if (lbCards->count() > 0) selectCard(0);
        refreshListText();
        form.showSummary(r);
    };
    form.exec();
}

void TFormKalvorBrowser::mmExportClick() {
    // Exporting into an existing hive adds to it: nothing is overwritten.
    const QString chosen =
        chooseFile(this, {.objectName = "SD", .title = m_context.LocalText("4033", "Kaptárba exportálás..."),
                          .folder = QFileInfo(hiveFile()).absolutePath(), .filter = hiveFilter(m_context), .save = true})
            .file;
    if (!chosen.isEmpty()) exportTo(chosen);
}

// ---------------------------------------------------------------- protection

void TFormKalvorBrowser::mmProtectClick() {
    const TRightsCheck modifyPrompt = rightsPrompt(this, m_context, "231", "Jelszó módosításhoz");
    if (!m_hive.modifyRight && !(modifyPrompt(m_hive.viewPsw, m_hive.modifyPsw) & hrModify)) return;
    // The rights record is not an item: the count stays as it was shown.
    TFormSetPassword::editPasswords(this, m_context, TDB, m_hive.viewPsw, m_hive.modifyPsw);
}

void TFormKalvorBrowser::mmCopyrightClick() {
    if (!hiveWritable(browserState())) return;
    TFormSetPassword::editCopyright(this, m_context, TDB);
}

// ---------------------------------------------------------------- group

void TFormKalvorBrowser::mmGroupClick(int tag) {
    if (!groupAllowed(browserState()) || !askToSave()) return;
    const QStringList ids = selectedIds();
    TFormGroup form(m_context, tag, TDB, m_catalogue.labels(), Panel1->labelText(), ids, this);
    form.exec();
    // The shown card may be among the changed ones.
    if (form.changed() > 0 && Panel1->cardLoaded() && !Panel1->cardId().isEmpty()) Panel1->loadCard(Panel1->cardId());
}
