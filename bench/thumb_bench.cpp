// thumb_bench [N [DIR [M]]]: makes N camera-sized photographs (4000 x 3000
// JPEGs of 3 to 4 MB) in DIR once, then times, in one run, taking turns over
// batches of the files and charging each its wall and processor time:
//  - Kalvor's thumbnail maker on both cores, saving each thumbnail as JPEG;
//  - vipsthumbnail given the files in two processes (both cores);
//  - djpeg -scale 1/8 of the same files over both cores, the limit that
//    entropy decoding sets;
// and fetches of M thumbnails from an album archive in random order against a
// plain read of the same bytes. Prints times, files per second and ratios.
#include "AlbumArchive.h"
#include "BenchPhotos.h"
#include "BenchSupport.h"
#include "JpegWriter.h"
#include "Thumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

using bench::peakKiB;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }


int run(const QString& command) {
    const int rc = std::system(command.toLocal8Bit().constData());
    if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, qPrintable(command));
    return rc;
}

// Writes the file list in two halves for the reference tools.
void writeHalves(const QStringList& files, const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    fa.open(QIODevice::WriteOnly);
    fb.open(QIODevice::WriteOnly);
    for (int i = 0; i < files.size(); ++i) (i % 2 ? fb : fa).write(files[i].toLocal8Bit() + '\n');
}

