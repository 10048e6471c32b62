#include "Metafile.h"

#include "EmfRewrite.h"
#include "PictureLoader.h"
#include "SvgDocument.h"
#include "SymbolFont.h"

#include <QFile>
#include <QRectF>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


extern "C" {
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <emf2svg.h>
}

namespace Metafile {
namespace {

constexpr int kConvertTimeoutMs = 10000;
constexpr int kMaxSide = 16384;
// What a metafile may hold before it counts as too large or too complex to
// draw: its size, its records, and the memory its converter may take on
// top of what the child starts with.
constexpr qint64 kMaxMetafileBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxRecords = 1000000;
constexpr qint64 kConverterMemory = 768LL * 1024 * 1024;
constexpr qint64 kMaxSvgBytes = 256LL * 1024 * 1024;

uint16_t le16(const QByteArray &d, qsizetype at)
{
    return uint16_t(uchar(d[at]) | (uchar(d[at + 1]) << 8));
}
uint32_t le32(const QByteArray &d, qsizetype at)
{
    return uint32_t(uchar(d[at])) | (uint32_t(uchar(d[at + 1])) << 8)
        | (uint32_t(uchar(d[at + 2])) << 16) | (uint32_t(uchar(d[at + 3])) << 24);
}

int16_t s16(const QByteArray &d, qsizetype at) { return int16_t(le16(d, at)); }
int32_t s32(const QByteArray &d, qsizetype at) { return int32_t(le32(d, at)); }

// The placeable header of a WMF: bounds in metafile units and units per inch.
struct Placeable {
    bool present = false;
    int left = 0, top = 0, right = 0, bottom = 0, inch = 0;
    bool usable() const { return present && inch > 0 && right > left && bottom > top; }
};

Placeable placeableOf(const QByteArray &d)
{
    Placeable p;
    if (d.size() >= 22 && le32(d, 0) == 0x9AC6CDD7u) {
        p.present = true;
        p.left = s16(d, 6);
        p.top = s16(d, 8);
        p.right = s16(d, 10);
        p.bottom = s16(d, 12);
        p.inch = le16(d, 14);
    }
    return p;
}

// Size in screen pixels (96 per inch) the file states for itself: the
// placeable bounds of a WMF, the frame (in 0.01 mm) of an EMF.  Empty when
// the file states none; not capped.
QSizeF statedSize(Kind kind, const QByteArray &d)
{
    double w = 0, h = 0;
    if (kind == Wmf) {
        const Placeable p = placeableOf(d);
        if (!p.usable())
            return {};
        w = double(p.right - p.left) * 96.0 / p.inch;
        h = double(p.bottom - p.top) * 96.0 / p.inch;
    } else {
        if (d.size() < 40)
            return {};
        w = double(qint64(s32(d, 32)) - s32(d, 24)) * 96.0 / 2540.0;
        h = double(qint64(s32(d, 36)) - s32(d, 28)) * 96.0 / 2540.0;
    }
    if (!(w >= 0.5 && h >= 0.5))
        return {};
    return QSizeF(w, h);
}

// The extent of the first window a WMF sets (its size, whatever its
// direction); empty when it sets none.
QSize wmfWindowExtent(const QByteArray &d)
{
    qsizetype at = placeableOf(d).present ? 22 : 0;
    if (d.size() < at + 18)
        return {};
    at += qsizetype(le16(d, at + 2)) * 2;
    while (at + 6 <= d.size()) {
        const qint64 bytes = qint64(le32(d, at)) * 2;
        const uint16_t function = le16(d, at + 4);
        if (bytes < 6 || function == 0 || at + bytes > d.size())
            break;
        if (function == 0x020C && bytes >= 10) // SetWindowExt: y, then x
            return QSize(std::abs(int(s16(d, at + 8))), std::abs(int(s16(d, at + 6))));
        at += bytes;
    }
    return {};
}

// An EMF's frame (0.01 mm) in the pixels of its reference device; invalid
// when the header's device sizes are unusable.
QRectF emfFrameInDevicePixels(const QByteArray &d)
{
    if (d.size() < 88)
        return {};
    const double devW = s32(d, 72), devH = s32(d, 76), mmW = s32(d, 80), mmH = s32(d, 84);
    if (devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0)
        return {};
    const double sx = devW / mmW / 100.0, sy = devH / mmH / 100.0;
    const QRectF r(QPointF(s32(d, 24) * sx, s32(d, 28) * sy), QPointF(s32(d, 32) * sx, s32(d, 36) * sy));
    return r.width() > 0 && r.height() > 0 ? r : QRectF();
}

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool checkWmf(const QByteArray &d, QString *error, bool *tooMany)
{
    qsizetype at = 0;
    // Optional placeable header: key, handle, bounds, units per inch,
    // reserved, checksum (22 bytes).
    if (d.size() >= 4 && le32(d, 0) == 0x9AC6CDD7u) {
        if (d.size() < 22)
            return setError(error, QStringLiteral("the WMF placeable header is cut short"));
        at = 22;
    }
    if (d.size() < at + 18)
        return setError(error, QStringLiteral("the WMF header is cut short"));
    const uint16_t type = le16(d, at);
    const uint16_t headerWords = le16(d, at + 2);
    if ((type != 1 && type != 2) || headerWords != 9)
        return setError(error, QStringLiteral("not a WMF file"));
    at += 18;
    for (qint64 records = 0;; ++records) {
        if (records > kMaxRecords) {
            *tooMany = true;
            return setError(error, QStringLiteral("the metafile has too many records"));
        }
        if (d.size() < at + 6)
            return setError(error, QStringLiteral("a WMF record is cut short at byte %1").arg(at));
        const qint64 bytes = qint64(le32(d, at)) * 2;
        const uint16_t function = le16(d, at + 4);
        if (bytes < 6 || at + bytes > d.size())
            return setError(error, QStringLiteral("a WMF record at byte %1 has a bad size").arg(at));
        if (function == 0)
            return true;
        at += bytes;
    }
}

bool checkEmf(const QByteArray &d, QString *error, bool *tooMany)
{
    if (d.size() < 88 || le32(d, 0) != 1 || std::memcmp(d.constData() + 40, " EMF", 4) != 0)
        return setError(error, QStringLiteral("not an EMF file"));
    qsizetype at = 0;
    for (qint64 records = 0;; ++records) {
        if (records > kMaxRecords) {
            *tooMany = true;
            return setError(error, QStringLiteral("the metafile has too many records"));
        }
        if (d.size() < at + 8)
            return setError(error, QStringLiteral("an EMF record is cut short at byte %1").arg(at));
        const uint32_t type = le32(d, at);
        const qint64 size = le32(d, at + 4);
        if (size < 8 || size % 4 != 0 || at + size > d.size())
            return setError(error, QStringLiteral("an EMF record at byte %1 has a bad size").arg(at));
        if (type == 14) // EMR_EOF
            return true;
        at += size;
    }
}

// libwmf into SVG text.  Runs in the child process.
QByteArray wmfSvg(const QByteArray &input)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    wmfAPI *api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return {};
    }
    QByteArray data = input;
    QByteArray svg;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(data.data()), long(data.size())) == wmf_E_None) {
        wmfD_Rect bbox;
        if (wmf_scan(api, 0, &bbox) == wmf_E_None) {
            // The drawing box the scan found, in the metafile's own units,
            // mapped onto the size the file states (the placeable bounds),
            // as the converter's own tool does.
            float width = 0, height = 0;
            wmf_size(api, &width, &height);
            // A placeable file's picture is its whole window, not just the
            // part the records draw on.  libwmf's device space for such a file
            // is in points from the window's origin; the window is the one
            // the file sets, else the placeable bounds.
            // That holds where libwmf's device space is the window in
            // points; in other mappings (anisotropic without a viewport
            // extent, say) the drawing lies elsewhere, and libwmf's own
            // bounds, mapped onto the placeable size, are the picture.
            const Placeable p = placeableOf(input);
            if (p.usable()) {
                const QSize window = wmfWindowExtent(input);
                const double w = window.isEmpty() ? p.right - p.left : window.width();
                const double h = window.isEmpty() ? p.bottom - p.top : window.height();
                const float right = float(w * 72.0 / p.inch), bottom = float(h * 72.0 / p.inch);
                const float slack = 1.0f;
                const bool inside = bbox.TL.x >= -slack && bbox.TL.y >= -slack && bbox.BR.x <= right + slack &&
                                    bbox.BR.y <= bottom + slack;
                if (inside) {
                    bbox.TL.x = 0;
                    bbox.TL.y = 0;
                    bbox.BR.x = right;
                    bbox.BR.y = bottom;
                }
            }
            wmf_svg_t *svgData = WMF_SVG_GetData(api);
            svgData->out = wmf_stream_create(api, nullptr);
            svgData->Description = const_cast<char *>("picture");
            svgData->bbox = bbox;
            svgData->width = unsigned(std::ceil(std::clamp(width, 1.0f, 1.0e6f)));
            svgData->height = unsigned(std::ceil(std::clamp(height, 1.0f, 1.0e6f)));
            svgData->flags |= WMF_SVG_INLINE_IMAGES;
            const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
            char *text = nullptr;
            unsigned long length = 0;
            wmf_stream_destroy(api, svgData->out, &text, &length);
            // The text belongs to the library's allocator, which the api
            // releases: take a copy first.
            if (played && text)
                svg = QByteArray(text, qsizetype(length));
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return svg;
}

// libemf2svg into SVG text.  Runs in the child process.
QByteArray emfSvg(const QByteArray &input)
{
    QByteArray data = input;
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.nameSpace = const_cast<char *>("");
    options.emfplus = true;
    options.svgDelimiter = true;
    char *out = nullptr;
    size_t length = 0;
    const int ok = emf2svg(data.data(), size_t(data.size()), &out, &length, &options);
    QByteArray svg;
    if (ok && out)
        svg = QByteArray(out, qsizetype(length));
    std::free(out);
    return svg;
}

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define KALVOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVOR_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KALVOR_ADDRESS_SANITIZER
#define KALVOR_ADDRESS_SANITIZER 0
#endif
#if KALVOR_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The child's own address space now (virtual size), from /proc.
qint64 addressSpaceInUse()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0)
        return 0;
    char buf[128] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return qint64(std::strtoll(buf, nullptr, 10)) * ::sysconf(_SC_PAGESIZE);
}

