// Any bytes as a picture file of one of the loader's formats.
#include <PictureLoader.h>

#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // image plugins and fonts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const extensions[] = {"bmp", "jpg", "gif", "ico", "wmf", "emf"};
    if (size < 1)
        return 0;
    const char *ext = extensions[data[0] % 6];
    const QString path = QStringLiteral("/tmp/kalvor-fuzz-picture-%1.%2").arg(::getpid()).arg(QLatin1String(ext));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    const bool ok = LoadPicture(bitmap, path, &info, &error);
    // A load either gives a picture of the size it reports or nothing.
    if (ok != bool(bitmap) || (ok && (bitmap->isNull() || bitmap->width() != info.width)))
        __builtin_trap();
    if (ok)
        (void)bitmap->pixel(bitmap->width() - 1, bitmap->height() - 1);
    return 0;
}
