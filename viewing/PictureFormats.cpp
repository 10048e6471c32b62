/*
 * Tells the kind of a picture file, from its first bytes or from its extension, and supplies the
 * names and file patterns that go with the kinds. sniffPictureFormat tries one signature after
 * another on the bytes it is given and hands back the first that fits, leaving the ISO container
 * brands and the search for SVG text to helpers at the end. Nothing here opens a file or keeps
 * state, so a caller reads the head itself and decides what to do with pfNone.
 */
#include "PictureFormats.h"

#include <array>
#include <cstring>

namespace {

// The length is passed in because some signatures hold zero bytes, which a string compare would
// stop at. Data too short for the signature counts as no match, so callers need no size check of
// their own.
bool startsWith(const QByteArray &data, qsizetype at, const char *bytes, qsizetype n)
{
    return data.size() >= at + n && std::memcmp(data.constData() + at, bytes, size_t(n)) == 0;
}

// Reads without a bounds check: the caller must have made sure that four bytes exist at the
// offset. Going through uchar keeps bytes above 0x7F from being sign-extended into the upper bits.
quint32 u32le(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 u32be(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24;
}

// An ISO base media file: its "ftyp" box names the major brand and the
// compatible ones; AVIF and the HEIF brands tell the two apart.
TPictureFormat isoBrand(const QByteArray &head)
{
    if (!startsWith(head, 4, "ftyp", 4))
        return TPictureFormat::pfNone;
    // The match of "ftyp" at offset 4 already proves eight bytes, enough to read the size in front
    // of it.
    const quint32 boxSize = u32be(head, 0);
    // Brands are looked for inside the box and the head only. A box size below 16 is replaced by
    // 16, which leaves just the major brand to look at; a size of 24 gives brands at 8, 16 and 20.
    const qsizetype end = std::min<qsizetype>(head.size(), boxSize >= 16 ? qsizetype(boxSize) : 16);
    bool heif = false, avif = false;
    for (qsizetype at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue;  // the minor version
        const QByteArray brand = head.mid(at, 4);
        if (brand == "avif" || brand == "avis")
            avif = true;
        else if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
                 brand == "hevx" || brand == "mif1" || brand == "msf1")
            heif = true;
        // A specific major brand settles the kind at once. The general ones, mif1 and msf1, do
        // not, so the compatible brands are read too: major mif1 with a compatible avif gives
        // pfAvif.
        if (at == 8 && avif)
            return TPictureFormat::pfAvif;
        if (at == 8 && heif && brand != "mif1" && brand != "msf1")
            return TPictureFormat::pfHeic;
    }
    // AVIF is tested first because such a file may list general HEIF brands as well.
    if (avif)
        return TPictureFormat::pfAvif;
    return heif ? TPictureFormat::pfHeic : TPictureFormat::pfNone;
}

bool looksLikeSvg(const QByteArray &head)
{
    // Text that opens with XML, a comment or a doctype and holds an <svg
    // element early on; compressed SVG is not read.
    qsizetype i = 0;
    if (startsWith(head, 0, "\xEF\xBB\xBF", 3))
        i = 3;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    if (i >= head.size() || head[i] != '<')
        return false;
    return head.left(4096).contains("<svg");
}

} // namespace

TPictureFormat sniffPictureFormat(const QByteArray &head)
{
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return TPictureFormat::pfPng;
    if (startsWith(head, 0, "\xFF\xD8\xFF", 3))
        return TPictureFormat::pfJpeg;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return TPictureFormat::pfGif;
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return TPictureFormat::pfWebp;
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        return TPictureFormat::pfTiff;
    if (startsWith(head, 0, "BM", 2) && head.size() >= 18) {
        // Two letters are a weak signature, so the info header's size, right after the 14-byte
        // file header, must also be one of the listed values. The size test above covers the four
        // bytes read at 14.
        const quint32 infoSize = u32le(head, 14);
        if (infoSize == 12 || infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
            infoSize == 64 || infoSize == 108 || infoSize == 124)
            return TPictureFormat::pfBmp;
    }
    // A placeable metafile's key, or a plain one's header (type 1 or 2,
    // header of 9 words, version 0x100 or 0x300).
    if (startsWith(head, 0, "\xD7\xCD\xC6\x9A", 4))
        return TPictureFormat::pfWmf;
    if (head.size() >= 6 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0 &&
        head[4] == 0 && (head[5] == 1 || head[5] == 3))
        return TPictureFormat::pfWmf;
    if (head.size() >= 44 && u32le(head, 0) == 1 && startsWith(head, 40, " EMF", 4))
        return TPictureFormat::pfEmf;
    if (head.size() >= 6 && u32le(head, 0) == 0x00010000u && (uchar(head[4]) | uchar(head[5]) << 8) > 0)
        return TPictureFormat::pfIco;
    const TPictureFormat iso = isoBrand(head);
    if (iso != TPictureFormat::pfNone)
        return iso;
    // Tried last, being a loose search of text rather than a signature at a fixed place.
    if (looksLikeSvg(head))
        return TPictureFormat::pfSvg;
    return TPictureFormat::pfNone;
}

TPictureFormat formatOfExtension(const QString &extension)
{
    const QString e = extension.toUpper();
    if (e == QLatin1String("BMP") || e == QLatin1String("RLE") || e == QLatin1String("DIB"))
        return TPictureFormat::pfBmp;
    if (e == QLatin1String("JPG") || e == QLatin1String("JPEG"))
        return TPictureFormat::pfJpeg;
    if (e == QLatin1String("GIF"))
        return TPictureFormat::pfGif;
    if (e == QLatin1String("PNG"))
        return TPictureFormat::pfPng;
    if (e == QLatin1String("WEBP"))
        return TPictureFormat::pfWebp;
    if (e == QLatin1String("TIF") || e == QLatin1String("TIFF"))
        return TPictureFormat::pfTiff;
    if (e == QLatin1String("SVG"))
        return TPictureFormat::pfSvg;
    if (e == QLatin1String("HEIC") || e == QLatin1String("HEIF"))
        return TPictureFormat::pfHeic;
    if (e == QLatin1String("AVIF"))
        return TPictureFormat::pfAvif;
    if (e == QLatin1String("WMF"))
        return TPictureFormat::pfWmf;
    if (e == QLatin1String("EMF"))
        return TPictureFormat::pfEmf;
    if (e == QLatin1String("ICO"))
        return TPictureFormat::pfIco;
    return TPictureFormat::pfNone;
}

QString pictureFormatName(TPictureFormat format)
{
    // Indexed by the enum's value, so the order must follow TPictureFormat: pfPng is 4 and
    // names[4] is "PNG". A new kind needs its name at the same position and a larger array.
    static const std::array<const char *, 13> names = {"",    "BMP",  "JPEG", "GIF",  "PNG", "WEBP", "TIFF",
                                                       "SVG", "HEIC", "AVIF", "WMF", "EMF",  "ICO"};
    return QLatin1String(names[size_t(format)]);
}

QStringList pictureFilePatterns()
{
    // The newer patterns are put in before the split, so they become entries of their own: eight
    // from here and eight from the constant.
    return QStringLiteral("*.bmp;*.rle;*.jpg;*.jpeg;*.gif;*.emf;*.wmf;*.ico;%1")
        .arg(QLatin1String(kNewerPicturePatterns))
        .split(QLatin1Char(';'));
}
