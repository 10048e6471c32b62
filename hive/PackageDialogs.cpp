/*
 * Carries out the dialogs around packages: exporting items to a folder or a ".zip", unpacking an
 * archive into a new folder, and settling what becomes of the labels a package brings along. The
 * copying, packing and unpacking are done by exportPackage, exportPackageZip and unpackPackage;
 * the code here asks for the target, feeds a progress dialog and turns the result structs into
 * messages. The work runs inside the call, so the progress callbacks pump the event queue
 * themselves and return false once Cancel was pressed. Unpacking and label handling are separate
 * entry points: openPackageArchive returns the file to open, and offerPackageLabels takes the path
 * of a hive.
 */
#include "PackageDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "AppContext.h"
#include "HiveFiles.h"
#include "LabelCatalogue.h"
#include "PackageArchive.h"
#include "TMsgDialog.h"

namespace {

// Replaces every "%s" in a copy of the text. The inserted value is not scanned again, so a file
// name that itself contains "%s" stays as it is.
QString filled(QString text, const QString& arg) {
    text.replace(QLatin1String("%s"), arg);
    return text;
}

// The same for "%d"; the type of the second argument picks the overload, so a count passed to a
// text with "%s" would leave the placeholder standing.
QString filled(QString text, int n) {
    text.replace(QLatin1String("%d"), QString::number(n));
    return text;
}

}  // namespace

