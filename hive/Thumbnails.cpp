/*
 * Makes, finds, stores and deletes the small pictures that stand for cards. MakeThumbnail loads
 * one source and scales it to the size thumbnailSize gives; makeThumbnails does so for a list on
 * several threads and hands the results over in list order. saveThumbnail writes a JPEG into a
 * sub-folder of the album, and fetchThumbnail looks in the archive first and then in the album
 * folders. Saving and deleting derive the same names from the identifier and reach the sub-folder
 * through openSubfolder, so that they work on an opened directory and not on a path that could
 * change meanwhile.
 */
#include "Thumbnails.h"

#include "AlbumArchive.h"
#include "FormulaMedia.h"
#include "ItemIdentifier.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "PictureLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace thumbnails {

namespace {

// Round half to even, as the division of the sizes is specified.
int roundEven(double v) { return int(std::nearbyint(v)); }

// Gives a null image when the picture has no size, which MakeThumbnail reports as a failure.
QImage scaled(const QImage& work) {
    const QSize size = thumbnailSize(work.size());
    if (size.isEmpty()) return {};
    // Smooth scaling of a picture already near the target (JPEGs are decoded
    // at a reduced scale) stays cheap; a 24-bit result as the card stores it,
    // transparent parts on white.
    QImage opaque = work.convertToFormat(QImage::Format_RGB32);
    // Dropping the alpha channel alone would not put transparent parts on white, so the original
    // is drawn again over a white ground.
    if (work.hasAlphaChannel()) {
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, work);
    }
    // The size already keeps the proportions up to rounding; ignoring the ratio here makes the
    // result exactly that size.
    return opaque.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool loadFile(const QString& file, QImage& picture) {
    if (!QFileInfo::exists(file)) return false;
    if (file.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return readJpeg(file, picture, nullptr, nullptr);
    std::unique_ptr<QImage> image;
    if (!LoadPicture(image, file) || !image) return false;
    picture = std::move(*image);
    return true;
}

}  // namespace

// The longer side becomes kSide and the other is scaled by the same hundredth: 1600 x 1200 gives
// 1200 / 16 = 75 for the height. Halves go to the even number, so 800 x 500 gives 62, not 63. A
// square takes the last line, and an empty size gives an empty result.
QSize thumbnailSize(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    const double w = picture.width() * 0.01;
    const double h = picture.height() * 0.01;
    // A line-thin picture still keeps one pixel across.
    if (w > h) return {kSide, std::max(1, roundEven(picture.height() / w))};
    return {std::max(1, roundEven(picture.width() / h)), kSide};
}

// Names that pass are joined into paths, so separators of both kinds, control characters and two
// dots in a row are refused, even inside a name such as a..b.
bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1String(".."))) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

