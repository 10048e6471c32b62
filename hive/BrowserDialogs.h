// The main window's messages, questions and file choices, apart from the
// window's commands that ask them. Every text comes through the language table.
#pragma once

#include "HiveFiles.h"
#include "HiveTransfer.h"
#include "TransferRun.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class AppContext;
class QWidget;

// The program's boxes with one OK button: "Hiba!" with the error icon,
// "Figyelem!" with the warning icon, "Sajnálom!" with `icon`.
void showError(QWidget* owner, const AppContext& c, const QString& text);
void showWarning(QWidget* owner, const AppContext& c, const QString& text);
void showSorry(QWidget* owner, const AppContext& c, const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);

// The save question about the shown card's changes: Yes, No or Cancel.
QMessageBox::StandardButton askToSaveCard(QWidget* owner, const AppContext& c, const QString& captionDefault,
                                          const QString& questionDefault);
// False, after telling which letter, when `text` has a character without a
// Windows-1250 form.
bool checkAnsi(QWidget* owner, const AppContext& c, const QString& text);
// What opening found and mended in the hive `file` (nothing when it was whole).
void showMendReport(QWidget* owner, const AppContext& c, const THiveOpenResult& r, const QString& file);
// Why an import or an export does not start; false when it does.
bool showRefusal(QWidget* owner, const AppContext& c, const TImportSource& in);
bool showRefusal(QWidget* owner, const AppContext& c, const TExportTarget& to);
// The other hive of a transfer could not be taken: why.
void showTransferFailure(QWidget* owner, const AppContext& c, const TOtherHive& o);

// The file filters of hives and of saved lists, "caption (*.ext)|*.ext".
QString hiveFilter(const AppContext& c);
QString listFilter(const AppContext& c, const char* captionDefault);

// A file dialog as the window's commands open it.
struct TFileChoice {
    QString objectName;  // "OD" opens, "SD" saves
    QString title, folder;
    QString filter;      // "caption (*.ext)|*.ext", several joined by '|'
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool save = false;       // a save dialog; the question about an existing file is the program's own
    bool keepAbove = false;  // see keepAboveOwner
    QString selected;        // the file chosen at the start
};
struct TFileChosen {
    QString file;    // empty: cancelled
    QString filter;  // the name filter chosen, as toDialogFilter gives it
};
TFileChosen chooseFile(QWidget* owner, const TFileChoice& choice);

// The file `shown` is there already: true for "Igen" ("Nem" is the default).
bool askToOverwrite(QWidget* owner, const AppContext& c, const QString& shown);
// The selected list lines `chosen` are to go from the hive: true for "Igen"
// ("Nem" is the default).
bool askToDeleteCards(QWidget* owner, const AppContext& c, const QStringList& chosen);
// The target hive of a copy holds `id` already.
TDuplicateAnswer askDuplicate(QWidget* owner, const AppContext& c, const QString& id);
// The password prompt that gives the rights to a hive, under the caption `captionId`.
TRightsCheck rightsPrompt(QWidget* owner, const AppContext& c, const char* captionId, const char* caption);
// A saved list (`listFile`) names the missing hive `hiveFile`: the file the
// user shows in its place, or empty when the user cancelled.
QString askForListHive(QWidget* owner, const AppContext& c, const QString& hiveFile, const QString& listFile);
