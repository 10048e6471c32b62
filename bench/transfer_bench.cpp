// transfer_bench [N] [DIR]: a hive of N items (100,000 by default) and the
// same rows in SQLite; then, side by side in one run:
//  - export of all N items, selected in card-list order, into a new hive
//    (HiveTransfer, the store's batched appends) against SQLite copying the
//    rows and their keyword rows into an attached new database in one
//    transaction (the selection handed over as a temporary table);
//  - import of the exported hive into another, empty hive (made before the
//    timing, as the open hive exists in the program) against SQLite copying
//    every row of the attached copy into a third database with its tables;
//  - saving the card list of N entries as a saved list and reopening it in
//    the main window (offscreen), each against the goal of one second.
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "AppContext.h"
#include "BenchSqlite.h"
#include "BenchSupport.h"
#include "Collation.h"
#include "HiveFiles.h"
#include "HiveTransfer.h"
#include "LabelCatalogue.h"
#include "SavedList.h"
#include "TFormKalvorBrowser.h"

namespace {

using bench::exec;
using bench::timed;


// Prints one result line. A ref of zero means there is nothing to compare with: the second time
// column stays blank and no ratio is computed, so nothing is divided by zero.
void row(const char* what, double mine, double ref, const char* goal) {
    if (ref > 0)
        std::printf("%-52s %9.3f s %9.3f s   ratio %5.2f   goal %s\n", what, mine, ref, mine / ref, goal);
    else
        std::printf("%-52s %9.3f s %11s   goal %s\n", what, mine, "", goal);
    // Flushed at once, because a piped stdout is block buffered and the lines would otherwise
    // appear late in a long run.
    std::fflush(stdout);
}

// One generated item, the common source of the hive record and the SQLite rows. name, desc and
// keys hold bytes as fromUtf8 gives them, not UTF-8; id, label and source are plain ASCII. keys is
// sorted and free of duplicates.
struct Item {
    std::string id, name, label, source, desc;
    std::vector<std::string> keys;
};

std::string cp(const std::string& utf8) {
    std::string out;
    kalvor::collation::fromUtf8(utf8, out);
    return out;
}

// Builds n items from a fixed seed, so repeated runs of one build measure the same data. Names,
// keys and descriptions share a vocabulary of 3000 words, which makes keys recur across items. A
// description grows word by word until it passes a length drawn anew at each check, so it has at
// least 50 bytes.
std::vector<Item> generate(int n) {
    const char* syll[] = {"al", "ma", "kö", "rte", "sző", "lő", "ár", "víz", "fű", "tő", "gyö", "nyúl", "csi",
                          "ga", "zsá", "kút", "bé", "ka", "ló", "há", "tyú", "em", "szé", "le", "fa", "ré"};
    const int ns = int(sizeof syll / sizeof *syll);
    std::mt19937 rng(4711);
    std::vector<std::string> vocab;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        // The bound is drawn again at each check: k = 0 and 1 always pass, k = 2 passes half the
        // time and k = 3 never does, which gives two or three syllables.
        for (int k = 0; k < 2 + int(rng() % 2); ++k) w += syll[rng() % unsigned(ns)];
        vocab.push_back(cp(w));
    }
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<Item> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Item& it = items[size_t(i)];
        int c = i + 1;
        std::string counter(4, '0');
        // Writes i + 1 in base 36 from the rightmost digit: i = 0 gives 0001, i = 35 gives 0010
        // and i = 99999 gives 255S.
        for (int k = 3; k >= 0; --k, c /= 36) counter[size_t(k)] = digits[c % 36];
        // Nine characters, for example PA0010001 for i = 0. The counter repeats after 36^4 =
        // 1679616 items, and just then the third character moves on, so identifiers stay distinct,
        // as the primary key of items requires.
        it.id = std::string(1, "PTSMF"[i % 5]) + "A" + std::string(1, digits[(i / 1679616) % 36]) + "01" + counter;
        auto word = [&] { return vocab[rng() % vocab.size()]; };
        it.name = word() + " " + word();
        for (int k = 0, nk = 3 + int(rng() % 5); k < nk; ++k) it.keys.push_back(word());
        // unique drops only neighbouring equals, so the sort has to come first. Of the three to
        // seven words drawn, at least one remains.
        std::sort(it.keys.begin(), it.keys.end());
        it.keys.erase(std::unique(it.keys.begin(), it.keys.end()), it.keys.end());
        it.label = "CIMKE" + std::to_string(rng() % 40);
        it.source = "forras" + std::to_string(i) + ".jpg";
        while (it.desc.size() < 50 + rng() % 300) it.desc += word() + " ";
    }
    return items;
}