// Processor seconds (user and system) of this process's threads, or of its
// children and their descendants that have ended.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// Kalvor's thumbnail maker against vipsthumbnail (and, for JPEGs, djpeg at
// 1/8) on the same files, taking turns over batches so that the load of a
// shared machine falls on all alike; each charged wall and processor time.
// The thumbnails go to DIR/ours<tag>.
void compareThumbnails(const QStringList& files, const QString& dir, const QString& tag, const char* what,
                       bool withDjpeg, bool withVips = true) {
    const int n = int(files.size());
    const QString ours = dir + "/ours" + tag, vipsOut = dir + "/vips" + tag;
    for (const QString& d : {ours, vipsOut}) {
        QDir(d).removeRecursively();
        QDir().mkpath(d);
    }
    struct Cost {
        double wall = 0, cpu = 0;
        bool failed = false;
    } oursCost, vipsCost, djpegCost;
    auto measured = [](Cost& cost, int who, const std::function<bool()>& work) {
        const double cpu0 = cpuSeconds(who);
        const auto t0 = Clock::now();
        cost.failed = !work() || cost.failed;
        cost.wall += seconds(t0);
        cost.cpu += cpuSeconds(who) - cpu0;
    };
    int failed = 0;
    const int batch = 100;
    for (int from = 0; from < n; from += batch) {
        const QStringList part = files.mid(from, batch);
        writeHalves(part, dir + "/half0", dir + "/half1");
        // Kalvor: both cores decode and scale; each thumbnail saved as JPEG.
        measured(oursCost, RUSAGE_SELF, [&] {
            thumbnails::makeThumbnails(part, QString(), 2, [&](int i, thumbnails::MadeThumbnail&& made) {
                if (!made.ok || !writeJpeg(made.picture, ours + QStringLiteral("/t%1.jpg").arg(from + i),
                                           thumbnails::kJpegQuality, nullptr))
                    ++failed;
                return true;
            });
            return true;
        });
        // vipsthumbnail in two processes, one half of the files each.
        if (withVips)
        measured(vipsCost, RUSAGE_CHILDREN, [&] {
            return run(QStringLiteral("(xargs -a %1/half0 vipsthumbnail -s 100 -o %2/%%s.jpg & "
                                      "xargs -a %1/half1 vipsthumbnail -s 100 -o %2/%%s.jpg & wait)")
                           .arg(dir, vipsOut)) == 0;
        });
        // djpeg at 1/8 over both cores: entropy decoding of every file, nothing else.
        if (withDjpeg)
            measured(djpegCost, RUSAGE_CHILDREN, [&] {
                return run(QStringLiteral("(for h in 0 1; do (while read -r f; do djpeg -scale 1/8 \"$f\" >/dev/null || exit 1; "
                                          "done < %1/half$h) & done; wait)").arg(dir)) == 0;
            });
    }

    std::printf("thumbnails of %d %s (%d failed), in turns of %d files:\n", n, what, failed, batch);
    std::printf("                    wall       files/s   processor   ms a file\n");
    auto line = [&](const char* name, const Cost& c) {
        std::printf("  %-15s %8.2f s  %7.1f  %8.2f s  %8.1f%s\n", name, c.wall, n / c.wall, c.cpu, c.cpu / n * 1e3,
                    c.failed ? "  (FAILED)" : "");
    };
    line("kalvor", oursCost);
    if (withVips) line("vipsthumbnail", vipsCost);
    if (withDjpeg) line("djpeg 1/8", djpegCost);
    if (withVips)
        std::printf("  throughput kalvor / vipsthumbnail: %.2f by wall time, %.2f by processor time (goal >= 1.0)\n",
                    vipsCost.wall / oursCost.wall, vipsCost.cpu / oursCost.cpu);
    else
        std::printf("  (vipsthumbnail here reads no %s: no reference)\n", what);
    if (withDjpeg)
        std::printf("  time kalvor / djpeg 1/8:           %.2f by wall time, %.2f by processor time (goal <= 1.3)\n",
                    oursCost.wall / djpegCost.wall, oursCost.cpu / djpegCost.cpu);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--help") || args.contains("-h")) {
        std::printf("usage: thumb_bench [N [DIR [M]]] [--png K] [--heic K]\n"
                    "  N    photographs of 4000 x 3000 to make thumbnails of (default 1000)\n"
                    "  DIR  folder for the generated files (default /tmp/kalvor-thumb-bench), kept for later runs\n"
                    "  M    thumbnails in the album archive fetched in random order (default 10000)\n"
                    "  --png K  the same comparison on K of the photographs saved as PNG (default none)\n"
                    "  --heic K  Kalvor alone on K of them as HEIC with an embedded thumbnail (needs heif-enc)\n"
                    "needs vipsthumbnail (libvips-tools) and djpeg (libjpeg-turbo-progs)\n");
        return 0;
    }
    const int n = args.size() > 1 ? args[1].toInt() : 1000;
    const QString dir = args.size() > 2 ? args[2] : QStringLiteral("/tmp/kalvor-thumb-bench");
    const int m = args.size() > 3 ? args[3].toInt() : 10000;
    const int pngAt = int(args.indexOf("--png"));
    const int png = pngAt > 0 && pngAt + 1 < args.size() ? args[pngAt + 1].toInt() : 0;
    const int heicAt = int(args.indexOf("--heic"));
    const int heic = heicAt > 0 && heicAt + 1 < args.size() ? args[heicAt + 1].toInt() : 0;
    if (n <= 0 || m <= 0 || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "thumb_bench: bad arguments or cannot make %s (see --help)\n", qPrintable(dir));
        return 2;
    }

    auto t = Clock::now();
    const QStringList files = bench::makePhotos(dir + "/photos", n);
    qint64 bytes = 0;
    for (const QString& f : files) bytes += QFileInfo(f).size();
    std::printf("photographs: %d of 4000x3000, %.2f MB each on average (made or checked in %.1f s)\n", n,
                double(bytes) / n / 1e6, seconds(t));

    compareThumbnails(files, dir, QString(), "photographs", true);
    const QString ours = dir + "/ours";
    // The same comparison on PNG (vips reads no HEIC here): the first
    // photographs saved as PNG once.
    if (png > 0) {
        QDir().mkpath(dir + "/png");
        QStringList pngs;
        for (int i = 0; i < std::min<int>(png, int(files.size())); ++i) {
            const QString f = dir + QStringLiteral("/png/p%1.png").arg(i, 5, 10, QLatin1Char('0'));
            if (!QFileInfo::exists(f)) QImage(files[i]).save(f, "PNG", 50);
            pngs << f;
        }
        compareThumbnails(pngs, dir, QStringLiteral("-png"), "PNG photographs", false);
    }
    // HEIC photographs as phones write them (with a 320-pixel thumbnail of
    // their own), made once from the first photographs by heif-enc.
    if (heic > 0) {
        QDir().mkpath(dir + "/heic");
        QStringList heics;
        for (int i = 0; i < std::min<int>(heic, int(files.size())); ++i) {
            const QString f = dir + QStringLiteral("/heic/h%1.heic").arg(i, 5, 10, QLatin1Char('0'));
            if (!QFileInfo::exists(f) &&
                run(QStringLiteral("heif-enc -q 80 -t 320 -o '%1' '%2' >/dev/null").arg(f, files[i])) != 0)
                break;
            heics << f;
        }
        compareThumbnails(heics, dir, QStringLiteral("-heic"), "HEIC photographs", false, false);
    }

    // The album archive: M thumbnails (made from a few of the photographs'
    // thumbnails, renamed), fetched in random order.
    QList<QByteArray> pictures;
    for (int i = 0; i < std::min(n, 16); ++i) {
        QFile f(ours + QStringLiteral("/t%1.jpg").arg(i));
        f.open(QIODevice::ReadOnly);
        pictures << f.readAll();
    }
    const QString kap = dir + "/album.kap";
    {
        QFile index(dir + "/album.igx"), images(dir + "/album.igk");
        index.open(QIODevice::WriteOnly);
        images.open(QIODevice::WriteOnly);
        index.write(QByteArray(64, '\0'));
        images.write("HEAD");
        for (int i = 0; i < m; ++i) {
            QByteArray entry(276, '\0');
            const QByteArray name = QStringLiteral("A%1.jpg").arg(i, 7, 10, QLatin1Char('0')).toLatin1();
            entry[0] = char(name.size());
            entry.replace(1, name.size(), name);
            const quint32 offset = quint32(images.pos());
            for (int k = 0; k < 4; ++k) entry[272 + k] = char(offset >> (8 * k));
            index.write(entry);
            images.write(pictures[i % pictures.size()]);
        }
    }
    t = Clock::now();
    AlbumArchive archive;
    if (!archive.load(kap)) {
        std::fprintf(stderr, "cannot load the album archive\n");
        return 1;
    }
    const double loadTime = seconds(t);
    std::vector<int> order(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    QStringList names;
    for (int i : order) names << QStringLiteral("A%1").arg(i, 7, 10, QLatin1Char('0'));

    // Plain reads: open, read the entry's bytes at its offset, close.
    std::vector<std::pair<qint64, qint64>> spans;
    for (const QString& name : names) {
        const qint64 off = archive.offsetOf(name);
        spans.emplace_back(off, archive.entryBytes(name).size());
    }
    const QByteArray imagesPath = QFile::encodeName(dir + "/album.igk");
    std::vector<char> buffer(1 << 20);
    qint64 sink = 0;
    double plainTime = 1e9, fetchTime = 1e9, decodeTime = 1e9;
    for (int round = 0; round < 3; ++round) {  // best of three, the files in the page cache
        t = Clock::now();
        for (const auto& [off, len] : spans) {
            const int fd = ::open(imagesPath.constData(), O_RDONLY | O_CLOEXEC);
            sink += ::pread(fd, buffer.data(), size_t(len), off);
            ::close(fd);
        }
        plainTime = std::min(plainTime, seconds(t));
        t = Clock::now();
        for (const QString& name : names) sink += archive.entryBytes(name).size();
        fetchTime = std::min(fetchTime, seconds(t));
        t = Clock::now();
        QImage picture;
        for (const QString& name : names) sink += archive.fetch(name, picture) ? picture.width() : 0;
        decodeTime = std::min(decodeTime, seconds(t));
    }
    std::printf("album archive of %d thumbnails: index loaded in %.1f ms\n", m, loadTime * 1e3);
    std::printf("  plain read of the bytes   %7.2f us per thumbnail\n", plainTime / m * 1e6);
    std::printf("  fetch of the bytes        %7.2f us per thumbnail  ratio %.2f (goal <= 2.0)\n", fetchTime / m * 1e6,
                fetchTime / plainTime);
    std::printf("  fetch and decode          %7.2f us per thumbnail\n", decodeTime / m * 1e6);
    std::printf("peak memory: %ld KiB (%lld)\n", peakKiB(), static_cast<long long>(sink % 2));
    return 0;
}
