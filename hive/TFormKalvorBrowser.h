// The main window: card list on the left, card editor on the right, the menu
// bar and the status bar. It owns the open hive (TDB), the label catalogue
// (CDS), the card list with its collected identifiers, and the hand-off to a
// calling program. Companion windows drive it through TCommandEvent.
// Items whose work belongs to windows not built yet stay disabled.
// It owns the search window and is that window's host: the search works on the
// card list and the collected identifiers through TSearchHost.
#pragma once

#include "TThumbInfo.h"
#include "AlbumArchive.h"
#include "TFormProjector.h"
#include "TFormView.h"
#include "BrowserRules.h"
#include "CardDeletion.h"
#include "CardEntries.h"
#include "CardEntryTexts.h"
#include "CardListView.h"
#include "HandOff.h"
#include "HiveFiles.h"
#include "HiveSession.h"
#include "HiveTransfer.h"
#include "SavedList.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "SourceLookup.h"
#include "StartupQueue.h"
#include "TCardEditor.h"
#include "TListCountLabel.h"
#include "TBase.h"
#include "TypeIcons.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <memory>

class AppContext;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class TBrowserPlayer;
class TBrowserViewer;
class TCardListInput;
class TFormPlayer;
class TFormSearch;
class TPieGauge;
class TSearchHost;
struct TTransferResult;
struct TTransferHooks;

// The current card as the viewer and the player see it.

class TFormKalvorBrowser : public QMainWindow {
    Q_OBJECT
public:
    // `splash` (may be null) is closed by Timer1 2000 ms after creation.
    // The command line is the process's own.
    TFormKalvorBrowser(AppContext& context, QWidget* splash, QWidget* parent = nullptr);
    // The same with the given command line (the program itself first).
    TFormKalvorBrowser(AppContext& context, QWidget* splash, const QStringList& arguments,
                       QWidget* parent = nullptr);
    ~TFormKalvorBrowser() override;

    int cardListWidth() const;
    void setCardListWidth(int width);
    // Lays the window out unless layout is suspended.
    void layoutWindow();

    // Opens a hive (mode 1) or a saved list (any other mode). A modified card
    // is offered for saving first. False when the user cancelled, the file
    // does not exist or the hive may not be viewed.
    bool openHive(const QString& fileName, int mode);
    // A package in one ".zip": unpacked where the user agrees, then its hive
    // (or its saved list) opened. False when nothing was opened.
    bool openPackage(const QString& zipFile);
    // Creates an empty hive at `fileName` (extension made ".kap") and opens it;
    // no question about existing files is asked here (the save question is).
    bool createHive(const QString& fileName);
    // The mode the open command uses for a chosen file: the typed extension
    // decides (".klg" a saved list, ".kap" a hive), else the chosen filter.
    static int openModeOf(const QString& chosen, int filterMode);
    // Saved lists, import and export without their file dialogs: the chosen
    // file as the dialog would return it. Import and export return the number
    // of items copied, -1 when refused or failed before copying.
    bool saveList(const QString& chosen);
    int importFrom(const QString& chosen, bool savedList);
    int exportTo(const QString& chosen);
    // The selected items as a package in the new folder `chosenFolder`
    // (empty: asked for); the number of items in it, or -1.
    int exportPackageTo(const QString& chosenFolder);
    // The hive's passwords as read at its opening.
    QString viewPassword() const { return m_hive.viewPsw; }
    QString modifyPassword() const { return m_hive.modifyPsw; }
    bool modifyRight() const { return m_hive.modifyRight; }
    // The label catalogue could not be opened or made: the program cannot run.
    bool catalogueFailed() const { return m_catalogueFailed; }

    // The card list. Entries are "name<TAB>identifier", kept sorted on insertion.
    int addEntry(const QString& entry);       // returns the row
    void replaceEntry(int row, const QString& entry);  // keeps the row
    void removeEntry(int row);
    // Removes the entries at `rows` (ascending), their identifiers with them.
    void removeEntries(const std::vector<int>& rows);
    void clearCardList();
    QStringList entries() const { return cardEntryTexts::lines(m_cards); }
    // Identifiers standing in the card list, sorted without regard to case.
    QStringList collectedIds() const { return cardEntryTexts::collectedIdentifiers(m_cards); }
    TCardEntries& cardEntries() { return m_cards; }
    // Identifiers of the selected entries, in the list's order.
    QStringList selectedIds() const { return cardEntryTexts::selectedIdentifiers(m_cards); }
    // The search window, created with this window and living as long.
    TFormSearch* searchWindow() const { return m_search.get(); }
    // Shows and activates the search window (a hive must be open).
    void showSearchWindow();
    // Clicks an entry as the list does (ask to save, load the card).
    void lbCardsClick(int row, bool fromList = true);
    // Selects only `row`, then loads it as a click does; -2 when the user
    // cancelled the save question.
    int selectCard(int row);

