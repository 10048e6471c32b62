/*
 * Loads a picture file of any supported kind into a QImage and reports what was loaded or why it
 * failed. LoadPicture settles the kind, calls the one reader that fits, and collects success,
 * depth, source size and reason in local variables; only after the reader returns are these turned
 * into a PictureInfo and a result. The readers share a convention: they return false with a text
 * through fail, and some also raise a separate flag for pictures that are too large.
 * pictureFailureText later turns the recorded failure into a message for the user.
 */
#include "PictureLoader.h"

#include "DibReader.h"
#include "HeifReader.h"
#include "JpegReader.h"
#include "Metafile.h"
#include "PictureFormats.h"
#include "PngReader.h"
#include "SvgDocument.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "GifLibrary.h"

namespace {

// Returns false whatever happens, so a reader can set its reason and leave in one statement. The
// error pointer may be null.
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
    // Checked before readAll, so an oversized file is refused without taking memory for its
    // contents.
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
    // Decoded into a local picture first; the caller's image and depth change only once the whole
    // read has succeeded.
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

// Has the signature QImage wants for its cleanup function; Qt passes back the handle that was
// given to the constructor.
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
    // The library takes a plain C string, so the name is put into the encoding the system uses for
    // file names. The array must outlive the call that uses its data.
    const QByteArray name = QFile::encodeName(fileName);
    // The local bits receives the colour depth and is reported as such, while gif.bits(handle)
    // further down is the address of the pixels. The rows are taken as width times 4 bytes,
    // without padding.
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

// PNG, WebP and TIFF through Qt's readers (the last two from the image
// format plugins): the first picture of the file, turned as its EXIF
// orientation says.  The size is checked before anything is decoded.
bool loadByQt(const QString &fileName, const char *format, QImage &image, int *depth, bool *tooLarge,
              QString *error)
{
    QImageReader reader(fileName, format);
    // The caller has already settled the kind, so Qt is held to the format named here instead of
    // guessing again from the content.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // 16-bit pictures within the pixel cap take up to 8 bytes a pixel (the
    // limit is the process's: set once, before the first read on any thread).
    static const bool limited = [] {
        // The limit is in megabytes. The division rounds down, and the 16 added make up for that
        // and leave some room: a cap of 100 million pixels would give 762 + 16 = 778.
        QImageReader::setAllocationLimit(int(kMaxPicturePixels * 8 / (1024 * 1024)) + 16);
        return true;
    }();
    Q_UNUSED(limited);
    if (!reader.canRead())
        return fail(error, QStringLiteral("damaged %1 file: %2")
                               .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    const QSize size = reader.size();
    // The product is taken in 64 bits, since 65536 x 65536 already overflows an int. A reader that
    // cannot state its size gives an invalid one; the check is then passed over and the allocation
    // limit is what bounds the decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels) {
        *tooLarge = true;
        return fail(error, QStringLiteral("picture of %1x%2 pixels is too large").arg(size.width()).arg(size.height()));
    }
    // Decoded into a local image, so a failed read leaves the caller's untouched. The depth
    // reported is that of the decoded picture before its conversion to 32 bits.
    QImage read;
    if (!reader.read(&read) || read.isNull())
        return fail(error, QStringLiteral("damaged %1 file: %2")
                               .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    *depth = read.depth();
    // One pixel layout for every shower: 8 bits a channel, alpha kept.
    image = read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A conversion that cannot get its memory gives a null image.
    if (image.isNull())
        return fail(error, QStringLiteral("out of memory"));
    return true;
}

// SVG through librsvg, on transparency, at its own size (96 dots an inch)
// or redrawn to fit into `fit`; scaled down to the caps metafiles have.
constexpr qint64 kMaxSvgFileBytes = 64LL * 1024 * 1024;

// An empty `fit` asks for the picture's own size. Both the size of the file and the limits of the
// drawing process can raise `tooLarge`.
bool loadSvg(const QString &fileName, QImage &image, bool *tooLarge, QString *error, const QSize &fit)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open the file"));
    if (file.size() > kMaxSvgFileBytes) {
        *tooLarge = true;
        return fail(error, QStringLiteral("the picture is too large"));
    }
    const TSvgDocument drawing(file.readAll());
    if (!drawing.isValid())
        return fail(error, QStringLiteral("damaged SVG file"));
    const QSizeF own = drawing.size();
    // The scale below divides by this width and height, so neither may be zero.
    if (own.isEmpty())
        return fail(error, QStringLiteral("the SVG picture states no size"));
    const QSize pixels = Metafile::pixelSize(own, fit);
    if (pixels.isEmpty())
        return fail(error, QStringLiteral("the SVG picture states no size"));
    QImage drawn;
    // Maps the drawing's own units to pixels. A 200 x 100 drawing fitted into 400 x 400 becomes
    // 400 x 200, a scale of 2 both ways; the axes are scaled separately so that the drawing still
    // fills the bitmap after its sides are rounded to whole pixels.
    const QTransform place = QTransform::fromScale(pixels.width() / own.width(), pixels.height() / own.height());
    if (!Metafile::drawIsolated(drawing, pixels, place, Qt::transparent, drawn, error, tooLarge))
        return false;
    image = drawn.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// The kind of a file: its content decides; only content that shows no kind
// is taken by its extension.
TPictureFormat formatOfFile(const QString &fileName, const QString &extension)
{
    // A file that cannot be opened leaves the head empty, which matches no signature, so the
    // extension decides. The reader then fails on its own, and LoadPicture finds out that the file
    // is unreadable.
    QFile file(fileName);
    QByteArray head;
    // 4096 bytes is as far as the search for SVG text looks; the other signatures lie within it.
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4096);
    const TPictureFormat byContent = sniffPictureFormat(head);
    return byContent != TPictureFormat::pfNone ? byContent : formatOfExtension(extension);
}

} // namespace

