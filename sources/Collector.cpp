#include "Collector.h"

#include "HiveFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "ContentIndex.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "NewItem.h"
#include "SourceCopy.h"
#include "TBase.h"
#include "Thumbnails.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Keywords enter the keyword list with the letters A to Z lowered, as typed otherwise.
QString lowerAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

struct Pending {
    int row;  // of the found files
    QChar letter;
};

// An item made and waiting for its batch to be written (many wait at a
// time: kept small).
struct Made {
    QString id;
    QString entry;
    int row = 0;           // of the found files
    QString copy;          // the integration copy the item refers to; empty: it refers to the found file
    qint64 size = -1;      // of the file when known, else read once the item is stored
    qint64 modified = 0;
    bool copyMade = false;      // the copy did not exist before: removed when the record is refused
    bool deleteSource = false;  // the found file is deleted once the record is stored
    bool thumbnailSaved = false;
};

// Identifiers for the items `from` on and, for each, the result of checking
// that its file can be read.
struct Chunk {
    int from = 0;
    int count = 0;    // of items
    QStringList ids;  // empty when they could not be handed out
    QString idError;
    std::vector<int> errors;  // 0 when the file can be read, else why not (errno)
    std::chrono::steady_clock::time_point checked;  // when the checks began
};

// A file checked longer ago than this is checked again before its item is
// made (a slow collection, of thumbnails, may reach it minutes later).
constexpr auto kCheckedLately = std::chrono::seconds(2);

// Prepares the chunks of `total` items in order: the first, a short one, on
// the calling thread (the items wait for it), the rest on a thread of its own
// once started, at most two ahead of the one in use. After a chunk whose
// identifiers could not be handed out, none follows.
// Why a copy failed, for the user; nothing where the system's reason is all there is.
TUserReason copyFailureReason(SourceCopy::TCopyFailure failure, const QString& source, const QString& target) {
    switch (failure) {
    case SourceCopy::cfDiskFull: return systemReason(ENOSPC);
    case SourceCopy::cfReadOnly: return systemReason(EACCES);
    case SourceCopy::cfExists: return systemReason(EEXIST);
    case SourceCopy::cfSourceUnreadable: return fileNotRead(source);
    case SourceCopy::cfOther: return fileNotWritten(target);
    case SourceCopy::cfNone: break;
    }
    return {};
}

// The loader's reason as the table's text.
TUserReason pictureFailureReason(const PictureInfo& info) {
    TUserReason r;
    pictureFailureText(info, [&r](const QString& id, const QString& text) {
        r.textId = id;
        r.text = text;
        return text;
    });
    r.arg = info.kind;
    return r;
}

class Ahead {
public:
    using Prepare = std::function<bool(Chunk&)>;
    Ahead(Prepare prepare, int total, int limit) : m_prepare(std::move(prepare)), m_total(total), m_limit(limit) {}
    ~Ahead() { stop(); }
    Chunk first() {
        Chunk c;
        c.count = std::min({m_limit, m_total, kFirstChunk});
        m_failed = !m_prepare(c);
        m_next = c.count;
        return c;
    }
    void start() {
        if (m_failed || m_next >= m_total) return;
        m_thread = std::thread([this] {
            for (;;) {
                Chunk c;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock, [this] { return m_stop || m_ready.size() < 2; });
                    if (m_stop || m_next >= m_total) return;
                    c.from = m_next;
                    c.count = std::min(m_limit, m_total - m_next);
                    m_next += c.count;
                }
                const bool ok = m_prepare(c);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ready.push_back(std::move(c));
                m_changed.notify_all();
                if (!ok) {
                    m_next = m_total;
                    return;
                }
            }
        });
    }
    // The next chunk in order; one without identifiers when none is coming.
    Chunk next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || !m_thread.joinable() || m_stop; });
        if (m_ready.empty()) {
            Chunk none;
            none.idError = QStringLiteral("no identifiers could be handed out");
            return none;
        }
        Chunk c = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return c;
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    static constexpr int kFirstChunk = 500;
    Prepare m_prepare;
    const int m_total, m_limit;
    int m_next = 0;
    bool m_failed = false;
    bool m_stop = false;
    std::deque<Chunk> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

}  // namespace

