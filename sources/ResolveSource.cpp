/*
 * Runs the source lookup and turns its outcome into what the user sees: nothing for a file in the
 * label's folders, a question for one found on a volume, an error box for a failure. The caller's
 * file name is overwritten only on success, and the lookup's code is passed on as the result.
 */
#include "ResolveSource.h"

#include <QMessageBox>

#include "AppContext.h"
#include "LabelCatalogue.h"
#include "LabelEditor.h"
#include "SourceLookup.h"
#include "TMsgDialog.h"

namespace {
void errorBox(QWidget* owner, const QString& caption, const QString& text) {
    QString t = text;
    // Message texts carry "|" or a carriage return as line break; both become newlines here
    // because QMessageBox knows neither.
    t.replace(QLatin1Char('|'), QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, caption, t, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("platformBox"));
    box.exec();
}
}  // namespace

int ResolveSource(QWidget* owner, QString& fileName, const QString& label, const QStringList& folders,
                  const TResolveServices& s) {
    AppContext& c = s.context;
    const TSourceLookup found = lookUpSource(fileName, folders, label, s.mounts);
    if (found.code == 0) {
        fileName = found.path;
        // The volume folder is filled only when a mounted volume supplied the file, so a hit in
        // the label's own folders asks nothing.
        if (!found.volumeFolder.isEmpty() && s.catalogue && !label.isEmpty()) {
            const QString question =
                c.LocalText("4835", "A forrás a(z) \"%s\" nevű adathordozón található:")
                    .replace(QLatin1String("%s"), label) +
                QLatin1Char('\r') + found.volumeFolder + QLatin1Char('\r') +
                c.LocalText("4836", "Felveszi ezt a mappát a cimke útvonalai közé?");
            const int answer = LocalMessageBox(owner, question, c.LocalText("101", "Figyelem!"),
                                               c.LocalText("MB_YESNO", "&Igen|&Nem"), c.charSet(), 0,
                                               mbYesNo | mbIconQuestion);
            if (answer == mrYes) {
                QStringList paths = s.catalogue->labelPaths(label);
                // A folder the label already lists is not added twice; the list is read again here
                // and written back whole with the new folder at its end.
                if (!paths.contains(found.volumeFolder)) {
                    paths << found.volumeFolder;
                    QString error;
                    if (!s.catalogue->setLabelPaths(label, paths, &error))
                        errorBox(
                            owner, c.LocalText("103", "Hiba"),
                            c.LocalText("7115", "A mappa nem vehető fel a cimke útvonalai közé:") +
                                QLatin1Char('\n') +
                                labelProblemText(c, s.catalogue->lastProblem()));
                }
            }
        }
        // The file counts as found whatever became of the question: a "no" or a folder that could
        // not be saved does not change the result.
        return 0;
    }
    if (found.code == -1) {
        errorBox(owner, c.LocalText("103", "Hiba"),
                 c.LocalText("4831", "A forrás anyag cimkéje: \"%s\"").replace(QLatin1String("%s"), label) +
                     QLatin1Char('\n') +
                     c.LocalText("4832", "Hiányzik a cimkéhez rendelt útvonal leírása.|Használja a \"Beállítások\" menüpontot!"));
        return -1;
    }
    errorBox(owner, c.LocalText("103", "Hiba"),
             c.LocalText("4833", "A forrás nem található a cimkéjéhez megadott útvonalakon.") + QLatin1Char('\n') +
                 c.LocalText("4834", "Használja a \"Beállítások\" menüpontot!"));
    return -2;
}