// On failure `bitmap` is left as it was, so a caller may go on showing the earlier picture.
// `vectorSize` applies to metafiles and SVG, `rasterFit` to JPEG, PNG, HEIC and AVIF; the other
// kinds ignore both.
bool LoadPicture(std::unique_ptr<QImage> &bitmap, const QString &fileName, PictureInfo *info, QString *error,
                 const QSize &vectorSize, const QSize &rasterFit)
{
    // Reset first, so that nothing from an earlier load remains when the same record is used
    // again.
    if (info)
        *info = PictureInfo();
    const QFileInfo file(fileName);
    auto refuse = [info](PictureInfo::Failure why, const QString &kind = QString()) {
        if (info) {
            info->failure = why;
            info->kind = kind;
        }
    };
    if (fileName.isEmpty() || !file.exists()) {
        refuse(PictureInfo::fMissing);
        return fail(error, QStringLiteral("the file does not exist"));
    }
    if (!file.isFile()) {
        refuse(PictureInfo::fNotAFile);
        return fail(error, QStringLiteral("not a file"));
    }

    const QString ext = file.suffix().toUpper();
    const TPictureFormat kind = formatOfFile(fileName, ext);
    QImage image;
    // Stays 0 for metafiles and SVG, whose readers report no depth.
    int depth = 0;
    bool ok = false;
    bool tooLarge = false;
    QSize own;
    QString why;
    switch (kind) {
    case TPictureFormat::pfBmp: ok = loadBmp(fileName, image, &depth, &why); break;
    case TPictureFormat::pfJpeg: {
        JpegOutcome outcome;
        ok = readJpegToShow(fileName, rasterFit, image, &depth, &why, &outcome);
        tooLarge = outcome.tooLarge;
        // Orientations 5 to 8 include a quarter turn, so the sides are swapped to match the
        // picture as shown: 4000 x 3000 with orientation 6 has a source size of 3000 x 4000.
        own = outcome.orientation >= 5 ? QSize(outcome.height, outcome.width) : QSize(outcome.width, outcome.height);
        break;
    }
    case TPictureFormat::pfWmf:
    case TPictureFormat::pfEmf:
        ok = Metafile::render(kind == TPictureFormat::pfWmf ? Metafile::Wmf : Metafile::Emf, fileName, image, &why,
                              vectorSize, &tooLarge);
        break;
    case TPictureFormat::pfIco: ok = loadIco(fileName, image, &depth, &why); break;
    case TPictureFormat::pfGif: ok = loadGif(fileName, image, &depth, &why); break;
    case TPictureFormat::pfPng: {
        // A picture much larger than its fit is reduced as it is read.
        bool notReduced = true;
        if (!rasterFit.isEmpty()) {
            ok = readPngReduced(fileName, rasterFit, image, &own, &depth, &notReduced, &why);
        }
        if (notReduced) {
            // Drops whatever size the reduced attempt noted; an empty size is filled in from the
            // loaded image at the end.
            own = QSize();
            ok = loadByQt(fileName, "png", image, &depth, &tooLarge, &why);
        }
        break;
    }
    case TPictureFormat::pfWebp: ok = loadByQt(fileName, "webp", image, &depth, &tooLarge, &why); break;
    case TPictureFormat::pfTiff: ok = loadByQt(fileName, "tiff", image, &depth, &tooLarge, &why); break;
    case TPictureFormat::pfSvg: ok = loadSvg(fileName, image, &tooLarge, &why, vectorSize); break;
    case TPictureFormat::pfHeic:
    case TPictureFormat::pfAvif:
        ok = readHeif(fileName, image, &depth, &why, kMaxPicturePixels, &tooLarge, rasterFit);
        break;
    case TPictureFormat::pfNone:
        why = QStringLiteral("pictures of the kind \"%1\" are not read").arg(ext);
        break;
    }
    if (ok && image.isNull()) {
        ok = false;
        // The choice of the failure below compares against this very text to tell fNoPicture, so
        // the two must be changed together.
        why = QStringLiteral("the file holds no picture");
    }
    // Filled in before the result is looked at, so it holds the reader's flag after a success as
    // well.
    if (info)
        info->tooLarge = tooLarge;
    if (!ok) {
        // The order matters: the first reason that fits is the one reported. Readers return only
        // false and a text, so the file is opened once more to tell one that cannot be read from
        // one whose content is bad; damage is what remains when nothing else fits.
        if (tooLarge)
            refuse(PictureInfo::fTooLarge);
        else if (kind == TPictureFormat::pfNone)
            refuse(PictureInfo::fUnknownKind, ext);
        else if (!QFile(fileName).open(QIODevice::ReadOnly))
            refuse(PictureInfo::fUnreadable);
        else if (image.isNull() && why == QLatin1String("the file holds no picture"))
            refuse(PictureInfo::fNoPicture);
        else
            refuse(PictureInfo::fDamaged, pictureFormatName(kind));
        return fail(error, why);
    }

    if (info) {
        info->format = pictureFormatName(kind);
        info->width = image.width();
        info->height = image.height();
        info->depth = depth;
        // Only the JPEG and PNG cases set a source size; elsewhere it equals the size of the
        // loaded image. A PNG of 8000 x 6000 read at 800 x 600 gives width 800, sourceWidth 8000
        // and `reduced` true.
        if (own.isEmpty())
            own = image.size();
        info->sourceWidth = own.width();
        info->sourceHeight = own.height();
        info->reduced = own != image.size() && (kind == TPictureFormat::pfJpeg || kind == TPictureFormat::pfPng);
    }
    // An image the caller already holds is assigned to in place, so pointers to that QImage object
    // stay valid; a new object is made only when there is none.
    if (bitmap)
        *bitmap = std::move(image);
    else
        bitmap = std::make_unique<QImage>(std::move(image));
    return true;
}

