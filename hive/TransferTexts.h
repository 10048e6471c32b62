// The texts a user reads about saved lists, imports, exports and the hive's
// protection: every reason comes through the language table.
#pragma once

#include <QString>

#include "HiveRights.h"
#include "HiveTransfer.h"
#include "SavedList.h"

class AppContext;

// Why a transfer, or opening its other hive, failed: one line naming `hive`.
QString transferFailureText(const AppContext& c, TTransferFailure f, const QString& hive);

// Why a saved list was refused.
QString savedListFailureText(const AppContext& c, TSavedListFailure f, const QString& file);

// Why a password or the rights record was not stored: the reason alone, for
// the "%s" of the box's text.
QString rightsFailureText(const AppContext& c, TRightsFailure f);

// The hive's protection (passwords or copyright note) was not stored: the
// whole message, with its reason.
QString protectionFailureText(const AppContext& c, TRightsFailure f);