constexpr int kOutOfMemoryExit = 3;

[[noreturn]] void outOfMemory() { ::_exit(kOutOfMemoryExit); }

} // namespace

QByteArray runIsolated(const std::function<QByteArray()> &work, QString *error, int timeoutMs, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    int fds[2];
    if (::pipe(fds) != 0) {
        setError(error, QStringLiteral("cannot start the metafile converter"));
        return {};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        setError(error, QStringLiteral("cannot start the metafile converter"));
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The converters write diagnostics of their own; keep them quiet.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDERR_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        // The converter may take this much memory beyond what the child
        // starts with; past it, allocations fail and the child ends.
        const qint64 limit = addressSpaceInUse() + kConverterMemory;
        const rlimit as{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_AS, &as);
        // The child's end is its own: a crash dies quietly of its signal,
        // whatever handlers the program set (a fuzzer's, a sanitizer's), and
        // a sanitizer's own stop (its allocator at the limit) is a child
        // out of memory.
        for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
            ::signal(sig, SIG_DFL);
#if KALVOR_ADDRESS_SANITIZER
        __sanitizer_set_death_callback(outOfMemory);
#endif
        std::set_new_handler(outOfMemory);
        const QByteArray out = work();
        const bool ok = !out.isEmpty() && writeAll(fds[1], out.constData(), size_t(out.size()));
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray result;
    bool timedOut = false;
    bool overflow = false;
    char buf[65536];
    while (true) {
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buf, qsizetype(n));
        if (result.size() > kMaxSvgBytes) {
            overflow = true;
            break;
        }
    }
    ::close(fds[0]);
    if (timedOut || overflow)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (timedOut || overflow) {
        if (tooLarge)
            *tooLarge = true;
        setError(error, QStringLiteral("the metafile is too large or too complex to draw"));
        return {};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A child that ended near its memory limit ran out of it.
        const bool memory = (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit) ||
                            qint64(usage.ru_maxrss) * 1024 >= kConverterMemory / 2;
        if (tooLarge)
            *tooLarge = memory;
        setError(error, memory ? QStringLiteral("the metafile is too large or too complex to draw")
                               : QStringLiteral("the metafile cannot be converted"));
        return {};
    }
    return result;
}

