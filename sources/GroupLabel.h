// The group label change: many cards get one source label in one step.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "TBase.h"

struct TGroupLabelResult {
    int changed = 0;     // records written with the new label
    int missing = 0;     // identifiers the hive does not hold (skipped)
    bool failed = false; // the hive refused the write
    QString error;       // English
};

class GroupLabel {
public:
    // Why `label` cannot be given, or an empty text: the rules of every label
    // (labelNameProblem), in English.
    static QString labelProblem(const QString& label);

    // Sets line 1 of PROPS (the label) to `label` and line 3 (time of the last
    // save) to `timeStamp` in every record of `ids`; a shorter PROPS field is
    // completed with empty lines (the source file line stays as it was). The
    // records are written back in one batch. `progress` gets (done, total).
    static TGroupLabelResult apply(TTBase& db, const QStringList& ids, const QString& label,
                                   const QString& timeStamp,
                                   const std::function<void(int, int)>& progress = {});
};
