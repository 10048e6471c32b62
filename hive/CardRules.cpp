/*
 * Holds the steps around saving a card: checking its text, building the record, teaching the
 * label's folder to the catalogue, cleaning keywords, copying the source file and wording a failed
 * update. The functions keep no state between calls and hand their outcome back as values.
 * recordForSave repeats none of the checks of checkCard, so a card has to pass that one first.
 */
#include "CardRules.h"

#include "AnsiCodec.h"
#include "LabelCatalogue.h"
#include "SourceCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CardRules {

namespace {

// Lower-cases the ASCII letters only; accented letters keep their case.
QString asciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

// The comparison minds case, and a repeated keyword keeps its first place.
void appendOnce(QStringList& list, const QString& keyword) {
    if (!keyword.isEmpty() && !list.contains(keyword)) list << keyword;
}

}  // namespace

// Reports the first failure found: an empty name, keyword list, label or file in that order, then
// the label's form, then characters the hive cannot hold, then control characters. An empty
// description is accepted, and control characters in it are not looked for.
TCheckFailure checkCard(const TCardText& card) {
    TCheckFailure f;
    if (card.name.isEmpty()) {
        f.field = cfName;
        f.textId = QStringLiteral("4010");
        f.text = QStringLiteral("Megnevezés megadása nélkül a|rögzítés nem lehetséges.");
    } else if (card.keys.isEmpty()) {
        f.field = cfKeys;
        f.textId = QStringLiteral("4011");
        f.text = QStringLiteral("Kulcsszó megadása nélkül a|rögzítés nem lehetséges.");
    } else if (card.label.isEmpty()) {
        f.field = cfLabel;
        f.textId = QStringLiteral("4012");
        f.text = QStringLiteral("Cimke megadása nélkül a|rögzítés nem lehetséges.");
    } else if (card.file.isEmpty()) {
        f.field = cfFile;
        f.textId = QStringLiteral("4013");
        f.text = QStringLiteral("Forrás megadása nélkül a|rögzítés nem lehetséges.");
    }
    if (!f.ok()) return f;
    // Problem 4090 is left to the loop below, which also reports the offending character and looks
    // at the name and the keywords before the label.
    if (const TLabelProblem p = labelNameProblem(card.label); !p.ok() && p.textId != QLatin1String("4090")) {
        f.field = cfLabel;
        f.textId = p.textId;
        f.text = p.text;
        f.arg = p.arg;
        return f;
    }
    // Text with a character the hive cannot hold is refused before anything is written.
    const std::pair<TCardField, QString> texts[] = {{cfName, card.name},
                                                    {cfKeys, card.keys.join(QString())},
                                                    {cfLabel, card.label},
                                                    {cfFile, card.file},
                                                    {cfDesc, card.desc.join(QString())}};
    for (const auto& [field, text] : texts) {
        // A null QChar means that nothing was found. The lists can be joined without a separator
        // because only the field is reported, not the position.
        const QChar bad = AnsiCodec::firstNonAnsi(text);
        if (bad.isNull()) continue;
        f.field = field;
        f.textId = QStringLiteral("4090");
        f.text = QStringLiteral("A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető.");
        f.bad = bad;
        return f;
    }
    // A TAB in the name splits its card-list entry (the identifier is the
    // text after the first one); in a keyword or the file name a control
    // character leaves a text that cannot be looked up or resolved.
    const std::pair<TCardField, QString> singleLine[] = {
        {cfName, card.name}, {cfKeys, card.keys.join(QString())}, {cfFile, card.file}};
    for (const auto& [field, text] : singleLine)
        for (const QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                f.field = field;
                f.textId = QStringLiteral("6121");
                f.text = QStringLiteral("A szöveg vezérlő karaktert (például tabulátort) tartalmaz,|így nem rögzíthető.");
                return f;
            }
    return f;
}

