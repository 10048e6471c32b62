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

#include <atomic>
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

QImage scaled(const QImage& work) {
    const QSize size = thumbnailSize(work.size());
    if (size.isEmpty()) return {};
    // Smooth scaling of a picture already near the target (JPEGs are decoded
    // at a reduced scale) stays cheap; a 24-bit result as the card stores it,
    // transparent parts on white.
    QImage opaque = work.convertToFormat(QImage::Format_RGB32);
    if (work.hasAlphaChannel()) {
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, work);
    }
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

QSize thumbnailSize(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    const double w = picture.width() * 0.01;
    const double h = picture.height() * 0.01;
    // A line-thin picture still keeps one pixel across.
    if (w > h) return {kSide, std::max(1, roundEven(picture.height() / w))};
    return {std::max(1, roundEven(picture.width() / h)), kSide};
}

QString thumbnailFile(const QString& folder, const QString& thumbName, const QString& ext) {
    return folder + thumbName.left(4) + QLatin1Char('/') + thumbName + ext;
}

QString hiveAlbumDir(const QString& hiveDataFile) {
    return QFileInfo(hiveDataFile).absolutePath() + QStringLiteral("/IGK/");
}

bool fetchThumbnail(const QString& thumbName, const AlbumArchive& archive, const QString& albumDir,
                    const QString& hiveDir, QImage& picture) {
    picture = QImage();
    if (thumbName.isEmpty() || thumbName == QLatin1String("-")) return false;
    // An archive without the name falls through to the folders.
    if (archive.isLoaded() && archive.fetch(thumbName, picture)) return true;
    for (const QString& folder : {albumDir, hiveDir}) {
        if (folder.isEmpty()) continue;
        const QString bmp = thumbnailFile(folder, thumbName, QStringLiteral(".bmp"));
        const QString file = QFileInfo::exists(bmp) ? bmp : thumbnailFile(folder, thumbName, QStringLiteral(".jpg"));
        if (loadFile(file, picture)) return true;
    }
    picture = QImage();
    return false;
}

MadeThumbnail MakeThumbnail(const QString& sourceFile, const QString& albumDir) {
    MadeThumbnail made;
    const QFileInfo fi(sourceFile);
    if (!fi.isFile()) {
        made.error = QStringLiteral("%1: no such file").arg(sourceFile);
        return made;
    }
    QImage work;
    bool loaded = false;
    const QString suffix = fi.suffix();
    if (suffix.compare(QLatin1String("frm"), Qt::CaseInsensitive) == 0) {
        // A sheet of any size: one larger than a few screens is drawn scaled
        // down first, as metafiles are.
        loaded = kalvor::formula::renderFormulaSheet(sourceFile, work, made.error, QSize(2048, 2048));
    } else {
        // Photos are decoded at the smallest scale that still fills the
        // thumbnail, and turned as they are meant to be seen.
        std::unique_ptr<QImage> image;
        loaded = LoadPicture(image, sourceFile, nullptr, &made.error, {}, QSize(kSide, kSide)) && image;
        if (loaded) work = std::move(*image);
    }
    if (!loaded || work.isNull()) {
        if (made.error.isEmpty()) made.error = QStringLiteral("%1: the picture cannot be read").arg(sourceFile);
        return made;
    }
    made.picture = scaled(work);
    if (made.picture.isNull()) {
        made.error = QStringLiteral("%1: the picture has no size").arg(sourceFile);
        return made;
    }
    made.ok = true;
    // An album picture is shared under its own name. File names keep their
    // case on this system, so the folder is compared exactly.
    const QString folder = fi.absolutePath() + QLatin1Char('/');
    if (!albumDir.isEmpty() && folder.startsWith(QDir::cleanPath(albumDir) + QLatin1Char('/'))
        && suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0 && fi.completeBaseName().size() == 8)
        made.thumbName = fi.completeBaseName();
    return made;
}

void makeThumbnails(const QStringList& files, const QString& albumDir, int threads,
                    const std::function<bool(int, MadeThumbnail&&)>& consume) {
    const int count = int(files.size());
    if (count == 0) return;
    threads = std::clamp(threads, 1, 16);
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
                roomFree.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                index = next++;
            }
            MadeThumbnail made = MakeThumbnail(files.at(index), albumDir);
            {
                std::lock_guard lock(mutex);
                done.emplace(index, std::move(made));
            }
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
            stop = true;
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    roomFree.notify_all();
    for (auto& t : pool) t.join();
}

SaveResult saveThumbnail(const QImage& picture, const QString& albumDir, const QString& id) {
    SaveResult result;
    const QString name = ItemId::defaultThumbName(id);
    result.folder = albumDir + ItemId::installCodeOf(id);
    if (!QDir().mkpath(result.folder)) {
        result.errorId = QStringLiteral("4015");
        result.error = QStringLiteral("cannot create %1").arg(result.folder);
        return result;
    }
    result.file = result.folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
    if (!writeJpeg(picture, result.file, kJpegQuality, &result.error)) {
        result.errorId = QStringLiteral("4014");
        return result;
    }
    result.thumbName = name;
    result.ok = true;
    return result;
}

bool deleteThumbnailFiles(const QString& albumDir, const QString& id) {
    const QString name = ItemId::defaultThumbName(id);
    bool ok = true;
    for (const char* ext : {".bmp", ".jpg"}) {
        const QString file = thumbnailFile(albumDir, name, QString::fromLatin1(ext));
        if (QFileInfo::exists(file) && !QFile::remove(file)) ok = false;
    }
    return ok;
}

}  // namespace thumbnails
