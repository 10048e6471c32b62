/*
 * Finds the GIF library once per process and keeps its entry points in a shared table. Symbols
 * already in the process win over files on disk, and a file counts only if all the entry points
 * bind. When nothing works, the table stays empty apart from the error text.
 */
#include "GifLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

constexpr const char* kFileName = "libqxgraph.so";

template <typename F>
bool bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// Stops at the first missing symbol and may leave g partly filled. Callers reset g after a
// failure, because loaded() looks at one pointer only.
bool bindAll(void* library, GifLibrary& g) {
    return bind(library, "GIFtoHBitmap", g.gifToHBitmap) && bind(library, "QxBitmapWidth", g.width) &&
           bind(library, "QxBitmapHeight", g.height) && bind(library, "QxBitmapBits", g.bits) &&
           bind(library, "QxBitmapFree", g.release) && bind(library, "QxGraphLastError", g.lastError) &&
           bind(library, "QxGraphErrorText", g.errorText);
}

GifLibrary load() {
    GifLibrary g;
    // Already in the process (a program that links it): used as it is.
    if (bindAll(RTLD_DEFAULT, g)) return g;
    g = GifLibrary();
    // Resolves the link to the running program and drops its name: /opt/app/bin/prog gives
    // /opt/app/bin.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    QStringList places{programDir + QLatin1Char('/') + QLatin1String(kFileName)};
    places << QDir::cleanPath(programDir + QStringLiteral("/" KALVOR_GIF_REL_LIBDIR "/") + QLatin1String(kFileName));
    QString tried;
    for (const QString& place : places) {
        if (!QFileInfo::exists(place)) continue;
        void* library = dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            tried = QString::fromLocal8Bit(dlerror());
            continue;
        }
        // On success the library handle is deliberately left open, since the bound pointers lead
        // into it.
        if (bindAll(library, g)) {
            g.path = place;
            return g;
        }
        dlclose(library);
        g = GifLibrary();
        tried = place + QStringLiteral(": an entry point is missing");
    }
    g.error = tried.isEmpty() ? QStringLiteral("the GIF library %1 was not found beside the program").arg(QLatin1String(kFileName))
                              : QStringLiteral("the GIF library cannot be loaded: ") + tried;
    return g;
}

}  // namespace

const GifLibrary& GifLibrary::get() {
    // A failed search is kept too, so a library installed later is not noticed until the program
    // restarts.
    static const GifLibrary library = load();
    return library;
}
