// Helpers shared by the formula tests: sheet files as the editor writes them
// (CR LF lines, Windows-1250) and pixel probes on drawn images.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>

#include <set>

namespace formulatest {

// One item block: "%Item", kind, rectangle, text, style line, colour line.
inline QByteArray itemBlock(int kind, int l, int t, int r, int b, const QByteArray& text,
                            const QByteArray& style, const QByteArray& rgb = "0_0_0")
{
    return "%Item\r\n" + QByteArray::number(kind) + "\r\n" + QByteArray::number(l) + "_"
        + QByteArray::number(t) + "_" + QByteArray::number(r) + "_" + QByteArray::number(b)
        + "\r\n" + text + "\r\n" + style + "\r\n" + rgb + "\r\n";
}

inline QByteArray sheet(const QByteArray& versionLine, const QByteArray& body)
{
    return "Kalvor formula\r\n" + versionLine + "\r\n" + body;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

inline bool painted(const QImage& img, int x, int y)
{
    return img.valid(x, y) && img.pixel(x, y) != qRgb(255, 255, 255);
}

// Painted columns of row y between x0 and x1 (inclusive).
inline std::set<int> paintedInRow(const QImage& img, int y, int x0, int x1)
{
    std::set<int> s;
    for (int x = x0; x <= x1; ++x)
        if (painted(img, x, y))
            s.insert(x);
    return s;
}

inline std::set<int> paintedInColumn(const QImage& img, int x, int y0, int y1)
{
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
        if (painted(img, x, y))
            s.insert(y);
    return s;
}

// True when a pixel within distance 1 of (x, y) is painted.
inline bool paintedNear(const QImage& img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (painted(img, x + dx, y + dy))
                return true;
    return false;
}

inline int paintedCount(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += painted(img, x, y) ? 1 : 0;
    return n;
}

}  // namespace formulatest
