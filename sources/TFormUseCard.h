// The copy dialog of the hand-off: the folder and file name the chosen item's
// source is copied to. The calling program's folder is where the copy is
// expected; leaving it and replacing an existing file are confirmed first.
#pragma once

#include <QDialog>

class AppContext;
class QFileSystemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TFormUseCard : public QDialog {
    Q_OBJECT
public:
    // `sourcePath`: the source's full path; `fileName`: the proposed target
    // name; `callerFolder`: the calling program's folder (may be empty).
    TFormUseCard(const AppContext& context, const QString& sourcePath, const QString& fileName,
                 const QString& callerFolder, QWidget* parent = nullptr);

    // Copies `source` where the user chooses in the dialog (opened at `at`,
    // in `callerFolder`) for the calling program: the copy's path, or empty
    // when cancelled or refused (a path the caller cannot read is refused
    // before anything is written) or when the copy failed; a box says why.
    static QString copyForCaller(QWidget* owner, const AppContext& c, const QString& source,
                                 const QString& callerFolder, const QPoint& at);

    QString sourcePath() const { return m_source; }
    // The result: the chosen folder, "/" and the target file name.
    QString targetPath() const { return m_target; }
    // The user agreed to replace an existing file of that name.
    bool overwriteConfirmed() const { return m_overwrite; }
    // The folder selected in the folder list.
    QString selectedFolder() const;
    void selectFolder(const QString& folder);
    int newFolderState() const { return m_newFolderState; }

    QLabel* LabelDstFile = nullptr;
    QLineEdit* EditDstFile = nullptr;
    QLabel* LabelDstPath = nullptr;
    QTreeView* lbDirs = nullptr;
    QFrame* ShapeDirs = nullptr;
    QLineEdit* EditFolder = nullptr;
    QPushButton* btnNewFolder = nullptr;
    QPushButton* btnCopy2 = nullptr;
    QPushButton* btnCancel2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void btnCopy2Click();
    void btnNewFolderClick();
    void closeNewFolder();
    void slideFolderList(int dy);
    int ask(const QString& text);

    const AppContext& m_context;
    QString m_source, m_callerFolder, m_target;
    bool m_overwrite = false;
    int m_newFolderState = 0;  // 0 idle, 1 waiting for the name, 2 cancelled by Escape
    QFileSystemModel* m_model = nullptr;
};