namespace {

// The album's sub-folder `code` opened as a folder of its own, made when
// missing; -1 (errno set) when it cannot be had or is a link or a file.
int openSubfolder(const QString& albumDir, const QString& code, bool create) {
    const QByteArray dir = QFile::encodeName(albumDir);
    const QByteArray sub = QFile::encodeName(code);
    // The sub-folder is opened relative to this descriptor, and O_NOFOLLOW makes the call fail if
    // its name is a link. The caller must close the descriptor it gets back.
    int top = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return -1;
    int fd = ::openat(top, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means something took the name after the first attempt; the second open then
        // decides whether it is a usable folder.
        if (::mkdirat(top, sub.constData(), 0777) == 0 || errno == EEXIST)
            fd = ::openat(top, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // close() may change errno, and both callers choose their answer by it.
    const int saved = errno;
    ::close(top);
    errno = saved;
    return fd;
}

}  // namespace

// The first four characters name the sub-folder, and the folder must end with a slash: /a/IGK/
// with ABCD1234 and .bmp gives /a/IGK/ABCD/ABCD1234.bmp.
QString thumbnailFile(const QString& folder, const QString& thumbName, const QString& ext) {
    return folder + thumbName.left(4) + QLatin1Char('/') + thumbName + ext;
}

QString hiveAlbumDir(const QString& hiveDataFile) {
    return QFileInfo(hiveDataFile).absolutePath() + QStringLiteral("/IGK/");
}

bool fetchThumbnail(const QString& thumbName, const AlbumArchive& archive, const QString& albumDir,
                    const QString& hiveDir, QImage& picture) {
    picture = QImage();
    if (thumbName.isEmpty() || thumbName == QLatin1String("-") || !isSafeName(thumbName)) return false;
    // An archive without the name falls through to the folders.
    if (archive.isLoaded() && archive.fetch(thumbName, picture)) return true;
    // The album comes before the hive's own folder. In each, the .jpg is tried only when no .bmp
    // exists.
    for (const QString& folder : {albumDir, hiveDir}) {
        if (folder.isEmpty()) continue;
        const QString bmp = thumbnailFile(folder, thumbName, QStringLiteral(".bmp"));
        const QString file = QFileInfo::exists(bmp) ? bmp : thumbnailFile(folder, thumbName, QStringLiteral(".jpg"));
        if (loadFile(file, picture)) return true;
    }
    // A failed load may have left something in the picture, so a false return always comes with a
    // null one.
    picture = QImage();
    return false;
}

MadeThumbnail MakeThumbnail(const QString& sourceFile, const QString& albumDir) {
    MadeThumbnail made;
    const QFileInfo fi(sourceFile);
    if (!fi.isFile()) {
        made.error = QStringLiteral("%1: no such file").arg(sourceFile);
        // Something that exists but is no file, such as a folder, is told apart from a missing
        // path.
        made.info.failure = fi.exists() ? PictureInfo::fNotAFile : PictureInfo::fMissing;
        return made;
    }
    QImage work;
    bool loaded = false;
    const QString suffix = fi.suffix();
    if (suffix.compare(QLatin1String("frm"), Qt::CaseInsensitive) == 0) {
        // A sheet of any size: one larger than a few screens is drawn scaled
        // down first, as metafiles are.
        loaded = kalvor::formula::renderFormulaSheet(sourceFile, work, made.error, QSize(2048, 2048));
        if (!loaded || work.isNull()) {
            made.info.failure = PictureInfo::fDamaged;
            made.info.kind = suffix.toUpper();
        }
    } else {
        // Photos are decoded at the smallest scale that still fills the
        // thumbnail, and turned as they are meant to be seen.
        std::unique_ptr<QImage> image;
        loaded = LoadPicture(image, sourceFile, &made.info, &made.error, {}, QSize(kSide, kSide)) && image;
        if (loaded) work = std::move(*image);
    }
    if (!loaded || work.isNull()) {
        // The loader's own reason is kept; the general one fills in only where none was given.
        if (made.error.isEmpty()) made.error = QStringLiteral("%1: the picture cannot be read").arg(sourceFile);
        if (made.info.failure == PictureInfo::fNone) made.info.failure = PictureInfo::fNoPicture;
        return made;
    }
    made.picture = scaled(work);
    if (made.picture.isNull()) {
        made.error = QStringLiteral("%1: the picture has no size").arg(sourceFile);
        made.info.failure = PictureInfo::fNoPicture;
        return made;
    }
    made.ok = true;
    // An album picture is shared under its own name. File names keep their
    // case on this system, so the folder is compared exactly.
    const QString folder = fi.absolutePath() + QLatin1Char('/');
    // cleanPath drops the closing slash and one is put back, so /a/IGK2/ does not count as inside
    // /a/IGK. With the album /a/IGK/, the file /a/IGK/ABCD/ABCD1234.bmp gets the name ABCD1234;
    // another format or length of name gets none here.
    if (!albumDir.isEmpty() && folder.startsWith(QDir::cleanPath(albumDir) + QLatin1Char('/'))
        && suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0 && fi.completeBaseName().size() == 8)
        made.thumbName = fi.completeBaseName();
    return made;
}

// Consume runs on the calling thread, outside the lock, in index order; returning false ends the
// run. The call returns after all workers have finished.
void makeThumbnails(const QStringList& files, const QString& albumDir, int threads,
                    const std::function<bool(int, MadeThumbnail&&)>& consume) {
    const int count = int(files.size());
    if (count == 0) return;
    threads = std::clamp(threads, 1, 16);
    // Limits memory when one slow picture holds up the order. With 2 threads the window is 8:
    // until result 0 is taken, indexes 0 to 7 are handed out and 8 has to wait.
    const int window = threads * 4;  // results allowed to wait at once

    std::mutex mutex;
    std::condition_variable ready;    // a result arrived
    std::condition_variable roomFree; // the consumer took one
    std::map<int, MadeThumbnail> done;
    int next = 0;       // next index to hand out
    int consumed = 0;   // results given to the consumer
    bool stop = false;

    auto worker = [&] {
        for (;;) {
            int index;
            {
                std::unique_lock lock(mutex);
                // Index i, which the consumer waits for, always lies inside the window, so the two
                // sides cannot block each other.
                roomFree.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                index = next++;
            }
            // Done without the lock, so the pictures are really made in parallel.
            MadeThumbnail made = MakeThumbnail(files.at(index), albumDir);
            {
                std::lock_guard lock(mutex);
                done.emplace(index, std::move(made));
            }
            // Only the consumer waits on this condition, so waking one thread is enough.
            ready.notify_one();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) pool.emplace_back(worker);

    for (int i = 0; i < count; ++i) {
        MadeThumbnail made;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done.count(i) != 0; });
            made = std::move(done.at(i));
            done.erase(i);
            consumed = i + 1;
        }
        roomFree.notify_all();
        if (!consume(i, std::move(made))) {
            std::lock_guard lock(mutex);
            // Workers finish the picture in hand and then leave; results not yet consumed are
            // dropped.
            stop = true;
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    roomFree.notify_all();
    // The workers use this function's local variables, and destroying an unjoined thread would end
    // the program.
    for (auto& t : pool) t.join();
}

// Writes to a temporary file in the target folder and renames it at the end, so a failed save
// leaves an earlier thumbnail in place. On failure errorId and error are set and thumbName is not
// filled in.
SaveResult saveThumbnail(const QImage& picture, const QString& albumDir, const QString& id) {
    SaveResult result;
    const QString name = ItemId::defaultThumbName(id);
    const QString code = ItemId::installCodeOf(id);
    result.folder = albumDir + code;
    // Refused before any path is made from it.
    if (!isSafeName(id) || !isSafeName(name) || !isSafeName(code)) {
        result.errorId = QStringLiteral("6300");
        result.error = QStringLiteral("the identifier %1 cannot name a file").arg(id);
        result.folder.clear();
        return result;
    }
    result.file = result.folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
    if (!QDir().mkpath(albumDir)) {
        result.errorId = QStringLiteral("4015");
        result.error = QStringLiteral("cannot create %1").arg(albumDir);
        result.folder = albumDir;
        return result;
    }
    const int dirFd = openSubfolder(albumDir, code, true);
    if (dirFd < 0) {
        // Copied at once, since building the strings may change errno. ELOOP or ENOTDIR means that
        // a link or a file stands where the folder should be, which has its own message.
        const int e = errno;
        result.errorId = e == ELOOP || e == ENOTDIR ? QStringLiteral("6301") : QStringLiteral("4015");
        result.error = QStringLiteral("cannot use the folder %1: %2").arg(result.folder, QString::fromLocal8Bit(std::strerror(e)));
        return result;
    }
    QString why;
    const QByteArray bytes = encodeJpeg(picture, kJpegQuality, &why);
    // A failed encoding gives no bytes, and then no temporary file is created.
    bool ok = !bytes.isEmpty();
    const QByteArray finalName = QFile::encodeName(name + QStringLiteral(".jpg"));
    QByteArray tempName;
    if (ok) {
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tempName = QFile::encodeName(QStringLiteral(".%1.%2.%3.tmp").arg(name).arg(::getpid()).arg(attempt));
            // O_EXCL refuses a name already in use, so a leftover file or another writer's is not
            // overwritten. Only that case moves on to the next number; any other error ends the
            // search.
            fd = ::openat(dirFd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        ok = fd >= 0;
        if (!ok) why = QString::fromLocal8Bit(std::strerror(errno));
        if (ok) {
            qsizetype done = 0;
            // write() may take only part of the bytes, so it goes on from the count done; an
            // interrupted call is repeated.
            while (ok && done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ok = false;
                    why = QString::fromLocal8Bit(std::strerror(errno));
                }
                else done += n;
            }
            // The data must reach the disk before the rename; otherwise a crash could leave the
            // final name on an incomplete file.
            if (ok && ::fsync(fd) != 0) {
                ok = false;
                why = QString::fromLocal8Bit(std::strerror(errno));
            }
            ::close(fd);
            // The rename replaces whatever stands under the name (a link
            // included) without following it.
            if (ok && ::renameat(dirFd, tempName.constData(), dirFd, finalName.constData()) != 0) {
                ok = false;
                why = QString::fromLocal8Bit(std::strerror(errno));
            }
            if (!ok) ::unlinkat(dirFd, tempName.constData(), 0);
        }
    }
    ::close(dirFd);
    if (!ok) {
        result.errorId = QStringLiteral("4014");
        result.error = QStringLiteral("cannot write %1: %2").arg(result.file, why);
        return result;
    }
    result.thumbName = name;
    result.ok = true;
    return result;
}

// True means that neither file is left under the name; one that was already missing is no failure.
// A refused name or an unusable sub-folder gives false.
bool deleteThumbnailFiles(const QString& albumDir, const QString& id) {
    const QString name = ItemId::defaultThumbName(id);
    const QString code = ItemId::installCodeOf(id);
    if (!isSafeName(id) || !isSafeName(name) || !isSafeName(code)) return false;
    const int dirFd = openSubfolder(albumDir, code, false);
    if (dirFd < 0) return errno == ENOENT;  // no sub-folder: nothing to delete
    bool ok = true;
    for (const char* ext : {".bmp", ".jpg"}) {
        const QByteArray file = QFile::encodeName(name + QString::fromLatin1(ext));
        // Both endings are tried even if the first fails. If the name is a link, the link goes and
        // its target stays.
        if (::unlinkat(dirFd, file.constData(), 0) != 0 && errno != ENOENT) ok = false;
    }
    ::close(dirFd);
    return ok;
}

}  // namespace thumbnails
