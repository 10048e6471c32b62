// What the user reads when an item is handed to the program that called this
// one: every text through the language table.
#pragma once

#include <QString>
#include <QStringList>

#include "SourceCopy.h"

class AppContext;

// The file a card's source text (`sourceText`, either separator) names, found
// through its label's `folders`; empty when it names none or none holds it.
QString handOffSource(const QString& sourceText, const QStringList& folders);

namespace handOffTexts {

// The calling program's hand-off area cannot be used (`problem` says why):
// it would wait in vain for the item chosen.
QString areaUnusable(const AppContext& c, const QString& problem);
// The card's source file is not to be found.
QString sourceMissing(const AppContext& c);
// Why `path` cannot be handed over (the caller reads Windows-1250 text);
// empty when it can.
QString pathRefusal(const AppContext& c, const QString& path);
// Why copying `source` to `target` for the caller failed; `error` (English)
// stands in where the cause is not known.
QString copyFailure(const AppContext& c, SourceCopy::TCopyFailure failure, const QString& error, const QString& source,
                    const QString& target);

// What the calling program gets for the card whose source text is
// `sourceText`: the file found through its label's `folders`; or, when there
// is none or the caller could not read its path, why (`path` then empty).
struct TPick {
    QString path;
    QString refusal;
};
TPick pickForCaller(const AppContext& c, const QString& sourceText, const QStringList& folders);

}  // namespace handOffTexts
