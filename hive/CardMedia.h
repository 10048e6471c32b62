// What the card grid, the viewer and the projector read of a card in the open
// hive: its thumbnail from the album, and where its source is looked for.
#pragma once

#include "TBase.h"

#include <QImage>
#include <QString>

class AlbumArchive;
class LabelCatalogue;

// What the main window finds out about a card for the projector.
struct TSlideSource {
    int result = 0;          // 0 found; -1/-2 not found (the resolution has told the user);
                             // -3 the card has gone from the hive
    bool labelMissing = false;  // the label has no record in the catalogue
    QString label;
    QString name;            // first line of the card's name
    QString path;            // the resolved source file
};

// The thumbnail of card `id` of the hive `hiveFile` open on `db`, from its
// album; null when the card is not there or shows none.
QImage cardThumbnail(TTBase& db, const QString& id, const AlbumArchive& album, const QString& albumDir,
                     const QString& hiveFile);
// Card `id` as the projector starts from it: its label, the first line of
// its name and its stored source file (`path`, still to be resolved through
// the label's folders). `result` -3 when the card has gone; `labelMissing`
// when its label has no record in `catalogue`.
TSlideSource slideSourceOf(TTBase& db, LabelCatalogue& catalogue, const QString& id);
