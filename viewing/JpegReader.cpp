#include "JpegReader.h"

#include "ExifOrientation.h"
#include "PictureLoader.h"

#include <QFile>

#include <algorithm>

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are quiet, except that a file ending early is an error: libjpeg
// would otherwise pad the picture with grey and call it a success.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        errorExit(cinfo);
}

void outputMessage(j_common_ptr) {}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// How a JPEG is to be decoded.
struct DecodeRequest {
    int scaleDenom = 1;   // 1, 2, 4 or 8
    int longSide = 0;     // when positive: the smallest scale whose longer side is not below it
    QSize fit;            // when given: the smallest scale that still fills a fit into it
    bool oriented = false;  // turn the picture as its EXIF orientation says
    bool capScale = false;  // scale a picture above the pixel cap down to it instead of refusing it
};

// The orientation an APP1 "Exif" segment among the saved markers gives.
int markerOrientation(j_decompress_ptr cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        return exifOrientation(QByteArray::fromRawData(reinterpret_cast<const char *>(m->data) + 6,
                                                       qsizetype(m->data_length) - 6));
    }
    return 1;
}

// Decodes from whatever source `attach` gives the decompressor (a file or
// bytes in memory).
template <typename Attach>
bool decodeJpeg(Attach attach, QImage &image, int *depth, QString *error, const DecodeRequest &request,
                JpegOutcome *outcome)
{
    // Everything that must survive a longjmp lives outside the guarded part
    // and is plain data or released below.
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.message[0] = 0;
    QImage *result = new QImage;
    JSAMPLE *volatile cmykRow = nullptr; // set after setjmp

    if (setjmp(err.jump)) {
        // Work beyond the memory the decoder may take is a picture too
        // large, not a damaged one.
        if (outcome && (err.pub.msg_code == JERR_NO_BACKING_STORE || err.pub.msg_code == JERR_OUT_OF_MEMORY))
            outcome->tooLarge = true;
        jpeg_destroy_decompress(&cinfo);
        delete result;
        delete[] cmykRow;
        if (error)
            *error = QStringLiteral("damaged JPEG file: %1").arg(QString::fromLatin1(err.message));
        return false;
    }

    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    attach(&cinfo);
    if (request.oriented)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = request.oriented ? markerOrientation(&cinfo) : 1;
    if (outcome) {
        outcome->width = int(cinfo.image_width);
        outcome->height = int(cinfo.image_height);
        outcome->orientation = orientation;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // BGRX bytes are 0xFFRRGGBB words on a little-endian machine: the rows
    // land in the image as they are.
    cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE
                            : (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    cinfo.scale_num = 1;
    const int scaleDenom = request.scaleDenom;
    cinfo.scale_denom = (scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8) ? scaleDenom : 1;
    const auto scaled = [](unsigned side, unsigned d) { return (side + d - 1) / d; };
    if (request.longSide > 0) {
        const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
        cinfo.scale_denom = 1;
        for (unsigned d = 8; d > 1; d /= 2) {
            if (scaled(longer, d) >= unsigned(request.longSide)) {
                cinfo.scale_denom = d;
                break;
            }
        }
    } else if (request.fit.width() > 0 && request.fit.height() > 0) {
        // The box is given as the picture is seen; a turned picture is
        // stored with its sides the other way round.
        const bool turned = orientation >= 5;
        const double bw = turned ? request.fit.height() : request.fit.width();
        const double bh = turned ? request.fit.width() : request.fit.height();
        const double need = std::min(bw / cinfo.image_width, bh / cinfo.image_height);
        cinfo.scale_denom = 1;
        for (unsigned d = 8; d > 1; d /= 2) {
            if (1.0 / d >= need) {
                cinfo.scale_denom = d;
                break;
            }
        }
    }
    // The libraries' own scales are halvings; a picture above the cap takes
    // the largest of them within it.
    const auto pixels = [&](unsigned d) { return qint64(scaled(cinfo.image_width, d)) * qint64(scaled(cinfo.image_height, d)); };
    if (request.capScale) {
        while (cinfo.scale_denom < 8 && pixels(cinfo.scale_denom) > kMaxPicturePixels)
            cinfo.scale_denom *= 2;
    }
    jpeg_calc_output_dimensions(&cinfo);
    if (qint64(cinfo.output_width) * qint64(cinfo.output_height) > kMaxPicturePixels) {
        std::snprintf(err.message, sizeof err.message, "picture of %ux%u pixels is too large",
                      cinfo.output_width, cinfo.output_height);
        if (outcome)
            outcome->tooLarge = true;
        std::longjmp(err.jump, 1);
    }
    const int fileDepth = cinfo.num_components * 8;

    jpeg_start_decompress(&cinfo);
    *result = QImage(int(cinfo.output_width), int(cinfo.output_height),
                     grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (result->isNull()) {
        std::snprintf(err.message, sizeof err.message, "out of memory");
        std::longjmp(err.jump, 1);
    }
    if (cmyk)
        cmykRow = new JSAMPLE[size_t(cinfo.output_width) * 4];
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar *line = result->scanLine(int(cinfo.output_scanline));
        if (!cmyk) {
            JSAMPROW row = line;
            jpeg_read_scanlines(&cinfo, &row, 1);
        } else {
            JSAMPROW row = cmykRow;
            jpeg_read_scanlines(&cinfo, &row, 1);
            // Adobe writes CMYK inverted; either way the product of the
            // stored values with the black channel gives the colour.
            const bool inverted = cinfo.saw_Adobe_marker;
            auto *px = reinterpret_cast<QRgb *>(line);
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                int c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], y = cmykRow[x * 4 + 2], k = cmykRow[x * 4 + 3];
                if (!inverted) {
                    c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
                }
                px[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    image = orientation > 1 ? orientedImage(*result, orientation) : std::move(*result);
    delete result;
    delete[] cmykRow;
    if (depth)
        *depth = fileDepth;
    return true;
}

} // namespace

namespace {

// Decodes the file `fileName` as `request` asks.
bool decodeJpegFile(const QString &fileName, QImage &image, int *depth, QString *error,
                    const DecodeRequest &request, JpegOutcome *outcome)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(QFile::encodeName(fileName).constData(), "rb"));
    if (!file) {
        if (error)
            *error = QStringLiteral("cannot open the file");
        return false;
    }
    FILE *f = file.get();
    return decodeJpeg([f](j_decompress_ptr c) { jpeg_stdio_src(c, f); }, image, depth, error, request, outcome);
}

} // namespace

bool readJpeg(const QString &fileName, QImage &image, int *depth, QString *error, int scaleDenom)
{
    DecodeRequest request;
    request.scaleDenom = scaleDenom;
    return decodeJpegFile(fileName, image, depth, error, request, nullptr);
}

bool readJpegFitting(const QString &fileName, int longSide, QImage &image, QString *error)
{
    DecodeRequest request;
    request.longSide = longSide;
    return decodeJpegFile(fileName, image, nullptr, error, request, nullptr);
}

bool readJpegData(const QByteArray &data, QImage &image, QString *error)
{
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("no JPEG data");
        return false;
    }
    return decodeJpeg(
        [&data](j_decompress_ptr c) {
            jpeg_mem_src(c, reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long>(data.size()));
        },
        image, nullptr, error, DecodeRequest{}, nullptr);
}

bool readJpegToShow(const QString &fileName, const QSize &fit, QImage &image, int *depth, QString *error,
                    JpegOutcome *outcome)
{
    DecodeRequest request;
    request.fit = fit;
    request.oriented = true;
    request.capScale = true;
    return decodeJpegFile(fileName, image, depth, error, request, outcome);
}
