// collect_bench [options]: bulk collection of generated folder trees, timed
// against references in the same run.
//  (a) a tree of --files files (default 10,000): --big camera-sized JPEGs
//      (default 2,000, 4000 x 3000, made once into a cache folder), the rest
//      small pictures, waves, texts and MP3s; walked and collected into a new
//      hive with thumbnails, against vipsthumbnail making the thumbnails of
//      the same big JPEGs in two processes (goal: collection <= 1.5x).
//  (b) --small small files (default 100,000) walked and collected without
//      thumbnails, against SQLite inserting the same rows with their keywords
//      in one transaction (goal <= 1.0x); --rounds of each (default 3), one
//      after the other, the best of each compared.
//  (c) the peak memory of each collection, measured in a process of its own,
//      and the peak once the walk and the look-up are done.
// As the dialog does by default, files the hive holds and files found twice
// in the tree are looked up and left out.
#include "BenchPhotos.h"
#include "CollectWalk.h"
#include "Collector.h"
#include "ContentIndex.h"
#include "HiveFiles.h"
#include "ItemRecord.h"
#include "JpegWriter.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "TBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

const QStringList kKeywords = {QStringLiteral("Bench"), QStringLiteral("Kirándulás 2026")};
const QString kSounds = QStringLiteral("Hangok (*.wav;*.mid;*.rmi;*.mp3)|*.wav;*.mid;*.rmi;*.mp3|MP3 (*.mp3)|*.mp3");

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Processor seconds of all the process's threads so far, user and system:
// what a busy machine does not inflate as it does the wall clock.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's own peak resident size (VmHWM starts afresh at exec, unlike
// the rusage maximum, which a child inherits from before it).
long statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const qsizetype n = qsizetype(std::strlen(field));
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(n).trimmed().split(' ').value(0).toLong();
    return -1;
}
long peakKiB() { return statusKiB("VmHWM:"); }