// The record gets the file name alone; the folder is returned beside it, for learnLabelFolder
// takes it separately. With identifier "P12" a thumbnail name "p12" leaves `dia` unset, while
// "P07" is written.
TCardToSave recordForSave(const TCardText& card, const QStringList& labelFolders, const QDateTime& now) {
    const TSourceForSave source = sourceForSave(card.file, labelFolders);
    TCardToSave out;
    ItemRecord& rec = out.record;
    rec.id = card.id;
    rec.name = card.name;
    rec.keys = card.keys;
    rec.label = card.label;
    rec.sourceFile = source.fileName;
    rec.timeText = itemTimeText(now);
    // The thumbnail name is written only when it differs from the identifier.
    if (!card.thumbName.isEmpty() && card.thumbName.compare(card.id, Qt::CaseInsensitive) != 0)
        rec.dia = card.thumbName;
    rec.desc = card.desc;
    out.folder = source.folder;
    return out;
}

// False also means that there was nothing to learn: for a known label, no folder or one already
// listed. `error` is not touched then, which tells this from a failed write.
bool learnLabelFolder(LabelCatalogue& catalogue, const QString& label, const QString& folder, bool knownLabel,
                      QString* error) {
    // A new label gets its catalogue entry even without a folder, with an empty list.
    if (!knownLabel) return catalogue.setLabelPaths(label, folder.isEmpty() ? QStringList() : QStringList{folder}, error);
    // Folder names keep their case: another case is another folder here.
    if (folder.isEmpty() || catalogue.labelPaths(label).contains(normalizedFolder(folder))) return false;
    return catalogue.addFolderInFront(label, folder, error);
}

// Duplicates are looked for after the lower-casing: "Alma" and "ALMA" become one "alma", while
// "ÉVA" becomes "Éva".
QStringList newItemKeywords(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) appendOnce(out, asciiLower(line));
    return out;
}

// Case is kept here, so "Alma" and "alma" both stay; a line of blanks is trimmed to nothing and
// dropped.
QStringList editedKeywords(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) appendOnce(out, line.trimmed());
    return out;
}

TIntegration integrateSource(const QString& source, const QString& target, bool overwrite, bool deleteSource) {
    TIntegration r;
    if (target.isEmpty()) {
        r.error = QStringLiteral("no target for the copy");
        return r;
    }
    // The system folder is made with its missing parents.
    const QString folder = QFileInfo(target).absolutePath();
    // An existing folder counts as success.
    if (!QDir().mkpath(folder)) {
        r.error = QStringLiteral("cannot create the folder ") + folder;
        return r;
    }
    // On failure the user's file has not been touched and `copied` stays false.
    if (!SourceCopy::copy(source, target, overwrite, &r.error)) return r;
    r.copied = true;
    // The user's file goes only when the copy is there whole and is not that file.
    if (deleteSource && SourceCopy::targetState(source, target) != SourceCopy::tsSameFile) {
        QFile file(source);
        r.sourceDeleted = file.remove();
        // `copied` stays true here although `error` is set: the copy is in place and the user's
        // file remains. Callers must not read a filled `error` as a failed copy.
        if (!r.sourceDeleted) r.error = file.errorString();
    }
    return r;
}

// 0 gives an empty message, and a result without its own case gets the general text 4091, so a new
// result code needs a case here to be told apart.
TSaveMessage updateFailureText(int result) {
    switch (result) {
    case 0:
        return {};
    case kChangedMeanwhile:
        return {QStringLiteral("4050"), QStringLiteral("Az elemet a betöltése óta egy másik program módosította.")};
    case kDeletedMeanwhile:
        return {QStringLiteral("4051"), QStringLiteral("Az elemet a betöltése óta egy másik program törölte a kaptárból.")};
    case -2:
        return {QStringLiteral("4052"), QStringLiteral("A kaptár most foglalt vagy írásvédett, az elem nem menthető.")};
    case -9:
        return {QStringLiteral("4053"), QStringLiteral("A kaptár javításra szorul (félbemaradt karbantartás),|az elem nem menthető.")};
    case kUnsafeShare:
        return {QStringLiteral("7700"),
                QStringLiteral("A kaptár olyan GlusterFS-csatoláson van, amely elveszítheti más gépek írásait,|ezért itt csak olvasható, az elem nem menthető.|Biztonságos beállítás: gluster volume set KÖTET performance.quick-read off")};
    case kIdentifierTaken:
        return {QStringLiteral("6107"), QStringLiteral("Az elem azonosítója már foglalt a kaptárban, az elem nem menthető.")};
    default:
        return {QStringLiteral("4091"), QStringLiteral("Az elem mentése nem sikerült.")};
    }
}

}  // namespace CardRules
