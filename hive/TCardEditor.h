// The card editor: the right side of the main window, showing one item of the
// open hive and letting the user edit, check and save it, choose or clear its
// thumbnail and browse for its source. It reads and writes the hive through
// the main window's store and teaches the label catalogue the folders of the
// sources it saves. The card list is the main window's: after a save the
// editor reports the card through `saved`, and the window updates its list.
#pragma once

#include "TBase.h"
#include "TThumbInfo.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class AppContext;
class KeywordFile;
class LabelCatalogue;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolButton;
struct TBrowserEnabling;

class TCardEditor : public QWidget {
    Q_OBJECT
public:
    // `thumbInfo` is the current card as the viewer and the player see it: the
    // editor keeps its thumbnail name. All references outlive the editor.
    TCardEditor(AppContext& context, TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords,
                TThumbInfo& thumbInfo, QWidget* parent = nullptr);
    ~TCardEditor() override;

    // The card buttons take their hints and help from the card menu's items.
    void attachCardActions(QAction* newCard, QAction* saveCard, QAction* deleteCard);

    // Load card: fills the editor from the hive; a card that is not there
    // empties it.
    void loadCard(const QString& id);
    // Clears every field, the thumbnail and the flags.
    void emptyEditor();
    // Save card: the checks, the record, the label catalogue, the thumbnail.
    // False when a check failed or the store refused; the fields then keep
    // what the user typed.
    bool saveCard();

    // New card: runs the new-item wizard and saves the item it describes.
    // False when the wizard was not run to OK or the save was refused (the
    // editor then holds the new card as the wizard gave it).
    bool newCard();
    // Edits the shown card's keywords in the wizard's keyword page.
    void editKeywords();

    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    bool cardLoaded() const { return m_cardLoaded; }
    QString cardId() const;
    QString cardName() const;
    QString labelText() const;
    QString sourceText() const;
    // Folders of the current card's label.
    const QStringList& labelPaths() const { return m_labelPaths; }
    // Reads the label's folders from the catalogue again.
    void reloadLabelPaths();
    int labelColumn() const { return m_labelColumn; }
    const QPixmap& picture() const { return m_diaPicture; }

    // What the window's state allows: the card buttons and the fields.
    void applyEnabling(const TBrowserEnabling& e);
    // The identifier fields' colour: grey without a hive, light yellow where
    // cards may be changed, light red where they may not.
    void colourIdFields(bool hiveOpen, bool writable);
    // Whether the open hive may be changed by this user (the thumbnail popup).
    void setModifyRight(bool modifyRight) { m_modifyRight = modifyRight; }
    // The open hive's highest identifier counter, under which new
    // identifiers are not handed out.
    void setHighestCounter(const QString& counter) { m_highestCounter = counter; }
    // The labels of the catalogue as the label's choices; the text stays.
    void setLabelChoices(const QStringList& labels);
    // With the thumbnail viewer open the thumbnail box is hidden.
    void setViewerOpen(bool open);
    // A fetched thumbnail for the editor's box; clears the thumbnail-changed flag.
    void showThumbnail(const QPixmap& picture);
    void clearThumbnailChanged() { m_thumbChanged = false; }
    void layoutEditor();

    // Controls, named as the window's own.
    QLineEdit* editID = nullptr;
    QLineEdit* EditModif = nullptr;
    QToolButton* btnNewCard = nullptr;
    QToolButton* btnSaveCard = nullptr;
    QToolButton* btnDeleteCard = nullptr;
    QLineEdit* EditName = nullptr;
    QListWidget* lbKeys = nullptr;
    QFrame* PanelDia = nullptr;
    QLabel* ImgDia = nullptr;
    QMenu* PopupMenu2 = nullptr;  // the thumbnail's popup
    QAction* mmBrowseDia = nullptr;
    QAction* mmClearDia = nullptr;
    QComboBox* coLabel = nullptr;
    QLineEdit* EditFile = nullptr;
    QToolButton* btnBrowseFile = nullptr;
    QPlainTextEdit* MemoDesc = nullptr;
    QLabel* LabelID = nullptr;
    QLabel* LabelName = nullptr;
    QLabel* LabelKeys = nullptr;
    QLabel* LabelLabel = nullptr;
    QLabel* LabelFile = nullptr;
    QLabel* LabelMemo = nullptr;
    QFrame* shID = nullptr;
    QFrame* ShModif = nullptr;
    QFrame* ShName = nullptr;
    QFrame* ShKeys = nullptr;
    QFrame* ShFile = nullptr;
    QFrame* ShDesc = nullptr;

signals:
    // The modified flag or a field changed: the window refreshes its status.
    void changed();
    // A card was saved. `wasNew`: it was appended; `nameAtLoad`: its name when
    // it was loaded (empty for a new card). The window puts it in its list.
    void saved(const QString& id, const QString& name, bool wasNew, const QString& nameAtLoad);
    // The delete button: the window deletes the selected cards.
    void deleteRequested();
    // The new-card button: the window offers to save the shown card first.
    void newCardRequested();
    // The editor's thumbnail picture changed (the viewer shows it too).
    void pictureChanged(const QPixmap& picture);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void createControls();
    void fieldChanged();
    void coLabelChange();
    void btnBrowseFileClick();
    void readLabelPaths(const QString& label);
    // The warning box of a refused save; the focus goes to `focus`.
    int warn(const QString& text, QWidget* focus);
    // Thumbnails: choosing, clearing, saving with the card.
    void mmBrowseDiaClick();
    void mmClearDiaClick();
    void showEditorThumb();
    void saveThumbOfCard(const QString& id);
    // The card's own thumbnail files, cleared with "Igen", go at its save
    // unless another item shows them.
    void deleteOwnThumbnail(const QString& id);
    void markModified();
    // The keyword list is still being collected: says so; false then.
    bool keywordListReady();
    // The integration copy of a new item's source; the path the item takes.
    // The integration copy of a new card's source: the target, or `source`
    // when no copy is made. `freshCopy` tells whether the target is a new
    // file (one that a refused save then removes again).
    QString integrate(const QString& source, const QString& id, bool* freshCopy);
    // Writes the card's record: appended when new, else in place of the record
    // as it was read at loading. A record another program changed or deleted
    // meanwhile is written only when the user says so. False after telling the
    // user; the editor then keeps every field as typed.
    bool storeCard(const TStringList& lines);
    bool askToStoreAnyway(int result);
    void reportStoreFailure(int result);
    QString editsKeptText() const;

    AppContext& m_context;
    TTBase& TDB;
    LabelCatalogue& m_catalogue;
    KeywordFile& m_keywords;
    TThumbInfo& m_thumbInfo;

    QPixmap m_diaPicture;  // the editor's thumbnail picture
    bool m_modified = false;
    bool m_cardLoaded = false;
    bool m_newCard = false;
    bool m_thumbChanged = false;
    bool m_deleteOwnThumb = false;  // the own thumbnail files go at the next save
    bool m_updating = false;
    bool m_modifyRight = false;
    bool m_viewerOpen = false;
    int m_labelColumn = 0;
    int m_idWidth = 65;     // editID, wider where the identifiers need it
    int m_modifWidth = 98;  // EditModif, wider where the time text needs it
    QString m_nameAtLoad;
    QString m_highestCounter = QStringLiteral("0000");
    QStringList m_labelPaths;  // folders of the current card's label
    TStringList m_asRead;      // the card's record as it was read at loading
};
