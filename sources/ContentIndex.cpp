#include "ContentIndex.h"

#include "FileRing.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HiveFiles.h"
#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "TBase.h"

namespace {
const QByteArray kHeader = "KALVOR-CONTENT 1";
// Files read at once when rows are compared with each other.
constexpr size_t kReaders = 4;
// Small files read through the kernel's ring when there are this many.
constexpr size_t kRingFrom = 64;
// The slot of a removed item in the table of items.
constexpr quint32 kRemovedSlot = 0xFFFFFFFFu;

// A hash's 32 bytes into `digest`; false when `raw` is not that long.
bool toDigest(QByteArrayView raw, std::array<char, 32>& digest) {
    if (raw.size() != qsizetype(digest.size())) return false;
    std::copy(raw.begin(), raw.end(), digest.begin());
    return true;
}

bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}
// A path's UTF-8 bytes, each but letters, digits, "-._~" and "/" as "%XX".
void appendEncoded(QByteArray& out, QByteArrayView utf8) {
    static const char hex[] = "0123456789ABCDEF";
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        // The bytes kept as they are go in as one run.
        const char* run = p;
        while (p < end && keptAsIs(static_cast<unsigned char>(*p))) ++p;
        if (p > run) out.append(run, qsizetype(p - run));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        const char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
        out.append(escaped, 3);
    }
}
// A number's decimal digits.
void appendNumber(QByteArray& out, qint64 n) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, qsizetype(r.ptr - digits));
}
QByteArray encodePath(const QString& p) {
    QByteArray out;
    appendEncoded(out, p.toUtf8());
    return out;
}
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
    m_ids.clear();
    m_slots.assign(16, 0);
    m_removed = 0;
    m_folders.clear();
    m_folderIndex.clear();
    m_names.clear();
    m_digests.clear();
    m_files.clear();
}

ContentIndex::Item ContentIndex::makeItem(const QString& absoluteFile, qint64 size, qint64 modified,
                                          const QByteArray& hash) {
    Item item;
    const qsizetype cut = absoluteFile.lastIndexOf(QLatin1Char('/')) + 1;
    const QStringView folder = QStringView(absoluteFile).left(cut);
    // Items come folder by folder: the last folder is most often the one.
    if (m_lastFolder < m_folders.size() && m_folders[m_lastFolder] == folder) {
        item.folder = quint32(m_lastFolder);
    } else {
        const QString text = folder.toString();
        const auto known = m_folderIndex.constFind(text);
        if (known != m_folderIndex.cend()) {
            item.folder = known.value();
        } else {
            item.folder = quint32(m_folders.size());
            m_folders.push_back(text);
            m_folderIndex.insert(text, item.folder);
        }
        m_lastFolder = item.folder;
    }
    const QByteArray name = QStringView(absoluteFile).mid(cut).toUtf8();
    item.nameAt = quint32(m_names.size());
    item.nameLength = quint32(name.size());
    m_names.append(name.constData(), size_t(name.size()));
    item.size = size;
    item.modified = modified;
    setHashOfItem(item, hash);
    return item;
}

size_t ContentIndex::slotOf(std::string_view id) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t h = std::hash<std::string_view>{}(id) & mask;; h = (h + 1) & mask) {
        const quint32 v = m_slots[h];
        if (v == 0 || (v != kRemovedSlot && idOf(m_items[v - 1]) == id)) return h;
    }
}

void ContentIndex::rehash(size_t count) {
    if (m_removed > 0) {
        std::erase_if(m_items, [](const Item& item) { return item.idLength == 0; });
        m_removed = 0;
    }
    size_t room = 16;
    while (room < std::max(count, m_items.size()) * 2 + 2) room *= 2;
    m_slots.assign(room, 0);
    for (size_t k = 0; k < m_items.size(); ++k) m_slots[slotOf(idOf(m_items[k]))] = quint32(k + 1);
}

void ContentIndex::reserveItems(size_t more) {
    const size_t count = m_items.size() + more;
    m_items.reserve(count);
    if ((count + 1) * 2 > m_slots.size()) rehash(count);
}

