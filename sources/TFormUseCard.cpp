/*
 * Lets the user pick a file name and a folder for a copy of a source file, and copies it once the
 * dialog is accepted. btnCopy2Click checks the choice, asks about folders outside the scope and
 * existing files, and leaves the target and the overwrite answer for copyForCaller, which does the
 * copying after the dialog has closed. m_newFolderState tells whether the folder list has been
 * slid down to uncover the edit for a new folder's name; while it is 1, the copy button and Enter
 * in that edit create the folder instead.
 */
#include "TFormUseCard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "AppContext.h"
#include "BrowserDialogs.h"
#include "HandOffTexts.h"
#include "SourceCopy.h"
#include "TMsgDialog.h"

namespace {
// The slide of 30 clears the 24 pixel high folder edit at kListTop and leaves a small gap below
// it.
constexpr int kListTop = 100, kListHeight = 210, kSlide = 30;
constexpr unsigned kWarning = 0x30;
}  // namespace

// Widgets sit at fixed positions, hence the fixed size. Their order of creation matters: later
// ones lie on top, so the list covers EditFolder, and the buttons cover the list's lower end when
// it slides from 310 down to 340.
TFormUseCard::TFormUseCard(const AppContext& context, const QString& sourcePath, const QString& fileName,
                           const QString& callerFolder, QWidget* parent)
    : QDialog(parent), m_context(context), m_source(sourcePath), m_callerFolder(callerFolder) {
    setObjectName(QStringLiteral("FormUseCard"));
    setWindowTitle(context.LocalText("4750", "Kiválasztott elem másolása"));
    setFixedSize(420, 360);
    LabelDstFile = new QLabel(context.LocalText("4751", "&Cél fájl:"), this);
    LabelDstFile->setGeometry(10, 10, 300, 20);
    EditDstFile = new QLineEdit(fileName, this);
    EditDstFile->setObjectName(QStringLiteral("EditDstFile"));
    EditDstFile->setGeometry(10, 32, 400, 24);
    LabelDstFile->setBuddy(EditDstFile);
    LabelDstPath = new QLabel(context.LocalText("4752", "C&él útvonal:"), this);
    LabelDstPath->setGeometry(10, 66, 300, 20);

    // The edit for a new folder's name lies under the folder list until
    // "Új mappa" uncovers it.
    EditFolder = new QLineEdit(this);
    EditFolder->setObjectName(QStringLiteral("EditFolder"));
    EditFolder->setGeometry(10, kListTop, 400, 24);
    EditFolder->installEventFilter(this);
    ShapeDirs = new QFrame(this);
    ShapeDirs->setObjectName(QStringLiteral("ShapeDirs"));
    ShapeDirs->setFrameShape(QFrame::Box);
    // Two pixels larger than the list on each side: y runs from 98 to 312 around the list's 100 to
    // 310.
    ShapeDirs->setGeometry(8, kListTop + 4 - 6, 404, kListHeight + 4);
    lbDirs = new QTreeView(this);
    lbDirs->setObjectName(QStringLiteral("lbDirs"));
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setRootPath(QStringLiteral("/"));
    lbDirs->setModel(m_model);
    // Only the name column is of use for choosing a folder.
    for (int c = 1; c < m_model->columnCount(); ++c) lbDirs->hideColumn(c);
    lbDirs->header()->hide();
    lbDirs->setGeometry(10, kListTop, 400, kListHeight);
    LabelDstPath->setBuddy(lbDirs);
    // A folder that cannot be shown leaves the list as it is.
    if (!callerFolder.isEmpty() && QFileInfo(callerFolder).isDir()) selectFolder(callerFolder);
    // The model reads the folders on the way down in the background: the
    // selected folder is brought into view once they have been read.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
        if (lbDirs->currentIndex().isValid()) lbDirs->scrollTo(lbDirs->currentIndex(), QAbstractItemView::PositionAtCenter);
    });

    btnNewFolder = new QPushButton(context.LocalText("4753", "&Új mappa"), this);
    btnNewFolder->setObjectName(QStringLiteral("btnNewFolder"));
    btnNewFolder->setGeometry(10, 320, 120, 28);
    btnCopy2 = new QPushButton(context.LocalText("4754", "&Átmásolás"), this);
    btnCopy2->setObjectName(QStringLiteral("btnCopy2"));
    btnCopy2->setGeometry(180, 320, 110, 28);
    btnCopy2->setDefault(true);
    btnCancel2 = new QPushButton(context.LocalText("11", "&Mégsem"), this);
    btnCancel2->setObjectName(QStringLiteral("btnCancel2"));
    btnCancel2->setGeometry(300, 320, 110, 28);
    connect(btnNewFolder, &QPushButton::clicked, this, &TFormUseCard::btnNewFolderClick);
    connect(btnCopy2, &QPushButton::clicked, this, &TFormUseCard::btnCopy2Click);
    connect(btnCancel2, &QPushButton::clicked, this, &QDialog::reject);
    EditDstFile->setFocus();
}

