// Turns the files a collection found into items of the open hive: one new
// identifier each, the integration copy into the system folder, the thumbnail
// of a picture, the name (an MP3's tag or the file name), the record, the
// keywords and the source label. Thumbnails are made on worker threads while
// the records are written in batches under one hold of the hive's files; a
// batch is written on a thread of its own while the next one is made.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

#include "CollectWalk.h"
#include "LabelCatalogue.h"

class TTBase;
class LabelCatalogue;
class KeywordFile;
class ContentIndex;

struct TCollectJob {
    QString startFolder;   // absolute; a trailing "/" is added when missing
    // The files found below the start folder, and which of them to collect,
    // in order (all when `rows` is empty).
    std::shared_ptr<const collect::TFoundFiles> files;
    std::vector<int> rows;
    QString label;
    QStringList keywords;  // as typed: stored so in the items, lower-cased in the keyword list
    collect::TPatternTexts patterns;  // tell each file's type
    bool integrate = false;       // copy each file into destinationPath + installCode
    bool deleteSources = false;   // with integrate: delete each file once its item is stored
    bool makeThumbnails = true;   // for pictures
    QString destinationPath;
    QString installCode;
    QString hiveHighest = QStringLiteral("0000");  // the hive's highest identifier counter
    QString albumDir;
    int threads = 2;              // thumbnail makers

    // Collects `lines` (paths below the start folder).
    void setLines(const QStringList& lines);
    int count() const;
    int row(int i) const { return rows.empty() ? i : rows[size_t(i)]; }
};

struct TCollectProblem {
    enum Kind {
        cpUnreadable,    // the file cannot be read: no item
        cpNoType,        // no type claims the file: no item
        cpBadName,       // the path holds a control character or "\\", which no item can resolve: no item
        cpNotStorable,   // a text of the item has no Windows-1250 form: no item
        cpCopyFailed,    // the integration copy failed: the item refers to the original
        cpNoThumbnail,   // the picture could not be loaded: the item has no thumbnail
        cpThumbnailNotSaved,
        cpStoreRefused,  // the hive did not take the record
        cpSourceNotDeleted
    };
    Kind kind;
    QString file;    // absolute
    QString reason;  // English, from the system or the loader
    TUserReason why;  // the same for the user, where a text names the cause
};

struct TCollectResult {
    QStringList entries;  // card-list entries of the new items, in the order made (unless told one by one)
    QStringList ids;
    int itemsMade = 0;
    int skippedByType = 0;  // files no type claims (each also among the problems)
    QVector<TCollectProblem> problems;
    bool cancelled = false;
    bool keywordsGrew = false;
    QString error;        // set when nothing could be made at all (identifiers, label), in English
    TLabelProblem labelProblem;  // when the label's folders could not be stored: why, for the user
};

class Collector {
public:
    Collector(TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords);

    // The content index that learns each new item (may be null).
    void setContentIndex(ContentIndex* index) { m_index = index; }

    // Called with the number of files done and their total, at most every
    // few tens of milliseconds and at the end; returns false to stop. Items
    // made by then are stored whole, the rest are not begun.
    std::function<bool(int done, int total)> progress;
    // The source of the item being made, for a progress display: valid
    // while `progress` is called.
    const QString& currentFile() const { return m_current; }
    int reportEveryMs = 40;
    // Told of each item once it is stored, with its card-list entry. When
    // set, the result's entries and ids stay empty: a caller that shows the
    // items as they come needs no second list of them.
    std::function<void(const QString& entry, const QString& id)> made;
    // Asked when an integration target exists already: true overwrites it,
    // false keeps the original and the item refers to it. Unset: no overwrite.
    std::function<bool(const QString& target)> overwrite;

    // The batches are written on another thread: until run() returns, the
    // hive is the collector's, and the callbacks above must not use it.
    TCollectResult run(const TCollectJob& job);

    // Records in one write at most (identifiers are handed out as many at a
    // time), and the longest time records wait for it. Each write rewrites
    // the hive's indexes: fewer writes cost less, smaller ones hold less.
    static constexpr int kMaxBatch = 10000;
    static constexpr int kFlushEveryMs = 2000;
    int batchLimit = kMaxBatch;

private:
    TTBase& m_hive;
    LabelCatalogue& m_catalogue;
    KeywordFile& m_keywords;
    ContentIndex* m_index = nullptr;
    QString m_current;
};

// Why a path below the start folder cannot name an item's source: a control
// character (a TAB splits the card-list entry, a line break the record) or a
// "\\" (read back as a folder separator, so the item would never resolve).
// Empty when it can.
QString badSourceLine(const QString& line);
