/*
 * Finds a thumbnail by name in a packed images file and hands back its JPEG bytes or the decoded
 * picture. load() turns the fixed-size index records into a hash from upper-case base name to
 * offset and a sorted list of distinct offsets. No picture length is read from the index, so
 * entryBytes() takes the next larger offset, or the file size noted at loading, as an entry's end.
 * fetch() decodes what entryBytes() read under a shared lock. Until load() has succeeded the hash
 * is empty and look-ups find nothing.
 */
#include "AlbumArchive.h"

#include "AnsiCodec.h"
#include "JpegReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Only the last extension is replaced: "/d/a.b.kap" with ".igx" gives "/d/a.b.igx".
QString companion(const QString& dataFile, const char* ext) {
    const QFileInfo fi(dataFile);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1String(ext);
}

// Built byte by byte, so neither the machine's byte order nor the alignment of `p` matters.
// Unsigned bytes keep 0x80 and above from being sign-extended. The bytes 10 01 00 00 (hex) give
// 0x110, which is 272.
quint32 readLe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// Reads `length` bytes at `offset` of the images file, holding it shared so
// no writer changes it meanwhile (retried for a short while when busy).
bool readShared(const QString& file, qint64 offset, qint64 length, QByteArray& out, QString* error) {
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = QStringLiteral("cannot open %1").arg(file);
        return false;
    }
    // A steady clock, so that setting the system time cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            if (error) *error = QStringLiteral("%1 is busy").arg(file);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.resize(length);
    qint64 done = 0;
    // pread may deliver less than asked for, so the loop goes on from `done`. An interrupted call
    // is repeated; 0, the end of the file, or another error ends the loop.
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    // A short read is passed on as the bytes that came; only a read without a single byte fails.
    out.resize(done);
    if (done == 0) {
        if (error) *error = QStringLiteral("cannot read %1").arg(file);
        return false;
    }
    return true;
}

}  // namespace

QString AlbumArchive::keyOf(const QString& fileName) {
    // The later of the two separators counts; with neither, -1 + 1 keeps the whole name.
    // "C:\Pics/Rose.v2.jpg" gives "ROSE.V2".
    qsizetype start = fileName.lastIndexOf(QLatin1Char('/'));
    start = std::max(start, fileName.lastIndexOf(QLatin1Char('\\'))) + 1;
    QString base = fileName.mid(start);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) base.truncate(dot);
    return base.toUpper();
}

void AlbumArchive::clear() {
    m_imagesFile.clear();
    m_imagesSize = 0;
    m_entryCount = 0;
    m_offsets.clear();
    m_sortedOffsets.clear();
}

bool AlbumArchive::load(const QString& hiveDataFile) {
    clear();
    const QString indexFile = companion(hiveDataFile, ".igx");
    const QString imagesFile = companion(hiveDataFile, ".igk");
    const QFileInfo images(imagesFile);
    if (!images.isFile()) return false;
    QFile index(indexFile);
    if (!index.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = index.readAll();
    if (bytes.size() < kHeaderSize) return false;
    // The division drops an incomplete last entry: 716 bytes less the 64 of the header hold 2
    // entries of 276.
    const qsizetype count = (bytes.size() - kHeaderSize) / kEntrySize;
    const qint64 imagesSize = images.size();
    m_offsets.reserve(count);
    m_sortedOffsets.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const char* entry = bytes.constData() + kHeaderSize + i * kEntrySize;
        // The first byte is the name's length. Read as unsigned it is at most 255, so the name
        // ends before the offset field at 272.
        const int length = static_cast<unsigned char>(entry[0]);
        const QString name = AnsiCodec::fromAnsi(std::string_view(entry + 1, size_t(length)));
        const quint32 offset = readLe32(entry + kOffsetAt);
        // An entry is checked against the images file before anything is
        // read or kept for it: one pointing past the end has no picture, and
        // its offset must not stretch its neighbour's to gigabytes either.
        if (qint64(offset) >= imagesSize) continue;
        // Kept even when the name is empty or a duplicate: the offset still marks where the
        // picture before it ends.
        m_sortedOffsets.push_back(offset);
        const QString key = keyOf(name);
        if (!key.isEmpty() && !m_offsets.contains(key)) m_offsets.insert(key, offset);
    }
    std::sort(m_sortedOffsets.begin(), m_sortedOffsets.end());
    m_sortedOffsets.erase(std::unique(m_sortedOffsets.begin(), m_sortedOffsets.end()),
                          m_sortedOffsets.end());
    // Counts the index's whole entries, including those skipped above.
    m_entryCount = int(count);
    m_imagesFile = imagesFile;
    m_imagesSize = imagesSize;
    return true;
}

qint64 AlbumArchive::offsetOf(const QString& thumbName) const {
    const auto it = m_offsets.constFind(thumbName.toUpper());
    return it == m_offsets.constEnd() ? -1 : qint64(*it);
}

QByteArray AlbumArchive::entryBytes(const QString& thumbName, QString* error) const {
    const qint64 offset = offsetOf(thumbName);
    if (offset < 0) {
        if (error) *error = QStringLiteral("no such thumbnail in the archive: %1").arg(thumbName);
        return {};
    }
    // With offsets 0, 5000 and 9000, the entry at 5000 ends at 9000, and the one at 9000 ends at
    // the file size noted at loading.
    const auto next = std::upper_bound(m_sortedOffsets.begin(), m_sortedOffsets.end(), quint32(offset));
    // The images file may have grown since the index was read; a last entry
    // then reads to the end as it was seen at loading.
    const qint64 end = next == m_sortedOffsets.end() ? m_imagesSize : std::min(m_imagesSize, qint64(*next));
    if (offset >= end) {
        if (error) *error = QStringLiteral("the archive entry %1 lies past the end of %2").arg(thumbName, m_imagesFile);
        return {};
    }
    // Checked before readShared(), which allocates the full length before it reads.
    if (end - offset > kMaxEntryBytes) {
        if (error) *error = QStringLiteral("the archive entry %1 is too large for a thumbnail (%2 bytes)").arg(thumbName).arg(end - offset);
        return {};
    }
    QByteArray out;
    if (!readShared(m_imagesFile, offset, end - offset, out, error)) return {};
    return out;
}

bool AlbumArchive::fetch(const QString& thumbName, QImage& picture) const {
    const QByteArray bytes = entryBytes(thumbName);
    if (bytes.isEmpty()) return false;
    // Decoded into a local image, so that a failure leaves the caller's picture as it was.
    QImage image;
    if (!readJpegData(bytes, image, nullptr)) return false;
    picture = std::move(image);
    return true;
}
