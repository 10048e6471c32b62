// The source labels and their search folders ("Útvonal szerkesztő"): labels
// added, renamed, deleted; folders added, replaced, deleted and reordered;
// the labels of the open hive detected. Label changes are written at once;
// folder changes when another label is chosen or OK is pressed, after a
// question. Created for one use and shown modally.
#pragma once

#include "LabelEditor.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class AppContext;
class LabelCatalogue;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QToolButton;
class TTBase;

class TFormPathEdit : public QDialog {
    Q_OBJECT
public:
    // `hive` is the open hive's store, or null when none is open (detection
    // is then not offered). `labels` is the main window's label list and
    // `editorLabel` the label of the card editor.
    TFormPathEdit(AppContext& context, LabelCatalogue& catalogue, TTBase* hive, const QStringList& labels,
                  const QString& editorLabel, QWidget* parent = nullptr);

    // Opens the dialog modally; afterwards, with the hourglass cursor, packs
    // and reindexes the catalogue. The caller reloads its label list.
    static void execute(AppContext& context, LabelCatalogue& catalogue, TTBase* hive, const QStringList& labels,
                        const QString& editorLabel, QWidget* owner);

    // The folder picker the buttons use (BrowseForFolder unless replaced).
    std::function<QString(QWidget*, const QString&)> browseForFolder;

    QStringList labelList() const;
    QStringList pathList() const;
    // A folder from the picker as the label keeps it: relative to the hive's
    // folder while cbRelative is checked, else as it is.
    QString storedFolder(const QString& chosen) const;
    bool pathsChanged() const { return m_pathsChanged; }
    bool detecting() const { return m_detecting; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* lbLabels = nullptr;
    QListWidget* lbPath = nullptr;
    QProgressBar* PB = nullptr;
    QPushButton* btnDetect = nullptr;
    QPushButton* btnNewLabel = nullptr;
    QPushButton* btnModLabel = nullptr;
    QPushButton* btnDelLabel = nullptr;
    QPushButton* btnNewPath = nullptr;
    QPushButton* btnModPath = nullptr;
    QPushButton* btnDelPath = nullptr;
    QToolButton* btnUp = nullptr;
    QToolButton* btnDn = nullptr;
    QPushButton* btnOK = nullptr;
    // Folders chosen while it is checked are kept relative to the open hive's
    // folder ("media/"), so a hive copied with its folders finds them again.
    QCheckBox* cbRelative = nullptr;

    void lbLabelsClick();
    void UpdateButtons();
    void SavePathsIfChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void FormActivate();
    void btnNewLabelClick();
    void btnModLabelClick();
    void btnDelLabelClick();
    void btnNewPathClick();
    void btnModPathClick();
    void btnDelPathClick();
    void movePath(int delta);
    void btnOKClick();
    void btnDetectClick();
    void setListHeight(int target);
    int insertLabel(const QString& label);  // sorted; returns the row
    int findLabel(const QString& label) const;  // case-insensitive; -1 when absent
    void warnBox(const QString& id, const QString& text);
    void warnText(const QString& text);
    void errorBox(const QString& text);

    AppContext& m_context;
    LabelCatalogue& m_catalogue;
    TTBase* m_hive;
    TLabelEditor m_editor;
    QString m_editorLabel;
    bool m_pathsChanged = false;
    bool m_detecting = false;
    bool m_stop = false;
};
