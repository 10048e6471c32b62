/*
 * Edits labels and the search folders kept under them, through one TLabelEditor on the catalogue's
 * store. Choosing a label makes lbLabelsClick settle pending folder edits, read the record into
 * lbPath and let UpdateButtons work out what is enabled. Label edits reach the store before the
 * list widget changes, while folder edits live only in lbPath, with m_pathsChanged set, until
 * SavePathsIfChanged asks about them. Detection walks the hive inside btnDetectClick; m_detecting
 * locks the other buttons meanwhile and m_stop ends the walk. execute() runs the dialog, then
 * repairs, packs and reindexes the catalogue in that order.
 */
#include "TFormPathEdit.h"

#include <QCheckBox>
#include <QDir>

#include "AppContext.h"
#include "BrowseForFolder.h"
#include "BrowserRules.h"
#include "LabelCatalogue.h"
#include "TFormInput.h"
#include "TMsgDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Heights of the label list at rest and during a detection. The 20 pixels between them make room
// for the progress bar: 16 for the bar and 2 for the layout's spacing.
constexpr int kListHeight = 105;
constexpr int kShortHeight = 85;
}  // namespace

// Builds the widgets, fills the lists and connects the signals last, so that filling the lists
// sets off no handler. The first label is therefore read by a direct call to lbLabelsClick.
TFormPathEdit::TFormPathEdit(AppContext& context, LabelCatalogue& catalogue, TTBase* hive, const QStringList& labels,
                             const QString& editorLabel, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_catalogue(catalogue),
      m_hive(hive),
      m_editor(catalogue.store()),
      m_editorLabel(editorLabel) {
    auto T = [&](const char* id, const char* d) { return context.LocalText(QLatin1String(id), QString::fromUtf8(d)); };
    setObjectName(QStringLiteral("FormPathEdit"));
    setWindowTitle(T("4500", "Útvonal szerkesztő"));
    browseForFolder = [](QWidget* owner, const QString& title) { return BrowseForFolder(owner, title); };

    auto button = [&](QPushButton*& b, const char* name, const char* id, const char* d, const char* hid, const char* hd) {
        b = new QPushButton(T(id, d), this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(T(hid, hd));
        // Without this, Enter pressed in one of the lists could trigger a button, since QDialog
        // passes Enter to an auto-default one.
        b->setAutoDefault(false);
    };
    Label1 = new QLabel(T("4501", "&Cimkével azonosított források:"), this);
    lbLabels = new QListWidget(this);
    lbLabels->setObjectName(QStringLiteral("lbLabels"));
    lbLabels->setFixedHeight(kListHeight);
    Label1->setBuddy(lbLabels);
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setRange(0, 100);
    PB->setFixedHeight(16);
    PB->hide();
    Label2 = new QLabel(T("4502", "A kijelölt cimkéhez rendelt keresési &útvonal(ak):"), this);
    lbPath = new QListWidget(this);
    lbPath->setObjectName(QStringLiteral("lbPath"));
    lbPath->setMinimumWidth(360);
    Label2->setBuddy(lbPath);
    button(btnDetect, "btnDetect", "4503", "Detektálás", "4504", "Aktulális kaptár detektálása");
    button(btnNewLabel, "btnNewLabel", "4505", "Új cimke", "4506", "Új bejegyzés létrehozása");
    button(btnModLabel, "btnModLabel", "4507", "Módosítás", "4508", "Cimke azonosító megváltoztatása");
    button(btnDelLabel, "btnDelLabel", "4509", "Törlés", "4510", "Cimkeazonosító törlése");
    button(btnNewPath, "btnNewPath", "4511", "Új útvonal", "4512", "Új útvonal beregisztrálása");
    button(btnModPath, "btnModPath", "4513", "Módosítás", "4514", "Útvonal hivatkozás cseréje");
    button(btnDelPath, "btnDelPath", "4515", "Törlés", "4516", "Útvonal törlése a nyilvántartásból");
    button(btnOK, "btnOK", "12", "&OK", "4519", "Beállítások elfogadása");
    cbRelative = new QCheckBox(T("7030", "a &kaptárhoz képest"), this);
    cbRelative->setObjectName(QStringLiteral("cbRelative"));
    // Without a hive folder there is nothing to be relative to. The box then stays unchecked and
    // storedFolder keeps folders as they were chosen.
    cbRelative->setEnabled(!catalogue.hiveFolder().isEmpty());
    cbRelative->setToolTip(catalogue.hiveFolder().isEmpty()
                               ? T("7031", "Csak megnyitott kaptár mellett: az új útvonal a kaptár mappájához képest értendő")
                               : T("7032", "Az új útvonal a kaptár mappájához képest értendő, így a kaptár a mappáival "
                                           "együtt máshová másolva is megtalálja a forrásokat"));
    btnUp = new QToolButton(this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btnUp->setArrowType(Qt::UpArrow);
    btnUp->setToolTip(T("4517", "Kijelölt elem mozgatása felfelé"));
    btnDn = new QToolButton(this);
    btnDn->setObjectName(QStringLiteral("btnDn"));
    btnDn->setArrowType(Qt::DownArrow);
    btnDn->setToolTip(T("4518", "Kijelölt elem mozgatása lefelé"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    auto* labelsBox = new QVBoxLayout;
    labelsBox->setSpacing(2);
    labelsBox->addWidget(lbLabels);
    labelsBox->addWidget(PB);
    labelsBox->addStretch(1);
    grid->addLayout(labelsBox, 1, 0);
    auto* labelButtons = new QVBoxLayout;
    for (QPushButton* b : {btnDetect, btnNewLabel, btnModLabel, btnDelLabel}) labelButtons->addWidget(b);
    labelButtons->addStretch(1);
    grid->addLayout(labelButtons, 1, 1);
    grid->addWidget(Label2, 2, 0);
    auto* pathBox = new QHBoxLayout;
    pathBox->addWidget(lbPath, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(btnUp);
    arrows->addWidget(btnDn);
    arrows->addStretch(1);
    pathBox->addLayout(arrows);
    grid->addLayout(pathBox, 3, 0);
    auto* pathButtons = new QVBoxLayout;
    for (QPushButton* b : {btnNewPath, btnModPath, btnDelPath}) pathButtons->addWidget(b);
    pathButtons->addWidget(cbRelative);
    pathButtons->addStretch(1);
    pathButtons->addWidget(btnOK);
    grid->addLayout(pathButtons, 3, 1);

    // Entered one by one so that the list is in compareEntries order from the start; the binary
    // search in insertLabel relies on that.
    for (const QString& l : labels) insertLabel(l);
    // The card editor's label is preferred, then the first one. With no labels at all the row
    // stays -1 and lbLabelsClick only updates the buttons.
    int row = findLabel(editorLabel);
    if (row < 0 && lbLabels->count() > 0) row = 0;
    if (row >= 0) lbLabels->setCurrentRow(row);
    lbLabelsClick();

    // A click on the label that is already current also gets here. With pending folder edits it
    // brings up the save question, and after a No the stored folders are read back.
    connect(lbLabels, &QListWidget::itemClicked, this, [this] { lbLabelsClick(); });
    // Covers changes of row without a click, such as the arrow keys. A label the editor already
    // holds is not read again, and rows that shift during a detection are ignored.
    connect(lbLabels, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_detecting && m_editor.currentLabel() != (lbLabels->currentItem() ? lbLabels->currentItem()->text() : QString()))
            lbLabelsClick();
    });
    connect(lbPath, &QListWidget::currentRowChanged, this, [this](int) { UpdateButtons(); });
    connect(btnNewLabel, &QPushButton::clicked, this, &TFormPathEdit::btnNewLabelClick);
    connect(btnModLabel, &QPushButton::clicked, this, &TFormPathEdit::btnModLabelClick);
    connect(btnDelLabel, &QPushButton::clicked, this, &TFormPathEdit::btnDelLabelClick);
    connect(btnNewPath, &QPushButton::clicked, this, &TFormPathEdit::btnNewPathClick);
    connect(btnModPath, &QPushButton::clicked, this, &TFormPathEdit::btnModPathClick);
    connect(btnDelPath, &QPushButton::clicked, this, &TFormPathEdit::btnDelPathClick);
    connect(btnUp, &QToolButton::clicked, this, [this] { movePath(-1); });
    connect(btnDn, &QToolButton::clicked, this, [this] { movePath(+1); });
    connect(btnOK, &QPushButton::clicked, this, &TFormPathEdit::btnOKClick);
    connect(btnDetect, &QPushButton::clicked, this, &TFormPathEdit::btnDetectClick);
}

// The result of exec() is not looked at: label changes are stored at once, so the catalogue may
// need its upkeep even after Escape.
void TFormPathEdit::execute(AppContext& context, LabelCatalogue& catalogue, TTBase* hive, const QStringList& labels,
                            const QString& editorLabel, QWidget* owner) {
    {
        // The inner block destroys the dialog, and the editor in it that works on the same store,
        // before the store is repaired and packed.
        TFormPathEdit dialog(context, catalogue, hive, labels, editorLabel, owner);
        dialog.exec();
    }
    // Restored before the message box opens, so the user does not answer it under a wait cursor.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Labels that share the index key (written by an older program) are made
    // one record again first, with the folders of all of them (a pack would
    // keep only one); the user is told which.
    QList<LabelCatalogue::TKeyCollision> merged;
    QString error;
    const bool repaired = catalogue.repairKeyCollisions(&merged, &error);
    TTBase& cds = catalogue.store();
    cds.Pack();
    cds.SetIndexFormat(TIndexFormat::if3_2);
    cds.Reindex();
    QGuiApplication::restoreOverrideCursor();
    // With a successful repair that merged nothing, no box appears.
    if (!repaired || !merged.isEmpty()) {
        QString text;
        if (!repaired) {
            // The store's reason is English: the user reads the likely causes instead.
            text = context.LocalText("6120", "A cimkék nyilvántartása nem javítható:") +
                   QLatin1Char('\n') +
                   context.LocalText(
                       "7118",
                       "A fájlja nem írható (más program használja, vagy nincs hozzá írási jog).");
        } else {
            text = context.LocalText("6119", "Ezek a cimkék az első %s karakterükben egyeznek, ezért egy bejegyzéssé "
                                             "egyesültek, minden útvonalukkal:")
                       .replace(QLatin1String("%s"), QString::number(kLabelKeyLength));
            // One line for each merged group, with each label in quotes: labels A and B give "A",
            // "B".
            for (const auto& g : merged) text += QLatin1Char('\n') + QStringLiteral("\"") + g.labels.join(QStringLiteral("\", \"")) + QLatin1Char('"');
        }
        QMessageBox box(repaired ? QMessageBox::Information : QMessageBox::Critical,
                        context.LocalText(repaired ? "101" : "103", repaired ? "Figyelem!" : "Hiba!"), text,
                        QMessageBox::Ok, owner);
        box.setObjectName(QStringLiteral("platformBox"));
        box.exec();
    }
}

QStringList TFormPathEdit::labelList() const {
    QStringList out;
    for (int i = 0; i < lbLabels->count(); ++i) out << lbLabels->item(i)->text();
    return out;
}

// The folders in the order shown. SavePathsIfChanged stores this list, so the order set with the
// arrow buttons is the one saved.
QStringList TFormPathEdit::pathList() const {
    QStringList out;
    for (int i = 0; i < lbPath->count(); ++i) out << lbPath->item(i)->text();
    return out;
}

// Binary search for the first entry that sorts after the label, so an equal one goes behind those
// present. With A and C listed, B first meets C at row 1 (hi = 1), then A at row 0 (lo = 1), and
// is inserted at row 1. The list must already be in compareEntries order.
int TFormPathEdit::insertLabel(const QString& label) {
    int lo = 0, hi = lbLabels->count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compareEntries(lbLabels->item(mid)->text(), label) <= 0) lo = mid + 1;
        else hi = mid;
    }
    lbLabels->insertItem(lo, label);
    return lo;
}

// Ignoring case means that "disk" finds "DISK"; callers use this to keep one label from being
// listed twice in different spellings.
int TFormPathEdit::findLabel(const QString& label) const {
    for (int i = 0; i < lbLabels->count(); ++i)
        if (lbLabels->item(i)->text().compare(label, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TFormPathEdit::warnBox(const QString& id, const QString& text) { warnText(m_context.LocalText(id, text)); }

// Takes a finished text, for messages put together at run time; warnBox is the variant that looks
// its text up by id.
void TFormPathEdit::warnText(const QString& text) {
    LocalMessageBox(this, text, m_context.LocalText("104", "Sajnálom"),
                    m_context.LocalText("MB_OK", "&OK"), m_context.charSet(), 0, mbOk | mbIconWarning);
}

void TFormPathEdit::errorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("platformBox"));
    box.exec();
}

void TFormPathEdit::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
}

// The dialog starts with no pending folder edits, whatever was done to the lists before it was
// shown.
void TFormPathEdit::FormActivate() {
    m_pathsChanged = false;
    UpdateButtons();
}

// Shows the folders of the current label. With no current label the folder list is left alone and
// only the buttons are updated.
void TFormPathEdit::lbLabelsClick() {
    QListWidgetItem* it = lbLabels->currentItem();
    if (it) {
        // Must come before the list is cleared and another record is read: saving takes the
        // folders from lbPath and writes them through the editor's current record.
        SavePathsIfChanged();
        QStringList folders;
        lbPath->clear();
        // When the record cannot be read the folder list stays empty.
        if (m_editor.readLabel(it->text(), folders)) lbPath->addItems(folders);
    }
    UpdateButtons();
}

// Derives the state of the buttons from the two lists, m_detecting and the hive. It has to be
// called after each change to one of these, above all where signals were blocked.
void TFormPathEdit::UpdateButtons() {
    // A current row alone is not enough: a list widget can have a current item that is not
    // selected, and the label buttons should act only on one the user sees marked.
    const bool label = lbLabels->currentRow() >= 0 && lbLabels->currentItem() && lbLabels->currentItem()->isSelected();
    const int p = lbPath->currentRow();
    const bool path = p >= 0;
    // Stays enabled during a detection, when the same button stops the walk.
    btnDetect->setEnabled(m_detecting || (m_hive && m_hive->FilesExist()));
    btnModLabel->setEnabled(label && !m_detecting);
    btnDelLabel->setEnabled(label && !m_detecting);
    btnNewPath->setEnabled(label && !m_detecting);
    btnModPath->setEnabled(path && !m_detecting);
    btnDelPath->setEnabled(path && !m_detecting);
    btnUp->setEnabled(path && p > 0 && !m_detecting);
    // With three folders and row 0 current, Up is off (0 > 0 fails) and Down is on (0 < 2).
    btnDn->setEnabled(path && p < lbPath->count() - 1 && !m_detecting);
    btnNewLabel->setEnabled(!m_detecting);
    // A selected label needs at least one folder before OK is offered. With no label selected, as
    // after a deletion, it is enough that the list has labels.
    btnOK->setEnabled(!m_detecting && lbLabels->count() > 0 && (!label || lbPath->count() > 0));
}

// Asks whether to keep pending folder edits and writes them on Yes. Any other answer leaves the
// stored record as it was.
void TFormPathEdit::SavePathsIfChanged() {
    if (!m_pathsChanged) return;
    const int answer = LocalMessageBox(this, m_context.LocalText("4520", "El akarja menteni az útvonalak változását?"),
                                       m_context.LocalText("101", "Figyelem!"),
                                       m_context.LocalText("MB_YESNO", "&Igen|&Nem"), m_context.charSet(), 0,
                                       mbYesNo | mbIconQuestion);
    // Cleared before the answer is acted on, so neither a No nor a failed save makes the same
    // question come up again.
    m_pathsChanged = false;
    if (answer != mrYes) return;
    QString error;
    if (!m_editor.savePaths(pathList(), &error))
        errorBox(labelProblemText(m_context, m_editor.lastProblem()));
}

// Adds a label, or just selects it when it is already listed. The input's check refuses a text
// with a problem while the input is still open, so the user can correct it there.
void TFormPathEdit::btnNewLabelClick() {
    TFormInput input(m_context, this);
    input.setWindowTitle(stripAccelerators(m_context.LocalText("4521", "Új cimke")));
    input.check = [this](const QString& t) { return labelProblemText(m_context, t); };
    // The card editor's label is offered only while it is missing from the list, as it is then the
    // likely one to add.
    const bool prefill = !m_editorLabel.isEmpty() && findLabel(m_editorLabel) < 0;
    if (prefill) {
        input.setText(m_editorLabel);
        input.FormActivate();
    }
    if (input.exec() != QDialog::Accepted) return;
    const QString text = input.text();
    int row = findLabel(text);
    if (row < 0) {
        QString error;
        // Stored first; the list gains the label only when that succeeded, so it shows nothing the
        // catalogue lacks.
        if (!m_editor.appendLabel(text, &error)) {
            errorBox(labelProblemText(m_context, m_editor.lastProblem()));
            return;
        }
        row = insertLabel(text);
    }
    // The row handler does not run when the row was already current, and skips a label the editor
    // already holds. The direct call makes the folders and buttons follow in those cases too.
    lbLabels->setCurrentRow(row);
    lbLabelsClick();
}

// Renames the current label in the store and then moves its entry in the list.
void TFormPathEdit::btnModLabelClick() {
    QListWidgetItem* it = lbLabels->currentItem();
    if (!it) return;
    TFormInput input(m_context, this);
    input.setWindowTitle(stripAccelerators(m_context.LocalText("4522", "Cimke módosítása")));
    input.check = [this](const QString& t) { return labelProblemText(m_context, t); };
    input.setText(it->text());
    input.FormActivate();
    if (input.exec() != QDialog::Accepted) return;
    const QString text = input.text();
    const int other = findLabel(text);
    // A match on the label's own row is allowed, so a change of case only, "disk" to "DISK", goes
    // through.
    if (other >= 0 && other != lbLabels->currentRow()) {
        warnBox("4523", "A megadott cimke már létezik!");
        return;
    }
    QString error;
    // renameCurrent works on the record the editor holds, so the chosen label is read first if it
    // is not that one. The folders read here are not shown.
    if (m_editor.currentLabel() != it->text()) {
        QStringList folders;
        m_editor.readLabel(it->text(), folders);
    }
    if (!m_editor.renameCurrent(text, &error)) {
        errorBox(labelProblemText(m_context, m_editor.lastProblem()));
        return;
    }
    // The renamed entry moves to its sorted place; no other label is read on
    // the way, so the folder list (and its pending changes) stays the
    // renamed record's.
    lbLabels->blockSignals(true);
    // takeItem hands the item over, so it is deleted here; `it` must not be used after this line.
    delete lbLabels->takeItem(lbLabels->row(it));
    lbLabels->setCurrentRow(insertLabel(text));
    lbLabels->blockSignals(false);
    // The blocked signals left the buttons untouched.
    UpdateButtons();
}

// Deletes the current label from the store at once, without a question, and leaves no label
// selected.
void TFormPathEdit::btnDelLabelClick() {
    QListWidgetItem* it = lbLabels->currentItem();
    if (!it) return;
    QString error;
    if (!m_editor.deleteLabel(it->text(), &error)) {
        errorBox(labelProblemText(m_context, m_editor.lastProblem()));
        return;
    }
    // The folders being edited belonged to the deleted record, so there is nothing left to ask
    // about.
    m_pathsChanged = false;
    // Taking the item out makes the list choose a neighbour as current. With signals on, that
    // label would be read before the selection is cleared.
    lbLabels->blockSignals(true);
    delete lbLabels->takeItem(lbLabels->row(it));
    lbLabels->setCurrentRow(-1);
    lbLabels->clearSelection();
    lbLabels->blockSignals(false);
    lbPath->clear();
    UpdateButtons();
}

QString TFormPathEdit::storedFolder(const QString& chosen) const {
    const QString hive = m_catalogue.hiveFolder();
    if (!cbRelative->isChecked() || hive.isEmpty()) return normalizedFolder(chosen);
    // With the hive in /data/hive, /data/hive/media becomes media and /data/pics becomes ../pics.
    const QString relative = QDir(hive).relativeFilePath(QDir(chosen).absolutePath());
    // The hive's own folder is written as a dot, so no empty path is stored for it.
    return normalizedFolder(relative.isEmpty() ? QStringLiteral(".") : relative);
}

// Appends a folder to the list widget only; the record is written once SavePathsIfChanged gets a
// Yes. An empty answer from the picker changes nothing.
void TFormPathEdit::btnNewPathClick() {
    const QString folder = browseForFolder(this, m_context.LocalText("257", "Adjon meg egy útvonalat!"));
    if (folder.isEmpty()) return;
    lbPath->addItem(storedFolder(folder));
    m_pathsChanged = true;
    // The longer list can enable OK, and Down for a folder that was last until now.
    UpdateButtons();
}

void TFormPathEdit::btnModPathClick() {
    const int row = lbPath->currentRow();
    if (row < 0) return;
    const QString folder = browseForFolder(this, m_context.LocalText("257", "Adjon meg egy útvonalat!"));
    if (folder.isEmpty()) return;
    const QString f = storedFolder(folder);
    // Compared after storedFolder, since the list holds folders in that form. The row being
    // replaced counts too, so choosing its own folder again brings the same warning.
    if (pathList().contains(f)) {
        warnBox("258", "A megadott útvonal már szerepel.");
        return;
    }
    lbPath->item(row)->setText(f);
    m_pathsChanged = true;
    UpdateButtons();
}

void TFormPathEdit::btnDelPathClick() {
    const int row = lbPath->currentRow();
    if (row < 0) return;
    delete lbPath->takeItem(row);
    m_pathsChanged = true;
    UpdateButtons();
}

// Moves the current folder by delta rows. The range is checked first; a row of -1 needs its own
// test, because with +1 it would give the valid target 0.
void TFormPathEdit::movePath(int delta) {
    const int row = lbPath->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= lbPath->count()) return;
    // The target row needs no correction after the removal. With a, b, c and a moved down, taking
    // row 0 leaves b, c and inserting at 1 gives b, a, c.
    QListWidgetItem* it = lbPath->takeItem(row);
    lbPath->insertItem(to, it);
    // The moved folder stays current, so pressing the arrow again moves it further.
    lbPath->setCurrentRow(to);
    m_pathsChanged = true;
    UpdateButtons();
}

// Closing does not pass through lbLabelsClick, so pending folder edits are asked about here.
void TFormPathEdit::btnOKClick() {
    SavePathsIfChanged();
    accept();
}

// Slides the label list to the target height one pixel at a time. The step points towards the
// target, so the loop ends exactly on it, or does nothing when already there.
void TFormPathEdit::setListHeight(int target) {
    const int step = target < lbLabels->height() ? -1 : 1;
    while (lbLabels->height() != target) {
        lbLabels->setFixedHeight(lbLabels->height() + step);
        // Repaints at heights divisible by 4: from 105 to 85 that is at 104, 100, 96, 92 and 88.
        // User input is held back so that no click is handled in the middle of the slide.
        if (lbLabels->height() % 4 == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Runs the walk in this call. A second click arrives through processEvents while the first call is
// still in its loop, so it only sets m_stop and returns.
void TFormPathEdit::btnDetectClick() {
    if (m_detecting) {
        m_stop = true;
        return;
    }
    if (!m_hive) return;
    // The detection reads and writes label records: pending folder changes
    // are saved or dropped first.
    SavePathsIfChanged();
    // Kept as text, because deleting and adding labels below shifts the rows.
    const QString remembered = lbLabels->currentItem() ? lbLabels->currentItem()->text() : QString();
    m_detecting = true;
    m_stop = false;
    btnDetect->setText(m_context.LocalText("259", "Megszakítás"));
    UpdateButtons();
    setListHeight(kShortHeight);
    PB->show();

    TLabelDetection detection(*m_hive);
    bool complete = false;
    if (detection.start()) {
        // At least 1, because a range of 0 to 0 would turn the bar into an endless busy indicator.
        PB->setMaximum(std::max(detection.total(), 1));
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        while (!detection.atEnd()) {
            PB->setValue(detection.done());
            // Pending messages are processed so the window answers and the
            // toggled button can stop the walk.
            if (sinceEvents.elapsed() >= 15) {
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            // Tested after the events and before the next step, so a stop just received takes
            // effect without another step.
            if (m_stop) break;
            detection.step();
        }
        complete = detection.atEnd() && !m_stop;
        PB->setValue(detection.done());
        detection.finish();
    }
    // After a stop this holds what was found so far; those labels are still offered to the list
    // below.
    const QStringList detected = detection.labels();

    // Only a full walk knows which labels the hive does not use: a stopped
    // one would offer labels it has not reached yet.
    if (complete) {
        // The index moves on only when the entry stays. With a, b, c listed and b deleted at index
        // 1, c slides to index 1 and is examined next.
        for (int i = 0; i < lbLabels->count();) {
            const QString label = lbLabels->item(i)->text();
            bool seen = false;
            for (const QString& d : detected) seen = seen || d.compare(label, Qt::CaseInsensitive) == 0;
            if (seen) {
                ++i;
                continue;
            }
            const QString text =
                m_context.LocalText("4524", "\"%s\" cimke nem szerepel a kaptárban.").replace(QLatin1String("%s"), label) +
                QLatin1Char('\r') + m_context.LocalText("4525", "Akarja törölni a listából?");
            const int answer = LocalMessageBox(this, text, m_context.LocalText("101", "Figyelem!"),
                                               m_context.LocalText("MB_YESNO", "&Igen|&Nem"), m_context.charSet(), 0,
                                               mbYesNo | mbIconQuestion);
            if (answer == mrYes) {
                QString error;
                if (m_editor.deleteLabel(label, &error)) {
                    delete lbLabels->takeItem(i);
                    continue;
                }
                errorBox(labelProblemText(m_context, m_editor.lastProblem()));
            }
            ++i;
        }
    }
    // Adds detected labels that are not listed yet. One that is refused or cannot be stored is
    // reported, and the loop goes on with the rest.
    for (const QString& d : detected) {
        if (findLabel(d) >= 0) continue;
        const QString problem = labelProblemText(m_context, d);
        if (!problem.isEmpty()) {
            warnText(m_context.LocalText("6104", "A kaptár egy cimkéje nem vehető fel:") + QLatin1Char('\r') +
                                QLatin1Char('"') + d + QLatin1Char('"') + QLatin1Char('\r') + problem);
            continue;
        }
        QString error;
        if (m_editor.appendLabel(d, &error)) insertLabel(d);
        else
            errorBox(labelProblemText(m_context, m_editor.lastProblem()));
    }

    PB->hide();
    setListHeight(kListHeight);
    btnDetect->setText(m_context.LocalText("4503", "Detektálás"));
    m_detecting = false;
    m_stop = false;
    m_pathsChanged = false;
    // Back to the label chosen before the walk, else the first one, else -1 for an empty list.
    int row = findLabel(remembered);
    if (row < 0 && lbLabels->count() > 0) row = 0;
    // Signals are blocked so that the label is read once, by the call to lbLabelsClick.
    // m_detecting is already off, so that call also unlocks the buttons.
    lbLabels->blockSignals(true);
    lbLabels->setCurrentRow(row);
    lbLabels->blockSignals(false);
    lbLabelsClick();
}

void TFormPathEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// QDialog's close handling ends here as well, so the window's close button is treated like Escape.
void TFormPathEdit::reject() {
    // While a detection runs the dialog stays: Escape stops the walk instead.
    if (m_detecting) {
        m_stop = true;
        return;
    }
    // Folder edits are dropped without a question; label changes were stored when they were made
    // and remain.
    m_pathsChanged = false;
    QDialog::reject();
}
