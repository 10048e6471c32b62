// store_bench N [DIR]: builds the same deterministic hive of N items in the
// record store and in SQLite (file database, WAL, one transaction for the bulk
// load, indexes equivalent to the store's three) and prints, per operation, both
// times and their ratio (store / SQLite), measured side by side in one run.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchSqlite.h"
#include "BenchSupport.h"
#include "Collation.h"
#include "TBase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::exec;
using bench::peakKiB;
using bench::timed;

// Turns a UTF-8 literal of this source into Windows-1250, where each letter is one byte. The rest
// of the program relies on that: cutting a string at a byte count never splits a letter, and
// upper-casing can go byte by byte through a 256-entry table.
std::string cp(const std::string& utf8) {
    std::string out;
    kalvor::collation::fromUtf8(utf8, out);
    return out;
}

// One generated item, all strings in Windows-1250. A keyword can occur twice in keys, because the
// words are drawn independently, so code that needs distinct ones has to skip repeats itself.
struct Item {
    std::string id, name, label, source, desc;
    std::vector<std::string> keys;
};

// Deterministic items: identifiers of every type letter, names and 3 to 8
// keywords from a vocabulary of Hungarian words with accented letters, labels,
// source names, descriptions of 50 to 500 bytes. All Windows-1250.
std::vector<Item> generate(int n, std::vector<std::string>& vocabulary) {
    const char* syll[] = {"al", "ma", "kö", "rte", "sző", "lő", "ár", "víz", "fű", "tő", "gyö", "nyúl", "csi", "ga",
                          "zsá", "kút", "ő", "ű", "bé", "ka", "ló", "há", "tyú", "dzs", "em", "szé", "le", "fa", "ré",
                          "tü", "kő", "ól", "ny", "íz", "ás", "ok", "ú", "hé"};
    const int ns = int(sizeof syll / sizeof *syll);
    // The fixed seed and the sequence that the standard prescribes for mt19937 give the same hive
    // in each run. An extra draw anywhere in this function shifts all later ones and so changes
    // the data.
    std::mt19937 rng(12345);
    vocabulary.clear();
    // Words of two or three syllables. Equal ones do occur, so the finished vocabulary can be
    // shorter than 3000.
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        int parts = 2 + int(rng() % 2);
        for (int k = 0; k < parts; ++k) w += syll[rng() % unsigned(ns)];
        vocabulary.push_back(cp(w));
    }
    // Sorting comes first because std::unique drops only neighbouring equals. It also puts the
    // vocabulary in byte order, so a fixed place such as vocab[17] names the same word each time.
    std::sort(vocabulary.begin(), vocabulary.end());
    vocabulary.erase(std::unique(vocabulary.begin(), vocabulary.end()), vocabulary.end());
    const char types[] = "PTSMF";
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<Item> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Item& it = items[size_t(i)];
        int c = i + 1;
        std::string counter(4, '0');
        // Writes c in base 36 from the last place to the first, padded with zeros: c = 1 gives
        // 0001, c = 36 gives 0010, c = 37 gives 0011.
        for (int k = 3; k >= 0; --k) {
            counter[size_t(k)] = digits[c % 36];
            c /= 36;
        }
        // Nine characters. Item 0 becomes PA0010001 and item 36 becomes TA0010011. The third
        // character steps on every 36^4 = 1679616 items, just when the four-place counter starts
        // over, so identifiers stay distinct up to about 60 million items.
        it.id = std::string(1, types[i % 5]) + "A" + std::string(1, digits[(i / 1679616) % 36]) + "01" + counter;
        auto word = [&] { return vocabulary[rng() % vocabulary.size()]; };
        it.name = word() + " " + word() + (rng() % 2 ? " " + word() : "");
        int nk = 3 + int(rng() % 6);
        for (int k = 0; k < nk; ++k) it.keys.push_back(word());
        it.label = "CIMKE" + std::to_string(rng() % 40);
        it.source = "forras" + std::to_string(i) + ".jpg";
        int len = 50 + int(rng() % 451);
        while (int(it.desc.size()) < len) it.desc += word() + " ";
        // The loop above adds whole words and so may overshoot; this cuts the text back to exactly
        // len bytes, possibly in the middle of the last word.
        it.desc.resize(size_t(len));
    }
    return items;
}

