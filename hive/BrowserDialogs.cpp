/*
 * Shows the main window's message boxes, questions and file dialogs, and turns the user's answer
 * into a plain value such as a bool, an enum value or a file name. Captions are looked up in the
 * language table by number, with a Hungarian default given beside the number. Names and
 * identifiers are put into a text after the look-up, in place of its "%s". The functions keep no
 * state between calls: the owner window and the context come from the caller.
 */
#include "BrowserDialogs.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "CardListDeletion.h"
#include "TFormPassword.h"
#include "TMsgDialog.h"
#include "TransferTexts.h"

#include <QFileInfo>
#include <QPushButton>

void showError(QWidget* owner, const AppContext& c, const QString& text) {
    PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
}

void showWarning(QWidget* owner, const AppContext& c, const QString& text) {
    PlatformMessageBox(owner, QMessageBox::Warning, c.LocalText("101", "Figyelem!"), text, QMessageBox::Ok);
}

void showSorry(QWidget* owner, const AppContext& c, const QString& text, QMessageBox::Icon icon) {
    PlatformMessageBox(owner, icon, c.LocalText("104", "Sajnálom!"), text, QMessageBox::Ok);
}

// The text numbers are fixed, 101 for the caption and 117 for the question; the caller varies only
// the defaults.
QMessageBox::StandardButton askToSaveCard(QWidget* owner, const AppContext& c, const QString& captionDefault,
                                          const QString& questionDefault) {
    return PlatformMessageBox(owner, QMessageBox::Warning, c.LocalText("101", captionDefault),
                              c.LocalText("117", questionDefault), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

bool checkAnsi(QWidget* owner, const AppContext& c, const QString& text) {
    const QChar bad = AnsiCodec::firstNonAnsi(text);
    // A null character is the sign that nothing unsuitable was found, so no box appears.
    if (bad.isNull()) return true;
    QString t = c.LocalText("4090", "A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető.");
    // The table's texts mark the place with "%s", which QString::arg does not know, hence the
    // plain replacement here and in the questions below.
    t.replace(QLatin1String("%s"), QString(bad));
    LocalMessageBox(owner, t, c.LocalText("101", "Figyelem!"), c.LocalText("MB_OK", "&OK"), c.charSet(), 0,
                    mbIconWarning);
    return false;
}

void showMendReport(QWidget* owner, const AppContext& c, const THiveOpenResult& r, const QString& file) {
    const QString mended = HiveFiles::mendMessage(r, c, file);
    // An empty message means there is nothing to report, so this may be called after an opening
    // without a check first.
    if (mended.isEmpty()) return;
    PlatformMessageBox(owner, r.mend.mended ? QMessageBox::Information : QMessageBox::Warning,
                       c.LocalText(r.mend.mended ? "101" : "102", r.mend.mended ? "Figyelem!" : "Vigyázat!"), mended,
                       QMessageBox::Ok);
}

// True tells the caller to stop, the reason having been shown already. A new refusal value needs
// its own case: without one the function would return true with no box shown.
bool showRefusal(QWidget* owner, const AppContext& c, const TImportSource& in) {
    switch (in.refusal) {
    case TImportSource::None: return false;
    case TImportSource::ListUnreadable: showError(owner, c, in.text); break;
    case TImportSource::ListHiveMissing:
        LocalMessageBox(owner, in.text, c.LocalText("103", "Hiba!"), c.LocalText("MB_OK", "&OK"), c.charSet(), 0, 0x30);
        break;
    case TImportSource::SameHive: showSorry(owner, c, in.text, QMessageBox::Critical); break;
    }
    return true;
}

bool showRefusal(QWidget* owner, const AppContext& c, const TExportTarget& to) {
    if (to.refusal == TExportTarget::None) return false;
    // The same hive as source and target gets the error icon, the other refusals the milder
    // information icon.
    showSorry(owner, c, to.text, to.refusal == TExportTarget::SameHive ? QMessageBox::Critical : QMessageBox::Information);
    return true;
}

void showTransferFailure(QWidget* owner, const AppContext& c, const TOtherHive& o) {
    // Does nothing for tfNone, so the caller need not test the result beforehand.
    if (o.failure != tfNone) showError(owner, c, transferFailureText(c, o.failure, o.hive));
}

QString hiveFilter(const AppContext& c) { return c.LocalText("4001", "Kalvor kaptár") + " (*.kap)|*.kap"; }

QString listFilter(const AppContext& c, const char* captionDefault) {
    return c.LocalText("4004", QString::fromUtf8(captionDefault)) + " (*.klg)|*.klg";
}

TFileChosen chooseFile(QWidget* owner, const TFileChoice& choice) {
    QFileDialog dialog(owner, choice.title, choice.folder, toDialogFilter(choice.filter));
    dialog.setObjectName(choice.objectName);
    if (choice.keepAbove) keepAboveOwner(dialog);
    if (choice.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own overwrite question is switched off, otherwise the user would be asked twice
        // when the caller uses askToOverwrite().
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog.setFileMode(choice.mode);
    if (!choice.selected.isEmpty()) dialog.selectFile(choice.selected);
    // Cancelling and accepting without a file both give an empty TFileChosen, so callers test only
    // whether `file` is empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // One file is handed back, the first, even if `mode` lets the user select several.
    return {dialog.selectedFiles().first(), dialog.selectedNameFilter()};
}

bool askToOverwrite(QWidget* owner, const AppContext& c, const QString& shown) {
    // The message is put together from three table texts, 222 to 224, one to a line; only the
    // first takes the file name.
    QString t = c.LocalText("222", "A megadott fájl már létezik: %s");
    t.replace(QLatin1String("%s"), shown);
    t += QLatin1Char('\n') + c.LocalText("223", "Ha folytatja a fájl korábbi tartalma elvész.") + QLatin1Char('\n') +
         c.LocalText("224", "Akarja folytatni?");
    // "Nem" is the default: Enter alone destroys nothing.
    return LocalMessageBox(owner, t, c.LocalText("102", "Vigyázat!"), c.LocalText("MB_YESNO", "&Igen|&Nem"),
                           c.charSet(), 0, mbIconWarning | mbYesNo | mbDefButton2) == mrYes;
}

bool askToDeleteCards(QWidget* owner, const AppContext& c, const QStringList& chosen) {
    // Only mrYes gives true, so a box left in another way deletes nothing.
    return LocalMessageBox(owner, CardListDeletion::question(c, chosen), c.LocalText("102", "Vigyázat!"),
                           c.LocalText("MB_YESNO", "&Igen|&Nem"), c.charSet(), 4010,
                           mbIconWarning | mbYesNo | mbDefButton2) == mrYes;
}

TDuplicateAnswer askDuplicate(QWidget* owner, const AppContext& c, const QString& id) {
    QString t = c.LocalText("4029", "A cél kaptárban már létező azonosító: %s");
    t.replace(QLatin1String("%s"), id);
    t += QLatin1Char('\n') + c.LocalText("4030", "Az elem átmásolása nem lehetséges.") + QLatin1Char('\n') +
         c.LocalText("224", "Akarja folytatni?");
    // A QMessageBox is built by hand here because the answer has four values. Its standard buttons
    // carry Qt's own captions, so each is given its text from the language table before the box is
    // shown.
    QMessageBox box(QMessageBox::Warning, c.LocalText("104", "Sajnálom!"), t,
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, owner);
    box.setObjectName(QStringLiteral("DuplicateQuestion"));
    box.button(QMessageBox::Yes)->setText(c.LocalText("6201", "&Igen"));
    box.button(QMessageBox::YesToAll)->setText(c.LocalText("6202", "Igen &mindre"));
    box.button(QMessageBox::No)->setText(c.LocalText("6203", "&Nem"));
    box.button(QMessageBox::NoToAll)->setText(c.LocalText("6204", "N&em mindre"));
    // Enter alone answers Yes here, unlike in askToOverwrite() and askToDeleteCards(), where No is
    // the default.
    box.setDefaultButton(QMessageBox::Yes);
    keepAboveOwner(box);
    switch (box.exec()) {
    case QMessageBox::Yes: return daYes;
    case QMessageBox::YesToAll: return daYesAll;
    case QMessageBox::NoToAll: return daNoAll;
    // No and any unexpected result end here, so neither can turn into a yes or into an answer for
    // all items.
    default: return daNo;
    }
}

// The returned function runs later and holds the context by reference and the two caption strings
// as bare pointers. All of them, and the owner window, must still exist when it is called; string
// literals meet this for the captions. The caption is looked up at each call, not when the
// function is made.
TRightsCheck rightsPrompt(QWidget* owner, const AppContext& c, const char* captionId, const char* caption) {
    return [owner, &c, captionId, caption](const QString& viewPsw, const QString& modifyPsw) {
        return TFormPassword::rightsCheck(owner, c.LocalText(captionId, QString::fromUtf8(caption)), viewPsw, modifyPsw,
                                          TFormPassword::textsOf(c));
    };
}

QString askForListHive(QWidget* owner, const AppContext& c, const QString& hiveFile, const QString& listFile) {
    QString t = c.LocalText("6216", "A legyűjtés olyan kaptárra hivatkozik, amely nincs meg:|%s|"
                                    "Ha áthelyezték vagy átnevezték, megkeresheti.");
    t.replace(QLatin1String("%s"), hiveFile);
    // Anything but mrOk counts as giving up and returns an empty name, the same result as
    // cancelling the file dialog that follows.
    if (LocalMessageBox(owner, t, c.LocalText("103", "Hiba!"), c.LocalText("6217", "&Megkeresem ...|&Mégse"),
                        c.charSet(), 0, mbOkCancel | mbIconWarning) != mrOk)
        return {};
    // The search starts in the folder of the saved list. Designated initialisers must keep the
    // order of TFileChoice's fields; those left out keep their defaults, so this is an open dialog
    // with nothing selected beforehand.
    return chooseFile(owner, {.objectName = QStringLiteral("OD"),
                              .title = c.LocalText("6218", "A legyűjtés kaptára"),
                              .folder = QFileInfo(listFile).absolutePath(),
                              .filter = hiveFilter(c),
                              .mode = QFileDialog::ExistingFile,
                              .keepAbove = true})
        .file;
}
