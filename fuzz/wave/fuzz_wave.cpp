// Any bytes as a wave file: the header walk, the samples read the way the
// player reads them, and the drawing.
#include <TmWave.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {
QString scratchFile()
{
    return QStringLiteral("/tmp/kalvor-fuzz-wave-%1.wav").arg(::getpid());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // fonts for the channel labels
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFile();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TmWave wave;
    wave.SetFileName(path);
    if (wave.LoadHeader() == 0) {
        wave.SetViewStart(0);
        wave.SetViewWidth(wave.FrameCount());
        wave.DeriveZoom();
        wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
        QImage image(64, 32, QImage::Format_RGB32);
        QPainter painter(&image);
        wave.DrawWave(painter, QRect(0, 0, 64, 32));
        painter.end();
        // Reads from odd places: negative and huge starts, steps and counts.
        if (size >= 12) {
            int32_t args[3];
            std::memcpy(args, data + size - 12, 12);
            wave.ReadSamples(args[0], args[1], args[2]);
            wave.SetDataZoom(args[2]);
        }
    }
    return 0;
}
