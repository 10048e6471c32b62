#include "ContentIndex.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <memory>

#include <sys/stat.h>

#include "HiveFiles.h"
#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "TBase.h"

namespace {
const QByteArray kHeader = "KALVOR-CONTENT 1";

QByteArray encodePath(const QString& p) { return QUrl::toPercentEncoding(p, "/"); }
QString decodePath(const QByteArray& b) { return QUrl::fromPercentEncoding(b); }
bool isHex(const QByteArray& b) {
    for (char c : b)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

QString ContentIndex::fileOf(const QString& hiveFile) { return HiveFiles::changeExt(hiveFile, QStringLiteral(".kah")); }

void ContentIndex::clear() {
    m_items.clear();
    m_files.clear();
}

bool ContentIndex::load(const QString& file) {
    m_fileName = file;
    clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.readLine().trimmed() != kHeader) return false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // I <id> <size> <modified> <hash or -> <path>;  F <size> <modified> <hash> <path>
        const QList<QByteArray> p = line.split('\t');
        bool okSize = false, okTime = false;
        Entry e;
        if (p.size() == 6 && p[0] == "I") {
            e.size = p[2].toLongLong(&okSize);
            e.modified = p[3].toLongLong(&okTime);
            e.hash = p[4] == "-" ? QByteArray() : p[4];
            e.file = decodePath(p[5]);
            const QString id = QString::fromLatin1(p[1]);
            if (okSize && okTime && e.size >= 0 && isHex(e.hash) && !id.isEmpty() && !e.file.isEmpty())
                m_items.insert(id, e);
        } else if (p.size() == 5 && p[0] == "F") {
            e.size = p[1].toLongLong(&okSize);
            e.modified = p[2].toLongLong(&okTime);
            e.hash = p[3];
            e.file = decodePath(p[4]);
            if (okSize && okTime && e.size >= 0 && !e.hash.isEmpty() && isHex(e.hash) && !e.file.isEmpty())
                m_files.insert(e.file, e);
        }
    }
    return true;
}

bool ContentIndex::save(const QString& file, QString* error) {
    if (!file.isEmpty()) m_fileName = file;
    QSaveFile f(m_fileName);
    auto fail = [&] {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    };
    if (!f.open(QIODevice::WriteOnly)) return fail();
    QByteArray out = kHeader + '\n';
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const Entry& e = it.value();
        out += "I\t" + it.key().toLatin1() + '\t' + QByteArray::number(e.size) + '\t' + QByteArray::number(e.modified) +
               '\t' + (e.hash.isEmpty() ? QByteArray("-") : e.hash) + '\t' + encodePath(e.file) + '\n';
    }
    for (const Entry& e : m_files)
        out += "F\t" + QByteArray::number(e.size) + '\t' + QByteArray::number(e.modified) + '\t' + e.hash + '\t' +
               encodePath(e.file) + '\n';
    if (f.write(out) != out.size()) return fail();
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

void ContentIndex::setItem(const QString& id, const QString& absoluteFile, qint64 size, qint64 modified,
                           const QByteArray& hash) {
    m_items.insert(id, Entry{absoluteFile, size, modified, hash});
}

void ContentIndex::removeItem(const QString& id) { m_items.remove(id); }

QByteArray ContentIndex::hashFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return {};
    return h.result().toHex();
}

bool ContentIndex::fileStamp(const QString& file, qint64& size, qint64& modified) {
    // A plain stat: this runs for every file found, and a local date-time
    // made on the way would cost more than the call itself.
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = qint64(st.st_size);
    modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

QByteArray ContentIndex::hashOf(Entry& e) {
    qint64 size = 0, modified = 0;
    if (!fileStamp(e.file, size, modified)) return {};
    if (!e.hash.isEmpty() && e.size == size && e.modified == modified) return e.hash;
    e.size = size;
    e.modified = modified;
    e.hash = hashFile(e.file);
    return e.hash;
}

bool ContentIndex::syncWithHive(TTBase& hive, const std::function<QString(const QString& id)>& resolve,
                                const std::function<bool()>& keepGoing) {
    QSet<QString> live;
    bool stopped = false;
    hive.ForEachEntry(0, [&](std::string_view key, std::string_view, bool isLive) {
        if (isLive) live.insert(fromStore(std::string(key)));
        return true;
    });
    bool changed = false;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (!live.contains(it.key())) {
            it = m_items.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    int n = 0;
    for (const QString& id : live) {
        if (id.startsWith(QLatin1Char('_')) || m_items.contains(id)) continue;
        if (keepGoing && (++n % 64) == 0 && !keepGoing()) {
            stopped = true;
            break;
        }
        const QString file = resolve ? resolve(id) : QString();
        qint64 size = 0, modified = 0;
        if (file.isEmpty() || !fileStamp(file, size, modified)) continue;
        setItem(id, QFileInfo(file).absoluteFilePath(), size, modified);
        changed = true;
    }
    Q_UNUSED(stopped);
    return changed;
}

std::function<QString(const QString& id)> ContentIndex::itemFileResolver(TTBase& hive, LabelCatalogue& catalogue) {
    auto folders = std::make_shared<QHash<QString, QStringList>>();
    return [&hive, &catalogue, folders](const QString& id) -> QString {
        std::string name;
        TStringList lines;
        if (!toStore(id, name) || hive.ReadRecord(name, &lines) != 0) return {};
        const ItemRecord rec = ItemRecord::fromLines(lines);
        if (rec.sourceFile.isEmpty()) return {};
        auto it = folders->find(rec.label);
        if (it == folders->end()) it = folders->insert(rec.label, catalogue.labelPaths(rec.label));
        QString file = rec.sourceFile;
        return resolveSourcePath(file, *it) == 0 ? file : QString();
    };
}

QStringList ContentIndex::findKnown(const QStringList& files, const std::function<bool()>& keepGoing) {
    QStringList known;
    known.reserve(files.size());
    QMultiHash<qint64, QString> bySize;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) bySize.insert(it.value().size, it.key());
    for (const QString& file : files) {
        if (keepGoing && !keepGoing()) {
            while (known.size() < files.size()) known << QString();
            break;
        }
        QString match;
        qint64 size = -1, modified = 0;
        if (!fileStamp(file, size, modified)) size = -1;
        const bool sizeKnown = size >= 0 && bySize.contains(size);
        const QString absolute = sizeKnown ? QFileInfo(file).absoluteFilePath() : QString();
        if (sizeKnown) {
            // The very file an item was made of, unchanged since: known without reading it.
            for (auto it = bySize.constFind(size); it != bySize.cend() && it.key() == size; ++it) {
                const auto item = m_items.constFind(it.value());
                if (item != m_items.cend() && item->file == absolute && item->modified == modified) {
                    match = it.value();
                    break;
                }
            }
        }
        if (match.isEmpty() && sizeKnown) {
            Entry& own = m_files[absolute];
            if (own.file.isEmpty()) own.file = absolute;
            const QByteArray h = hashOf(own);
            if (h.isEmpty()) m_files.remove(absolute);
            for (auto it = bySize.constFind(size); !h.isEmpty() && it != bySize.cend() && it.key() == size; ++it) {
                auto item = m_items.find(it.value());
                if (item == m_items.end()) continue;
                // The item's own file is the same file: no need to read it twice.
                if (item->file == absolute) {
                    item->hash = h;
                    item->modified = own.modified;
                    match = it.value();
                    break;
                }
                if (hashOf(*item) == h) {
                    match = it.value();
                    break;
                }
            }
        }
        known << match;
    }
    return known;
}
