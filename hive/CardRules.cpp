#include "CardRules.h"

#include "AnsiCodec.h"
#include "LabelCatalogue.h"

namespace CardRules {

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
    // Text with a character the hive cannot hold is refused before anything is written.
    const std::pair<TCardField, QString> texts[] = {{cfName, card.name},
                                                    {cfKeys, card.keys.join(QString())},
                                                    {cfLabel, card.label},
                                                    {cfFile, card.file},
                                                    {cfDesc, card.desc.join(QString())}};
    for (const auto& [field, text] : texts) {
        const QChar bad = AnsiCodec::firstNonAnsi(text);
        if (bad.isNull()) continue;
        f.field = field;
        f.textId = QStringLiteral("4090");
        f.text = QStringLiteral("A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető.");
        f.bad = bad;
        return f;
    }
    return f;
}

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

bool learnLabelFolder(LabelCatalogue& catalogue, const QString& label, const QString& folder, bool knownLabel,
                      QString* error) {
    if (!knownLabel) return catalogue.setLabelPaths(label, folder.isEmpty() ? QStringList() : QStringList{folder}, error);
    // Folder names keep their case: another case is another folder here.
    if (folder.isEmpty() || catalogue.labelPaths(label).contains(normalizedFolder(folder))) return false;
    return catalogue.addFolderInFront(label, folder, error);
}

}  // namespace CardRules