bool ContentIndex::hasItem(const QString& id) const {
    const QByteArray key = id.toUtf8();
    return m_slots[slotOf(std::string_view(key.constData(), size_t(key.size())))] != 0;
}

QString ContentIndex::idText(const Item& item) const {
    const std::string_view id = idOf(item);
    return QString::fromUtf8(id.data(), qsizetype(id.size()));
}

QString ContentIndex::fileOfItem(const Item& item) const {
    return m_folders[item.folder] + QString::fromUtf8(m_names.data() + item.nameAt, qsizetype(item.nameLength));
}

QByteArray ContentIndex::hashOfItem(const Item& item) const {
    if (item.digest == 0) return {};
    const Digest& d = m_digests[item.digest - 1];
    return QByteArray::fromRawData(d.data(), qsizetype(d.size())).toHex();
}

void ContentIndex::setHashOfItem(Item& item, const QByteArray& hex) {
    Digest d;
    if (!toDigest(QByteArray::fromHex(hex), d)) {
        item.digest = 0;
        return;
    }
    if (item.digest == 0) {
        m_digests.emplace_back();
        item.digest = quint32(m_digests.size());
    }
    m_digests[item.digest - 1] = d;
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
                setItem(id, e.file, e.size, e.modified, e.hash);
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
    // Written in pieces: an index of many items is not built whole in memory.
    QByteArray out;
    out.reserve((1 << 20) + 4096);
    out += kHeader + '\n';
    auto flushed = [&](bool last) {
        if (out.size() < (1 << 20) && !last) return true;
        const bool ok = f.write(out) == out.size();
        out.resize(0);  // the room stays for the next piece
        return ok;
    };
    // Each folder is encoded once.
    std::vector<QByteArray> folders(m_folders.size());
    for (const Item& item : m_items) {
        if (item.idLength == 0) continue;
        const std::string_view id = idOf(item);
        QByteArray& folder = folders[item.folder];
        if (folder.isEmpty()) folder = encodePath(m_folders[item.folder]);
        out += "I\t";
        if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            out.append(id.data(), qsizetype(id.size()));
        else
            out += idText(item).toLatin1();
        out += '\t';
        appendNumber(out, item.size);
        out += '\t';
        appendNumber(out, item.modified);
        out += '\t';
        if (item.digest == 0) out += '-';
        else out += hashOfItem(item);
        out += '\t';
        out += folder;
        appendEncoded(out, QByteArrayView(m_names.data() + item.nameAt, qsizetype(item.nameLength)));
        out += '\n';
        if (!flushed(false)) return fail();
    }
    for (const Entry& e : m_files) {
        out += "F\t" + QByteArray::number(e.size) + '\t' + QByteArray::number(e.modified) + '\t' + e.hash + '\t' +
               encodePath(e.file) + '\n';
        if (!flushed(false)) return fail();
    }
    if (!flushed(true)) return fail();
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

void ContentIndex::setItem(const QString& id, const QString& absoluteFile, qint64 size, qint64 modified,
                           const QByteArray& hash) {
    // One look-up: a new item's entry is made in place. A digest already held
    // is used again; names of replaced items stay in the pool until the
    // index is next loaded.
    const QByteArray key = id.toUtf8();
    const std::string_view k(key.constData(), size_t(key.size()));
    if (k.empty()) return;
    size_t slot = slotOf(k);
    Item item = makeItem(absoluteFile, size, modified, QByteArray());
    if (const quint32 v = m_slots[slot]) {
        Item& old = m_items[v - 1];
        item.idAt = old.idAt;
        item.idLength = old.idLength;
        item.digest = old.digest;
        setHashOfItem(item, hash);
        old = item;
        return;
    }
    // A removed item's slot stays taken until the next rehash.
    if ((m_items.size() + 2) * 2 > m_slots.size()) {
        rehash(m_items.size() + 1);
        slot = slotOf(k);
    }
    item.idAt = quint32(m_ids.size());
    item.idLength = quint32(k.size());
    m_ids.append(k);
    setHashOfItem(item, hash);
    m_items.push_back(item);
    m_slots[slot] = quint32(m_items.size());
}

void ContentIndex::removeItem(const QString& id) {
    const QByteArray key = id.toUtf8();
    const size_t slot = slotOf(std::string_view(key.constData(), size_t(key.size())));
    const quint32 v = m_slots[slot];
    if (v == 0) return;
    m_items[v - 1].idLength = 0;
    m_slots[slot] = kRemovedSlot;
    ++m_removed;
}

QByteArray ContentIndex::hashFile(const QString& file) { return hashNative(QFile::encodeName(file).constData()); }

QByteArray ContentIndex::hashNative(const char* file, qint64 size) { return hashAt(AT_FDCWD, file, size); }

QByteArray ContentIndex::hashAt(int dir, const char* file, qint64 size) {
    std::array<char, 32> digest;
    if (!digestAt(dir, file, size, digest)) return {};
    return QByteArray::fromRawData(digest.data(), qsizetype(digest.size())).toHex();
}

bool ContentIndex::digestAt(int dir, const char* file, qint64 size, std::array<char, 32>& digest) {
    // Plain reads: the look-up may hash many small files, where a QFile
    // costs more than the reading. With the size known, no read is spent on
    // finding the end.
    const int fd = ::openat(dir, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    QCryptographicHash h(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    bool ok = true;
    qint64 left = size;
    for (;;) {
        if (size >= 0 && left <= 0) break;
        const size_t want = size >= 0 ? size_t(std::min<qint64>(left, qint64(sizeof buffer))) : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        left -= n;
        h.addData(QByteArrayView(buffer, n));
    }
    ::close(fd);
    return ok && toDigest(h.resultView(), digest);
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

QByteArray ContentIndex::hashOf(Item& item) {
    qint64 size = 0, modified = 0;
    const QString file = fileOfItem(item);
    if (!fileStamp(file, size, modified)) return {};
    QByteArray hash = hashOfItem(item);
    if (!hash.isEmpty() && item.size == size && item.modified == modified) return hash;
    item.size = size;
    item.modified = modified;
    hash = hashFile(file);
    setHashOfItem(item, hash);
    return hash;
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
    // The items the hive still has are marked; the hive's items not listed
    // yet are gathered (no set of all the hive's names is built).
    std::vector<char> live(m_items.size(), 0);
    QSet<QString> missing;
    bool stopped = false;
    hive.ForEachEntry(0, [&](std::string_view key, std::string_view, bool isLive) {
        if (!isLive) return true;
        const QString id = fromStore(std::string(key));
        const QByteArray utf8 = id.toUtf8();
        if (const quint32 v = m_slots[slotOf(std::string_view(utf8.constData(), size_t(utf8.size())))])
            live[v - 1] = 1;
        else if (!id.startsWith(QLatin1Char('_')))
            missing.insert(id);
        return true;
    });
    bool changed = false;
    for (size_t k = 0; k < live.size(); ++k) {
        if (live[k] || m_items[k].idLength == 0) continue;
        m_slots[slotOf(idOf(m_items[k]))] = kRemovedSlot;
        m_items[k].idLength = 0;
        ++m_removed;
        changed = true;
    }
    int n = 0;
    for (const QString& id : missing) {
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
    const TFoundContent c = examine(QString(), collect::TFoundFiles::fromLines(files), keepGoing);
    QStringList known;
    known.reserve(files.size());
    for (int i = 0; i < int(files.size()); ++i) known << c.known.value(i);
    return known;
}

ContentIndex::TFoundContent ContentIndex::examine(const QString& startFolder, const collect::TFoundFiles& found,
                                                  const std::function<bool()>& keepGoing) {
    TFoundContent out;
    const int n = found.size();
    QByteArray start = QFile::encodeName(startFolder);
    if (!start.isEmpty() && !start.endsWith('/')) start += '/';
    std::string path;

    // Sizes and times: the walk's, or read now for rows it did not see.
    std::vector<qint64> ownSize, ownTime;
    for (int r = 0; r < n; ++r) {
        if (found.fileSize(r) >= 0) continue;
        if (ownSize.empty()) {
            ownSize.assign(size_t(n), -2);
            ownTime.assign(size_t(n), 0);
        }
        found.nativePath(start, r, path);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ownSize[size_t(r)] = qint64(st.st_size);
            ownTime[size_t(r)] = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        } else {
            ownSize[size_t(r)] = -1;
        }
    }
    auto sizeOf = [&](int r) { return ownSize.empty() || ownSize[size_t(r)] == -2 ? found.fileSize(r) : ownSize[size_t(r)]; };
    auto timeOf = [&](int r) { return ownSize.empty() || ownSize[size_t(r)] == -2 ? found.modified(r) : ownTime[size_t(r)]; };

    // Items by size, as their places in m_items (which stays as it is here).
    QMultiHash<qint64, quint32> bySize;
    for (size_t k = 0; k < m_items.size(); ++k)
        if (m_items[k].idLength > 0) bySize.insert(m_items[k].size, quint32(k));

    // Rows by size, then list order: rows of one size lie together.
    std::vector<int> order;
    order.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        if (sizeOf(r) >= 0) order.push_back(r);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const qint64 sa = sizeOf(a), sb = sizeOf(b);
        return sa != sb ? sa < sb : a < b;
    });

    // Rows of several files of one size: their digests, and the rows still to
    // be read only for that (read afterwards, several at a time).
    std::vector<std::pair<Digest, int>> hashes;
    std::vector<int> toRead;
    int steps = 0;
    for (size_t i = 0; i < order.size();) {
        const qint64 size = sizeOf(order[i]);
        size_t end = i + 1;
        while (end < order.size() && sizeOf(order[end]) == size) ++end;
        const bool itemSized = bySize.contains(size);
        // One file alone with its size, and no item of that size: nothing to read.
        int files = 0;
        for (size_t k = i; k < end && files < 2; ++k) files += found.firstListing(order[k]) < 0 ? 1 : 0;
        const bool several = files > 1;
        for (size_t k = i; k < end; ++k) {
            const int row = order[k];
            // A file listed again is a duplicate of its first listing.
            if (const int first = found.firstListing(row); first >= 0) {
                out.duplicateOf.insert(row, first);
                continue;
            }
            if (!itemSized && !several) continue;
            if (!itemSized) {
                toRead.push_back(row);
                continue;
            }
            if (keepGoing && (++steps % 64) == 0 && !keepGoing()) {
                out.stopped = true;
                break;
            }
            found.nativePath(start, row, path);
            QByteArray h;
            QString match;
            {
                const QString absolute = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absoluteFilePath();
                const qint64 modified = timeOf(row);
                // The very file an item was made of, unchanged since: known without reading it.
                for (auto it = bySize.constFind(size); it != bySize.cend() && it.key() == size; ++it) {
                    const Item& item = m_items[it.value()];
                    if (item.modified == modified && fileOfItem(item) == absolute) {
                        match = idText(item);
                        break;
                    }
                }
                if (match.isEmpty()) {
                    Entry& own = m_files[absolute];
                    if (own.file.isEmpty()) own.file = absolute;
                    h = hashOf(own);
                    if (h.isEmpty()) m_files.remove(absolute);
                    for (auto it = bySize.constFind(size); !h.isEmpty() && it != bySize.cend() && it.key() == size; ++it) {
                        Item* item = &m_items[it.value()];
                        // The item's own file is the same file: no need to read it twice.
                        if (fileOfItem(*item) == absolute) {
                            setHashOfItem(*item, h);
                            item->modified = own.modified;
                            match = idText(*item);
                            break;
                        }
                        if (hashOf(*item) == h) {
                            match = idText(*item);
                            break;
                        }
                    }
                }
            }
            if (!match.isEmpty()) {
                out.known.insert(row, match);
                continue;
            }
            if (!several) continue;
            if (h.isEmpty()) h = hashNative(path.c_str());
            Digest d;
            if (toDigest(QByteArray::fromHex(h), d)) hashes.emplace_back(d, row);
        }
        if (out.stopped) break;
        i = end;
    }
    if (!out.stopped && !toRead.empty()) {
        std::vector<Digest> digests(toRead.size());
        std::vector<char> read(toRead.size(), 0);
        // Small files go many at a time through the kernel's ring, where
        // there is one: the calls cost more than the reading. What it does
        // not read (bigger files, or all without a ring) is read below.
        std::vector<size_t> rest;  // places in toRead
        std::vector<size_t> small;
        for (size_t k = 0; k < toRead.size(); ++k)
            (sizeOf(toRead[k]) <= qint64(TFileRing::kBuffer) ? small : rest).push_back(k);
        if (small.size() >= kRingFrom) {
            std::vector<char> handled(small.size(), 0);
            // Two rings, one on a thread of its own, each reading its half
            // (its folders' files together); `keepGoing` is asked here.
            auto readPart = [&](size_t from, size_t to, const std::function<bool()>& goOn) {
                TFileRing ring;
                if (!ring.available()) return;
                ring.read(
                    to - from,
                    [&](size_t i, std::string& folder, std::string& name, size_t& length) {
                        const int row = toRead[small[from + i]];
                        folder.assign(start.constData(), size_t(start.size())).append(found.nativeFolder(found.folder(row)));
                        name.assign(found.nativeName(row));
                        length = size_t(sizeOf(row));
                    },
                    [&](size_t i, const char* data, long n) {
                        handled[from + i] = 1;
                        const size_t k = small[from + i];
                        if (n < 0) return;
                        read[k] = toDigest(QCryptographicHash::hash(QByteArrayView(data, qsizetype(n)),
                                                                    QCryptographicHash::Sha256),
                                           digests[k])
                                      ? 1
                                      : 0;
                    },
                    goOn);
            };
            const size_t half = small.size() >= 2 * TFileRing::kSlots ? small.size() / 2 : small.size();
            std::atomic<bool> halt{false};
            std::thread other;
            if (half < small.size()) other = std::thread(readPart, half, small.size(), [&] { return !halt.load(); });
            readPart(0, half, [&] {
                if (keepGoing && !keepGoing()) halt = true;
                return !halt.load();
            });
            if (other.joinable()) other.join();
            if (halt) out.stopped = true;
            for (size_t i = 0; i < small.size(); ++i)
                if (!handled[i]) rest.push_back(small[i]);
        } else {
            rest.insert(rest.end(), small.begin(), small.end());
        }
        // Reading waits on the disk more than it computes: a few readers at
        // once, this thread among them, so that `keepGoing` is asked here.
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{out.stopped};
        // Each reader holds the folder of its last file open: the rows of a
        // folder follow each other.
        auto readOne = [&](collect::TFolderCursor& folders, std::string& name) {
            const size_t i = next.fetch_add(1);
            if (i >= rest.size() || stop.load()) return false;
            const size_t k = rest[i];
            const int dir = folders.locate(toRead[k], name);
            read[k] = digestAt(dir, name.c_str(), sizeOf(toRead[k]), digests[k]) ? 1 : 0;
            return true;
        };
        const int helpers = int(std::min<size_t>(kReaders - 1, rest.size() / 64));
        std::vector<std::thread> pool;
        for (int t = 0; t < helpers; ++t)
            pool.emplace_back([&] {
                collect::TFolderCursor folders(found, start);
                std::string name;
                while (readOne(folders, name)) {
                }
            });
        collect::TFolderCursor folders(found, start);
        while (readOne(folders, path)) {
            if (keepGoing && (++steps % 64) == 0 && !keepGoing()) stop = true;
        }
        for (std::thread& t : pool) t.join();
        if (stop) out.stopped = true;
        for (size_t k = 0; k < toRead.size(); ++k)
            if (read[k]) hashes.emplace_back(digests[k], toRead[k]);
    }
    // Same content (hence the same size): each later row is a duplicate of the first.
    std::sort(hashes.begin(), hashes.end());
    for (size_t k = 0, first = 0; k < hashes.size(); ++k) {
        if (hashes[k].first != hashes[first].first) first = k;
        else if (k != first) out.duplicateOf.insert(hashes[k].second, hashes[first].second);
    }
    // A file listed again whose first listing the hive holds is held too.
    for (auto it = out.duplicateOf.begin(); it != out.duplicateOf.end();) {
        const auto item = out.known.constFind(it.value());
        if (item == out.known.cend()) {
            ++it;
            continue;
        }
        out.known.insert(it.key(), item.value());
        it = out.duplicateOf.erase(it);
    }
    return out;
}
