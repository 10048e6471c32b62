// What the items of a hive hold, by content: for each item the size of its
// source file and, once it was needed, a hash of the bytes, so that files
// about to be collected can be told apart from items the hive already has
// without reading every file again. Kept beside the hive in a small text file
// (the data file's name with ".kah"), written whole by replacing the old one
// and read back tolerantly: a line that does not parse is dropped, a file
// that is damaged or missing only costs hashing again.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CollectWalk.h"

class LabelCatalogue;
class TTBase;

class ContentIndex {
public:
    static QString fileOf(const QString& hiveFile);

    // Reads the file; false (and an empty index) when it is missing or has no
    // valid first line.
    bool load(const QString& file);
    // Writes the whole index to `file` (the loaded file when empty).
    bool save(const QString& file = QString(), QString* error = nullptr);
    void clear();

    // An item's source file; its hash is read later, when a file of the same
    // size turns up.
    void setItem(const QString& id, const QString& absoluteFile, qint64 size, qint64 modified,
                 const QByteArray& hash = QByteArray());
    // Room for `more` items to come, set at once.
    void reserveItems(size_t more);
    void removeItem(const QString& id);
    bool hasItem(const QString& id) const;
    int itemCount() const { return int(m_items.size() - m_removed); }

    // Brings the item entries in step with the hive: entries of items that are
    // gone are dropped, and every item not listed yet is added with the file
    // `resolve` gives for its id (empty: the item has no file to compare).
    // `keepGoing` (may be empty) is asked now and then and stops the work.
    // Returns true when anything changed.
    bool syncWithHive(TTBase& hive, const std::function<QString(const QString& id)>& resolve,
                      const std::function<bool()>& keepGoing = {});

    // The file of a hive's item as the card editor finds it: the record's
    // source through the folders of its label; "" when it resolves nowhere.
    static std::function<QString(const QString& id)> itemFileResolver(TTBase& hive, LabelCatalogue& catalogue);

    // What a look-up tells of the files a walk found (rows of the list).
    struct TFoundContent {
        QHash<int, QString> known;    // row -> identifier of an item with the same content
        QHash<int, int> duplicateOf;  // row -> an earlier row with the same content
        bool stopped = false;         // `keepGoing` ended the look-up early
    };
    // Looks the rows of `found` (below `startFolder`) up among the items, and
    // among themselves: a row whose content an earlier row of the list has is
    // a duplicate of the first such row (a file listed again is a duplicate
    // of its first listing). A row is read only when its size equals an
    // item's or another row's. Hashes of rows compared with items are kept
    // (with their time, so that the next look-up reads neither again); hashes
    // read only to compare rows with each other are not.
    TFoundContent examine(const QString& startFolder, const collect::TFoundFiles& found,
                          const std::function<bool()>& keepGoing = {});

    // For each of `files` (absolute) the identifier of an item with the same
    // content, or an empty text.
    QStringList findKnown(const QStringList& files, const std::function<bool()>& keepGoing = {});

    // Size and modification time (ms since the epoch) of a regular file;
    // false when `file` is not one.
    static bool fileStamp(const QString& file, qint64& size, qint64& modified);

    // Hash of a file's bytes (hex); empty when it cannot be read.
    static QByteArray hashFile(const QString& file);
    // `size`, when not negative, is the file's known length: the bytes up to it.
    static QByteArray hashNative(const char* file, qint64 size = -1);
    // The same for `file` relative to the folder open as `dir` (or AT_FDCWD).
    static QByteArray hashAt(int dir, const char* file, qint64 size = -1);
    // The hash's bytes themselves; false when the file cannot be read.
    static bool digestAt(int dir, const char* file, qint64 size, std::array<char, 32>& digest);

    const QString& fileName() const { return m_fileName; }

private:
    struct Entry {
        QString file;
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray hash;  // hex, empty until computed
    };
    // The hash of `e`'s file, computed when missing or when the file changed.
    QByteArray hashOf(Entry& e);

    // An item's entry, kept small (a hive may hold a million): its
    // identifier and name in pools of bytes, its file as a folder shared with
    // the others and a name, and its hash only once read.
    using Digest = std::array<char, 32>;
    struct Item {
        quint32 idAt = 0;      // the identifier's bytes (UTF-8) in m_ids
        quint32 idLength = 0;  // 0: the item was removed
        quint32 folder = 0;    // in m_folders
        quint32 nameAt = 0;  // the name's bytes (UTF-8) in m_names
        quint32 nameLength = 0;
        quint32 digest = 0;  // 1 + its place in m_digests, 0 when not read yet
        qint64 size = -1;
        qint64 modified = 0;
    };
    Item makeItem(const QString& absoluteFile, qint64 size, qint64 modified, const QByteArray& hash);
    QString fileOfItem(const Item& item) const;
    QByteArray hashOfItem(const Item& item) const;  // hex; empty when not read
    void setHashOfItem(Item& item, const QByteArray& hex);
    // The hash of an item's file, read again when the file changed.
    QByteArray hashOf(Item& item);

    std::string_view idOf(const Item& item) const { return std::string_view(m_ids).substr(item.idAt, item.idLength); }
    QString idText(const Item& item) const;
    // The slot of the item `id` (UTF-8) in m_slots, or the empty slot where
    // it would go.
    size_t slotOf(std::string_view id) const;
    // Room in the slots for `count` items; removed items leave m_items.
    void rehash(size_t count);

    QString m_fileName;
    // The items in the order they were set, found by identifier through
    // m_slots (open addressing: 1 + the place in m_items, 0 for none,
    // kRemovedSlot for a removed item's).
    std::vector<Item> m_items;
    std::string m_ids;
    std::vector<quint32> m_slots = std::vector<quint32>(16, 0);
    size_t m_removed = 0;  // items of m_items removed since the last rehash
    std::vector<QString> m_folders;                 // absolute, ending in "/"
    QHash<QString, quint32> m_folderIndex;
    size_t m_lastFolder = 0;  // the folder of the item set last
    std::string m_names;
    std::vector<Digest> m_digests;
    QHash<QString, Entry> m_files;  // hashes of collected-from files, by path
};