// Empty when nothing is selected; the callers then fall back on the caller's folder.
QString TFormUseCard::selectedFolder() const {
    const QModelIndex i = lbDirs->currentIndex();
    return i.isValid() ? m_model->filePath(i) : QString();
}

// The path is made absolute and cleaned before the model looks it up. If the model has no entry
// for it, the present selection stays.
void TFormUseCard::selectFolder(const QString& folder) {
    const QModelIndex i = m_model->index(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (!i.isValid()) return;
    lbDirs->setCurrentIndex(i);
    lbDirs->expand(i);
    lbDirs->scrollTo(i);
}

// Callers read 2 as Cancel and 7 as No; any other answer lets them go on.
int TFormUseCard::ask(const QString& text) {
    return LocalMessageBox(this, text, m_context.LocalText("102", "Vigyázat!"),
                           m_context.LocalText("MB_YESNOCANCEL", "&Igen|&Nem|&Mégsem"), m_context.charSet(), 0,
                           kWarning | 3 /* Yes, No, Cancel */);
}

// Checks the chosen folder and name and accepts the dialog only when all questions are settled.
// While a new folder's name is awaited it creates that folder instead, and copying takes another
// press.
void TFormUseCard::btnCopy2Click() {
    if (m_newFolderState == 1) {
        btnNewFolderClick();
        return;
    }
    QString folder = selectedFolder();
    if (folder.isEmpty()) folder = m_callerFolder;
    // The slash is needed for joining the name below: /a/b and x.jpg must give /a/b/x.jpg.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    if (!SourceCopy::insideScope(folder, m_callerFolder)) {
        const int a = ask(m_context.LocalText("4757", "A megadott könyvtár kívül esik a könyv hatáskörén!") + '\r' +
                          m_context.LocalText("4758", "Akarja mégis átmásolni?"));
        if (a == 2) return;  // Cancel: the dialog stays
        if (a == 7) {
            QDialog::reject();
            return;
        }
    }
    const QString name = EditDstFile->text().trimmed();
    // With a slash in the name the file could land in a folder other than the one the scope
    // question was about.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        EditDstFile->setFocus();
        EditDstFile->selectAll();
        QApplication::beep();
        return;
    }
    m_target = folder + name;
    m_overwrite = false;
    // Only an existing target raises a question here; other trouble shows up when copyForCaller
    // makes the copy.
    if (SourceCopy::targetState(m_source, m_target) == SourceCopy::tsExists) {
        const int a = ask(m_context.LocalText("4759", "A megadott útvonalon már létezik ilyen nevű állomány.") + '\r' +
                          m_context.LocalText("4760", "Akarja felülírni?"));
        // Cancel closes the dialog here, while No goes back to the name so that another can be
        // typed.
        if (a == 2) {
            QDialog::reject();
            return;
        }
        if (a == 7) {
            EditDstFile->setFocus();
            EditDstFile->selectAll();
            return;
        }
        m_overwrite = true;
    }
    accept();
}

// Moves the list and its frame together, one pixel at a time; a negative dy moves them up. The
// repaint makes each step visible without returning to the event loop.
void TFormUseCard::slideFolderList(int dy) {
    const int step = dy > 0 ? 1 : -1;
    for (int i = 0; i != dy; i += step) {
        lbDirs->move(lbDirs->x(), lbDirs->y() + step);
        ShapeDirs->move(ShapeDirs->x(), ShapeDirs->y() + step);
        if (isVisible()) lbDirs->repaint();
    }
}

