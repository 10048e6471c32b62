// Which items of a hive show a thumbnail: an item shows the one its "$DIA"
// names, or, without "$DIA", the one named by positions 2 to 9 of its
// identifier ("-" shows none).
#pragma once

#include "TBase.h"

#include <QString>

// Whether an item other than `exceptId` shows the thumbnail `thumbName`
// (compared without regard to case). A hive that cannot be read counts as
// using it: its files are then never deleted.
bool thumbnailUsedByOthers(TTBase& db, const QString& thumbName, const QString& exceptId);
