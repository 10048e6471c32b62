/*
 * Decodes the primary picture of a HEIF file, or a thumbnail large enough for the caller, into a
 * QImage. The size is checked on the handle before any pixels are decoded. Owning pointers release
 * the libheif objects on every return path, and failures go through fail, which fills in the
 * message.
 */
#include "HeifReader.h"

#include <QFile>

#include <libheif/heif.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;

// Returns false in every case, so a caller can report and leave in one statement; a null error
// pointer is allowed.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString heifText(const heif_error &e)
{
    return QStringLiteral("damaged HEIF file: %1").arg(QString::fromUtf8(e.message ? e.message : ""));
}

// The smallest thumbnail whose sides both reach `atLeast`, when there is one.
Handle coveringThumbnail(heif_image_handle *primary, const QSize &atLeast)
{
    const int n = heif_image_handle_get_number_of_thumbnails(primary);
    // An empty size, with either side zero or less, means no thumbnail is wanted and the full
    // picture is used.
    if (n <= 0 || atLeast.isEmpty())
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), n);
    Handle best;
    qint64 bestArea = 0;
    const qint64 mainW = heif_image_handle_get_width(primary), mainH = heif_image_handle_get_height(primary);
    for (heif_item_id id : ids) {
        heif_image_handle *t = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &t).code != heif_error_Ok || !t)
            continue;
        // Takes ownership before the tests below, so a rejected thumbnail is released by the
        // continue.
        Handle thumb(t);
        // Shapes are compared by cross products, avoiding division. The tolerance of the longer
        // main side allows about one pixel of rounding in a thumbnail side. For a 4000x3000
        // picture, 320x240 gives a difference of 0 and is accepted, while 240x320 gives 560000,
        // far above 4000, and is refused.
        const qint64 w = heif_image_handle_get_width(t), h = heif_image_handle_get_height(t);
        // A thumbnail of another shape (turned differently) is not used.
        const bool sameShape = mainW > 0 && mainH > 0 && std::abs(w * mainH - h * mainW) <= std::max(mainW, mainH);
        if (!sameShape || w < atLeast.width() || h < atLeast.height())
            continue;
        if (!best || w * h < bestArea) {
            bestArea = w * h;
            best = std::move(thumb);
        }
    }
    return best;
}

} // namespace

bool readHeif(const QString &fileName, QImage &image, int *depth, QString *error, qint64 maxPixels, bool *tooLarge,
              const QSize &atLeast)
{
    if (tooLarge)
        *tooLarge = false;
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        return fail(error, QStringLiteral("out of memory"));
    const QByteArray name = QFile::encodeName(fileName);
    heif_error e = heif_context_read_from_file(ctx.get(), name.constData(), nullptr);
    if (e.code != heif_error_Ok)
        return fail(error, heifText(e));
    heif_image_handle *h = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &h);
    if (e.code != heif_error_Ok || !h)
        return fail(error, heifText(e));
    Handle primary(h);
    Handle thumb = coveringThumbnail(primary.get(), atLeast);
    heif_image_handle *use = thumb ? thumb.get() : primary.get();

    const qint64 w = heif_image_handle_get_width(use), hgt = heif_image_handle_get_height(use);
    if (w <= 0 || hgt <= 0)
        return fail(error, QStringLiteral("the file holds no picture"));
    // Applies to the picture chosen above, so a file whose main picture exceeds the limit can
    // still be read through a thumbnail. Only this failure sets tooLarge, which lets the caller
    // tell it from damage.
    if (w * hgt > maxPixels) {
        if (tooLarge)
            *tooLarge = true;
        return fail(error, QStringLiteral("picture of %1x%2 pixels is too large").arg(w).arg(hgt));
    }
    const bool alpha = heif_image_handle_has_alpha_channel(use) != 0;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(use);
    heif_image *decoded = nullptr;
    e = heif_decode_image(use, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok || !decoded)
        return fail(error, heifText(e));
    std::unique_ptr<heif_image, ImageFree> img(decoded);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    // The sizes are read again from the decoded image, because the view below must match the plane
    // actually delivered.
    const int pw = heif_image_get_width(decoded, heif_channel_interleaved);
    const int ph = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || pw <= 0 || ph <= 0)
        return fail(error, QStringLiteral("the file holds no picture"));
    // This view borrows libheif's memory and uses its stride, as rows may be padded. The
    // conversion to another format allocates the caller's own pixels, so the result outlives img;
    // handing out the view itself would leave a dangling pointer.
    const QImage view(plane, pw, ph, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    image = view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return fail(error, QStringLiteral("out of memory"));
    // Describes the file's bits per pixel, not those of the returned image: 10 bits with alpha
    // gives 40, and an unknown depth without alpha counts as 8 and gives 24.
    if (depth)
        *depth = (alpha ? 4 : 3) * (bits > 0 ? bits : 8);
    return true;
}
