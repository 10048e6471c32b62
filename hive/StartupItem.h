// The item a calling program asked for at start, as the card list shows it.
#pragma once

#include "TBase.h"

#include <QString>

// The card-list entry ("name<TAB>identifier") of `wantedId` when the open
// hive `db` holds it; empty when no hive is open, nothing was asked for or
// the hive has no such item (the caller then gets the search of its type).
QString startupEntry(TTBase& db, bool hiveOpen, const QString& wantedId);
