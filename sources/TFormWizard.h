// The new item wizard: the item's type, its source file with label, name and
// thumbnail, its keywords and a description, one page at a time. The main
// window opens it for a new card and builds the item from what it holds after
// OK. Opened on its keyword page (openForKeywords) it edits the keywords of
// the card shown in the editor. Created for one use and shown modally.
#pragma once

#include <QChar>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

class AppContext;
class LabelCatalogue;
class QButtonGroup;
class QComboBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

class TFormWizard : public QDialog {
    Q_OBJECT
public:
    // `catalogue` gives the first search folder of a typed label as the
    // browse dialogs' starting folder; it may be null.
    explicit TFormWizard(AppContext& context, LabelCatalogue* catalogue = nullptr, QWidget* parent = nullptr);

    // The keywords already in use (the left list of the keyword page).
    void setKeywordList(const QStringList& keywords);
    // The labels offered for the source, and the one shown at the start.
    void setLabelList(const QStringList& labels, const QString& currentLabel = QString());
    // Turns the dialog into the keyword editor of an existing card: not in
    // new-item mode, on the keyword page, `keywords` in the memo; OK is shown
    // at once. Call before showing the dialog.
    void openForKeywords(const QStringList& keywords);

    bool newItemMode() const { return m_newItemMode; }
    int page() const;  // 0 type, 1 file, 2 keywords, 3 description

    // What the dialog holds (read after OK).
    QString sourcePath() const;      // EditPath, trimmed
    QString labelText() const;       // coLabels' text, trimmed
    QString itemName() const;        // EditName, trimmed
    bool integrate() const;          // copy the source into the system folder
    bool deleteSource() const;       // delete the user's file after a successful copy
    QStringList keywordLines() const;      // the keyword memo's trimmed non-empty lines, in order
    QStringList descriptionLines() const;  // the description memo's lines as typed
    QImage thumbnail() const;        // null when the item has no thumbnail
    // The thumbnail name when an eight-character ".bmp" of the album folder
    // was chosen (that album thumbnail is shared); empty otherwise, and
    // whenever thumbnail() is null.
    QString thumbnailName() const;
    // 'P', 'T', 'S', 'M' or 'F'; a null QChar while no type is chosen.
    QChar typeLetter() const { return m_typeLetter; }

    // Controls, named as the handlers refer to them.
    QTabWidget* PageControl = nullptr;
    QWidget* TabType = nullptr;
    QWidget* TabFile = nullptr;
    QWidget* TabKeys = nullptr;
    QWidget* TabMemo = nullptr;
    QLabel* ImgWizard = nullptr;  // the picture of the type page
    QGroupBox* rgType = nullptr;
    QButtonGroup* rgTypeButtons = nullptr;
    QLineEdit* EditPath = nullptr;
    QToolButton* btnBrowse = nullptr;
    QComboBox* coLabels = nullptr;
    QLineEdit* EditName = nullptr;
    QCheckBox* cbCopySrc = nullptr;
    QCheckBox* cbDelSrc = nullptr;
    QFrame* PanelDia = nullptr;
    QLabel* ImageDia = nullptr;
    QPushButton* btnCreateThumb = nullptr;
    QPushButton* btnClearDia = nullptr;
    QListWidget* lbAllKeys = nullptr;
    QPushButton* btnAdd = nullptr;
    QPlainTextEdit* MemoKeys = nullptr;
    QPlainTextEdit* MemoDesc = nullptr;
    QFrame* Panel = nullptr;
    QPlainTextEdit* MemoHelp = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnOK = nullptr;

    void rgTypeClick(int index);
    void btnNextClick();
    void btnBackClick();
    void Check();
    void btnBrowseClick();
    void cbCopySrcClick();
    void btnCreateThumbClick();
    void btnClearDiaClick();
    void lbAllKeysClick();
    void btnAddClick();
    void btnHelpClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    void accept() override;

private:
    QString LocalText(const char* id, const char* fallback) const;
    void FormActivate();
    void PageControlChange();
    void showHelpText();
    void showOk(bool ok);
    QString helpText(int page) const;
    void setThumbnail(const QImage& picture, const QString& name);
    void centreThumbnail();
    void updateDelSrc();
    void readMp3(const QString& file);
    void fitHeight();
    void drawPictures();
    // The checks a saved card passes, on the pages up to `upToPage`: false,
    // after telling the user and going to the field, when one refuses.
    bool passes(int upToPage);
    void proposeName();

    AppContext& m_context;
    LabelCatalogue* m_catalogue;
    bool m_newItemMode = true;
    QChar m_typeLetter;
    QImage m_thumbnail;
    QString m_thumbName;
    QString m_proposedName;
};
