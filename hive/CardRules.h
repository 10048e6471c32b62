// The rules of recording an item that need no window: the checks before a
// save, the record a card is saved as, what the label catalogue learns from a
// source file, the keywords a new or edited card takes, the integration copy
// of a source, and what a refused save tells the user. The card editor, the
// new-item wizard, the bulk collection and the import call them.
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
    QString arg;  // fills "%s" when set (a label's limit or reserved name)
    bool ok() const { return field == cfNone; }
};

// Name, keywords, label and source file must be given, checked in that order;
// the label must be one the catalogue can hold (labelNameProblem); then every
// text must have a Windows-1250 form.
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

// The keywords a new item takes from the wizard's lines: ASCII letters
// lower-cased, each keyword once, in the order given. Lines are not trimmed;
// empty ones are dropped.
QStringList newItemKeywords(const QStringList& lines);
// The keywords an edited card takes back: each line trimmed, empty lines
// dropped, each keyword once, in the order given.
QStringList editedKeywords(const QStringList& lines);

// The integration copy of an item's source: `source` copied to `target`
// (replacing it only with `overwrite`), then, with `deleteSource`, the user's
// file removed, but only after the copy is complete. The item then refers to
// `target`.
struct TIntegration {
    bool copied = false;
    bool sourceDeleted = false;
    QString error;  // why the copy failed, or why the source stays
};
TIntegration integrateSource(const QString& source, const QString& target, bool overwrite, bool deleteSource);

// What a refused update of an edited card tells the user: the text id and
// its default for a result of TTBase::UpdateRecordAsRead. Empty for 0.
struct TSaveMessage {
    QString textId;
    QString text;
};
TSaveMessage updateFailureText(int result);

// Result codes of TTBase::UpdateRecordAsRead the editor answers with a question.
inline constexpr int kChangedMeanwhile = -7;
inline constexpr int kDeletedMeanwhile = -4;
// A new card's identifier names a record the hive holds already.
inline constexpr int kIdentifierTaken = -10;
// The hive's mount is one where writes get lost: it is only read there.
inline constexpr int kUnsafeShare = -11;

}  // namespace CardRules