QString badSourceLine(const QString& line) {
    for (const QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the name holds a control character (U+%1)").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        if (c == QLatin1Char('\\')) return QStringLiteral("the name holds a \"\\\", read back as a folder separator");
    }
    return {};
}

void TCollectJob::setLines(const QStringList& lines) {
    files = std::make_shared<const collect::TFoundFiles>(collect::TFoundFiles::fromLines(lines));
    rows.clear();
}

int TCollectJob::count() const {
    if (!files) return 0;
    return rows.empty() ? files->size() : int(rows.size());
}

Collector::Collector(TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords)
    : m_hive(hive), m_catalogue(catalogue), m_keywords(keywords) {}

TCollectResult Collector::run(const TCollectJob& job) {
    TCollectResult result;
    const QString start = normalizedFolder(job.startFolder);
    auto problem = [&](TCollectProblem::Kind k, const QString& file, const QString& reason, TUserReason why = {}) {
        result.problems.push_back(TCollectProblem{k, file, reason, std::move(why)});
    };

    // Each file's type first: a file no type claims never becomes an item.
    std::vector<Pending> todo;
    const int count = job.count();
    todo.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int row = job.row(i);
        const QChar letter = collect::typeLetterOf(job.files->fileName(row), job.patterns);
        if (letter.isNull() || !ItemId::isTypeLetter(letter)) {
            problem(TCollectProblem::cpNoType, start + job.files->line(row),
                    QStringLiteral("no item type has this kind of file"));
            ++result.skippedByType;
            continue;
        }
        // Before an identifier is taken for it.
        if (const QString bad = badSourceLine(job.files->line(row)); !bad.isEmpty()) {
            problem(TCollectProblem::cpBadName, start + job.files->line(row), bad);
            continue;
        }
        todo.push_back({row, letter});
    }
    const int total = int(todo.size());
    if (total == 0) return result;
    const int limit = std::max(1, batchLimit);

    // Identifiers are handed out a batch at a time (the items of a long
    // collection do not all wait with theirs in memory), and each file is
    // checked to be readable, a batch or two ahead of the items made of them
    // on a thread of their own: the label catalogue and the file system are
    // asked there while the items are made here.
    const QByteArray nativeStart = QFile::encodeName(start);
    std::mutex handedOutMutex;
    QString firstHandedOut, lastHandedOut;  // the lowest and highest identifiers handed out for this run
    QString lastStored;     // the highest identifier of a stored item
    // The hive's highest counter as it is now: another program may have
    // added items since the hive was opened.
    // (Counted only while the hive is not held active by its owner, whose
    // hold the count would end.)
    QString hiveHighest = m_hive.Active() ? job.hiveHighest : HiveFiles::highestCounter(m_hive, job.installCode);
    if (job.hiveHighest > hiveHighest) hiveHighest = job.hiveHighest;
    auto prepare = [&, folders = std::make_shared<collect::TFolderCursor>(*job.files, nativeStart),
                    name = std::string(), firstChunk = true](Chunk& c) mutable {
        const int n = c.count;
        QString letters;
        letters.reserve(n);
        for (int k = c.from; k < c.from + n; ++k) letters += todo[size_t(k)].letter;
        // The first chunk is made here, before the hive is written from
        // another thread: it is checked against the hive's own identifiers as
        // well; the later ones lie past them.
        c.ids = m_catalogue.newIdentifiers(letters, job.installCode, hiveHighest, &c.idError,
                                           firstChunk ? &m_hive : nullptr);
        firstChunk = false;
        if (c.ids.size() != n) {
            if (c.idError.isEmpty()) c.idError = QStringLiteral("no identifiers could be handed out");
            c.ids.clear();
            return false;
        }
        {
            // Chunks are prepared in order: the last one's is the highest.
            std::lock_guard<std::mutex> lock(handedOutMutex);
            if (firstHandedOut.isEmpty()) firstHandedOut = c.ids.first();
            lastHandedOut = c.ids.last();
        }
        c.errors.resize(size_t(n));
        c.checked = std::chrono::steady_clock::now();
        for (int k = 0; k < n; ++k) {
            const int dir = folders->locate(todo[size_t(c.from + k)].row, name);
            c.errors[size_t(k)] = ::faccessat(dir, name.c_str(), R_OK, 0) == 0 ? 0 : errno;
        }
        return true;
    };
    Ahead ahead(prepare, total, limit);
    Chunk chunk = ahead.first();
    if (chunk.ids.isEmpty()) {
        result.error = chunk.idError;
        result.labelProblem = m_catalogue.lastProblem();
        return result;
    }
    const QStringList& ids = chunk.ids;

    // The label leads to the start folder and, with integration, to the copies.
    if (!m_catalogue.addFolderInFront(job.label, start, &result.error)) {
        result.labelProblem = m_catalogue.lastProblem();
        return result;
    }
    const QString targetFolder =
        normalizedFolder(QFileInfo(NewItem::integrationTarget(job.destinationPath, job.installCode, ids.first(),
                                                              QStringLiteral("x")))
                             .path());
    if (job.integrate) {
        QStringList paths = m_catalogue.labelPaths(job.label);
        if (!paths.contains(targetFolder) && !m_catalogue.setLabelPaths(job.label, paths << targetFolder, &result.error)) {
            result.labelProblem = m_catalogue.lastProblem();
            return result;
        }
    }
    // From here on the catalogue is the preparing thread's.
    ahead.start();

    if (m_index) m_index->reserveItems(size_t(total));
    // The keywords, the label and the time are every item's: converted once.
    // The lines are laid out as the store keeps them, which then writes the
    // records from here without a copy.
    ItemLinesMaker lineMaker(true);
    QString sharedError;
    const bool sharedStorable =
        lineMaker.prepare(job.keywords, job.label, itemTimeText(QDateTime::currentDateTime()), &sharedError);
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();

    // The batch being made, and the one being written meanwhile on a thread
    // of its own (the hive is used by that thread alone until it is joined).
    // The records wait back to back in one text as the store keeps them
    // (each line ended by CR LF), each record as its lines' ends: a line is
    // no string of its own.
    struct Batch {
        std::string text;
        std::vector<quint32> lineEnds;    // in `text`, before the line's CR LF
        std::vector<quint32> recordEnds;  // in `lineEnds`
        std::vector<Made> made;
        // Views of the lines, the records and their texts, and the store's
        // work on them that needs no file.
        std::vector<std::string_view> lines;
        std::vector<TRecordLines> records;
        std::vector<std::string_view> recordTexts;
        TPreparedRecords prepared;
        std::vector<bool> stored;
        TStoreFailure failure{};
    };
    // The store's settings, taken while no writer runs.
    const TPreparedRecords::Settings storeSettings = m_hive.BatchSettings();
    Batch making, writing;
    std::thread writer;
    QElapsedTimer sinceFlush;
    sinceFlush.start();
    // Waits for the batch being written and settles its items.
    auto settle = [&] {
        if (!writer.joinable()) return;
        writer.join();
        for (size_t i = 0; i < writing.made.size(); ++i) {
            const Made& m = writing.made[i];
            const QString source = start + job.files->line(m.row);
            const QString& file = m.copy.isEmpty() ? source : m.copy;
            if (!writing.stored[i]) {
                problem(TCollectProblem::cpStoreRefused, file, QString::fromUtf8(TTBase::FailureText(writing.failure)));
                if (m.thumbnailSaved) thumbnails::deleteThumbnailFiles(job.albumDir, m.id);
                if (m.copyMade) QFile::remove(m.copy);
                continue;
            }
            ++result.itemsMade;
            if (lastStored.isEmpty() || ItemId::counterOf(m.id) > ItemId::counterOf(lastStored)) lastStored = m.id;
            if (made) {
                made(m.entry, m.id);
            } else {
                result.entries << m.entry;
                result.ids << m.id;
            }
            if (m.deleteSource && QFileInfo::exists(source) && !QFile::remove(source))
                problem(TCollectProblem::cpSourceNotDeleted, source, QStringLiteral("the file could not be deleted"));
            if (!m_index) continue;
            qint64 size = m.size, modified = m.modified;
            if (size >= 0 || ContentIndex::fileStamp(file, size, modified)) m_index->setItem(m.id, file, size, modified);
        }
        writing = Batch();
    };
    // Hands the batch made to the writer once the previous one is settled.
    // What the store can do without its files is done here first, while
    // the writer still writes the previous batch.
    auto flush = [&] {
        sinceFlush.restart();
        if (!making.made.empty()) {
            const std::string_view text(making.text);
            making.lines.resize(making.lineEnds.size());
            for (size_t i = 0, at = 0; i < making.lines.size(); at = making.lineEnds[i++] + 2)
                making.lines[i] = text.substr(at, making.lineEnds[i] - at);
            making.records.resize(making.recordEnds.size());
            making.recordTexts.resize(making.recordEnds.size());
            for (size_t r = 0, at = 0; r < making.records.size(); at = making.recordEnds[r++]) {
                const TRecordLines lines(making.lines.data() + at, making.recordEnds[r] - at);
                making.records[r] = lines;
                const size_t from = size_t(lines.front().data() - text.data());
                making.recordTexts[r] = text.substr(from, making.lineEnds[making.recordEnds[r] - 1] + 2 - from);
            }
            making.prepared = TTBase::PrepareRecords(making.records, storeSettings, 0, making.recordTexts);
        }
        settle();
        if (making.made.empty()) return;
        std::swap(writing, making);
        making.made.reserve(size_t(limit));
        making.recordEnds.reserve(size_t(limit));
        writer = std::thread([this, &writing] {
            writing.stored = m_hive.AppendPrepared(writing.prepared);
            writing.failure = m_hive.LastFailure();
            // The records are written: their memory goes back at once.
            writing.prepared = TPreparedRecords();
            writing.records = std::vector<TRecordLines>();
            writing.recordTexts = std::vector<std::string_view>();
            writing.lines = std::vector<std::string_view>();
            writing.text = std::string();
            writing.lineEnds = std::vector<quint32>();
        });
    };

    auto tick = [&] {
        if (done == total || sinceReport.elapsed() >= reportEveryMs) {
            sinceReport.restart();
            if (progress && !progress(done, total)) result.cancelled = true;
        }
        return !result.cancelled;
    };

    collect::TFolderCursor recheck(*job.files, nativeStart);
    std::string recheckName;
    // Makes item `k`; `thumb` is its thumbnail when one was made.
    auto processOne = [&](int k, thumbnails::MadeThumbnail* thumb) {
        if (k - chunk.from >= int(chunk.ids.size())) {
            chunk = ahead.next();
            if (chunk.ids.isEmpty()) {
                // No identifiers for the rest: none of them becomes an item.
                for (int r = k; r < total; ++r)
                    problem(TCollectProblem::cpStoreRefused, start + job.files->line(todo[size_t(r)].row), chunk.idError);
                return false;
            }
        }
        const Pending& p = todo[size_t(k)];
        const QString line = job.files->line(p.row);
        const QString source = start + line;
        const QString& id = ids[k - chunk.from];
        m_current = source;
        ++done;
        // Could the file be read when it was checked ahead, not long ago?
        int unreadable = chunk.errors[size_t(k - chunk.from)];
        if (unreadable == 0 && std::chrono::steady_clock::now() - chunk.checked > kCheckedLately) {
            const int dir = recheck.locate(p.row, recheckName);
            unreadable = ::faccessat(dir, recheckName.c_str(), R_OK, 0) == 0 ? 0 : errno;
        }
        if (unreadable != 0) {
            problem(TCollectProblem::cpUnreadable, source, QString::fromLocal8Bit(std::strerror(unreadable)),
                    systemReason(unreadable));
            return tick();
        }
        const QString fileName = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        QString name;
        if (fileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
            name = NewItem::mp3TagName(source, QStringLiteral(": "), 62);
        if (name.isEmpty()) name = fileName;

        Made m;
        m.id = id;
        m.row = p.row;
        // The walk's size and time of the file, when the item refers to it.
        m.size = job.files->fileSize(p.row);
        m.modified = job.files->modified(p.row);
        QString fileLine = line;
        if (job.integrate) {
            const QString target = NewItem::integrationTarget(job.destinationPath, job.installCode, id, source);
            const SourceCopy::TTargetState state = SourceCopy::targetState(source, target);
            bool copy = true;
            if (state == SourceCopy::tsExists) copy = overwrite && overwrite(target);
            if (state == SourceCopy::tsSameFile) copy = false;
            bool copied = state == SourceCopy::tsSameFile;
            if (copy) {
                QString error;
                SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
                QDir().mkpath(QFileInfo(target).path());
                copied = SourceCopy::copy(source, target, state == SourceCopy::tsExists, &error, &failure);
                if (!copied) problem(TCollectProblem::cpCopyFailed, source, error, copyFailureReason(failure, source, target));
                else m.copyMade = state == SourceCopy::tsFree;
            }
            if (copied) {
                // As the new-item wizard does: the item names the copy, which the
                // label finds in the integration folder.
                fileLine = QFileInfo(target).fileName();
                m.copy = target;
                m.size = -1;
                m.deleteSource = job.deleteSources && state != SourceCopy::tsSameFile;
            }
        }

        const QString dia = thumb && thumb->ok && !thumb->thumbName.isEmpty() ? thumb->thumbName : QString();
        QString error = sharedError;
        if (!sharedStorable || !lineMaker.append(id, name, fileLine, dia, making.text, making.lineEnds, &error)) {
            problem(TCollectProblem::cpNotStorable, source, error);
            if (m.copyMade) QFile::remove(m.copy);
            return tick();
        }
        if (thumb) {
            if (!thumb->ok) {
                problem(TCollectProblem::cpNoThumbnail, source, thumb->error, pictureFailureReason(thumb->info));
            } else if (thumb->thumbName.isEmpty()) {
                const thumbnails::SaveResult saved = thumbnails::saveThumbnail(thumb->picture, job.albumDir, id);
                m.thumbnailSaved = saved.ok;
                if (!saved.ok) problem(TCollectProblem::cpThumbnailNotSaved, saved.file, saved.error);
            }
        }
        m.entry = cardListEntry(name, id);
        making.recordEnds.push_back(quint32(making.lineEnds.size()));
        making.made.push_back(std::move(m));
        // Each write holds the files once and rewrites the indexes once, at a
        // cost that grows with the hive (the files are synced): write every
        // few seconds or every full batch, so that a crash loses little and
        // the writes stay few.
        if (int(making.made.size()) >= limit || sinceFlush.elapsed() >= kFlushEveryMs) flush();
        return tick();
    };

    std::vector<int> pictures;
    QStringList pictureFiles;
    if (job.makeThumbnails)
        for (int k = 0; k < total; ++k)
            if (todo[size_t(k)].letter == QLatin1Char('P')) {
                pictures.push_back(k);
                pictureFiles << start + job.files->line(todo[size_t(k)].row);
            }
    int next = 0;
    bool goOn = true;
    if (!pictures.empty()) {
        thumbnails::makeThumbnails(pictureFiles, job.albumDir, job.threads,
                                   [&](int i, thumbnails::MadeThumbnail&& made) {
                                       const int k = pictures[size_t(i)];
                                       while (goOn && next < k) goOn = processOne(next++, nullptr);
                                       if (goOn) goOn = processOne(next++, &made);
                                       return goOn;
                                   });
    }
    while (goOn && next < total) goOn = processOne(next++, nullptr);
    ahead.stop();
    flush();
    settle();
    m_current.clear();
    // A run that stopped early (or failed at the end) gives back the
    // identifiers it reserved ahead and did not use, unless another program
    // has taken identifiers since.
    if (!lastHandedOut.isEmpty() && lastHandedOut != lastStored) {
        const int before = ItemId::decodeBase36(ItemId::counterOf(firstHandedOut)) - 1;
        const QString backTo = !lastStored.isEmpty() ? ItemId::counterOf(lastStored)
                               : before >= 0        ? ItemId::encodeBase36(before)
                                                    : QString();
        if (!backTo.isEmpty()) m_catalogue.giveBackIdentifiers(job.installCode, lastHandedOut, backTo);
    }

    // The keywords join the list once any item carries them.
    if (result.itemsMade > 0) {
        for (const QString& k : job.keywords) {
            const QString t = lowerAscii(k.trimmed());
            if (!t.isEmpty() && m_keywords.add(t)) result.keywordsGrew = true;
        }
        if (result.keywordsGrew) m_keywords.save();
    }
    if (m_index) m_index->save();
    return result;
}
