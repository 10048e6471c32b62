// The item a calling program asked for at start, as the card list shows it.
#pragma once

#include "TBase.h"

#include <QString>
#include <QStringList>

// The card-list entry ("name<TAB>identifier") of `wantedId` when the open
// hive `db` holds it; empty when no hive is open, nothing was asked for or
// the hive has no such item (the caller then gets the search of its type).
QString startupEntry(TTBase& db, bool hiveOpen, const QString& wantedId);

// The saved list (".klg") or hive (".kap") the command line names to be
// opened at start: the last existing file with either extension (any letter
// case) after the program itself, made absolute; empty when there is none.
QString startFileOf(const QStringList& arguments);