// Lays an item out as the flat line list the store takes: a #NAME line, the identifier, then each
// $ field followed by its values. The places before the keywords are fixed: r[1] is the identifier
// and r[3] the name, which the append and update rows use directly. The time is the same literal
// that the SQLite load inserts.
TStringList recordOf(const Item& it) {
    TStringList r = {"#NAME", it.id, "$DENOM", it.name, "$KEYS"};
    r.insert(r.end(), it.keys.begin(), it.keys.end());
    r.insert(r.end(), {"$PROPS", it.label, it.source, "2026.12.15 10:00:00", "$DESC", it.desc});
    return r;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }


// Prints one result line. A ref of 0 means there is no reference time: the line then shows a dash
// in place of the time and no ratio, which also avoids dividing by zero.
void row(const char* what, double store, double ref, const char* goal) {
    if (ref > 0)
        std::printf("%-58s %10.4f s %10.4f s   ratio %6.2f   goal %s\n", what, store, ref, store / ref, goal);
    else
        std::printf("%-58s %10.4f s %10s     %s\n", what, store, "-", goal);
    // Shows each row as soon as it is measured, even when the output goes to a pipe or a file and
    // is buffered in blocks.
    std::fflush(stdout);
}


// Opens the hive through the project file that the bulk load saved, so it works only after that
// load has run on the same folder.
void openHive(TTBase& db, const std::string& dir) {
    db.SetDebug(false);
    db.LoadProject(dir + "/bench.tdp");
}


}  // namespace

// The ANSI upper-case rule as a byte table.
uint8_t upper[256];