    // The player window, made by the shell after this window; the play, close
    // and path-editor commands use it.
    void setPlayer(TFormPlayer* player);
    TFormPlayer* player() const;
    // Where volumes labelled like a source label are looked for.
    void setMountTable(const TMountTable& mounts) { m_mounts = mounts; }
    // Opens the source labels and paths editor, then reloads the labels.
    void openPathEditor();

    // Refreshes.
    void refreshStatus();
    void refreshListText();
    void refreshFileMenu();
    void refreshViewMenu();
    void refreshOptionsMenu();
    TBrowserState browserState() const;

    // Card editor actions (the editor is Panel1).
    void loadCard(const QString& id) { Panel1->loadCard(id); }
    void emptyEditor() { Panel1->emptyEditor(); }
    bool saveCard() { return Panel1->saveCard(); }  // false when a check failed or the store refused
    // Deletes the selected cards from the hive after asking; they can be
    // brought back with undoDelete.
    void deleteCards();
    // Brings back the last deletion of the open hive: the same records, their
    // list entries. False when there was none or the store refused.
    bool undoDelete();
    bool canUndoDelete() const;
    // Runs the ask-to-save step: false when the user cancelled.
    bool askToSave(const QString& captionDefault = QStringLiteral("Figyelem!"));

    bool hiveOpen() const { return m_hive.open; }
    bool modified() const { return Panel1->modified(); }
    bool busy() const { return m_busy; }
    int loadedIndex() const { return m_cards.loadedRow(); }
    int clickedIndex() const { return m_clickedIndex; }
    QString hiveFile() const;
    const QStringList& labelPaths() const { return Panel1->labelPaths(); }
    LabelCatalogue& catalogue() { return m_catalogue; }
    KeywordFile& keywords() { return m_hive.keywords; }
    const THandOff& handOff() const { return m_handOff; }
    TThumbInfo& thumbInfo() { return m_thumbInfo; }
    TTBase& hiveStore() { return TDB; }
    TTBase& catalogueStore() { return CDS; }
    const TTypeIcons& typeIcons() const { return m_icons; }
    int labelColumn() const { return Panel1->labelColumn(); }

    // Controls, named as the window's own.
    QMenu* mmFile = nullptr;
    QAction* mmNew = nullptr;
    QAction* mmOpen = nullptr;
    QAction* mmListSave = nullptr;
    QAction* mmImport = nullptr;
    QAction* mmExport = nullptr;
    QAction* mmExportPackage = nullptr;
    QAction* mmPackTDB = nullptr;
    QAction* mmUseLink = nullptr;
    QAction* mmUseCopy = nullptr;
    QAction* mmExit = nullptr;
    QMenu* mmEdit = nullptr;
    QAction* mmUndo = nullptr;
    QAction* mmSearch = nullptr;
    QMenu* mmView = nullptr;
    QAction* mmViewDia = nullptr;
    QAction* mmViewSrc = nullptr;
    QAction* mmProjector = nullptr;
    QAction* mmViewGrid = nullptr;  // the card list as a grid of thumbnails
    QMenu* mmCard = nullptr;
    QAction* mmNewCard = nullptr;
    QAction* mmSaveCard = nullptr;
    QAction* mmDeleteCard = nullptr;
    QAction* mmCollect = nullptr;
    QMenu* mmGroup = nullptr;
    QAction* mmGroupLabel = nullptr;
    QAction* mmGroupKeyDel = nullptr;
    QMenu* mmOptions = nullptr;
    QMenu* mmDefKap = nullptr;
    QAction* mmBrowseDefTDB = nullptr;
    QAction* mmClearDefTDB = nullptr;
    QAction* mmPathEdit = nullptr;
    QAction* mmProtect = nullptr;
    QAction* mmCopyright = nullptr;
    QMenu* mmHelp = nullptr;
    QAction* mmHelpDoc = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* pmSelectAll = nullptr;
    QAction* pmInvertSel = nullptr;
    QAction* pmDelSel = nullptr;
    QAction* pmUseLink = nullptr;
    QAction* pmUseCopy = nullptr;

    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    TListCountLabel* LabelListCount = nullptr;
    TPieGauge* Gauge1 = nullptr;
    TCardListView* lbCards = nullptr;  // the card list over m_cards
    QSplitter* Splitter1 = nullptr;
    TCardEditor* Panel1 = nullptr;  // the card editor
    QWidget* PanelFoot = nullptr;
    QLabel* PanelLogo = nullptr;
    QLabel* PanelReadOnly = nullptr;
    QLabel* PanelModified = nullptr;
    QLabel* PanelStatus = nullptr;
    QTimer* Timer1 = nullptr;

signals:
    // The close request was accepted: the window settings are to be written now.
    void closing();
    // A hive or a saved list was opened (the file as given).
    void fileOpened(const QString& file);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void construct(const QStringList& arguments);
    void createMenus();
    void createPanels();
    void createPopup();
    void Timer1Timer();
    void handleCommand(int group, int command);
    void startupItem();
    void openDefaultHive();
    void listReset();
    void mmSearchClick();

