/*
 * Decodes a PNG row by row with libpng and averages squares of k by k source pixels into a smaller
 * QImage. It holds one decoded row, one row of 64-bit sums and the reduced result. The header
 * alone decides k, and a file that is not to be reduced goes back to the caller before the first
 * pixel row is read. A libpng error after the setjmp jumps back to it, where the read struct is
 * freed and false returned.
 */
#include "PngReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <png.h>

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

void quietWarning(png_structp, png_const_charp) {}

// libpng requires an error handler that does not return. The text is stored in the QString given
// as error pointer before the jump, so it is there when setjmp() returns the second time.
[[noreturn]] void errorExit(png_structp png, png_const_charp message)
{
    auto *text = static_cast<QString *>(png_get_error_ptr(png));
    if (text)
        *text = QString::fromLatin1(message);
    png_longjmp(png, 1);
}

} // namespace

bool readPngReduced(const QString &fileName, const QSize &fit, QImage &image, QSize *own, int *depth,
                    bool *notReduced, QString *error)
{
    *notReduced = false;
    // Made before setjmp(), so every return below closes the file, the one after a longjmp
    // included.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(QFile::encodeName(fileName).constData(), "rb"));
    if (!file) {
        if (error)
            *error = QStringLiteral("cannot open the file");
        return false;
    }
    QString message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, errorExit, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Everything that must outlive a longjmp is made before it.
    std::vector<png_byte> row;
    std::vector<quint64> sums;  // per output column: premultiplied b, g, r and alpha
    QImage out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error)
            *error = QStringLiteral("damaged PNG file: %1").arg(message);
        return false;
    }
    // Tested only now because png_error() needs the jump target set above.
    if (!info)
        png_error(png, "out of memory");
    png_init_io(png, file.get());
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (own)
        *own = QSize(int(w), int(h));
    if (depth)
        *depth = png_get_bit_depth(png, info) * png_get_channels(png, info);
    // need is the scale of the fit. For 8000 x 4000 into 1000 x 1000 it is min(0.125, 0.25) =
    // 0.125, so k = 4 and 2000 x 1000 is built for a shown 1000 x 500. An empty fit gives k = 1:
    // no reduction.
    const double need = std::min(double(fit.width()) / w, double(fit.height()) / h);
    const int k = need > 0 ? int(std::floor(1.0 / (need * 2.0))) : 1;
    if (k < 2 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        *notReduced = true;
        return false;
    }
    // Every kind of PNG as 8-bit BGR, with alpha when it has any.
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const int channels = alpha ? 4 : 3;
    if (png_get_rowbytes(png, info) != size_t(w) * size_t(channels))
        png_error(png, "unexpected row layout");
    // Rounded up, so the last column and row may cover less than k: with w = 10 and k = 4, ow is 3
    // and the third column averages 2 pixels.
    const int ow = int((w + k - 1) / k), oh = int((h + png_uint_32(k) - 1) / png_uint_32(k));
    out = QImage(ow, oh, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        png_error(png, "out of memory");
    row.resize(size_t(w) * size_t(channels));
    sums.assign(size_t(ow) * 4, 0);
    int rowsIn = 0, outRow = 0;
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        const png_byte *p = row.data();
        quint64 *s = sums.data();
        for (int ox = 0; ox < ow; ++ox, s += 4) {
            const int cols = std::min<int>(k, int(w) - ox * k);
            quint64 b = 0, g = 0, r = 0, a = 0;
            if (alpha) {
                // Premultiplied: colour times alpha.
                for (int i = 0; i < cols; ++i, p += 4) {
                    b += unsigned(p[0]) * p[3];
                    g += unsigned(p[1]) * p[3];
                    r += unsigned(p[2]) * p[3];
                    a += p[3];
                }
            } else {
                for (int i = 0; i < cols; ++i, p += 3) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            }
            s[0] += b;
            s[1] += g;
            s[2] += r;
            s[3] += a;
        }
        // A band is written when full or at the last row, so n counts the rows really summed, not
        // k.
        if (++rowsIn == k || y + 1 == h) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(outRow++));
            for (int x = 0; x < ow; ++x) {
                const quint64 *t = &sums[size_t(x) * 4];
                const int cols = std::min<int>(k, int(w) - x * k);
                const quint64 n = quint64(cols) * quint64(rowsIn);
                const auto mean = [&](quint64 v) { return int(std::min<quint64>(255, (v + n / 2) / n)); };
                if (alpha) {
                    // v sums colour times alpha, and / 255 brings it to premultiplied colour. Four
                    // pixels of colour 200 and alpha 128 give 102400 / 255 = 401, then (401 + 2) /
                    // 4 = 100.
                    const auto c = [&](quint64 v) { return int(std::min<quint64>(255, (v / 255 + n / 2) / n)); };
                    line[x] = qRgba(c(t[2]), c(t[1]), c(t[0]), mean(t[3]));
                } else {
                    line[x] = qRgb(mean(t[2]), mean(t[1]), mean(t[0]));
                }
            }
            std::fill(sums.begin(), sums.end(), 0);
            rowsIn = 0;
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image = alpha ? out.convertToFormat(QImage::Format_ARGB32) : out;
    return true;
}
