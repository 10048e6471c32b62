#include "Collector.h"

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

// An item made and waiting for its batch to be written.
struct Made {
    QString id;
    QString entry;
    QString file;          // the file the item refers to, absolute
    QString copyMade;      // a copy that did not exist before, removed when the record is refused
    QString deleteSource;  // the original, deleted once the record is stored
    bool thumbnailSaved = false;
};

}  // namespace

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
    auto problem = [&](TCollectProblem::Kind k, const QString& file, const QString& reason) {
        result.problems.push_back(TCollectProblem{k, file, reason});
    };

    // Each file's type first: a file no type claims never becomes an item.
    std::vector<Pending> todo;
    const int count = job.count();
    todo.reserve(size_t(count));
    QString letters;
    for (int i = 0; i < count; ++i) {
        const int row = job.row(i);
        const QChar letter = collect::typeLetterOf(job.files->fileName(row), job.patterns);
        if (letter.isNull() || !ItemId::isTypeLetter(letter)) {
            problem(TCollectProblem::cpNoType, start + job.files->line(row),
                    QStringLiteral("no item type has this kind of file"));
            continue;
        }
        todo.push_back({row, letter});
        letters += letter;
    }
    const int total = int(todo.size());
    if (total == 0) return result;

    QStringList ids = m_catalogue.newIdentifiers(letters, job.installCode, job.hiveHighest, &result.error);
    if (ids.size() != total) {
        if (result.error.isEmpty()) result.error = QStringLiteral("no identifiers could be handed out");
        return result;
    }

    // The label leads to the start folder and, with integration, to the copies.
    if (!m_catalogue.addFolderInFront(job.label, start, &result.error)) return result;
    const QString targetFolder =
        normalizedFolder(QFileInfo(NewItem::integrationTarget(job.destinationPath, job.installCode, ids.first(),
                                                              QStringLiteral("x")))
                             .path());
    if (job.integrate) {
        QStringList paths = m_catalogue.labelPaths(job.label);
        if (!paths.contains(targetFolder) && !m_catalogue.setLabelPaths(job.label, paths << targetFolder, &result.error))
            return result;
    }

    const QString now = itemTimeText(QDateTime::currentDateTime());
    std::vector<TStringList> batch;
    std::vector<Made> batchMade;
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();

    QElapsedTimer sinceFlush;
    sinceFlush.start();
    auto flush = [&] {
        sinceFlush.restart();
        if (batch.empty()) return;
        const std::vector<bool> stored = m_hive.AppendRecords(batch);
        for (size_t i = 0; i < batchMade.size(); ++i) {
            const Made& m = batchMade[i];
            if (!stored[i]) {
                problem(TCollectProblem::cpStoreRefused, m.file,
                        QString::fromUtf8(TTBase::FailureText(m_hive.LastFailure())));
                if (m.thumbnailSaved) thumbnails::deleteThumbnailFiles(job.albumDir, m.id);
                if (!m.copyMade.isEmpty()) QFile::remove(m.copyMade);
                continue;
            }
            ++result.itemsMade;
            if (made) {
                made(m.entry, m.id);
            } else {
                result.entries << m.entry;
                result.ids << m.id;
            }
            if (!m.deleteSource.isEmpty() && QFileInfo::exists(m.deleteSource) && !QFile::remove(m.deleteSource))
                problem(TCollectProblem::cpSourceNotDeleted, m.deleteSource, QStringLiteral("the file could not be deleted"));
            qint64 size = 0, modified = 0;
            if (m_index && ContentIndex::fileStamp(m.file, size, modified)) m_index->setItem(m.id, m.file, size, modified);
        }
        batch.clear();
        batchMade.clear();
    };

    auto tick = [&] {
        if (done == total || sinceReport.elapsed() >= reportEveryMs) {
            sinceReport.restart();
            if (progress && !progress(done, total)) result.cancelled = true;
        }
        return !result.cancelled;
    };

    // Makes item `k`; `thumb` is its thumbnail when one was made.
    auto processOne = [&](int k, thumbnails::MadeThumbnail* thumb) {
        const Pending& p = todo[size_t(k)];
        const QString line = job.files->line(p.row);
        const QString source = start + line;
        const QString& id = ids[k];
        ++done;
        // Can the file be read at all? (A plain open: this runs for every file.)
        const QByteArray native = QFile::encodeName(source);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem(TCollectProblem::cpUnreadable, source, QString::fromLocal8Bit(std::strerror(errno)));
            return tick();
        }
        ::close(fd);
        const QString fileName = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        QString name;
        if (fileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
            name = NewItem::mp3TagName(source, QStringLiteral(": "), 62);
        if (name.isEmpty()) name = fileName;

        Made m;
        m.id = id;
        m.file = source;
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
                QDir().mkpath(QFileInfo(target).path());
                copied = SourceCopy::copy(source, target, state == SourceCopy::tsExists, &error);
                if (!copied) problem(TCollectProblem::cpCopyFailed, source, error);
                else if (state == SourceCopy::tsFree) m.copyMade = target;
            }
            if (copied) {
                // As the new-item wizard does: the item names the copy, which the
                // label finds in the integration folder.
                fileLine = QFileInfo(target).fileName();
                m.file = target;
                if (job.deleteSources && state != SourceCopy::tsSameFile) m.deleteSource = source;
            }
        }

        ItemRecord rec;
        rec.id = id;
        rec.name = name;
        rec.keys = job.keywords;
        rec.label = job.label;
        rec.sourceFile = fileLine;
        rec.timeText = now;
        if (thumb && thumb->ok && !thumb->thumbName.isEmpty()) rec.dia = thumb->thumbName;
        TStringList lines;
        QString error;
        if (!rec.toLines(lines, &error)) {
            problem(TCollectProblem::cpNotStorable, source, error);
            if (!m.copyMade.isEmpty()) QFile::remove(m.copyMade);
            return tick();
        }
        if (thumb) {
            if (!thumb->ok) {
                problem(TCollectProblem::cpNoThumbnail, source, thumb->error);
            } else if (thumb->thumbName.isEmpty()) {
                const thumbnails::SaveResult saved = thumbnails::saveThumbnail(thumb->picture, job.albumDir, id);
                m.thumbnailSaved = saved.ok;
                if (!saved.ok) problem(TCollectProblem::cpThumbnailNotSaved, saved.file, saved.error);
            }
        }
        m.entry = cardListEntry(name, id);
        batch.push_back(std::move(lines));
        batchMade.push_back(std::move(m));
        // Each write holds the files once and rewrites the indexes once, at a
        // fixed cost (the files are synced): write every few seconds, so
        // that a crash loses little and the fixed cost stays small.
        if (int(batch.size()) >= kMaxBatch || sinceFlush.elapsed() >= kFlushEveryMs) flush();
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
    flush();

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
