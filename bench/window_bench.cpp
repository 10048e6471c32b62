// window_bench: the main window's card list at N entries (1,000,000 unless
// given), as a user drives it under the offscreen platform. A generated hive of
// N items and a saved list of all of them; then, each timed until the window
// is idle again: opening the list, Ctrl+A, Ctrl+I (after Ctrl+A, and on a
// selection of every tenth entry), Delete of N/10 selected entries, and
// deleting 1,000 cards from the hive against the store's own time for the same
// deletions on a copy of the hive. Prints times, ratios and the memory the
// list took (resident size and its peak, from /proc/self/status).
//
//   window_bench [N] [folder]   (a folder given keeps the generated hive)
#include "AppContext.h"
#include "HiveFiles.h"
#include "SavedList.h"
#include "TBase.h"
#include "TFormKalvorBrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long statusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

std::string idOf(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "PA%03d%04d", 1 + i / 10000, i % 10000);
    return b;
}

std::string nameOf(int i) {
    static const char* words[] = {"alma", "k\xF6rte", "szilva", "barack", "dinnye", "meggy", "cseresznye", "ribizli",
                                  "\xE1rpa", "zab", "b\xFAza", "rozs", "kukorica", "napraforg\xF3", "t\xF6k", "bab"};
    std::string s = words[(i * 7) % 16];
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    s += ' ';
    s += words[(i / 16 * 5 + 3) % 16];
    s += ' ' + std::to_string((i * 2654435761u) % 100000);
    return s;
}

