/*
 * Test-loads the library from each folder in turn and returns the absolute path of the first one
 * the dynamic linker accepts.
 */
#include "DecoderProbe.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace {

bool loadable(const QString& file) {
    if (!QFileInfo(file).isFile()) return false;
    // The handle serves the test alone and is closed again, so a caller must load the library
    // itself from the returned path.
    void* handle = dlopen(QFileInfo(file).absoluteFilePath().toLocal8Bit().constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

}  // namespace

QString findDecoderLibrary(const QString& programDir, const QString& installLibDir) {
    for (const QString& dir : {programDir, installLibDir}) {
        if (dir.isEmpty()) continue;
        QString file = dir;
        if (!file.endsWith('/')) file += '/';
        file += QStringLiteral("libqxmpeg.so");
        if (loadable(file)) return QFileInfo(file).absoluteFilePath();
    }
    return QString();
}
