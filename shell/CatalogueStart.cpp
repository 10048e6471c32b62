/*
 * Opens the label catalogue and, when that fails, chooses between giving up and repairing by what
 * failedDamaged() says. A damaged catalogue is repaired only after a Yes. Each way to a false
 * result goes through cannotRun(), so the caller need not report anything itself.
 */
#include "CatalogueStart.h"

#include "AppContext.h"
#include "LabelCatalogue.h"
#include "TMsgDialog.h"

#include <QApplication>

namespace {

// Plain replacement, not printf formatting, so a percent sign in the path does no harm.
QString withFile(QString text, const QString& file) { return text.replace(QLatin1String("%s"), file); }

void cannotRun(QWidget* owner, const AppContext& c, const QString& why) {
    PlatformMessageBox(owner, QMessageBox::Critical, c.LocalText("103", "Hiba!"),
                       why + QLatin1Char('\n') + c.LocalText("221", "A program így nem futtatható!"), QMessageBox::Ok);
}

}  // namespace

bool openCatalogueAtStart(QWidget* owner, const AppContext& c, LabelCatalogue& catalogue) {
    if (catalogue.open(c.dataRoot())) return true;
    if (!catalogue.failedDamaged()) {
        cannotRun(owner, c, withFile(c.LocalText("220", "Nem lehet létrehozni a következő állományt: %s"),
                                     catalogue.failedFile()));
        return false;
    }
    // Copied before repair() runs, so the later messages name the file that failed to open.
    const QString file = catalogue.failedFile();
    const auto answer = PlatformMessageBox(
        owner, QMessageBox::Warning, c.LocalText("102", "Vigyázat!"),
        withFile(c.LocalText("6600", "A címkekatalógus sérült, vagy nem olvasható:|%s"), file) + QLatin1Char('\r') +
            c.LocalText("6601", "Kívánja megjavítani? A program az indexét újraépíti; a címkék megmaradnak."),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes counts as a refusal.
    if (answer != QMessageBox::Yes) {
        cannotRun(owner, c, withFile(c.LocalText("6600", "A címkekatalógus sérült, vagy nem olvasható:|%s"), file));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool repaired = catalogue.repair(c.dataRoot());
    // Override cursors stack, so this must match the set above; it comes before the error box so
    // that the box has a normal cursor.
    QApplication::restoreOverrideCursor();
    if (!repaired) {
        cannotRun(owner, c, withFile(c.LocalText("6602", "A címkekatalógust nem sikerült megjavítani:|%s"), file));
        return false;
    }
    return true;
}