bool checkStructure(Kind kind, const QByteArray &data, QString *error)
{
    bool tooMany = false;
    return kind == Wmf ? checkWmf(data, error, &tooMany) : checkEmf(data, error, &tooMany);
}

QByteArray toSvg(Kind kind, const QByteArray &data, QString *error, bool *tooLarge)
{
    bool tooMany = false;
    if (tooLarge)
        *tooLarge = false;
    if (data.size() > kMaxMetafileBytes || !(kind == Wmf ? checkWmf(data, error, &tooMany) : checkEmf(data, error, &tooMany))) {
        if (data.size() > kMaxMetafileBytes)
            setError(error, QStringLiteral("the metafile is too large"));
        if (tooLarge)
            *tooLarge = tooMany || data.size() > kMaxMetafileBytes;
        return {};
    }
    if (kind == Wmf)
        return runIsolated([&] { return wmfSvg(data); }, error, kConvertTimeoutMs, tooLarge);
    // Records the converter draws otherwise than GDI are rewritten before,
    // and its text placement mended after.
    const QByteArray records = emfForConverter(data);
    return mendEmfSvg(runIsolated([&] { return emfSvg(records); }, error, kConvertTimeoutMs, tooLarge));
}

QSize pixelSize(const QSizeF &natural, const QSize &fit)
{
    if (!(natural.width() > 0 && natural.height() > 0))
        return {};
    double w = natural.width(), h = natural.height();
    if (fit.width() > 0 && fit.height() > 0) {
        const double f = std::min(fit.width() / w, fit.height() / h);
        w *= f;
        h *= f;
    }
    // Scaled down, keeping its shape, to what a picture may have.
    const double f = std::min({1.0, kMaxSide / w, kMaxSide / h, std::sqrt(double(kMaxPicturePixels) / (w * h))});
    // Rounded, except where scaled down to a cap, which rounding up could pass.
    const auto side = [f](double v) { return std::max(1.0, f < 1.0 ? std::floor(v * f) : std::round(v)); };
    return QSize(int(side(w)), int(side(h)));
}

