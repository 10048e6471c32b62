// The rules of recording an item that need no window: the checks before a
// save, the record a card is saved as and what the label catalogue learns
// from a source file. The card editor, the new-item wizard, the bulk
// collection and the import call them.
#pragma once

#include "ItemRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class LabelCatalogue;

namespace CardRules {

// A card as the user has typed it.
struct TCardText {
    QString id;
    QString name;
    QStringList keys;
    QString label;
    QString file;       // the source file text: a full path or relative to a label folder
    QStringList desc;
    QString thumbName;  // empty: the item's own thumbnail name
};

enum TCardField { cfNone, cfName, cfKeys, cfLabel, cfFile, cfDesc };

// The first check that refuses a save: the field to go back to and the
// warning's text id with its default. `bad` is the character the hive cannot
// hold when that is the reason (text id "4090", "%s" to be filled).
struct TCheckFailure {
    TCardField field = cfNone;
    QString textId;
    QString text;
    QChar bad;
    bool ok() const { return field == cfNone; }
};

// Name, keywords, label and source file must be given, checked in that order;
// then every text must have a Windows-1250 form.
TCheckFailure checkCard(const TCardText& card);

// The record a checked card is saved as, and the folder its label learns.
// The card keeps the source's file name; the folder part goes to the label
// (see sourceForSave). `now` is the time of the save.
struct TCardToSave {
    ItemRecord record;
    QString folder;  // absolute, ending in "/"; empty: the label learns nothing
};
TCardToSave recordForSave(const TCardText& card, const QStringList& labelFolders, const QDateTime& now);

// Teaches the catalogue a saved card's source folder. A known label gets
// `folder` in front of its folders unless it lists it already; an unknown one
// is created with that folder (or none). True when the catalogue changed.
bool learnLabelFolder(LabelCatalogue& catalogue, const QString& label, const QString& folder, bool knownLabel,
                      QString* error = nullptr);

}  // namespace CardRules