// The first press uncovers the name edit and the second creates the folder. Whatever comes of the
// second, an empty name or a failure included, the edit is covered again at the end.
void TFormUseCard::btnNewFolderClick() {
    if (m_newFolderState == 0) {
        EditFolder->setText(m_context.LocalText("4755", "Új mappa"));
        slideFolderList(kSlide);
        EditFolder->setFocus();
        EditFolder->selectAll();
        btnNewFolder->setText(m_context.LocalText("4756", "létrehozás"));
        m_newFolderState = 1;
        return;
    }
    // Leading slashes are removed because QDir::filePath would take such a name as an absolute
    // path and ignore the base. "/ new" ends up as "new" after the second trim.
    QString name = EditFolder->text().trimmed();
    while (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    name = name.trimmed();
    if (!name.isEmpty()) {
        QString base = selectedFolder();
        if (base.isEmpty()) base = m_callerFolder.isEmpty() ? QDir::homePath() : m_callerFolder;
        const QString path = QDir(base).filePath(name);
        if (QFileInfo(path).isDir()) {
            selectFolder(path);
            QString t = m_context.LocalText("260", "A megadott könyvtár már létezik: %s");
            t.replace(QLatin1String("%s"), name);
            // An existing folder is selected all the same, so the user can copy into it right
            // away.
            LocalMessageBox(this, t, m_context.LocalText("101", "Figyelem!"), m_context.LocalText("MB_OK", "&OK"),
                            m_context.charSet(), 0, kWarning);
        } else if (QDir().mkpath(path)) {
            // The model learns of the folder from the file system watcher; it
            // is asked for it directly so it can be selected at once.
            m_model->index(path);
            selectFolder(path);
        } else {
            QString t = m_context.LocalText("220", "Nem lehet létrehozni a következő állományt: %s");
            t.replace(QLatin1String("%s"), path);
            LocalMessageBox(this, t, m_context.LocalText("103", "Hiba!"), m_context.LocalText("MB_OK", "&OK"),
                            m_context.charSet(), 0, 0x10);
        }
    }
    closeNewFolder();
}

// Undoes exactly one slide, so it may be called only while the list is down; a second call would
// push the list over the widgets above it.
void TFormUseCard::closeNewFolder() {
    slideFolderList(-kSlide);
    btnNewFolder->setText(m_context.LocalText("4753", "&Új mappa"));
    m_newFolderState = 0;
    lbDirs->setFocus();
}

// Handles keys typed in the folder edit before the dialog sees them. Otherwise Enter would go on
// to the default copy button, and Escape would do nothing, as keyPressEvent swallows it in this
// state.
bool TFormUseCard::eventFilter(QObject* watched, QEvent* e) {
    if (watched == EditFolder && e->type() == QEvent::KeyPress && m_newFolderState == 1) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnNewFolderClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Leaves the waiting state without creating a folder; closeNewFolder then sets the
            // state back to 0.
            m_newFolderState = 2;
            closeNewFolder();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TFormUseCard::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Laid out now: the selected folder can be brought into view.
    QTimer::singleShot(0, this, [this] {
        if (lbDirs->currentIndex().isValid()) lbDirs->scrollTo(lbDirs->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

// While a new folder's name is awaited Escape does not cancel the dialog.
void TFormUseCard::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && m_newFolderState == 1) return;
    QDialog::keyPressEvent(e);
}

// Returns the path of the finished copy, or an empty string when the dialog was cancelled, the
// path refused or the copy failed; the last two are reported to the user first.
QString TFormUseCard::copyForCaller(QWidget* owner, const AppContext& c, const QString& source,
                                    const QString& callerFolder, const QPoint& at) {
    TFormUseCard form(c, source, QFileInfo(source).fileName(), callerFolder, owner);
    form.move(at);
    if (form.exec() != QDialog::Accepted) return {};
    // Checked before anything is written, so a refused path leaves no file behind.
    if (const QString refusal = handOffTexts::pathRefusal(c, form.targetPath()); !refusal.isEmpty()) {
        showError(owner, c, refusal);
        return {};
    }
    QString error;
    SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
    // The overwrite answer goes along, so an existing file is replaced only on the user's word.
    if (!SourceCopy::copy(source, form.targetPath(), form.overwriteConfirmed(), &error, &failure)) {
        showError(owner, c, handOffTexts::copyFailure(c, failure, error, source, form.targetPath()));
        return {};
    }
    return form.targetPath();
}
