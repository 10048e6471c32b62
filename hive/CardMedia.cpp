/*
 * Reads a card's record from the hive by identifier and takes from it the thumbnail picture or
 * what the projector starts from.
 */
#include "CardMedia.h"

#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "Thumbnails.h"

namespace {

// False, with `rec` untouched, when toStore refuses the identifier, the key is empty or ReadRecord
// returns anything but 0.
bool readCard(TTBase& db, const QString& id, ItemRecord& rec) {
    TStringList lines;
    std::string key;
    if (!toStore(id, key) || key.empty() || db.ReadRecord(key, &lines) != 0) return false;
    rec = ItemRecord::fromLines(lines);
    return true;
}

}  // namespace

QImage cardThumbnail(TTBase& db, const QString& id, const AlbumArchive& album, const QString& albumDir,
                     const QString& hiveFile) {
    ItemRecord rec;
    QImage picture;
    if (readCard(db, id, rec) && rec.hasThumbnail())
        thumbnails::fetchThumbnail(rec.thumbName(), album, albumDir, thumbnails::hiveAlbumDir(hiveFile), picture);
    return picture;
}

TSlideSource slideSourceOf(TTBase& db, LabelCatalogue& catalogue, const QString& id) {
    TSlideSource source;
    ItemRecord rec;
    if (!readCard(db, id, rec)) {
        source.result = -3;  // the card has gone: passed over like a sound
        return source;
    }
    source.label = rec.label;
    source.name = rec.name.section(QLatin1Char('\n'), 0, 0);
    source.labelMissing = !catalogue.hasLabel(rec.label);
    // Without a catalogue record the path stays empty while `result` is still 0, so `labelMissing`
    // has to be looked at as well.
    if (!source.labelMissing) source.path = rec.sourceFile;
    return source;
}
