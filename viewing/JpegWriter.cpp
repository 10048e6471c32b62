/*
 * Compresses a QImage to JPEG in memory with libjpeg, and writes those bytes to a file through
 * QSaveFile. A fatal library error does not return: errorExit jumps back to the setjmp in
 * encodeJpeg, which releases everything and reports the message.
 */
#include "JpegWriter.h"

#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    // Must stay the first member: errorExit casts libjpeg's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler never return, and its default one ends the process.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces the default, which prints to stderr.
void outputMessage(j_common_ptr) {}

} // namespace

QByteArray encodeJpeg(const QImage &source, int quality, QString *error)
{
    if (source.isNull()) {
        if (error)
            *error = QStringLiteral("no picture to save");
        return {};
    }
    // 0xFFRRGGBB words are BGRX bytes on a little-endian machine.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = outputMessage;
    // The library grows the output buffer as it writes; the holder lives
    // outside the guarded part so an error can still release it.
    struct Dest {
        unsigned char *data = nullptr;
        unsigned long size = 0;
    };
    auto dest = std::make_unique<Dest>();
    // Returns 0 when first called and 1 when errorExit jumps here. The dest pointer itself is not
    // changed after this point, only what it points to, so it is still valid then.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(dest->data);
        if (error)
            *error = QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLatin1(err.message));
        return {};
    }
    jpeg_create_compress(&cinfo);
    // Starting from null and size 0, the library allocates the buffer with malloc, hence std::free
    // rather than delete.
    jpeg_mem_dest(&cinfo, &dest->data, &dest->size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    // Needs in_color_space already set, since the defaults are chosen from it.
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantisation tables within 8-bit baseline range, which matters at low
    // quality.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Only after jpeg_finish_compress are data and size final; the bytes are copied here before
    // the buffer is freed.
    QByteArray bytes(reinterpret_cast<const char *>(dest->data), qsizetype(dest->size));
    jpeg_destroy_compress(&cinfo);
    std::free(dest->data);
    return bytes;
}

bool writeJpeg(const QImage &image, const QString &fileName, int quality, QString *error)
{
    const QByteArray bytes = encodeJpeg(image, quality, error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(fileName);
    // Tested in order, stopping at the first failure. Without a successful commit the target keeps
    // its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
