// The bulk collection dialog: the start folder, the source label, the item
// types to look for, the options and the keywords every new item gets; the
// walk of the folder tree with the list of found files the user prunes, files
// the hive already holds (same content) and files found twice in the tree
// left out unless the user puts them back. After OK the dialog stays up while the main window makes the items,
// so that its Cancel button can stop the work; then it closes.
#pragma once

#include <QDialog>
#include <QSet>
#include <QStringList>

#include <functional>

#include "CollectWalk.h"
#include "Collector.h"
#include "ContentIndex.h"
#include "FoundFilesModel.h"

class AppContext;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

class TFormCollect : public QDialog {
    Q_OBJECT
public:
    // `labels` with `currentLabel` fill the label box, `keywords` (the hive's
    // keyword list) the existing keywords.
    TFormCollect(AppContext& context, const QStringList& labels, const QString& currentLabel,
                 const QStringList& keywords, QWidget* parent = nullptr);

    // What the user chose.
    QString startFolder() const;  // with a trailing "/" when not empty
    QString label() const;
    QStringList keywordLines() const;
    bool integrate() const;
    bool deleteSources() const;
    bool makeThumbnails() const;
    collect::TPatternTexts patternTexts() const { return m_patterns; }
    // The lines to make items of: all lines of the list when fewer than two
    // are selected, else the selected ones, in list order.
    QStringList linesToProcess() const;
    // The same as rows of the walk's list.
    std::vector<int> rowsToProcess() const;
    // The lines the found-file list shows.
    QStringList listedLines() const;
    int listedCount() const { return m_model.rowCount(); }
    // Folders the walk could not read.
    QStringList unreadableFolders() const { return m_unreadable; }
    bool stopRequested() const { return m_stop; }

    // Looks the found files (below the start folder) up among the hive's
    // items and among themselves. Unset: no look-up.
    std::function<ContentIndex::TFoundContent(const QString& startFolder, const collect::TFoundFiles& found,
                                              const std::function<bool()>& keepGoing)>
        findKnown;
    // Makes the items once OK was accepted; the dialog is still shown and its
    // Cancel sets the stop flag. Unset: the dialog just closes with OK.
    std::function<void()> process;

    // The job as chosen here; the caller adds the folders, the installation
    // code and the hive's highest counter.
    TCollectJob job() const;
    // Runs `collector` on `job` with this dialog's Cancel and overwrite
    // question; `percent` (may be empty) gets the progress in whole percents.
    TCollectResult collect(Collector& collector, const TCollectJob& job, const std::function<void(int)>& percent);

    // Lets pending events be handled (a few times a second at most); false
    // once Cancel was pressed.
    bool keepGoing();
    // The question of an existing integration target: true to overwrite.
    bool askOverwrite(const QString& target);
    // The summary of a run: the items made, the files left out as known or
    // found twice, those skipped by their type, those that failed with their
    // reasons, and whether the run was cancelled.
    void showSummary(const TCollectResult& result);
    // The summary's text as shown (its first lines; the detailed text holds
    // every failure).
    QString summaryText(const TCollectResult& result, QStringList* failures = nullptr) const;

    // The progress window of a run, shown by collect() while it works; null
    // otherwise.
    QDialog* progressDialog() const { return m_progress; }

    // Handlers.
    void FormActivate();
    void cbTypeClick();
    void btnBrowseClick();
    void btnSearchClick();
    void lbFilesKeyDown(int key);
    void lbAllKeysClick();
    void btnAddClick();
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();

    QTabWidget* PageControl = nullptr;
    QWidget* TabGeneral = nullptr;
    QWidget* TabKeys = nullptr;
    QWidget* TabFiles = nullptr;
    QLabel* LabelPath = nullptr;
    QLineEdit* EditPath = nullptr;
    QToolButton* btnBrowse = nullptr;
    QLabel* LabelLabels = nullptr;
    QComboBox* coLabels = nullptr;
    QGroupBox* gbTypes = nullptr;
    QCheckBox* cbPic = nullptr;
    QCheckBox* cbText = nullptr;
    QCheckBox* cbSnd = nullptr;
    QCheckBox* cbMovie = nullptr;
    QCheckBox* cbFormula = nullptr;
    QCheckBox* cbCopySrc = nullptr;
    QCheckBox* cbDelSrc = nullptr;
    QCheckBox* cbCreateDia = nullptr;
    QLabel* LabelAllKeys = nullptr;
    QListWidget* lbAllKeys = nullptr;
    QLabel* LabelKeys = nullptr;
    QPlainTextEdit* MemoKeys = nullptr;
    QPushButton* btnAdd = nullptr;
    QLabel* LabelFiles = nullptr;
    QLabel* LabelCount = nullptr;
    QListView* lbFiles = nullptr;
    QCheckBox* cbSkipKnown = nullptr;
    QCheckBox* cbSkipDuplicates = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    void filesChanged();
    void setWorking(bool working);
    void warn(const QString& id, const QString& text);

    AppContext& m_context;
    collect::TPatternTexts m_patterns;
    QString m_walkedFolder;
    FoundFilesModel m_model;  // the walk's list and what the user left out
    QStringList m_unreadable;
    bool m_stop = false;
    bool m_working = false;
    qint64 m_lastEvents = -1000;  // ms of the last event handling
    QDialog* m_progress = nullptr;
    int m_leftOutKnown = 0;       // files of the run's list left out as known to the hive
    int m_leftOutDuplicates = 0;  // and as found twice
};
