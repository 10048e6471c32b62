// The windows' side of lessons that travel: asking where a package goes,
// its progress and summary, and what opening a package teaches the user's
// label catalogue.
#pragma once

#include <QString>
#include <QStringList>

#include "PackageExport.h"

class QWidget;
class AppContext;

// Asks for the package folder (a name typed in a save dialog opened at
// `startFolder`) unless `chosenFolder` is given, makes the package with a
// progress dialog that can cancel it, and reports the outcome. Returns the
// number of items in the package, or -1 when none was made.
int exportPackageWithProgress(QWidget* owner, const AppContext& context, const TPackageSource& from,
                              const QStringList& ids, const QString& startFolder, const QString& chosenFolder = {});

// After a hive has opened: when it is a package whose labels the user's
// catalogue does not know yet, asks once whether to learn them, and does.
void offerPackageLabels(QWidget* owner, const AppContext& context, LabelCatalogue& user, const QString& hiveFile);
