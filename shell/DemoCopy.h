// The user's own copy of the installed demo hive, made on the first start:
// the hive with its companion files and saved list, its sample sources, its
// thumbnails in the user's album, and the label "Minta" in the user's label
// catalogue pointing at the copied sources.
#pragma once

#include <QString>

class LabelCatalogue;

struct TDemoCopy {
    bool ok = false;
    QString hive;   // the copied hive
    QString list;   // its saved list of every item
    QString error;  // English, for the log; the start goes on without the demo
};

// The installed demo in the installation's share folder `dataDir`; empty when
// it is not installed.
QString installedDemoFolder(const QString& dataDir);

// Copies `demoFolder` to `target` (made when missing; files there already are
// kept), the thumbnails of its "IGK/" into `albumDir` (files of the same name
// are kept), puts `target` + "media/" in front of the label "Minta" and moves
// the catalogue's identifier counter of `installCode` past the demo's items,
// so that the user's new items never take a demo item's identifier.
TDemoCopy makeDemoCopy(const QString& demoFolder, const QString& target, const QString& albumDir,
                       LabelCatalogue& catalogue, const QString& installCode);