// The resident peak also counts the pages of the hive's files the store maps
// to read them; the anonymous part (the heap, what the program holds) has no
// peak of its own in /proc: a thread samples it.
class AnonymousPeak {
public:
    AnonymousPeak()
        : m_thread([this] {
              while (!m_stop.load()) {
                  m_peak = std::max(m_peak.load(), statusKiB("RssAnon:"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~AnonymousPeak() { stop(); }
    long stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            m_peak = std::max(m_peak.load(), statusKiB("RssAnon:"));
        }
        return m_peak;
    }
    long now() const { return std::max(m_peak.load(), statusKiB("RssAnon:")); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

bool putBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray waveBytes(int i) {
    QByteArray data(2000, '\0');
    for (int k = 0; k < data.size(); ++k) data[k] = char((k * (i % 7 + 1)) & 0xFF);
    QByteArray h = "RIFF";
    auto le32 = [](quint32 v) { return QByteArray::fromRawData(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray::fromRawData(reinterpret_cast<const char*>(&v), 2); };
    h += le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(11025) + le32(11025) +
         le16(1) + le16(8) + "data" + le32(quint32(data.size()));
    return h + data;
}

QByteArray mp3Bytes(int i) {
    QByteArray b(3000, char(i & 0x7F));
    QByteArray tag = "TAG";
    tag += QStringLiteral("Cím %1").arg(i).toLatin1().leftJustified(30, '\0', true);
    tag += QByteArray("Előadó").leftJustified(30, '\0', true);
    tag += QByteArray(30 + 4 + 30 + 1, '\0');
    return b + tag;
}

// Tree (a): every fifth of the first files a big photograph, hard-linked in (copied where links fail), the
// rest small files, 100 to a folder, two levels deep. Made once; a tree that
// has its marker file is reused.
void makeTreeA(const QString& tree, const QStringList& big, int files) {
    const QString marker = tree + QStringLiteral("/.made-%1-%2").arg(big.size()).arg(files);
    if (QFileInfo::exists(marker)) return;
    QDir(tree).removeRecursively();
    std::mt19937 rng(11);
    for (int i = 0; i < files; ++i) {
        const QString folder = tree + QStringLiteral("/g%1/f%2/").arg(i / 1000).arg((i / 100) % 10);
        if (i % 100 == 0) QDir().mkpath(folder);
        bool ok = true;
        if (i < big.size() * 5 && i % 5 == 0) {
            const QString target = folder + QStringLiteral("DSC_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
            // Same bytes, no second copy on disk; a copy where links are not possible.
            ok = ::link(QFile::encodeName(big[i / 5]).constData(), QFile::encodeName(target).constData()) == 0 ||
                 QFile::copy(big[i / 5], target);
        } else {
            switch (i % 4) {
            case 0: {
                QImage img(160, 120, QImage::Format_RGB32);
                img.fill(QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
                ok = img.save(folder + QStringLiteral("kep%1.jpg").arg(i), "JPEG", 85);
                break;
            }
            case 1: ok = putBytes(folder + QStringLiteral("hang%1.wav").arg(i), waveBytes(i)); break;
            case 2: ok = putBytes(folder + QStringLiteral("szoveg%1.txt").arg(i), QByteArray(300 + i % 200, 'a' + i % 26)); break;
            default: ok = putBytes(folder + QStringLiteral("zene%1.mp3").arg(i), mp3Bytes(i)); break;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "cannot make file %d in %s\n", i, qPrintable(folder));
            std::exit(1);
        }
    }
    putBytes(marker, "");
}

void makeTreeB(const QString& tree, int files) {
    const QString marker = tree + QStringLiteral("/.made-%1").arg(files);
    if (QFileInfo::exists(marker)) return;
    QDir(tree).removeRecursively();
    for (int i = 0; i < files; ++i) {
        const QString folder = tree + QStringLiteral("/d%1/e%2/").arg(i / 10000).arg((i / 500) % 20);
        if (i % 500 == 0) QDir().mkpath(folder);
        if (!putBytes(folder + QStringLiteral("jegyzet%1.txt").arg(i), QByteArray::number(i))) {
            std::fprintf(stderr, "cannot make file %d in %s\n", i, qPrintable(folder));
            std::exit(1);
        }
    }
    putBytes(marker, "");
}

// The child: walks `tree` and collects it into a new hive in `work`; prints
// "walk-seconds collect-seconds items peak-KiB problems".
int collectChild(const QString& tree, const QString& work, bool thumbs, int batch) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    if (!HiveFiles::createHive(db, work + "/b.kap")) return 3;
    LabelCatalogue catalogue;
    if (!catalogue.open(work + "/")) return 3;
    KeywordFile keywords;
    keywords.setFileName(KeywordFile::keyFileOf(work + "/b.kap"));

    AnonymousPeak anonymous;
    auto t = Clock::now();
    const double cpu0 = cpuSeconds();
    const collect::TPatternTexts patterns =
        collect::buildPatternTexts(collect::collectFilters(kSounds), {true, true, true, true, true});
    collect::TWalkResult walk = collect::walkTree(tree, patterns.joined());
    auto found = std::make_shared<const collect::TFoundFiles>(std::move(walk.found));
    const double walkOnly = seconds(t);
    // As the dialog does: which found files the hive holds already, which
    // repeat an earlier one; both are left out.
    ContentIndex index;
    index.load(ContentIndex::fileOf(work + "/b.kap"));
    index.syncWithHive(db, ContentIndex::itemFileResolver(db, catalogue));
    const ContentIndex::TFoundContent content = index.examine(tree, *found);
    std::vector<int> rows;
    rows.reserve(size_t(found->size()));
    for (int r = 0; r < found->size(); ++r)
        if (!content.known.contains(r) && !content.duplicateOf.contains(r)) rows.push_back(r);
    const double walkTime = seconds(t);
    const double walkCpu = cpuSeconds() - cpu0;
    const long walkPeak = peakKiB();
    const long walkAnonymous = anonymous.now();
    std::fprintf(stderr, "  found %d files (list %zu KiB) in %.2f s, %lld held by the hive, %lld found twice (look-up %.2f s)\n",
                 found->size(), found->bytesHeld() / 1024, walkOnly, qlonglong(content.known.size()),
                 qlonglong(content.duplicateOf.size()), walkTime - walkOnly);

    TCollectJob job;
    job.startFolder = tree;
    job.files = found;
    job.rows = std::move(rows);
    job.label = QStringLiteral("BENCH");
    job.keywords = kKeywords;
    job.patterns = patterns;
    job.makeThumbnails = thumbs;
    job.installCode = QStringLiteral("A001");
    job.albumDir = work + "/IGK/";
    job.threads = 2;
    t = Clock::now();
    Collector collector(db, catalogue, keywords);
    if (batch > 0) collector.batchLimit = batch;
    collector.setContentIndex(&index);
    // As the main window does: each item goes on as it is stored.
    qint64 entryBytes = 0;
    collector.made = [&](const QString& entry, const QString&) { entryBytes += entry.size(); };
    const TCollectResult r = collector.run(job);
    const double collectTime = seconds(t);
    const double collectCpu = cpuSeconds() - cpu0 - walkCpu;
    std::fprintf(stderr, "  processor time (all threads): walk and look-up %.2f s, collection %.2f s\n", walkCpu, collectCpu);
    // The collection's peak, before the store check below builds its own tables.
    const long peak = peakKiB();
    const long anonymousPeak = anonymous.stop();
    std::fprintf(stderr, "  anonymous memory peak: %ld KiB after walk and look-up, %ld KiB in all\n", walkAnonymous,
                 anonymousPeak);
    TStringList problems;
    const bool sound = db.Check(problems);
    std::printf("%.3f %.3f %lld %ld %lld %d %ld %ld\n", walkTime, collectTime, qlonglong(r.itemsMade), peak,
                qlonglong(r.problems.size()), sound ? 1 : 0, walkPeak, peakKiB());
    return r.error.isEmpty() ? 0 : 4;
}

struct ChildRun {
    double walk = 0, collect = 0;
    long items = 0, peak = 0, problems = 0, walkPeak = 0, checkPeak = 0;
    bool sound = false;
    double total() const { return walk + collect; }
};

ChildRun runChild(const QString& self, const QString& tree, const QString& work, bool thumbs, int batch) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("--child"), tree, work, thumbs ? QStringLiteral("1") : QStringLiteral("0"),
                   QString::number(batch)});
    p.waitForFinished(-1);
    ChildRun r;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || f.size() != 8) {
        std::fprintf(stderr, "collection of %s failed (exit %d)\n", qPrintable(tree), p.exitCode());
        std::exit(1);
    }
    r.walk = f[0].toDouble();
    r.collect = f[1].toDouble();
    r.items = f[2].toLong();
    r.peak = f[3].toLong();
    r.problems = f[4].toLong();
    r.sound = f[5] == "1";
    r.walkPeak = f[6].toLong();
    r.checkPeak = f[7].toLong();
    return r;
}

double sqliteRows(const QString& file, const QStringList& lines) {
    QFile::remove(file);
    sqlite3* sq = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &sq);
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(sq, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
            std::exit(1);
        }
    };
    exec("PRAGMA journal_mode=WAL");
    const auto t = Clock::now();
    const double cpu0 = cpuSeconds();
    exec("CREATE TABLE items(id TEXT PRIMARY KEY, name TEXT, label TEXT, source TEXT, time TEXT)");
    exec("CREATE TABLE keys(key TEXT, id TEXT)");
    exec("CREATE INDEX keys_key ON keys(key, id)");
    exec("CREATE INDEX items_name ON items(name)");
    exec("BEGIN");
    sqlite3_stmt *ins = nullptr, *insk = nullptr;
    sqlite3_prepare_v2(sq, "INSERT INTO items VALUES(?,?,?,?,?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(sq, "INSERT INTO keys VALUES(?,?)", -1, &insk, nullptr);
    const QByteArray time = itemTimeText(QDateTime::currentDateTime()).toUtf8();
    std::vector<QByteArray> keys;
    for (const QString& k : kKeywords) keys.push_back(k.toUtf8());
    for (int i = 0; i < int(lines.size()); ++i) {
        const QByteArray id = QStringLiteral("TA%1").arg(i, 7, 10, QLatin1Char('0')).toLatin1();
        const QByteArray name = QFileInfo(lines[i]).fileName().toUtf8();
        const QByteArray source = lines[i].toUtf8();
        sqlite3_bind_text(ins, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, source.constData(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 5, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        for (const QByteArray& k : keys) {
            sqlite3_bind_text(insk, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insk, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(insk);
            sqlite3_reset(insk);
        }
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(insk);
    exec("COMMIT");
    const double took = seconds(t);
    std::fprintf(stderr, "  processor time: SQLite %.2f s\n", cpuSeconds() - cpu0);
    sqlite3_close(sq);
    return took;
}

int run(const QString& command) {
    const int rc = std::system(command.toLocal8Bit().constData());
    if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, qPrintable(command));
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child") && args.size() == 6)
        return collectChild(args[2], args[3], args[4] == QLatin1String("1"), args[5].toInt());
    if (args.contains("--help") || args.contains("-h")) {
        std::printf("usage: collect_bench [--files N] [--big N] [--small N] [--dir DIR] [--only a|b]\n"
                    "  --files N  files in tree (a), with thumbnails (default 10000)\n"
                    "  --big N    of them camera-sized 4000x3000 JPEGs, at most a fifth (default 2000; cached in DIR/photos)\n"
                    "  --small N  small files in tree (b), without thumbnails (default 100000)\n"
                    "  --dir DIR  work folder, kept between runs (default /tmp/kalvor-collect-bench)\n"
                    "  --only a|b run one part\n"
                    "  --batch N  records in one write of the store (default: the collector's own)\n"
                    "  --rounds N (b) collections and SQLite runs, one after the other; the best of each counts (default 3)\n"
                    "A quick run: collect_bench --files 1000 --big 100 --small 10000\n"
                    "needs vipsthumbnail (libvips-tools)\n");
        return 0;
    }
    auto option = [&](const char* name, const QString& fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int files = option("--files", "10000").toInt();
    const int big = option("--big", "2000").toInt();
    const int small = option("--small", "100000").toInt();
    const QString dir = option("--dir", "/tmp/kalvor-collect-bench");
    const QString only = option("--only", "");
    const int batch = option("--batch", "0").toInt();
    const int rounds = std::max(1, option("--rounds", "3").toInt());
    if (files <= 0 || big < 0 || big * 5 > files || small <= 0 || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "collect_bench: bad arguments or cannot make %s (see --help)\n", qPrintable(dir));
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();

    if (only.isEmpty() || only == "a") {
        auto t = Clock::now();
        const QStringList photos = bench::makePhotos(dir + "/photos", big);
        const QString tree = dir + "/tree-a";
        makeTreeA(tree, photos, files);
        std::printf("(a) tree of %d files, %d of them 4000x3000 JPEGs (made or checked in %.1f s)\n", files, big,
                    seconds(t));
        // The big files as they stand in the tree, for the reference.
        const collect::TWalkResult bigOnes = collect::walkTree(tree, {QStringLiteral("DSC_*.JPG")});
        {
            QFile a(dir + "/half0"), b(dir + "/half1");
            a.open(QIODevice::WriteOnly);
            b.open(QIODevice::WriteOnly);
            for (int i = 0; i < bigOnes.found.size(); ++i)
                (i % 2 ? b : a).write(QFile::encodeName(tree + "/") + bigOnes.found.nativeLine(i) + '\n');
        }
        const ChildRun ours = runChild(self, tree, dir + "/run-a", true, batch);
        const ChildRun storeOnly = runChild(self, tree, dir + "/run-a0", false, batch);
        const QString vipsOut = dir + "/vips";
        QDir(vipsOut).removeRecursively();
        QDir().mkpath(vipsOut);
        t = Clock::now();
        const double vipsCpu0 = cpuSeconds(RUSAGE_CHILDREN);
        const int rc = run(QStringLiteral("(xargs -a %1/half0 vipsthumbnail -s 100 -o %2/%%s.jpg & "
                                          "xargs -a %1/half1 vipsthumbnail -s 100 -o %2/%%s.jpg & wait)")
                               .arg(dir, vipsOut));
        const double vips = seconds(t);
        std::fprintf(stderr, "  processor time: vipsthumbnail %.2f s\n", cpuSeconds(RUSAGE_CHILDREN) - vipsCpu0);
        std::printf("  collection with thumbnails  %8.2f s (walk and look-up %.2f s)  %8.0f items/s  %ld items, %ld problems, "
                    "store check %s\n",
                    ours.total(), ours.walk, ours.items / ours.total(), ours.items, ours.problems,
                    ours.sound ? "sound" : "FAILED");
        std::printf("  same without thumbnails     %8.2f s (walk and look-up %.2f s)  %8.0f items/s\n", storeOnly.total(),
                    storeOnly.walk, storeOnly.items / storeOnly.total());
        std::printf("  vipsthumbnail, %lld files   %8.2f s%s\n", qlonglong(bigOnes.found.size()), vips,
                    rc ? "  (FAILED)" : "");
        std::printf("  ratio collection / vipsthumbnail: %.2f (goal <= 1.5)\n", ours.total() / vips);
        std::printf("  peak memory: %ld KiB with thumbnails, %ld KiB without (%d files); %ld KiB after walk and look-up\n",
                    ours.peak, storeOnly.peak, files, storeOnly.walkPeak);
    }
    if (only.isEmpty() || only == "b") {
        auto t = Clock::now();
        const QString tree = dir + "/tree-b";
        makeTreeB(tree, small);
        std::printf("(b) tree of %d small files (made or checked in %.1f s)\n", small, seconds(t));
        // Rounds of both, one after the other: on a shared machine a single
        // pair moves with the load; the best of each is compared.
        const collect::TWalkResult walk = collect::walkTree(tree, {QStringLiteral("*.txt")});
        ChildRun ours;
        double sql = 0;
        bool allSound = true;
        for (int round = 0; round < rounds; ++round) {
            const ChildRun r = runChild(self, tree, dir + "/run-b", false, batch);
            const double q = sqliteRows(dir + "/b.sqlite", walk.lines());
            std::fprintf(stderr, "  round %d: walk and look-up %.2f s, items %.2f s, SQLite %.2f s\n", round + 1, r.walk,
                         r.collect, q);
            // The best items and the best walk, each on its own (the first
            // round's walk may find the tree out of the cache).
            if (round == 0 || r.collect < ours.collect) {
                const long peak = std::max(ours.peak, r.peak);
                const double bestWalk = round == 0 ? r.walk : std::min(ours.walk, r.walk);
                ours = r;
                ours.peak = peak;
                ours.walk = bestWalk;
            } else {
                ours.peak = std::max(ours.peak, r.peak);
                ours.walk = std::min(ours.walk, r.walk);
            }
            allSound = allSound && r.sound;
            sql = round == 0 ? q : std::min(sql, q);
        }
        ours.sound = allSound;
        if (rounds > 1) std::printf("  best of %d rounds of each (peak memory: the highest)\n", rounds);
        std::printf("  collection without thumbnails %8.2f s (walk and look-up %.2f s, items %.2f s)  %8.0f items/s  %ld items, "
                    "store check %s\n",
                    ours.total(), ours.walk, ours.collect, ours.items / ours.total(), ours.items,
                    ours.sound ? "sound" : "FAILED");
        std::printf("  SQLite, same rows and keywords in one transaction %8.2f s\n", sql);
        std::printf("  ratio collection / SQLite: %.2f with the walk, %.2f without (goal <= 1.0)\n",
                    ours.total() / sql, ours.collect / sql);
        std::printf("  peak memory: %ld KiB (%d files); %ld KiB after walk and look-up; %ld KiB with the store check after it\n",
                    ours.peak, small, ours.walkPeak, ours.checkPeak);
    }
    return 0;
}