// `t` gets a text's key and its Hungarian wording and returns the text to show. The kind is put in
// afterwards, so a translation has to keep the %s for the kind to appear.
QString pictureFailureText(const PictureInfo& info, const std::function<QString(const QString &, const QString &)> &t) {
    switch (info.failure) {
    case PictureInfo::fMissing: return t("7100", "A fájl nem található.");
    case PictureInfo::fNotAFile: return t("7101", "Ez nem fájl, hanem mappa vagy eszköz.");
    case PictureInfo::fUnreadable: return t("7102", "A fájl nem olvasható (nincs hozzá jog, vagy olvasási hiba).");
    case PictureInfo::fUnknownKind:
        return t("7103", "Ilyen fajtájú képet (%s) a program nem olvas.").replace(QLatin1String("%s"), info.kind);
    case PictureInfo::fTooLarge: return t("6500", "A kép túl nagy.");
    case PictureInfo::fNoPicture: return t("7104", "A fájl nem tartalmaz képet.");
    case PictureInfo::fDamaged:
    case PictureInfo::fNone: break;
    }
    // Reached for fDamaged and also for fNone, so call this only after a failed load. LoadPicture
    // names the kind with fDamaged; a record without one gets the wording that has no brackets.
    if (info.kind.isEmpty())
        return t("7107", "A képfájl sérült vagy hiányos.");
    return t("7105", "A képfájl sérült vagy hiányos (%s).").replace(QLatin1String("%s"), info.kind);
}
