/*
 * Loads SVG text into a librsvg handle and paints it through cairo straight into the pixels of a
 * QImage. svgPicture() reads a file and calls image(), which makes a transparent picture and has
 * draw() fill it, scaled from what size() reports. A failed load leaves m_handle null; size() is
 * then empty, and draw() and image() stop there with false or a null image.
 */
#include "SvgDocument.h"

#include <QFile>
#include <cairo.h>
// GLib names struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

TSvgDocument::TSvgDocument(const QByteArray &svg)
{
    GError *error = nullptr;
    m_handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.constData()), gsize(svg.size()), &error);
    if (error)
        g_error_free(error);
    // Turns physical lengths into pixels: a width of 1in becomes 96.
    if (m_handle)
        rsvg_handle_set_dpi(m_handle, 96.0);
}

TSvgDocument::~TSvgDocument()
{
    if (m_handle)
        g_object_unref(m_handle);
}

QSizeF TSvgDocument::size() const
{
    double w = 0, h = 0;
    if (!m_handle)
        return {};
    if (rsvg_handle_get_intrinsic_size_in_pixels(m_handle, &w, &h) && w > 0 && h > 0)
        return {w, h};
    // Sizes in per cent, or none at all: the view box's own units, as
    // pixels, are the size.
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(m_handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0)
        return {viewBox.width, viewBox.height};
    return {};
}

bool TSvgDocument::draw(QImage &target, const QTransform &toTarget) const
{
    const QSizeF own = size();
    if (own.isEmpty() || target.isNull() || target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // cairo draws into the image's own memory, hence the format test above: both sides must mean
    // premultiplied 32-bit ARGB, and the stride must be the one Qt chose.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(target.bits(), CAIRO_FORMAT_ARGB32, target.width(),
                                                                   target.height(), int(target.bytesPerLine()));
    cairo_t *cr = cairo_create(surface);
    cairo_matrix_t m;
    cairo_matrix_init(&m, toTarget.m11(), toTarget.m12(), toTarget.m21(), toTarget.m22(), toTarget.dx(),
                      toTarget.dy());
    cairo_transform(cr, &m);
    const RsvgRectangle viewport{0, 0, own.width(), own.height()};
    GError *error = nullptr;
    const bool drawn = rsvg_handle_render_document(m_handle, cr, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    // Finishes any pending drawing into the image before the surface is let go.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn;
}

QImage TSvgDocument::image(const QSize &pixels) const
{
    const QSizeF own = size();
    if (own.isEmpty() || pixels.isEmpty())
        return {};
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    // Each axis has its own scale: a 100 x 50 document in 200 x 200 pixels gets 2 and 4, so
    // proportions are not kept.
    if (!draw(out, QTransform::fromScale(pixels.width() / own.width(), pixels.height() / own.height())))
        return {};
    return out;
}

QImage svgPicture(const QString &file, const QSize &size, qreal ratio)
{
    QFile in(file);
    if (size.isEmpty() || ratio <= 0 || !in.open(QIODevice::ReadOnly))
        return {};
    // A 16 x 16 layout size at ratio 1.5 is drawn as 24 x 24 pixels.
    QImage image = TSvgDocument(in.readAll()).image(size * ratio);
    image.setDevicePixelRatio(ratio);
    return image;
}