namespace {

// The font each text record of a WMF draws with, in the order of the
// records: its code page, or the Symbol font's own code.
struct WmfTextFont {
    bool symbol = false;
    const char *codePage = "windows-1250";
};

const char *codePageOfCharset(int charset)
{
    switch (charset) {
    case 2: return "ISO-8859-1"; // symbol fonts other than Symbol: the bytes are the glyphs
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    default: return "windows-1250"; // ANSI, default, OEM and Eastern European: the program's own page
    }
}

std::vector<WmfTextFont> wmfTextFonts(const QByteArray &d)
{
    std::vector<WmfTextFont> out;
    qsizetype at = placeableOf(d).present ? 22 : 0;
    if (d.size() < at + 18)
        return out;
    at += qsizetype(le16(d, at + 2)) * 2;
    // The object table: every created object takes the lowest free slot.
    std::vector<std::optional<WmfTextFont>> objects;
    std::vector<bool> used;
    WmfTextFont selected;
    const auto create = [&](std::optional<WmfTextFont> font) {
        size_t i = 0;
        while (i < used.size() && used[i])
            ++i;
        if (i == used.size()) {
            used.push_back(false);
            objects.emplace_back();
        }
        used[i] = true;
        objects[i] = font;
    };
    while (at + 6 <= d.size()) {
        const qint64 bytes = qint64(le32(d, at)) * 2;
        const uint16_t function = le16(d, at + 4);
        if (bytes < 6 || function == 0 || at + bytes > d.size())
            break;
        switch (function) {
        case 0x02FB: { // CreateFontIndirect
            WmfTextFont f;
            if (bytes >= 6 + 18) {
                f.codePage = codePageOfCharset(uchar(d[at + 6 + 13]));
                const QByteArray face = d.mid(at + 6 + 18, std::min<qint64>(32, bytes - 6 - 18));
                const QByteArray name = face.left(face.indexOf('\0') < 0 ? face.size() : face.indexOf('\0'));
                f.symbol = name.compare("Symbol", Qt::CaseInsensitive) == 0;
            }
            create(f);
            break;
        }
        case 0x02FA: case 0x02FC: case 0x00F7: case 0x0142: case 0x01F9: case 0x06FF: // pens, brushes, palettes, regions
            create(std::nullopt);
            break;
        case 0x01F0: { // DeleteObject
            const size_t i = bytes >= 8 ? le16(d, at + 6) : size_t(-1);
            if (i < used.size())
                used[i] = false;
            break;
        }
        case 0x012D: { // SelectObject
            const size_t i = bytes >= 8 ? le16(d, at + 6) : size_t(-1);
            if (i < used.size() && used[i] && objects[i])
                selected = *objects[i];
            break;
        }
        case 0x0521: case 0x0A32: // TextOut, ExtTextOut
            out.push_back(selected);
            break;
        default: break;
        }
        at += bytes;
    }
    return out;
}

QString escapedXml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

static QByteArray textAsUtf8(Kind kind, const QByteArray &svg, const QByteArray &data)
{
    // libwmf copies a text's bytes into the SVG as they are, in the code of
    // the text's font, and without escaping them: each text is decoded by
    // its own font (the Symbol font through its own table) and escaped.
    if (kind != Wmf || svg.isEmpty())
        return svg;
    const std::vector<WmfTextFont> fonts = wmfTextFonts(data);
    const QByteArray open = "<text", close = "</text>";
    // Count the texts first: only when libwmf wrote one per text record can
    // they be paired with their records; otherwise the font's name decides.
    qsizetype count = 0;
    for (qsizetype i = svg.indexOf(open); i >= 0; i = svg.indexOf(open, i + 1))
        ++count;
    const bool paired = count == qsizetype(fonts.size());
    const char *fallback = fonts.empty() ? "windows-1250" : fonts.front().codePage;
    QByteArray out;
    out.reserve(svg.size() + svg.size() / 8);
    qsizetype at = 0, index = 0;
    while (true) {
        const qsizetype start = svg.indexOf(open, at);
        if (start < 0)
            break;
        const qsizetype tagEnd = svg.indexOf('>', start);
        const qsizetype end = tagEnd < 0 ? -1 : svg.indexOf(close, tagEnd);
        if (end < 0)
            break;
        const QByteArray tag = svg.mid(start, tagEnd + 1 - start);
        const QByteArray bytes = svg.mid(tagEnd + 1, end - tagEnd - 1);
        WmfTextFont font;
        if (paired) {
            font = fonts[size_t(index)];
        } else {
            font.symbol = tag.contains("font-family:Symbol");
            font.codePage = fallback;
        }
        QString text;
        if (font.symbol) {
            // The Symbol font's own code; bytes it has no symbol for as the
            // program's code page has them.
            QStringDecoder page("windows-1250");
            for (char c : bytes) {
                const char16_t u = kalvor::formula::symbolFontChar(uchar(c));
                text += u ? QString(QChar(u)) : page.decode(QByteArray(1, c));
            }
        } else {
            QStringDecoder page(font.codePage);
            text = page.isValid() ? page.decode(bytes) : QString::fromLatin1(bytes);
        }
        out += svg.mid(at, tagEnd + 1 - at);
        out += escapedXml(text).toUtf8();
        at = end;
        ++index;
    }
    out += svg.mid(at);
    return out;
}

QByteArray drawingSvg(Kind kind, const QByteArray &data, QString *error, bool *tooLarge)
{
    return textAsUtf8(kind, toSvg(kind, data, error, tooLarge), data);
}

bool render(Kind kind, const QString &fileName, QImage &image, QString *error, const QSize &fit, bool *tooLarge)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return setError(error, QStringLiteral("cannot open the file"));
    if (file.size() > kMaxMetafileBytes) {
        if (tooLarge)
            *tooLarge = true;
        return setError(error, QStringLiteral("the metafile is too large"));
    }
    const QByteArray data = file.readAll();
    const QByteArray svg = drawingSvg(kind, data, error, tooLarge);
    if (svg.isEmpty())
        return false;

