// Camera-like photographs for the thumbnail benchmarks: large JPEG files
// that cost what real ones cost to decode.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "JpegWriter.h"

namespace bench {

// A photograph-like picture: smooth shapes under fine sensor noise, which
// is what makes camera files large.
inline QImage photo(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    const int cx = int(rng() % unsigned(w)), cy = int(rng() % unsigned(h));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d = (std::abs(x - cx) + std::abs(y - cy)) / 16;
            const int n = int(rng() & 15) - 8;
            line[x] = qRgb(std::clamp((d * 3) % 256 + n, 0, 255), std::clamp((x / 20 + y / 30) % 256 + n, 0, 255),
                           std::clamp(((x ^ y) >> 4) % 256 + n, 0, 255));
        }
    }
    return img;
}

// `n` photographs of 4000 x 3000 at quality 92, made on both cores into
// `dir`; files an earlier run made are kept.
inline QStringList makePhotos(const QString& dir, int n) {
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < n; ++i) files << dir + QStringLiteral("/photo%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i; (i = next++) < n;) {
            if (QFileInfo(files[i]).size() > 1000000) continue;  // made by an earlier run
            QString error;
            if (!writeJpeg(photo(4000, 3000, unsigned(i)), files[i], 92, &error)) {
                std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(files[i]), qPrintable(error));
                std::exit(1);
            }
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    return files;
}

}  // namespace bench
