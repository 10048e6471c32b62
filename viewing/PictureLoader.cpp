#include "PictureLoader.h"

#include "JpegReader.h"
#include "Metafile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <qxgraph.h>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString readerError(QImageReader &reader)
{
    const QString text = reader.errorString();
    return text.isEmpty() ? QStringLiteral("the file cannot be decoded") : text;
}

bool tooLarge(const QSize &size)
{
    return qint64(size.width()) * qint64(size.height()) > kMaxPicturePixels;
}

bool loadBmp(const QString &fileName, QImage &image, int *depth, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open the file"));
    // The header as the file states it (BITMAPINFOHEADER and later, or the
    // older BITMAPCOREHEADER): bits per pixel for the description, and the
    // size of uncompressed pixel data, which the reader would otherwise
    // accept cut short.
    const QByteArray head = file.read(34);
    if (head.size() >= 26 && head.startsWith("BM")) {
        const auto u16 = [&](int i) { return int(uchar(head[i])) | (int(uchar(head[i + 1])) << 8); };
        const auto s32 = [&](int i) { return int32_t(uint32_t(u16(i)) | (uint32_t(u16(i + 2)) << 16)); };
        const qint64 offset = uint32_t(s32(10));
        const int infoSize = s32(14);
        qint64 w = 0, h = 0;
        int compression = 0;
        if (infoSize == 12) {
            w = u16(18);
            h = u16(20);
            *depth = u16(24);
        } else if (head.size() >= 34) {
            w = s32(18);
            h = s32(22);
            *depth = u16(28);
            compression = s32(30);
        }
        if (h < 0)
            h = -h;
        const bool knownDepth = *depth == 1 || *depth == 4 || *depth == 8 || *depth == 16 || *depth == 24
            || *depth == 32;
        if ((compression == 0 || compression == 3) && w > 0 && knownDepth) {
            // Rows needed against rows present, by division: the header's
            // figures may be anything.
            const qint64 stride = (w * *depth + 31) / 32 * 4;
            if (offset > file.size() || (file.size() - offset) / stride < h)
                return fail(error, QStringLiteral("the bitmap's pixel data is cut short"));
        }
    }
    file.seek(0);
    QImageReader reader(&file, "bmp");
    if (!reader.canRead())
        return fail(error, QStringLiteral("not a BMP file"));
    if (tooLarge(reader.size()))
        return fail(error, QStringLiteral("the picture is too large"));
    if (!reader.read(&image))
        return fail(error, readerError(reader));
    return true;
}

bool loadIco(const QString &fileName, QImage &image, int *depth, QString *error)
{
    // An icon file holds several pictures; the largest one is shown.
    QImageReader reader(fileName, "ico");
    if (!reader.canRead())
        return fail(error, QStringLiteral("not an icon file"));
    QImage best;
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        if (tooLarge(reader.size()))
            return fail(error, QStringLiteral("the picture is too large"));
        QImage one;
        if (!reader.read(&one))
            return fail(error, readerError(reader));
        if (best.isNull() || qint64(one.width()) * one.height() > qint64(best.width()) * best.height())
            best = one;
    }
    if (best.isNull())
        return fail(error, QStringLiteral("the icon file holds no picture"));
    *depth = best.depth();
    // Transparent parts of an icon are drawn over a white bitmap.
    QImage canvas(best.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, best);
    }
    image = std::move(canvas);
    return true;
}

void releaseGifBitmap(void *handle)
{
    QxBitmapFree(static_cast<QXHBITMAP>(handle));
}

bool loadGif(const QString &fileName, QImage &image, int *depth, QString *error)
{
    int32_t w = 0, h = 0, bits = 0;
    const QByteArray name = QFile::encodeName(fileName);
    QXHBITMAP handle = GIFtoHBitmap(name.constData(), nullptr, &w, &h, &bits);
    if (!handle)
        return fail(error, QString::fromLatin1(QxGraphErrorText(QxGraphLastError())));
    // The image adopts the handle: its pixels are used in place and the
    // handle is released with the last copy of the image.
    image = QImage(reinterpret_cast<uchar *>(QxBitmapBits(handle)), QxBitmapWidth(handle),
                   QxBitmapHeight(handle), qsizetype(QxBitmapWidth(handle)) * 4, QImage::Format_RGB32,
                   releaseGifBitmap, handle);
    *depth = bits;
    return true;
}

} // namespace

bool LoadPicture(std::unique_ptr<QImage> &bitmap, const QString &fileName, PictureInfo *info, QString *error)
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
        ok = Metafile::render(ext == QLatin1String("WMF") ? Metafile::Wmf : Metafile::Emf, fileName, image, &why);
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