// Lays an item out as a flat list in which tags introduce the values. The number of keys varies,
// so their end is marked only by the next tag, $PROPS. The time string must match the one inserted
// into SQLite, or the two stores no longer hold the same rows.
TStringList recordOf(const Item& it) {
    TStringList r{"#NAME", it.id, "$DENOM", it.name, "$KEYS"};
    r.insert(r.end(), it.keys.begin(), it.keys.end());
    r.insert(r.end(), {"$PROPS", it.label, it.source, "202612151000", "$DESC", it.desc});
    return r;
}

// The schema argument is a prefix with its dot, such as "ki.", or empty for the main database. The
// indexes are made before any rows arrive, so the timed copies pay for keeping them up to date.
void createTables(sqlite3* db, const std::string& schema) {
    exec(db, "CREATE TABLE " + schema + "items(id TEXT PRIMARY KEY, name TEXT, label TEXT, source TEXT, time TEXT, "
             "descr TEXT)");
    exec(db, "CREATE TABLE " + schema + "keys(key TEXT, id TEXT)");
    // SQLite takes the schema on the index name; the table after ON is looked up in that same
    // database and must stay unqualified.
    exec(db, "CREATE INDEX " + schema + "keys_key ON keys(key, id)");
    exec(db, "CREATE INDEX " + schema + "items_name ON items(name)");
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin. A value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::printf("usage: transfer_bench [N] [FOLDER]\n"
                    "  N       items in the generated hive (default 100000)\n"
                    "  FOLDER  work folder, emptied first and made when missing (default /tmp/kalvor-transfer-bench)\n"
                    "Prints export, import, and saving and reopening a card list, beside SQLite or a goal.\n");
        return 0;
    }
    // atoi yields 0 for text without a leading number, so a mistyped N ends here, before the work
    // folder is deleted.
    if (argc > 1 && std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "transfer_bench: N must be a positive number of items, not \"%s\" (see --help)\n", argv[1]);
        return 2;
    }
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/kalvor-transfer-bench");
    // Deletes whatever the given folder holds. Files left from an earlier run would make the
    // CREATE TABLE statements fail, since those tables would already exist.
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "transfer_bench: cannot make the folder %s\n", qPrintable(dir));
        return 2;
    }
    const std::string d = dir.toStdString();
    std::vector<Item> items = generate(n);
    std::printf("transfer_bench: %d items, folder %s\n", n, d.c_str());

    // The source: a hive and the same rows in SQLite.
    {
        // Lives only in this block, so this store object is gone before the export opens the hive
        // by its path.
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        HiveFiles::createHive(db, dir + "/forras.kap");
        std::vector<TStringList> recs;
        for (const Item& it : items) recs.push_back(recordOf(it));
        db.AppendRecords(recs);
    }
    sqlite3* sq = nullptr;
    sqlite3_open((d + "/forras.sqlite").c_str(), &sq);
    createTables(sq, "");
    // One transaction for the whole load; otherwise each insert would commit by itself.
    exec(sq, "BEGIN");
    {
        sqlite3_stmt *ins, *insk;
        sqlite3_prepare_v2(sq, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(sq, "INSERT INTO keys VALUES(?,?)", -1, &insk, nullptr);
        for (const Item& it : items) {
            bench::insertRow(ins, {it.id.c_str(), it.name.c_str(), it.label.c_str(), it.source.c_str(), "202612151000",
                                   it.desc.c_str()});
            for (const auto& k : it.keys) bench::insertRow(insk, {k.c_str(), it.id.c_str()});
        }
        // A statement left unfinalized would make sqlite3_close refuse to close the connection at
        // the end.
        sqlite3_finalize(ins);
        sqlite3_finalize(insk);
    }
    exec(sq, "COMMIT");

    // The selection in card-list order (by name).
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices rather than items, comparing names byte by byte. Equal names may fall in
    // either order, but both contenders use this one order, so it favours neither.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].name < items[b].name; });
    QStringList ids;
    for (size_t i : order) ids << QString::fromLatin1(items[i].id);

    std::printf("%-52s %11s %11s\n", "operation", "Kalvor", "SQLite");
    int copied = 0;
    const double tExport = timed([&] {
        TTBase source, target;
        HiveFiles::applyStoreDesign(source);
        HiveFiles::openHive(source, dir + "/forras.kap", "A001");
        // The last argument is true here, where ki.kap does not exist yet, and false in the
        // import, which reads the finished file.
        HiveTransfer::openOther(target, dir + "/ki.kap", true);
        // The count goes into the printed line, so a copy that falls short of N shows there.
        copied = HiveTransfer::copy(source, target, ids).copied;
    });
    const double tExportRef = timed([&] {
        // Attached first, because the "ki." prefix resolves only then. Opening and creating the
        // target is timed here just as it is for the hive.
        exec(sq, "ATTACH '" + d + "/ki.sqlite' AS ki");
        createTables(sq, "ki.");
        exec(sq, "BEGIN");
        // n is an alias of the rowid. Inserts that leave it out are numbered upwards, so ORDER BY
        // s.n below restores the card-list order.
        exec(sq, "CREATE TEMP TABLE sel(n INTEGER PRIMARY KEY, id TEXT)");
        sqlite3_stmt* s;
        sqlite3_prepare_v2(sq, "INSERT INTO sel(id) VALUES(?)", -1, &s, nullptr);
        for (size_t i : order) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying; items stays unchanged
            // until the statement is finalized.
            sqlite3_bind_text(s, 1, items[i].id.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(s);
            // Without the reset the next bind on the stepped statement would be refused.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec(sq, "INSERT INTO ki.items SELECT i.* FROM temp.sel s JOIN main.items i ON i.id = s.id ORDER BY s.n");
        exec(sq, "INSERT INTO ki.keys SELECT k.* FROM temp.sel s JOIN main.keys k ON k.id = s.id ORDER BY s.n");
        exec(sq, "COMMIT");
        exec(sq, "DROP TABLE temp.sel");
        exec(sq, "DETACH ki");
    });
    char what[96];
    std::snprintf(what, sizeof what, "export %d selected items into a new hive", copied);
    row(what, tExport, tExportRef, "<= 1.0");

    // The open hive (empty) and SQLite's third database exist before the
    // import, as the open hive does in the program.
    TTBase open;
    HiveFiles::applyStoreDesign(open);
    HiveFiles::createHive(open, dir + "/be.kap");
    HiveFiles::openHive(open, dir + "/be.kap", "A001");
    exec(sq, "ATTACH '" + d + "/be.sqlite' AS be");
    createTables(sq, "be.");
    // Detached again so that the timed import attaches both files itself.
    exec(sq, "DETACH be");
    const double tImport = timed([&] {
        TTBase target, other;
        target.Assign(open);
        HiveTransfer::openOther(other, dir + "/ki.kap", false);
        // Listing the identifiers is part of the timed work, as scanning ki.items is on the SQLite
        // side.
        copied = HiveTransfer::copy(other, target, HiveTransfer::allIdentifiers(other)).copied;
    });
    const double tImportRef = timed([&] {
        exec(sq, "ATTACH '" + d + "/ki.sqlite' AS ki");
        exec(sq, "ATTACH '" + d + "/be.sqlite' AS be");
        exec(sq, "BEGIN");
        exec(sq, "INSERT INTO be.items SELECT * FROM ki.items ORDER BY id");
        exec(sq, "INSERT INTO be.keys SELECT * FROM ki.keys");
        exec(sq, "COMMIT");
        exec(sq, "DETACH ki");
        exec(sq, "DETACH be");
    });
    std::snprintf(what, sizeof what, "import %d items into another hive", copied);
    row(what, tImport, tImportRef, "<= 1.0");
    sqlite3_close(sq);

    // The card list in the main window: save it, then reopen it.
    {
        // The paths set here lie in the work folder and the environment is switched off, which
        // keeps the run apart from the user's own settings.
        AppContext::Origin o;
        o.programDir = dir + "/bin/";
        o.systemConfigFile = dir + "/none.ini";
        o.userSettingsFile = dir + "/settings.ini";
        o.useEnvironment = false;
        o.xdgDataHome = dir + "/data";
        QDir().mkpath(dir + "/bin");
        LabelCatalogue cat;
        cat.open(dir + "/");
        AppContext context(o);
        context.DefaultKAP = dir + "/forras.kap";
        TFormKalvorBrowser w(context, nullptr, QStringList{QStringLiteral("kalvor")});
        w.show();
        // Lets the events queued by show() run now, so they are not charged to the timings below.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QStringList lines;
        // Each line is the name, turned back into UTF-8, then a tab and the identifier.
        for (size_t i : order)
            lines << QString::fromStdString(kalvor::collation::toUtf8(items[i].name)) + '\t' +
                         QString::fromLatin1(items[i].id);
        const QString list = dir + "/lista.klg";
        // The list is filled the way a saved list fills it, then saved.
        SavedList::write(list, w.hiveFile(), lines);
        w.openHive(list, 2);
        const int entries = int(w.entries().size());
        // The name given ends in .txt, while the reopening reads mentes.klg; the two must keep the
        // same stem.
        const double tSave = timed([&] { w.saveList(dir + "/mentes.txt"); });
        // Emptied so that the count printed after reopening comes from the saved file and not from
        // the list still on show.
        w.clearCardList();
        QCoreApplication::processEvents();
        const double tOpen = timed([&] {
            w.openHive(dir + "/mentes.klg", 2);
            // Inside the timing, so that work the window puts off to the event loop counts as
            // well.
            QCoreApplication::processEvents();
        });
        std::snprintf(what, sizeof what, "save a card list of %d entries", entries);
        row(what, tSave, 0, "< 1 s");
        std::snprintf(what, sizeof what, "reopen it (%d entries in the list)", int(w.entries().size()));
        row(what, tOpen, 0, "< 1 s");
        // The window is a local object, so Qt must not delete it when it closes.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Missed goals do not change the exit code; they show only in the printed lines.
    return 0;
}