// Has two roles. Called with --reindex, --check or --repair and a folder, it does that one
// operation and prints its peak memory; this is how the program starts itself for the
// fresh-process rows. Otherwise it checks the arguments, builds the hive and runs the wanted rows
// in a fixed order on the same files. The order matters: append, update and pack change the hive,
// so the reading rows come before them.
int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::printf("usage: store_bench [--rows LIST] [N] [FOLDER]\n"
                    "  N       items in the generated hive (default 100000)\n"
                    "  FOLDER  work folder, emptied first and made when missing (default /tmp/kalvor-store-bench)\n"
                    "  --rows  only these operations, comma-separated, after the bulk load (which always runs):\n"
                    "          reindex, repair (check and repair, each against a reindex), reads (point reads and\n"
                    "          keyword searches), description, append, update, pack; all of them when not given. SQLite's bulk load runs only for the rows\n"
                    "          that read its database (not for append or pack alone)\n"
                    "Prints each operation's time beside SQLite's (or a file copy's, for pack) and the ratio.\n");
        return 0;
    }
    // Without a folder these words fall through to the ordinary arguments, where atoi turns them
    // into 0 and the check of N rejects them.
    if (argc > 2 && (first == "--reindex" || first == "--check" || first == "--repair")) {
        // A fresh process, so its peak memory is the operation's own.
        TTBase db;
        openHive(db, argv[2]);
        db.SetCreateBackup(false);
        bool ok;
        if (first == "--reindex") {
            // A negative result counts as failure, here and for Repair.
            ok = db.Reindex(false) >= 0;
        } else if (first == "--check") {
            TStringList problems;
            ok = db.Check(problems);
        } else {
            ok = db.Repair() >= 0;
        }
        // The starting process reads this number with fscanf, so it must be the first thing on
        // standard output in this mode.
        std::printf("%ld\n", peakKiB());
        return ok ? 0 : 1;
    }
    static const char* const kRows[] = {"reindex", "repair", "reads", "description", "append", "update", "pack"};
    // Without --rows, all operations are wanted.
    std::vector<std::string> rows(std::begin(kRows), std::end(kRows));
    std::vector<std::string> args;
    // The option --rows and its list may stand anywhere; what remains is positional, args[0] being
    // N and args[1] the folder.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--rows") {
            args.push_back(argv[i]);
            continue;
        }
        if (++i >= argc) {
            std::fprintf(stderr, "store_bench: --rows needs a list of operations (see --help)\n");
            return 2;
        }
        // A list replaces the default, and a second --rows replaces the first one.
        rows.clear();
        std::string list = argv[i];
        // Splits at the commas. For "reads,pack" s = 0 finds the comma at 5 and takes "reads"; s =
        // 6 finds none, so c becomes the length 10 and "pack" is taken; s = 11 ends the loop. The
        // condition is <= so that an empty last name, as in "reads,", is still looked at and
        // rejected.
        for (size_t s = 0; s <= list.size();) {
            size_t c = std::min(list.find(',', s), list.size());
            std::string r = list.substr(s, c - s);
            if (std::find(std::begin(kRows), std::end(kRows), r) == std::end(kRows)) {
                std::fprintf(stderr, "store_bench: no operation \"%s\" (see --help)\n", r.c_str());
                return 2;
            }
            rows.push_back(r);
            s = c + 1;
        }
    }
    auto wanted = [&](const char* r) { return std::find(rows.begin(), rows.end(), r) != rows.end(); };
    // Text that is no number gives 0 and ends the program here, before the work folder is emptied.
    // A folder given without N is caught the same way.
    if (!args.empty() && std::atoi(args[0].c_str()) <= 0) {
        std::fprintf(stderr, "store_bench: N must be a positive number of items, not \"%s\" (see --help)\n", args[0].c_str());
        return 2;
    }
    // Asks the collation for the upper-case form of each byte once, so that the scans below need
    // only a table lookup per character. It has to be filled before the reads and description
    // rows, which use it.
    for (int b = 0; b < 256; ++b) upper[b] = uint8_t(kalvor::collation::upperAnsi(std::string(1, char(b)))[0]);
    const int n = !args.empty() ? std::atoi(args[0].c_str()) : 100000;
    const std::string dir = args.size() > 1 ? args[1] : "/tmp/kalvor-store-bench";
    std::error_code ec;
    // Old files must go: the CREATE TABLE statements below would fail on a bench.sqlite left by an
    // earlier run.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    // Tests the result itself, because create_directories also returns false, without an error,
    // when the folder is already there.
    if (!fs::is_directory(dir)) {
        std::fprintf(stderr, "store_bench: cannot make the folder %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<std::string> vocab;
    std::vector<Item> items = generate(n, vocab);
    // The records are laid out before the clock starts, so the store is charged only for loading
    // them.
    std::vector<TStringList> records;
    records.reserve(items.size());
    for (const auto& it : items) records.push_back(recordOf(it));
    std::printf("store_bench: %d items, %zu distinct keywords, folder %s\n", n, vocab.size(), dir.c_str());
    std::printf("%-58s %12s %12s\n", "operation", "store", "SQLite");

    // ---- bulk load
    double tStore = timed([&] {
        TTBase db;
        db.SetDebug(false);
        db.SetEncoding(true);
        db.SetIndexFormat(if3_2);
        db.CreateDatabase(dir + "/bench.kap", false);
        // The order of these three calls gives the index numbers used from here on: 0 for NAME, 1
        // for KEYS, 2 for DENOM.
        db.AddIndex(false, dir + "/bench.ka1", 2, "NAME", 10, 0, 0);
        db.AddIndex(false, dir + "/bench.ka2", 2, "KEYS", 39, 0, 0);
        db.AddIndex(false, dir + "/bench.ka3", 2, "DENOM", 80, 0, 0);
        // Runs while the database is still empty. The entries of the loaded records therefore come
        // from AppendRecords, and the reading rows find them even when the reindex row is not run.
        db.Reindex(false);
        db.SaveProject(dir + "/bench.tdp");
        db.AppendRecords(records);
    });
    sqlite3* sq = nullptr;
    sqlite3_open((dir + "/bench.sqlite").c_str(), &sq);
    exec(sq, "PRAGMA journal_mode=WAL");
    // Append and pack are measured against other references: without the rows
    // that read SQLite, its bulk load is left out.
    const bool needSqlite = wanted("reindex") || wanted("reads") || wanted("description") || wanted("update");
    // A time of 0 makes row() print the load without a reference.
    double tRef = !needSqlite ? 0 : timed([&] {
        // The text primary key makes SQLite create an index of its own, sqlite_autoindex_items_1,
        // which the reindex row later rebuilds by that name.
        exec(sq, "CREATE TABLE items(id TEXT PRIMARY KEY, name TEXT, label TEXT, source TEXT, time TEXT, descr TEXT)");
        exec(sq, "CREATE TABLE keys(key TEXT, id TEXT)");
        // Holds both columns, so the keyword search gets its identifiers from the index alone,
        // already in key and id order. Both indexes exist before the inserts, so the load pays for
        // keeping them up to date.
        exec(sq, "CREATE INDEX keys_key ON keys(key, id)");
        exec(sq, "CREATE INDEX items_name ON items(name)");
        exec(sq, "BEGIN");
        sqlite3_stmt *ins, *insk;
        sqlite3_prepare_v2(sq, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(sq, "INSERT INTO keys VALUES(?,?)", -1, &insk, nullptr);
        for (const auto& it : items) {
            bench::insertRow(ins, {it.id.c_str(), it.name.c_str(), it.label.c_str(), it.source.c_str(),
                                   "2026.12.15 10:00:00", it.desc.c_str()});
            // Each keyword goes in once per item: the keys a, b, a give the rows a and b. The
            // table has no unique constraint, so a repeat would be stored again and raise the hit
            // counts. A plain search is enough for at most 8 keywords.
            std::vector<std::string> seen;
            for (const auto& k : it.keys) {
                if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
                seen.push_back(k);
                bench::insertRow(insk, {k.c_str(), it.id.c_str()});
            }
        }
        sqlite3_finalize(ins);
        sqlite3_finalize(insk);
        exec(sq, "COMMIT");
    });
    row("bulk load of N items (batched)", tStore, tRef, "<= 1.0");

    // ---- reindex
    long reindexPeak = 0;
    if (wanted("reindex")) {
        tStore = timed([&] {
            // Starts this same program again through /proc/self/exe. Measured in this process, the
            // peak would include the generated items. The time covers starting the shell and the
            // process as well.
            std::string cmd = fs::read_symlink("/proc/self/exe").string() + " --reindex '" + dir + "'";
            std::FILE* p = ::popen(cmd.c_str(), "r");
            if (p && std::fscanf(p, "%ld", &reindexPeak) != 1) reindexPeak = 0;
            // Waits for the child to end, so the clock does not stop before its exit.
            if (p) ::pclose(p);
        });
        tRef = timed([&] {
            exec(sq, "DROP INDEX keys_key");
            exec(sq, "DROP INDEX items_name");
            // SQLite does not allow the index behind a primary key to be dropped, so it is rebuilt
            // in place while the other two are dropped and created again.
            exec(sq, "REINDEX sqlite_autoindex_items_1");
            exec(sq, "CREATE INDEX keys_key ON keys(key, id)");
            exec(sq, "CREATE INDEX items_name ON items(name)");
        });
        row("reindex all three indexes (fresh process)", tStore, tRef, "<= 1.0");
    }

    // ---- check and repair, each in a fresh process, against a reindex in one
    // (a repair of a hive whose pack was cut short: its marker is there)
    long checkPeak = 0, repairPeak = 0, reindexPeak2 = 0;
    if (wanted("repair")) {
        // Runs one operation in a new process and returns its wall time; peak receives the KiB the
        // child printed, or 0 when no number could be read.
        auto fresh = [&](const char* op, long& peak) {
            return timed([&] {
                std::string cmd = fs::read_symlink("/proc/self/exe").string() + " " + op + " '" + dir + "'";
                std::FILE* p = ::popen(cmd.c_str(), "r");
                if (p && std::fscanf(p, "%ld", &peak) != 1) peak = 0;
                if (p) ::pclose(p);
            });
        };
        // Measured anew here, because the reindex row may not have been asked for; it is the
        // reference for both rows below.
        const double tReindex = fresh("--reindex", reindexPeak2);
        // Comes before the marker file is written, so the check does not meet it.
        const double tCheck = fresh("--check", checkPeak);
        { std::ofstream(dir + "/bench.krb") << "pack\r\n"; }
        const double tRepair = fresh("--repair", repairPeak);
        row("check (fresh process), against a reindex", tCheck, tReindex, "<= 2.0");
        row("repair of a cut-short pack (fresh process), against a reindex", tRepair, tReindex, "<= 3.0");
        int left = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string f = e.path().filename().string();
            // Adds 1 for each leftover. rfind(..., 0) can match only at the start of the name, so
            // == 0 is a prefix test.
            left += f.rfind("temp", 0) == 0 || f.rfind("batch", 0) == 0 || f == "bench.krb";
        }
        std::printf("peak memory: reindex %ld MiB, check %ld MiB, repair %ld MiB (goal <= 256 each); work files left: %d\n",
                    reindexPeak2 / 1024, checkPeak / 1024, repairPeak / 1024, left);
    }

    // ---- point reads
    std::mt19937 rng(99);
    const int lookups = std::min(n, 50000);
    std::vector<int> pick(static_cast<size_t>(lookups));
    // Drawn with replacement, before any timing. Both sides then look up the same items in the
    // same order.
    for (auto& p : pick) p = int(rng() % unsigned(n));
    if (wanted("reads")) {
        TTBase db;
        openHive(db, dir);
        db.SetOpenMode(32);
        // Keeps the store open over all the lookups of this row. It is set back to false
        // afterwards so that the "store inactive" row pays for opening in each call.
        db.SetActive(true);
        TStringList rec;
        size_t bytes = 0;
        tStore = timed([&] {
            for (int p : pick) {
                db.ReadRecord(items[size_t(p)].id, &rec, 32);
                bytes += rec.size();
            }
        });
        db.SetActive(false);
        sqlite3_stmt* q;
        sqlite3_prepare_v2(sq, "SELECT name, label, source, time, descr FROM items WHERE id = ?", -1, &q, nullptr);
        tRef = timed([&] {
            for (int p : pick) {
                // SQLITE_STATIC lets SQLite use the string without a copy, which holds because
                // items outlives the statement.
                sqlite3_bind_text(q, 1, items[size_t(p)].id.c_str(), -1, SQLITE_STATIC);
                if (sqlite3_step(q) == SQLITE_ROW) bytes += size_t(sqlite3_column_bytes(q, 4));
                // A statement that has been stepped must be reset before it can be bound to the
                // next identifier.
                sqlite3_reset(q);
            }
        });
        row("read a record by identifier, random, store active", tStore, tRef, "<= 1.5");
        double inactive = timed([&] {
            // Only a tenth of the lookups, since each one opens the store: 5000 instead of 50000
            // in the default hive. The time is multiplied by 10 for the row.
            for (int i = 0; i < lookups / 10; ++i) db.ReadRecord(items[size_t(pick[size_t(i)])].id, &rec, 32);
        });
        row("the same, store inactive (per-operation open), x10", inactive * 10, tRef, "report");

        // ---- keyword start-of-value search with 100 hits, each record read
        const int searches = 200;
        std::vector<std::string> prefixes;
        // The first three bytes are the first three letters. A word made of two one-letter
        // syllables has only two, and substr then returns both.
        for (int i = 0; i < searches; ++i) prefixes.push_back(vocab[rng() % vocab.size()].substr(0, 3));
        size_t hits = 0;
        db.SetActive(true);
        tStore = timed([&] {
            for (const auto& pre : prefixes) {
                db.SetActiveIndex(1);
                db.SetFullSearch(false);
                TTDXrec found;
                // Only the position is used: the scan below starts there instead of at the first
                // entry.
                int32_t pos = db.FindKey(TTDXrec{pre, {}}, found);
                int got = 0;
                std::string upre = pre;
                for (char& c : upre) c = char(upper[uint8_t(c)]);
                // Room for the upper-cased start of a key. Generated keywords have at most three
                // syllables of four letters, 12 bytes, so the limit of 64 cuts none of them.
                char up[64];
                db.SetActiveIndex(0);
                // The callback returns true to go on and false to stop. It goes through index 1 by
                // number, whichever index is active.
                db.ForEachEntry(1, [&](std::string_view key, std::string_view id, bool live) {
                    if (!live) return true;
                    size_t n = std::min(key.size(), sizeof up);
                    for (size_t i = 0; i < n; ++i) up[i] = char(upper[uint8_t(key[i])]);
                    if (std::string_view(up, n).substr(0, upre.size()) != upre) {
                        // Past the last possible match under the collation.
                        return kalvor::collation::compare(cmAnsiCompareText, key.substr(0, pre.size()), pre) <= 0;
                    }
                    db.ReadRecord(std::string(id), &rec, 32);
                    // Stops at the 100th hit, like the LIMIT 100 of the SQLite query.
                    return ++got < 100;
                }, pos);
                hits += size_t(got);
            }
        });
        db.SetActive(false);
        sqlite3_stmt *r1, *r2;
        sqlite3_prepare_v2(sq, "SELECT id FROM keys WHERE key >= ? AND key < ? ORDER BY key, id LIMIT 100", -1, &r1, nullptr);
        sqlite3_prepare_v2(sq, "SELECT name, label, source, time, descr FROM items WHERE id = ?", -1, &r2, nullptr);
        size_t refHits = 0;
        tRef = timed([&] {
            for (const auto& pre : prefixes) {
                std::string hi = pre;
                // Raising the last byte gives the end of the range: for "mak" the query takes keys
                // from "mak" up to but not including "mal", which are those starting with "mak"
                // under SQLite's default byte comparison.
                hi.back() = char(uint8_t(hi.back()) + 1);
                sqlite3_bind_text(r1, 1, pre.c_str(), -1, SQLITE_STATIC);
                // Copied by SQLite, because hi is gone after this round while the binding stays
                // until it is replaced.
                sqlite3_bind_text(r1, 2, hi.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(r1) == SQLITE_ROW) {
                    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(r1, 0)));
                    sqlite3_bind_text(r2, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                    if (sqlite3_step(r2) == SQLITE_ROW) ++refHits;
                    sqlite3_reset(r2);
                }
                sqlite3_reset(r1);
            }
        });
        char label[96];
        // Both hit counts are printed so that one can see whether the two sides did comparable
        // work.
        std::snprintf(label, sizeof label, "keyword start search, 100 hits, records read (%zu/%zu hits)", hits, refHits);
        row(label, tStore, tRef, "<= 2.0");
        sqlite3_finalize(r1);
        sqlite3_finalize(r2);
        sqlite3_finalize(q);

        // ---- inside search over the whole keyword index
        const std::string term = kalvor::collation::upperAnsi("ma");
        size_t inside = 0;
        tStore = timed([&] {
            char up[64];
            // No start position this time: the term may stand anywhere in a keyword, so the order
            // of the index does not help and the scan runs to the end.
            db.ForEachEntry(1, [&](std::string_view key, std::string_view, bool live) {
                if (!live) return true;
                size_t n = std::min(key.size(), sizeof up);
                for (size_t i = 0; i < n; ++i) up[i] = char(upper[uint8_t(key[i])]);
                if (std::string_view(up, n).find(term) != std::string_view::npos) ++inside;
                return true;
            });
        });
        sqlite3_stmt* like;
        // LIKE ignores case for ASCII letters, so this matches the same words as the upper-cased
        // "MA" on the store's side. The leading % leaves SQLite no key range to narrow the search
        // either.
        std::string likeTerm = "%ma%";
        sqlite3_prepare_v2(sq, "SELECT count(*) FROM keys WHERE key LIKE ?", -1, &like, nullptr);
        size_t refInside = 0;
        tRef = timed([&] {
            sqlite3_bind_text(like, 1, likeTerm.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(like) == SQLITE_ROW) refInside = size_t(sqlite3_column_int64(like, 0));
            sqlite3_reset(like);
        });
        std::snprintf(label, sizeof label, "inside search over the keyword index (%zu/%zu hits)", inside, refInside);
        row(label, tStore, tRef, "<= 1.0");
        sqlite3_finalize(like);
    }

    // ---- description search over every record
    if (wanted("description")) {
        std::string term = kalvor::collation::upperAnsi(vocab[17]);
        size_t found = 0;
        tStore = timed([&] {
            // Opening the hive is part of the measured time here.
            TTBase db;
            openHive(db, dir);
            std::string up;
            db.ForEachRecordText([&](std::string_view text) {
                size_t at = text.find("\r\n$DESC\r\n");
                if (at == std::string_view::npos) return true;
                // The marker is 9 bytes long: two line ends of 2 bytes each and the 5 characters
                // of $DESC. The description starts right after it.
                std::string_view d = text.substr(at + 9);
                // Ends at the next line that begins with $. Without one, find returns npos and the
                // rest of the record is kept.
                d = d.substr(0, d.find("\r\n$"));
                // The same string serves all records, so its memory is reused instead of being
                // allocated for each.
                up.assign(d);
                for (char& c : up) c = char(upper[uint8_t(c)]);
                if (up.find(term) != std::string::npos) ++found;
                return true;
            });
        });
        sqlite3_stmt* like;
        std::string likeTerm = "%" + vocab[17] + "%";
        sqlite3_prepare_v2(sq, "SELECT count(*) FROM items WHERE descr LIKE ?", -1, &like, nullptr);
        size_t ref = 0;
        tRef = timed([&] {
            sqlite3_bind_text(like, 1, likeTerm.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(like) == SQLITE_ROW) ref = size_t(sqlite3_column_int64(like, 0));
            sqlite3_reset(like);
        });
        char label[96];
        std::snprintf(label, sizeof label, "description search over every record (%zu/%zu hits)", found, ref);
        row(label, tStore, tRef, "<= 1.0");
        sqlite3_finalize(like);
    }

    // ---- one record with 5 keywords appended
    if (wanted("append")) {
        TTBase db;
        openHive(db, dir);
        // A new identifier: generated ones have 01 as their fourth and fifth characters, this one
        // has ZZ.
        TStringList r = {"#NAME", "PA0ZZZZZZ", "$DENOM", cp("új tárgy"), "$KEYS"};
        std::vector<std::string> keys;
        // Takes words 0, 97, 194, 291 and 388 of the sorted vocabulary; the remainder keeps the
        // place inside a shorter one.
        for (int k = 0; k < 5; ++k) keys.push_back(vocab[size_t(k * 97) % vocab.size()]);
        r.insert(r.end(), keys.begin(), keys.end());
        // The bytes the insertions move: each entry's tail in its index.
        int64_t moved = 0;
        TMDXrec me;
        int32_t p0 = db.FindName("PA0ZZZZZZ", me);
        db.ReadHeader(fkIndex, 0);
        // An insertion at place p pushes back the entries from p on. In an index of 1000 entries
        // of 50 bytes, inserting at 900 would move 100 * 50 = 5000 bytes. All of this is worked
        // out before the append, which changes the counts and places.
        moved += int64_t(db.GetIndexInfo(0).EntryCount - p0) * db.GetIndexInfo(0).EntrySize;
        db.SetActiveIndex(1);
        for (const auto& k : keys) {
            TTDXrec f;
            db.SetFullSearch(false);
            int32_t p = db.FindKey(TTDXrec{k, "PA0ZZZZZZ"}, f);
            moved += int64_t(db.GetIndexInfo(1).EntryCount - p) * db.GetIndexInfo(1).EntrySize;
        }
        db.SetActiveIndex(2);
        TTDXrec f;
        int32_t p2 = db.FindKey(TTDXrec{r[3], "PA0ZZZZZZ"}, f);
        moved += int64_t(db.GetIndexInfo(2).EntryCount - p2) * db.GetIndexInfo(2).EntrySize;
        db.SetActiveIndex(0);
        tStore = timed([&] { db.AppendRecord(&r, false); });
        // Allocated and filled with zeros outside the timing, so the memory pages are already in
        // use when the move is measured. The 4096 spare bytes leave room for the shift by 64;
        // source and target overlap, hence memmove.
        std::vector<char> buf(static_cast<size_t>(moved + 4096), 0);
        tRef = timed([&] {
            // The same bytes moved in memory, one insertion after another.
            std::memmove(buf.data() + 64, buf.data(), size_t(moved));
        });
        char label[96];
        std::snprintf(label, sizeof label, "append one record with 5 keywords (%.1f MB moved)", double(moved) / 1e6);
        row(label, tStore, tRef, "<= 2.0");
    }

    // ---- many records updated: new names and keywords
    if (wanted("update")) {
        const int count = std::min(n, 1000);
        std::mt19937 urng(7);
        std::vector<TStringList> batch;
        std::vector<Item> changed, before;
        for (int i = 0; i < count; ++i) {
            Item it = items[size_t(urng() % unsigned(n))];
            // Keeps the old keywords, at the same place as the new version in changed: the SQLite
            // side needs them to delete the right rows.
            before.push_back(it);
            it.name = vocab[urng() % vocab.size()] + " " + vocab[urng() % vocab.size()];
            for (auto& k : it.keys) k = vocab[urng() % vocab.size()];
            changed.push_back(it);
            batch.push_back(recordOf(it));
        }
        TTBase db;
        openHive(db, dir);
        tStore = timed([&] { db.UpdateRecords(batch); });
        sqlite3_stmt *upd, *delk, *insk;
        sqlite3_prepare_v2(sq, "UPDATE items SET name = ?, descr = ? WHERE id = ?", -1, &upd, nullptr);
        sqlite3_prepare_v2(sq, "DELETE FROM keys WHERE key = ? AND id = ?", -1, &delk, nullptr);
        sqlite3_prepare_v2(sq, "INSERT INTO keys VALUES(?,?)", -1, &insk, nullptr);
        tRef = timed([&] {
            exec(sq, "BEGIN");
            for (size_t c = 0; c < changed.size(); ++c) {
                const Item& it = changed[c];
                sqlite3_bind_text(upd, 1, it.name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(upd, 2, it.desc.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(upd, 3, it.id.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(upd);
                sqlite3_reset(upd);
                // The old rows are deleted before the new ones go in. The other way round, a
                // keyword that the item had before and gets again would lose its fresh row.
                for (const auto& k : before[c].keys) {
                    sqlite3_bind_text(delk, 1, k.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(delk, 2, it.id.c_str(), -1, SQLITE_STATIC);
                    sqlite3_step(delk);
                    sqlite3_reset(delk);
                }
                for (const auto& k : it.keys) {
                    sqlite3_bind_text(insk, 1, k.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(insk, 2, it.id.c_str(), -1, SQLITE_STATIC);
                    sqlite3_step(insk);
                    sqlite3_reset(insk);
                }
            }
            exec(sq, "COMMIT");
        });
        sqlite3_finalize(upd);
        sqlite3_finalize(delk);
        sqlite3_finalize(insk);
        char label[96];
        std::snprintf(label, sizeof label, "update %d records, new name and keywords (batched)", count);
        row(label, tStore, tRef, "report");
        // A few of them one by one, for scale.
        const int single = std::min(count, 20);
        double one = timed([&] {
            for (int i = 0; i < single; ++i) {
                // Makes the record the current one, which SetCurrentRecord and UpdateRecord then
                // work on. No list is passed since the old contents are not needed; a result other
                // than 0 skips the item.
                if (db.ReadRecord(changed[size_t(i)].id, nullptr, 32) != 0) continue;
                TStringList r = batch[size_t(i)];
                // Place 3 is the name. Another one is set here because the batch above has already
                // stored the name that r holds.
                r[3] = vocab[size_t(i)];
                db.SetCurrentRecord(r);
                db.UpdateRecord(false);
            }
        });
        std::snprintf(label, sizeof label, "the same one by one (%d records, time per %d)", single, count);
        // Scaled up to the size of the batch: 20 updates standing for 1000 are multiplied by 50.
        // As N is at least 1, single is never 0.
        row(label, one * count / single, tRef, "report");
    }

    // ---- pack
    if (wanted("pack")) {
        TTBase db;
        openHive(db, dir);
        // Some deleted records to drop.
        for (int i = 0; i < n; i += 50) {
            // DeleteRecord takes no identifier and acts on the record just read, so it may run
            // only after a successful read.
            if (db.ReadRecord(items[size_t(i)].id, nullptr, 32) == 0) db.DeleteRecord();
        }
        db.SetCreateBackup(false);
        tStore = timed([&] { db.Pack(); });
        tRef = timed([&] {
            // The reference copies the database file as the pack left it, so it moves the bytes
            // that remain after the deletions.
            std::ifstream in(dir + "/bench.kap", std::ios::binary);
            std::ofstream out(dir + "/copy.kap", std::ios::binary);
            out << in.rdbuf();
            out.flush();
            // An ofstream gives no access to its descriptor, so the flushed copy is opened again
            // for fsync. The copy's time thus includes getting the data to the disk.
            int fd = ::open((dir + "/copy.kap").c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        });
        row("pack", tStore, tRef, "<= 2.0");
    }
    // The reindex figure comes from the child of the reindex row and stays 0 when that row was not
    // run.
    std::printf("peak memory: this process %ld MiB (holds the generated items), reindex %ld MiB\n", peakKiB() / 1024, reindexPeak / 1024);
    // Each row has finalized its statements by now; sqlite3_close refuses to close a connection
    // that still has some open.
    sqlite3_close(sq);
    return 0;
}