// The hive and its saved list (naming `listHive`), made in a child process so that what making
// them takes does not count in this process's peak memory.
bool makeHive(const QString& kap, const QString& list, const QString& listHive, int n) {
    const pid_t child = ::fork();
    if (child == 0) {
        QStringList entries;
        {
        TTBase db;
        if (!HiveFiles::createHive(db, kap)) std::_Exit(1);
        for (int start = 0; start < n; start += 50000) {
            std::vector<TStringList> batch;
            for (int i = start; i < std::min(n, start + 50000); ++i) {
                const std::string id = idOf(i), name = nameOf(i);
                batch.push_back({"#NAME", id, "$DENOM", name, "$KEYS", "gy\xFCm\xF6lcs", "$PROPS", "CD1", "x.jpg",
                                 "202401010000"});
                entries << QString::fromLatin1(name) + '\t' + QString::fromLatin1(id);
            }
            db.AppendRecords(batch);
        }
        }
        std::_Exit(SavedList::write(list, listHive, entries) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void idle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

template <class F>
double ms(F f) {
    QElapsedTimer t;
    t.start();
    f();
    idle();
    return double(t.nsecsElapsed()) / 1e6;
}

void key(TFormKalvorBrowser& w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w.lbCards, Qt::Key(k), mods);
}

void row(const char* what, double value, double limit, const char* unit = "ms") {
    std::printf("%-46s %10.1f %s   (target <= %.0f %s)  %s\n", what, value, unit, limit, unit,
                value <= limit ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (n < 10000) {
        std::fprintf(stderr, "window_bench: N must be at least 10000\n");
        return 2;
    }
    std::string folder = argc > 2 ? argv[2] : "";
    const bool own = folder.empty();
    if (own) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvor-window-bench-XXXXXX";
        folder = ::mkdtemp(tmpl.data());
    }
    const QString root = QString::fromStdString(folder) + "/";
    // The generated hive stays in master/ (with a folder given); the window
    // and the store each delete from a copy of their own.
    const QString master = root + "master/bench.kap", kap = root + "hive/bench.kap", list = root + "bench.klg",
                  ref = root + "ref/";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);

    QElapsedTimer made;
    made.start();
    if (!QFileInfo::exists(master) || !QFileInfo::exists(list)) {
        QDir(root + "master").removeRecursively();
        if (!makeHive(master, list, kap, n)) {
            std::fprintf(stderr, "window_bench: the hive could not be made in %s\n", folder.c_str());
            return 1;
        }
    }
    for (const QString& to : {root + "hive/", ref}) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (const QString& f : QDir(root + "master").entryList(QDir::Files)) QFile::copy(root + "master/" + f, to + f);
    }
    std::printf("window_bench: %d entries, hive and list ready in %.1f s (%s)\n", n, made.elapsed() / 1000.0,
                folder.c_str());

    AppContext::Origin o;
    QDir().mkpath(root + "bin");
    o.programDir = root + "bin";
    o.systemConfigFile = root + "none.ini";
    o.userSettingsFile = root + "settings.ini";
    o.useEnvironment = false;
    AppContext context(o);
    context.DefaultKAP = kap;
    auto* w = new TFormKalvorBrowser(context, nullptr, {"kalvor"});
    w->resize(900, 700);
    w->show();
    idle();
    if (!w->hiveOpen()) {
        std::fprintf(stderr, "window_bench: the hive did not open\n");
        return 1;
    }
    const long rssBefore = statusKb("VmRSS"), peakBefore = statusKb("VmHWM");

    const double tOpen = ms([&] { w->openHive(list, 2); });
    const long rssList = statusKb("VmRSS"), peakList = statusKb("VmHWM");
    if (w->lbCards->count() != n) {
        std::fprintf(stderr, "window_bench: the list holds %d entries, not %d\n", w->lbCards->count(), n);
        return 1;
    }
    w->lbCards->setFocus();
    idle();
    const double tAll = ms([&] { key(*w, Qt::Key_A, Qt::ControlModifier); });
    const bool allOk = w->cardEntries().selectedCount() == n;
    const double tInvertAll = ms([&] { key(*w, Qt::Key_I, Qt::ControlModifier); });
    const bool noneOk = w->cardEntries().selectedCount() == 0;
    for (int i = 0; i < n; i += 10) w->cardEntries().setSelected(i, true);
    const double tInvertTenth = ms([&] { key(*w, Qt::Key_I, Qt::ControlModifier); });
    const bool invOk = w->cardEntries().selectedCount() == n - (n + 9) / 10;
    key(*w, Qt::Key_I, Qt::ControlModifier);  // every tenth again
    const int removing = w->cardEntries().selectedCount();
    const double tRemove = ms([&] { key(*w, Qt::Key_Delete); });
    const bool removeOk = w->lbCards->count() == n - removing && w->collectedIds().size() == n - removing;

    // 1,000 cards spread over the list, deleted from the hive (the question
    // answered "Igen" as soon as it shows).
    w->cardEntries().clearSelection();
    const int count = w->lbCards->count();
    QStringList chosen;
    for (int i = 0; i < 1000; ++i) {
        const int r = int(qint64(i) * count / 1000);
        w->cardEntries().setSelected(r, true);
        chosen << w->lbCards->text(r);
    }
    w->lbCardsClick(w->cardEntries().firstSelected(), false);
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget())
            for (QPushButton* b : m->findChildren<QPushButton*>())
                if (b->text().remove('&') == "Igen") b->click();
    });
    answer.start();
    const double tDelete = ms([&] { w->deleteCards(); });
    answer.stop();
    const bool deleteOk = w->lbCards->count() == count - 1000;

    TTBase db;
    double tStore = 0;
    if (HiveFiles::openHive(db, ref + "bench.kap", "A001").ok) {
        std::vector<std::string> ids;
        for (const QString& e : chosen) ids.push_back(e.section('\t', 1).toStdString());
        QElapsedTimer t;
        t.start();
        for (const std::string& id : ids) {
            TStringList lines;
            if (db.ReadRecord(id, &lines) == 0) db.DeleteRecord();
        }
        tStore = double(t.nsecsElapsed()) / 1e6;
    }

    row("open the saved list", tOpen, 2000);
    row("Ctrl+A (select all)", tAll, 50);
    row("Ctrl+I after Ctrl+A", tInvertAll, 100);
    row("Ctrl+I on every tenth selected", tInvertTenth, 100);
    char what[64];
    std::snprintf(what, sizeof what, "Delete: %d selected entries off the list", removing);
    row(what, tRemove, 300);
    std::printf("%-46s %10.1f ms   store alone %.1f ms, ratio %.2f (target <= 1.50)  %s\n",
                "delete 1,000 cards from the hive", tDelete, tStore, tStore > 0 ? tDelete / tStore : 0.0,
                tStore > 0 && tDelete <= 1.5 * tStore ? "ok" : "OVER");
    const double listMb = double(rssList - rssBefore) / 1024.0, peakMb = double(peakList - rssBefore) / 1024.0;
    row("list memory (resident after opening)", listMb, 250, "MB");
    row("list memory (peak while opening)", peakMb, 250, "MB");
    std::printf("  (resident before the list %.1f MB, peak before %.1f MB; entry store %.1f MB)\n",
                rssBefore / 1024.0, peakBefore / 1024.0, double(w->cardEntries().memoryUse()) / 1048576.0);
    const bool checks = allOk && noneOk && invOk && removeOk && deleteOk;
    if (!checks)
        std::printf("CHECK FAILED: all %d none %d invert %d remove %d delete %d\n", allOk, noneOk, invOk, removeOk,
                    deleteOk);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    delete w;
    if (own) std::filesystem::remove_all(folder);
    return checks ? 0 : 1;
}
