#include "QuietLog.h"

#include <QtGlobal>
#include <cstdio>
#include <dlfcn.h>

namespace {

void seriousOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    std::fprintf(stderr, "kalvor: %s\n", qPrintable(message));
}

// FFmpeg prints through its own logger straight to the terminal. The media
// back end loads the library by its name; loaded here first, it is the same
// library and keeps the level set here.
void quietFfmpeg() {
    for (const char* name : {"libavutil.so.57", "libavutil.so.58", "libavutil.so.59", "libavutil.so"}) {
        void* lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!lib) continue;
        using SetLevel = void (*)(int);
        if (auto set = reinterpret_cast<SetLevel>(dlsym(lib, "av_log_set_level"))) set(-8);  // AV_LOG_QUIET
        return;  // kept loaded: the level lives in the library
    }
}

}  // namespace

bool debugOutputRequested(const QStringList& arguments) {
    return !qEnvironmentVariableIsEmpty("KALVOR_DEBUG") || arguments.mid(1).contains(QLatin1String("--debug"));
}

void quietLibraryOutput(bool debug) {
    if (debug) return;
    qInstallMessageHandler(seriousOnly);
    quietFfmpeg();
}
