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

// A package in one ".zip" chosen to be opened: unpacks it into `chosenFolder`
// or, without one, into a new folder beside it named after it (asking first,
// and offering another folder; a folder unpacked before is opened as it is).
// Returns the package's saved list (or its hive when it has none) to open,
// or empty when nothing is to be opened.
QString openPackageArchive(QWidget* owner, const AppContext& context, const QString& zipFile,
                           const QString& chosenFolder = {});

// After a hive has opened: when it is a package whose labels the user's
// catalogue does not know yet, asks once per package whether to add them to
// the user's labels or to use them in place while the hive is open (a label
// of the same name with other folders asked about), and does so. The choice
// is remembered for the package; the labels of a package open before are
// given up.
void offerPackageLabels(QWidget* owner, const AppContext& context, LabelCatalogue& user, const QString& hiveFile);
