/*
 * Finds the file that a card's source text names and words what the user reads when it cannot be
 * handed over. pickForCaller joins the two: handOffSource looks the file up, pathRefusal tests its
 * path, and the first that fails decides the refusal. No state is kept; the table texts come from
 * the context by id, each with a default.
 */
#include "HandOffTexts.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "HandOff.h"
#include "LabelCatalogue.h"

QString handOffSource(const QString& sourceText, const QStringList& folders) {
    QString found = sourceText;
    found.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Separators are turned before the lookup, so "a\b.jpg" is searched as "a/b.jpg". Zero from
    // resolveSourcePath means found.
    if (found.isEmpty() || resolveSourcePath(found, folders) != 0) return {};
    return found;
}

namespace handOffTexts {

QString areaUnusable(const AppContext& c, const QString& problem) {
    return c.LocalText("7040", "A hívó program átadási területe nem használható, így a kiválasztott "
                               "elemet nem kapja meg.|Indítsa újra a hívó programot.") +
           QLatin1Char('\n') + problem;
}

QString sourceMissing(const AppContext& c) {
    return c.LocalText("4005", "A forrás fájl nem található!|Tegye elérhetővé a meghajtót, vagy| "
                               "pontosítsa az elérési útvonalat a|\"Beállítások\" menüpontban.");
}

QString pathRefusal(const AppContext& c, const QString& path) {
    if (AnsiCodec::isAnsi(path)) return {};
    return c.LocalText("4092", "A forrás elérési útja nem adható át:|%s").replace(QLatin1String("%s"), path);
}

QString copyFailure(const AppContext& c, SourceCopy::TCopyFailure failure, const QString& error, const QString& source,
                    const QString& target) {
    QString why;
    switch (failure) {
    case SourceCopy::cfDiskFull: why = c.LocalText("4970", "Nincs elég hely a lemezen:|%s"); break;
    case SourceCopy::cfReadOnly: why = c.LocalText("4971", "A cél mappa nem írható:|%s"); break;
    case SourceCopy::cfExists: why = c.LocalText("4972", "Közben létrejött egy ilyen nevű állomány:|%s"); break;
    case SourceCopy::cfSourceUnreadable: why = c.LocalText("4973", "A forrás fájl nem olvasható:|%s"); break;
    // Any other cause is said in the user's language; the system's reason
    // (English) is for the command line only.
    default: why = c.LocalText("7117", "A fájl nem írható ide:|%s"); break;
    }
    (void)error;
    // Only an unreadable source is named by its own path; the other causes name the target. `why`
    // is filled first and then fills the outer text, so a full disk at /t/a.jpg reads as three
    // lines ending in that path.
    why.replace(QLatin1String("%s"), failure == SourceCopy::cfSourceUnreadable ? source : target);
    QString t = c.LocalText("4963", "A másolás nem sikerült:|%s");
    return t.replace(QLatin1String("%s"), why).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

TPick pickForCaller(const AppContext& c, const QString& sourceText, const QStringList& folders) {
    const QString found = handOffSource(sourceText, folders);
    if (found.isEmpty()) return {{}, sourceMissing(c)};
    // Tested at the choice because THandOff::finish writes nothing and returns false for a path
    // without an ANSI form.
    if (QString refusal = pathRefusal(c, found); !refusal.isEmpty()) return {{}, refusal};
    return {found, {}};
}

}  // namespace handOffTexts
