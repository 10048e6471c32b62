#include "PictureLoader.h"

#include "DibReader.h"
#include "JpegReader.h"
#include "Metafile.h"

#include <QFile>
#include <QFileInfo>

#include "GifLibrary.h"

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Bitmaps and icons are read whole; no picture within the pixel cap needs
// more than this.
constexpr qint64 kMaxBitmapFileBytes = 512LL * 1024 * 1024;

bool readWhole(const QString &fileName, QByteArray &data, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open the file"));
    if (file.size() > kMaxBitmapFileBytes)
        return fail(error, QStringLiteral("the picture is too large"));
    data = file.readAll();
    return true;
}

bool loadBmp(const QString &fileName, QImage &image, int *depth, QString *error)
{
    QByteArray data;
    if (!readWhole(fileName, data, error))
        return false;
    Dib::Picture picture;
    if (!Dib::readBmp(data, picture, error))
        return false;
    image = std::move(picture.image);
    *depth = picture.depth;
    return true;
}

bool loadIco(const QString &fileName, QImage &image, int *depth, QString *error)
{
    // An icon file holds several pictures; the largest one is shown, its
    // transparent parts kept for the display to show its back colour.
    QByteArray data;
    if (!readWhole(fileName, data, error))
        return false;
    Dib::Picture picture;
    if (!Dib::readIco(data, picture, error))
        return false;
    image = std::move(picture.image);
    *depth = picture.depth;
    return true;
}

void releaseGifBitmap(void *handle)
{
    GifLibrary::get().release(static_cast<QXHBITMAP>(handle));
}

bool loadGif(const QString &fileName, QImage &image, int *depth, QString *error)
{
    const GifLibrary &gif = GifLibrary::get();
    if (!gif.loaded())
        return fail(error, gif.error);
    int32_t w = 0, h = 0, bits = 0;
    const QByteArray name = QFile::encodeName(fileName);
    QXHBITMAP handle = gif.gifToHBitmap(name.constData(), nullptr, &w, &h, &bits);
    if (!handle)
        return fail(error, QString::fromLatin1(gif.errorText(gif.lastError())));
    // The image adopts the handle: its pixels are used in place and the
    // handle is released with the last copy of the image.
    image = QImage(reinterpret_cast<uchar *>(gif.bits(handle)), gif.width(handle),
                   gif.height(handle), qsizetype(gif.width(handle)) * 4, QImage::Format_ARGB32,
                   releaseGifBitmap, handle);
    *depth = bits;
    return true;
}

} // namespace

bool LoadPicture(std::unique_ptr<QImage> &bitmap, const QString &fileName, PictureInfo *info, QString *error,
                 const QSize &vectorSize)
{
    const QFileInfo file(fileName);
    if (fileName.isEmpty() || !file.exists())
        return fail(error, QStringLiteral("the file does not exist"));
    if (!file.isFile())
        return fail(error, QStringLiteral("not a file"));

    const QString ext = file.suffix().toUpper();
    QImage image;
    int depth = 0;
    QString format;
    bool ok = false;
    QString why;
    if (ext == QLatin1String("BMP")) {
        format = QStringLiteral("BMP");
        ok = loadBmp(fileName, image, &depth, &why);
    } else if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")) {
        format = QStringLiteral("JPEG");
        ok = readJpeg(fileName, image, &depth, &why);
    } else if (ext == QLatin1String("WMF") || ext == QLatin1String("EMF")) {
        format = ext;
        ok = Metafile::render(ext == QLatin1String("WMF") ? Metafile::Wmf : Metafile::Emf, fileName, image, &why,
                              vectorSize);
    } else if (ext == QLatin1String("ICO")) {
        format = QStringLiteral("ICO");
        ok = loadIco(fileName, image, &depth, &why);
    } else if (ext == QLatin1String("GIF")) {
        format = QStringLiteral("GIF");
        ok = loadGif(fileName, image, &depth, &why);
    } else {
        why = QStringLiteral("pictures of the kind \"%1\" are not read").arg(ext);
    }
    if (ok && image.isNull()) {
        ok = false;
        why = QStringLiteral("the file holds no picture");
    }
    if (!ok)
        return fail(error, why);

    if (info) {
        info->format = format;
        info->width = image.width();
        info->height = image.height();
        info->depth = depth;
    }
    if (bitmap)
        *bitmap = std::move(image);
    else
        bitmap = std::make_unique<QImage>(std::move(image));
    return true;
}