    // Menus.
    void mmNewClick();
    void mmOpenClick();
    bool openHiveNow(const QString& fileName, int mode);
    bool createHiveNow(const QString& fileName);
    void mmPackTDBClick();
    void mmBrowseDefTDBClick();
    void mmClearDefTDBClick();
    void useItemClick(int tag);
    // Saved lists, import, export, protection, group and the caller's copy.
    void mmListSaveClick();
    void mmImportClick();
    void mmCollectClick();
    void mmExportClick();
    void mmProtectClick();
    void mmCopyrightClick();
    void mmGroupClick(int tag);
    TTransferHooks transferHooks();
    void transferDone(const QString& countId, const QString& countDefault, const TTransferResult& r);
    void mmHelpDocClick();
    // Thumbnails: fetching for the editor or the viewer, and the projector.
    void refreshThumb();
    void mmProjectorClick();
    // The card list as lines or as a grid of the cards' thumbnails.
    void showThumbnailGrid(bool on);
    // A card's thumbnail as the album holds it (null when it has none).
    QPixmap cardThumbnail(const QString& id);
    TSlideSource slideSource(QWidget* owner, const QString& id);

    // Card list.
    void lbCardsKey(int key, Qt::KeyboardModifiers mods);
    void lbCardsDblClick();
    void deleteSelectedEntries();
    // Why a command that changes the hive is not available in state `st`, or empty.
    QString writeRefusal(const TBrowserState& st) const;
    // A disabled item's tooltip and status tip say `why`.
    void explainDisabled(QAction* a, const QString& why);
    bool canUndoDelete(const TBrowserState& st) const;

    // New card: the shown card may be saved first, then the wizard runs.
    void newCardClick();
    // A saved card goes into the card list and is loaded again.
    void cardSaved(const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad);

    // Hive.
    bool openLabelCatalogue();
    void fillLabelChoices();
    void showProgress(const QString& text);
    void hideProgress();
    void colourIdFields();
    void setCaption();
    void onProgress(int percent);
    // The message for a hive that could not be opened, in the user's language.
    void showOpenFailure(const THiveOpenResult& r, const QString& file);

    AppContext& m_context;
    QPointer<QWidget> m_splash;
    int m_cardListWidth = 180;
    int m_linesWidth = 0;  // the card list's width before the grid widened it

    THiveSession m_hive;  // the open hive: store, album, keyword list, undo, rights
    TTBase& TDB = m_hive.store;
    LabelCatalogue m_catalogue;
    TTBase& CDS = m_catalogue.store();
    TTypeIcons m_icons;
    THandOff m_handOff;
    TThumbInfo m_thumbInfo;
    std::unique_ptr<TBrowserViewer> m_viewer;  // the thumbnail viewer with its picture holder

    bool m_catalogueFailed = false;
    bool m_busy = false;
    bool m_helpExists = false;
    int m_clickedIndex = 0;
    QString m_startList;          // a saved list named on the command line
    std::unique_ptr<TBrowserPlayer> m_player;  // the player window (the shell's) and its commands
    TMountTable m_mounts;
    TStartupQueue m_startup;      // the start-up commands, one after the other
    TCardEntries m_cards;         // the card list's entries and the identifiers standing in it
    TCardListInput* m_listInput = nullptr;  // the list's keys and mouse (owned by lbCards)

    // The search host as the search window sees it.
    class SearchHostAdapter;
    friend class SearchHostAdapter;
    std::unique_ptr<SearchHostAdapter> m_searchHost;
    // Last: the search window goes before the stores it reads through.
    std::unique_ptr<TFormSearch> m_search;
};