    const TSvgDocument drawing(svg);
    if (!drawing.isValid())
        return setError(error, QStringLiteral("the metafile's drawing cannot be read"));
    const QSizeF own = drawing.size();
    if (own.isEmpty())
        return setError(error, QStringLiteral("the metafile states no size"));

    QSizeF natural = statedSize(kind, data);
    if (natural.isEmpty())
        natural = own;
    const QSize size = pixelSize(natural, fit);
    if (size.isEmpty())
        return setError(error, QStringLiteral("the metafile states no size"));

    // The converter's drawing onto the picture: an EMF's SVG is in device
    // pixels from its bounds' corner, and the picture is its frame; other
    // drawings are stretched onto it.
    const QRectF frame = kind == Emf ? emfFrameInDevicePixels(data) : QRectF();
    QTransform place;
    if (frame.isValid()) {
        place.scale(size.width() / frame.width(), size.height() / frame.height());
        place.translate(s32(data, 8) - frame.left(), s32(data, 12) - frame.top());
    } else {
        place.scale(size.width() / own.width(), size.height() / own.height());
    }
    QImage out;
    if (!drawIsolated(drawing, size, place, Qt::white, out, error, tooLarge))
        return false;
    image = out.convertToFormat(QImage::Format_RGB32);
    return true;
}

bool drawIsolated(const TSvgDocument &drawing, const QSize &size, const QTransform &place, const QColor &back,
                  QImage &image, QString *error, bool *tooLarge)
{
    if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return setError(error, QStringLiteral("the drawing is too large"));
    // The renderer can stop the process on what it is given (a font of a
    // billion pixels): it draws in a child, whose pixels come back.
    const QByteArray pixels = runIsolated(
        [&]() -> QByteArray {
            QImage out(size, QImage::Format_ARGB32_Premultiplied);
            if (out.isNull())
                return {};
            out.fill(back);
            if (!drawing.draw(out, place))
                return {};
            return QByteArray(reinterpret_cast<const char *>(out.constBits()), out.sizeInBytes());
        },
        error, kConvertTimeoutMs, tooLarge);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isEmpty() || out.isNull() || pixels.size() != out.sizeInBytes()) {
        if (error && (pixels.isEmpty() ? error->isEmpty() : true))
            *error = QStringLiteral("the drawing cannot be drawn");
        return false;
    }
    std::memcpy(out.bits(), pixels.constData(), size_t(pixels.size()));
    image = std::move(out);
    return true;
}

} // namespace Metafile
