// What the new-item wizard and the bulk collection share when they turn a
// file into an item: the name an MP3 file proposes from its tag, and where the
// integration copy of a source goes.
#pragma once

#include <QString>
#include <QStringList>

namespace NewItem {

// The name from the file's ID3 version 1 tag: artist, `separator`, title,
// cut to `maxLength` characters. Empty when the file cannot be read or has
// no such tag. The wizard joins with " - " up to 63 characters, the
// collection with ": " up to 62.
QString mp3TagName(const QString& fileName, const QString& separator, int maxLength);

// The integration copy of `source` for item `id`: the destination folder
// `destinationPath` followed by the installation code, then positions 2 to 9
// of the identifier and the source's extension as it stands ("PA0010001" and
// "/x/Kép.JPG" give "<destination>/A001/A0010001.JPG" under code "A001").
// A folder separator is added after the destination when missing. Empty when
// the identifier is shorter than nine characters.
QString integrationTarget(const QString& destinationPath, const QString& installCode, const QString& id,
                          const QString& source);

// The keyword memo tidied as the wizard and the collection do after adding:
// each line trimmed, empty lines dropped, the rest sorted in the keyword
// list's order (Hungarian, ignoring case); duplicates stay, next to each other.
QStringList tidyKeywordLines(const QStringList& lines);

}  // namespace NewItem