// Returns the number of exported items, or -1 when nothing was selected, the user backed out or
// the export failed; the last two differ only in the message shown. A non-empty `chosenFolder`
// skips the file dialog and is used exactly as given.
int exportPackageWithProgress(QWidget* owner, const AppContext& c, const TPackageSource& from, const QStringList& ids,
                              const QString& startFolder, const QString& chosenFolder) {
    if (ids.isEmpty()) {
        PlatformMessageBox(owner, QMessageBox::Information, c.LocalText("104", "Sajnálom!"),
                           c.LocalText("4961", "Nincs kijelölt elem, amelyet exportálni lehetne."), QMessageBox::Ok);
        return -1;
    }
    QString folder = chosenFolder;
    if (folder.isEmpty()) {
        QFileDialog dialog(owner, c.LocalText("7010", "Exportálás csomagként: a csomag mappájának neve"), startFolder);
        dialog.setObjectName(QStringLiteral("PackageDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // an existing folder is refused, never overwritten
        // Two kinds of package: the folder, or the folder in one ".zip".
        const QString folderType = c.LocalText("7420", "Csomag mappája") + QStringLiteral(" (*)");
        // Kept in a variable because the chosen filter is recognised further down by comparing its
        // whole text, translation included.
        const QString zipType = c.LocalText("7421", "Csomag egy .zip fájlban") + QStringLiteral(" (*.zip)");
        dialog.setNameFilters({folderType, zipType});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return -1;
        folder = dialog.selectedFiles().first();
        // The extension is added only when it is missing: "Lecke" with the zip type becomes
        // "Lecke.zip", while "Lecke.zip" stays unchanged.
        if (dialog.selectedNameFilter() == zipType && !isPackageArchive(folder)) folder += QStringLiteral(".zip");
    }
    // From here the name alone decides the kind of package. A name ending in ".zip" makes an
    // archive even when the folder type was selected in the dialog, and the same holds for
    // `chosenFolder`.
    const bool zip = isPackageArchive(folder);
    QProgressDialog progress(c.LocalText("7011", "Csomag készítése..."), c.LocalText("11", "&Mégsem"), 0, int(ids.size()), owner);
    progress.setObjectName(QStringLiteral("PackageProgress"));
    progress.setWindowTitle(c.LocalText("7012", "Exportálás csomagként"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // The total is taken from the exporter, because an archive adds 100 steps to those of the
    // items. With 3 items the range grows from 3 to 103, and the label changes to the packing text
    // at step 4, the first one past the items.
    const auto step = [&](int done, int total) {
        if (progress.maximum() != total) progress.setMaximum(total);
        if (done > ids.size() && progress.labelText() != c.LocalText("7422", "Tömörítés ..."))
            progress.setLabelText(c.LocalText("7422", "Tömörítés ..."));
        progress.setValue(done);
        // Lets a click on Cancel arrive while the export is still running inside this call;
        // without it wasCanceled() could miss the click.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    const TPackageSummary s = zip ? exportPackageZip(from, ids, folder, step) : exportPackage(from, ids, folder, step);
    // Override cursors form a stack, so this has to match the one set before the export, and it
    // comes before the message boxes so that they don't appear under a busy cursor.
    QGuiApplication::restoreOverrideCursor();
    progress.reset();
    // Tested before `ok`, so that a cancel is reported as information and not as an error.
    if (s.cancelled) {
        PlatformMessageBox(owner, QMessageBox::Information, c.LocalText("101", "Figyelem!"),
                           c.LocalText("7013", "A csomag készítése megszakítva; a célhelyen nem maradt semmi."),
                           QMessageBox::Ok);
        return -1;
    }
    if (!s.ok) {
        QString text = filled(c.LocalText(s.errorId, s.errorText), s.arg);
        // The system's reason is appended after the placeholder has been filled, so a "%s" inside
        // it cannot be replaced by mistake.
        if (!s.why.ok()) text += QLatin1Char('\n') + userReasonText(c, s.why);
        text += QLatin1Char('\n') + c.LocalText("7014", "A célhely változatlan maradt.");
        PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
        return -1;
    }
    // For an archive the message names the ".zip" itself by its absolute path; for a folder it
    // names the hive file inside it.
    QString text = zip ? filled(c.LocalText("7428", "A csomag elkészült egy .zip fájlban:|%s"), QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
                       : filled(c.LocalText("7015", "A csomag elkészült:|%s"), packageHiveFile(folder));
    text += QLatin1Char('\n') + filled(c.LocalText("7016", "Elemek: %d"), s.items);
    text += QLatin1Char('\n') + filled(c.LocalText("7017", "Átmásolt források: %d"), s.sources);
    text += QLatin1Char('\n') + filled(c.LocalText("7018", "Diaképek: %d"), s.thumbnails);
    if (!s.missing.isEmpty())
        text += QLatin1Char('\n') + filled(c.LocalText("7019", "Forrás nélkül (nem található): %s"), s.missing.join(QStringLiteral(", ")));
    if (!s.renamed.isEmpty())
        text += QLatin1Char('\n') + filled(c.LocalText("7020", "Más néven másolva: %s"), s.renamed.join(QStringLiteral(", ")));
    PlatformMessageBox(owner, QMessageBox::Information, c.LocalText("7012", "Exportálás csomagként"), text, QMessageBox::Ok);
    return s.items;
}

namespace {

// QFileInfo::exists follows links and is false for a link whose target is gone. The second test
// catches that case, so a name held by a dangling link counts as taken too.
bool existsAsAnything(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// The package's saved list beside its hive when there is one: opened, it
// shows the package's items at once.
QString withItsList(const QString& hive) {
    const QString list = HiveFiles::changeExt(hive, QStringLiteral(".klg"));
    return QFileInfo(list).isFile() ? list : hive;
}

// Asks for another folder to unpack into: a new name typed in a save dialog.
QString askUnpackFolder(QWidget* owner, const AppContext& c, const QString& proposed) {
    // The dialog starts in the parent of the proposed folder with its last part filled in as the
    // name: "/stick/Lecke" opens "/stick" with "Lecke" typed. Returns an empty string when the
    // user cancels.
    QFileDialog dialog(owner, c.LocalText("7424", "Csomag kicsomagolása: az új mappa neve"), QFileInfo(proposed).path());
    dialog.setObjectName(QStringLiteral("UnpackDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // an existing folder is refused below
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QDir::cleanPath(dialog.selectedFiles().first());
}

// Shared by the check before unpacking and by the unpacking itself, since both report through the
// same struct.
void showArchiveFailure(QWidget* owner, const AppContext& c, const TArchiveResult& r) {
    QString text = filled(c.LocalText(r.errorId, r.errorText), r.arg);
    // `room` keeps its default of -1 unless the volume was too small, so 0 free bytes still gets
    // this line.
    if (r.room >= 0) {
        QString need = c.LocalText("7429", "Kell: %s MB, szabad: %s MB");
        // The needed size is rounded up and the free size below is rounded down, so a shortage of
        // a few bytes never shows as two equal numbers: 1048577 bytes needed against 1048576 free
        // reads 2 MB and 1 MB.
        need.replace(need.indexOf(QLatin1String("%s")), 2, QString::number((r.bytes + (1 << 20) - 1) >> 20));
        // The first placeholder is gone by now, so the same search finds the second one. filled()
        // would have put one value into both.
        need.replace(need.indexOf(QLatin1String("%s")), 2, QString::number(r.room >> 20));
        text += QLatin1Char('\n') + need;
    }
    if (!r.why.ok())
        text += QLatin1Char('\n') + userReasonText(c, r.why);
    else if (!r.reason.isEmpty())
        text += QLatin1Char('\n') + r.reason;  // a name from the archive
    text += QLatin1Char('\n') + c.LocalText("7014", "A célhely változatlan maradt.");
    PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
}

}  // namespace

// Returns the file to open, which is the package's saved list or else its hive, and an empty
// string when the archive was refused, the user cancelled or unpacking failed. With a non-empty
// `chosenFolder` no question is asked; an existing folder is then refused by unpackPackage.
QString openPackageArchive(QWidget* owner, const AppContext& c, const QString& zipFile, const QString& chosenFolder) {
    // An archive that would be refused is told before anything is asked.
    if (const TArchiveResult inspected = inspectPackage(zipFile); !inspected.ok) {
        showArchiveFailure(owner, c, inspected);
        return {};
    }
    QString folder = chosenFolder;
    if (folder.isEmpty()) {
        // Beside the archive, named after it; where that cannot be written
        // (a write-protected stick, a disc), under the user's hive folder.
        folder = defaultUnpackFolder(zipFile);
        if (!QFileInfo(QFileInfo(folder).path()).isWritable()) {
            // The folder keeps the name taken from the archive and only its parent changes.
            // cleanPath removes the doubled slash that arises when the base path already ends in
            // one.
            const QString home = c.DestinationPath.isEmpty() ? QDir::homePath() : c.DestinationPath;
            folder = QDir::cleanPath(home + "/" + QFileInfo(folder).fileName());
        }
        // Each round looks at the current folder afresh and ends in one of three ways: leave the
        // loop to unpack, return, or ask for another name and go round again. A picked name that
        // is free leaves at once; a picked name that exists is questioned like the first one, so
        // the loop never ends on a folder seen to exist.
        for (bool picked = false;; picked = true) {
            int answer;
            if (!existsAsAnything(folder)) {
                if (picked) break;  // a new folder the user chose just now: not asked again
                answer = LocalMessageBox(owner, filled(c.LocalText("7430", "A csomagot ebbe az új mappába csomagolom ki:|%s"), folder),
                                         c.LocalText("7431", "Csomag megnyitása"),
                                         c.LocalText("7432", "&Kicsomagolás|Má&shová ...|&Mégsem"), c.charSet(), 0,
                                         mbIconQuestion | mbYesNoCancel);
                // In this loop mrYes accepts the offer, mrNo asks for another folder, and any
                // other answer, such as closing the box, gives up.
                if (answer == mrYes) break;
            } else if (const QString hive = QFileInfo(folder).isDir() ? findPackageHive(folder) : QString(); !hive.isEmpty()) {
                // Unpacked before: what is there is opened, nothing overwritten.
                answer = LocalMessageBox(owner, filled(c.LocalText("7433", "A mappa már létezik, benne egy kaptár:|%s|Azt nyitom meg?"), folder),
                                         c.LocalText("7431", "Csomag megnyitása"),
                                         c.LocalText("7434", "Meg&nyitom|Má&shová ...|&Mégsem"), c.charSet(), 0,
                                         mbIconQuestion | mbYesNoCancel);
                if (answer == mrYes) return withItsList(hive);
            } else {
                answer = LocalMessageBox(owner, filled(c.LocalText("7410", "A mappa már létezik, nem írom felül:|%s"), folder),
                                         c.LocalText("7431", "Csomag megnyitása"),
                                         c.LocalText("7435", "Má&shová ...|&Mégsem"), c.charSet(), 0,
                                         mbIconWarning | mbOkCancel);
                // This box has only two buttons, so its OK means "elsewhere" and is turned into
                // the mrNo that the shared code below expects.
                if (answer == mrOk) answer = mrNo;
            }
            if (answer != mrNo) return {};
            const QString other = askUnpackFolder(owner, c, folder);
            if (other.isEmpty()) return {};
            folder = other;
        }
    }
    QProgressDialog progress(c.LocalText("7425", "Kicsomagolás ..."), c.LocalText("11", "&Mégsem"), 0, 1000, owner);
    progress.setObjectName(QStringLiteral("UnpackProgress"));
    progress.setWindowTitle(c.LocalText("7431", "Csomag megnyitása"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // The fraction is spread over the dialog's 1000 steps, so 0.25 shows as 250. If something took
    // the folder's name after the check above, unpackPackage still refuses it.
    const TArchiveResult r = unpackPackage(zipFile, folder, [&](double done) {
        progress.setValue(int(done * 1000));
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    QGuiApplication::restoreOverrideCursor();
    progress.reset();
    if (r.cancelled) {
        PlatformMessageBox(owner, QMessageBox::Information, c.LocalText("101", "Figyelem!"),
                           c.LocalText("7427", "A kicsomagolás megszakítva; a célhelyen nem maradt semmi."), QMessageBox::Ok);
        return {};
    }
    if (!r.ok) {
        showArchiveFailure(owner, c, r);
        return {};
    }
    // The list is looked for in the unpacked folder, so a package that carries one opens with its
    // items and any other opens by its hive.
    return withItsList(r.hiveFile);
}

namespace {

// The question a package's labels raise, asked once per package: add them to
// the user's catalogue or use them in place; with clashes, where the
// package's folder goes among the user's folders of the same label.
class TFormPackageLabels : public QDialog {
public:
    // `askUse` adds the choice between adding the labels and using them in place. Without it both
    // radio buttons stay null and only the clashes, if there are any, are left to decide. The
    // widgets belong to their Qt parents and go away with the dialog.
    TFormPackageLabels(QWidget* owner, const AppContext& c, const TPackageLabels& labels, bool askUse) : QDialog(owner) {
        setObjectName(QStringLiteral("FormPackageLabels"));
        setWindowTitle(c.LocalText("7440", "A csomag címkéi"));
        auto* layout = new QVBoxLayout(this);
        auto* intro = new QLabel(c.LocalText("7021", "A kaptár mellett saját címkejegyzék van, amely a kaptár mappájához "
                                                     "képest adja meg a források helyét."),
                                 this);
        intro->setWordWrap(true);
        layout->addWidget(intro);
        if (!labels.missing.isEmpty()) {
            auto* missing = new QLabel(filled(c.LocalText("7022", "Új címkék: %s"), labels.missing.join(QStringLiteral(", "))), this);
            missing->setWordWrap(true);
            layout->addWidget(missing);
        }
        if (askUse) {
            m_add = new QRadioButton(c.LocalText("7441", "&Felveszem őket a címkéim közé"), this);
            m_add->setObjectName(QStringLiteral("rbAddLabels"));
            m_inPlace = new QRadioButton(c.LocalText("7442", "&Helyben használom: csak ehhez a kaptárhoz, a címkéim nem változnak"), this);
            m_inPlace->setObjectName(QStringLiteral("rbInPlace"));
            // Adding is preselected, which matches the clash box starting out enabled.
            m_add->setChecked(true);
            layout->addWidget(m_add);
            layout->addWidget(m_inPlace);
        }
        if (!labels.clashing.isEmpty()) {
            auto* box = new QGroupBox(c.LocalText("7443", "Ilyen nevű címkéje már van, más mappákkal:"), this);
            box->setObjectName(QStringLiteral("gbClashes"));
            auto* form = new QFormLayout(box);
            for (const QString& label : labels.clashing) {
                auto* choice = new QComboBox(box);
                choice->setObjectName(QStringLiteral("coClash"));
                // The label travels with its combo box, so packageFirst() can read it back without
                // a parallel list.
                choice->setProperty("label", label);
                // The order of the two entries matters: packageFirst() takes index 1 as "before
                // mine". Index 0, the default, puts the package's folder after the user's own.
                choice->addItem(c.LocalText("7444", "a csomag mappája az enyéim után"));
                choice->addItem(c.LocalText("7445", "a csomag mappája az enyéim előtt"));
                choice->setAccessibleName(label);
                form->addRow(label, choice);
                m_clashes << choice;
            }
            layout->addWidget(box);
            // The order of folders matters only when labels join the user's catalogue, so the box
            // is greyed out while in-place use is selected.
            if (m_inPlace) connect(m_inPlace, &QRadioButton::toggled, box, [box](bool on) { box->setEnabled(!on); });
        }
        auto* remembered = new QLabel(c.LocalText("7446", "A választást megjegyzem: ennél a csomagnál többé nem kérdezem."), this);
        remembered->setWordWrap(true);
        layout->addWidget(remembered);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* ok = buttons->addButton(c.LocalText("12", "&OK"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("btOK"));
        ok->setDefault(true);
        QPushButton* later = buttons->addButton(c.LocalText("7447", "Most &nem"), QDialogButtonBox::RejectRole);
        later->setObjectName(QStringLiteral("btNotNow"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    // When the choice was not offered, `m_inPlace` is null and the answer is AddToMine, since a
    // question about clashes alone arises only on the way to adding.
    TPackageLabelUse use() const {
        return m_inPlace && m_inPlace->isChecked() ? TPackageLabelUse::InPlace : TPackageLabelUse::AddToMine;
    }
    // The clashing labels whose package folder is to go before the user's own; labels left at the
    // default are not listed.
    QStringList packageFirst() const {
        QStringList out;
        for (const QComboBox* c : m_clashes)
            if (c->currentIndex() == 1) out << c->property("label").toString();
        return out;
    }

private:
    QRadioButton* m_add = nullptr;
    QRadioButton* m_inPlace = nullptr;
    QList<QComboBox*> m_clashes;
};

}  // namespace

// The plan is made from the hive, the user's catalogue and the answer remembered for this hive. It
// either ends here, settles the use without asking, or opens the form; the outcome is then applied
// in one place at the end.
void offerPackageLabels(QWidget* owner, const AppContext& c, LabelCatalogue& user, const QString& hiveFile) {
    PackageLabelMemory memory(c.userSettingsFile(), c.userKey());
    const TPackageOpening plan = planPackageOpening(hiveFile, user, memory.of(hiveFile));
    TPackageLabelUse use = TPackageLabelUse::Undecided;
    QStringList packageFirst;
    switch (plan.step) {
    case TPackageOpening::Nothing: return;
    case TPackageOpening::UseInPlace: use = TPackageLabelUse::InPlace; break;
    case TPackageOpening::AddSilently: use = TPackageLabelUse::AddToMine; break;
    case TPackageOpening::AskClashes:
    case TPackageOpening::AskUse: {
        // Both asking steps share one form; only AskUse shows the radio buttons.
        TFormPackageLabels form(owner, c, plan.labels, plan.step == TPackageOpening::AskUse);
        keepAboveOwner(form);
        if (form.exec() != QDialog::Accepted) return;  // not now: asked again next time
        use = form.use();
        packageFirst = form.packageFirst();
        // Only a use that was really asked for is remembered. With AskClashes the form did not
        // offer that choice, so there is no new answer to store.
        if (plan.step == TPackageOpening::AskUse) memory.remember(hiveFile, use);
        break;
    }
    }
    TUserReason why;
    // Reached by the silent steps as well, where `packageFirst` is still empty. Success shows no
    // message; a failure is reported with the system's reason.
    if (!applyPackageLabelUse(plan, use, user, packageFirst, nullptr, &why))
        PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"),
                           filled(c.LocalText("7025", "A címkék nem vehetők fel:|%s"), userReasonText(c, why)),
                           QMessageBox::Ok);
}
