// The album archive of a hive: JPEG thumbnails stored one after another in
// the ".igk" file, found through the ".igx" index of 276-byte entries.  The
// index is read once when a hive is opened and kept in a hash table, so a
// fetch costs one look-up and one read, however large the archive.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <vector>

class AlbumArchive {
public:
    static constexpr int kHeaderSize = 64;
    static constexpr int kEntrySize = 276;
    static constexpr int kOffsetAt = 272;
    // A thumbnail's JPEG is a few kilobytes: an entry larger than this is
    // damage, not a picture, and is not read.
    static constexpr qint64 kMaxEntryBytes = qint64(16) << 20;

    // Reads the index beside `hiveDataFile` (its extension changed to
    // ".igx"; the pictures in ".igk"). False, and an empty archive, when
    // either file is missing or the index cannot be read.
    bool load(const QString& hiveDataFile);
    void clear();

    bool isLoaded() const { return !m_imagesFile.isEmpty(); }
    int entryCount() const { return m_entryCount; }

    // The entry named `thumbName`: the first entry whose file name without
    // folder and extension equals it ignoring case. -1 when none.
    qint64 offsetOf(const QString& thumbName) const;

    // The bytes of that entry: from its offset up to the next entry's
    // picture or the end of the images file. Empty when not found or
    // unreadable (the error says why).
    QByteArray entryBytes(const QString& thumbName, QString* error = nullptr) const;

    // Decodes the entry into `picture`; false (picture untouched) when the
    // entry is missing or its picture cannot be decoded.
    bool fetch(const QString& thumbName, QImage& picture) const;

    // The upper-case key the index is looked up by: the name without folder
    // and extension.
    static QString keyOf(const QString& fileName);

private:
    QString m_imagesFile;
    qint64 m_imagesSize = 0;
    int m_entryCount = 0;
    QHash<QString, quint32> m_offsets;
    std::vector<quint32> m_sortedOffsets;  // every distinct offset, ascending
};
