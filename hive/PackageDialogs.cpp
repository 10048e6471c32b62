#include "PackageDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "AppContext.h"
#include "LabelCatalogue.h"
#include "TMsgDialog.h"

namespace {

QString filled(QString text, const QString& arg) {
    text.replace(QLatin1String("%s"), arg);
    return text;
}

QString filled(QString text, int n) {
    text.replace(QLatin1String("%d"), QString::number(n));
    return text;
}

}  // namespace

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
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return -1;
        folder = dialog.selectedFiles().first();
    }
    QProgressDialog progress(c.LocalText("7011", "Csomag készítése..."), c.LocalText("11", "&Mégsem"), 0, int(ids.size()), owner);
    progress.setObjectName(QStringLiteral("PackageProgress"));
    progress.setWindowTitle(c.LocalText("7012", "Exportálás csomagként"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const TPackageSummary s = exportPackage(from, ids, folder, [&](int done, int) {
        progress.setValue(done);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    QGuiApplication::restoreOverrideCursor();
    progress.reset();
    if (s.cancelled) {
        PlatformMessageBox(owner, QMessageBox::Information, c.LocalText("101", "Figyelem!"),
                           c.LocalText("7013", "A csomag készítése megszakítva; a célhelyen nem maradt semmi."),
                           QMessageBox::Ok);
        return -1;
    }
    if (!s.ok) {
        QString text = filled(c.LocalText(s.errorId, s.errorText), s.arg);
        if (!s.why.ok()) text += QLatin1Char('\n') + userReasonText(c, s.why);
        text += QLatin1Char('\n') + c.LocalText("7014", "A célhely változatlan maradt.");
        PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
        return -1;
    }
    QString text = filled(c.LocalText("7015", "A csomag elkészült:|%s"), packageHiveFile(folder));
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

void offerPackageLabels(QWidget* owner, const AppContext& c, LabelCatalogue& user, const QString& hiveFile) {
    const TPackageLabels labels = packageLabelsOf(hiveFile, user);
    if (labels.empty()) return;
    QString text = c.LocalText("7021", "A kaptár mellett saját címkejegyzék van, amely a kaptár mappájához képest adja meg a források helyét.");
    if (!labels.missing.isEmpty())
        text += QLatin1Char('\n') + filled(c.LocalText("7022", "Új címkék: %s"), labels.missing.join(QStringLiteral(", ")));
    if (!labels.clashing.isEmpty())
        text += QLatin1Char('\n') + filled(c.LocalText("7023", "Ilyen nevű címkéje már van, ezek a mappa végére kerülnek: %s"),
                                           labels.clashing.join(QStringLiteral(", ")));
    text += QLatin1Char('\n') + c.LocalText("7024", "Felveszem őket a címkéi közé?");
    if (PlatformMessageBox(owner, QMessageBox::Question, c.LocalText("101", "Figyelem!"), text,
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    TUserReason why;
    if (!learnPackageLabels(labels, user, nullptr, &why))
        PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"),
                           filled(c.LocalText("7025", "A címkék nem vehetők fel:|%s"), userReasonText(c, why)),
                           QMessageBox::Ok);
}
