// Library symbol reader: any lines read into symbols; what is read writes and
// reads back to the same regions; drawing and picking never fault.
#include "TLibItem.h"
#include "TmFormula.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

static bool sameAfterWriting(const TLibRegion& a, const TLibRegion& b)
{
    // Styles are written masked to 7 bits; everything else must come back.
    return a.kind == b.kind && a.points == b.points && a.pen.width == b.pen.width
        && a.pen.color == b.pen.color && a.brush.color == b.brush.color
        && (a.pen.style & 0x7F) == b.pen.style && (a.brush.style & 0x7F) == b.brush.style;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = kalvor::formula::decodeCp1250(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringList lines = text.split(QChar(u'\n'));
    QImage image(48, 48, QImage::Format_RGB32);
    QPainter painter(&image);

    int index = 0;
    while (index < lines.size()) {
        const int before = index;
        TLibItem item;
        item.FromStringList(lines, index);
        if (index <= before)
            abort();  // every call moves on

        QStringList written;
        item.ToStringList(written);
        TLibItem back;
        int at = 0;
        back.FromStringList(written, at);
        if (back.GetCount() != item.GetCount())
            abort();
        for (int i = 0; i < item.GetCount(); ++i) {
            if (!sameAfterWriting(item.Region(i), back.Region(i)))
                abort();
        }

        item.Draw(painter, 0, 0, -1);
        item.DrawInItemRect(painter, 2, 2, 46, 46);
        item.GetRegion(QPoint(10, 10), 3);
        item.Next();
        item.Prev();
        item.SetItemWidth(true);
        item.SetItemHeight(false);
        item.SetBoundingRegions();
        item.Draw(painter, 5, 5, 0);
    }
    return 0;
}
