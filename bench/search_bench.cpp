// Times each search method and position through the search core on a
// generated hive of N items, and SQLite queries of the same meaning on the same
// data, in one run. Usage: search_bench [N] [folder] [only rows whose name has this]
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSqlite.h"
#include "Collation.h"
#include "SearchCore.h"
#include "TBase.h"

namespace col = kalvor::collation;

namespace {

using bench::exec;

// Deterministic pseudo-random numbers (same hive on every run).
struct Lcg {
    // The whole generator state. Equal seeds give equal sequences, so an added, dropped or moved
    // draw changes everything generated after it.
    uint64_t s;
    uint32_t next() {
        // Unsigned arithmetic wraps modulo 2^64, and the generator relies on that.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // Dropping the low 33 bits keeps the better-mixed high ones of this kind of generator and
        // leaves a value of 31 bits, 0 to 2^31 - 1.
        return uint32_t(s >> 33);
    }
    // A value from 0 to n - 1. n must not be zero, since it is the divisor.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Source literals are UTF-8, while the items, the terms and the core work on the bytes that
// fromUtf8 produces. Text that goes into the data or a search has to pass through here first, and
// col::toUtf8 turns it back for printing.
std::string cp(const char* utf8) {
    std::string out;
    col::fromUtf8(utf8, out);
    return out;
}

// Hungarian-looking words with accents and double letters.
std::vector<std::string> makeVocabulary(size_t count) {
    // An entry listed twice, such as "kos", is drawn twice as often.
    static const char* const syl[] = {"al", "ma", "kö", "rte", "szi", "lva", "cse", "rő", "gyü", "möl", "csi",
                                      "ga", "ház", "ré", "tó", "ősz", "lé", "vél", "zsá", "kos", "nyú", "lak",
                                      "tyú", "kos", "dzse", "ki", "ba", "ráz", "da", "ló", "fű", "ér", "ka",
                                      "pu", "ta", "ssz", "ony", "ggy", "ol", "ccs", "an", "ú", "jé", "ge"};
    const size_t n = sizeof syl / sizeof *syl;
    Lcg rng{12345};
    std::vector<std::string> words;
    std::vector<std::string> seen;
    // Repeated words are kept, so the vocabulary has exactly count entries but not necessarily
    // count different ones.
    while (words.size() < count) {
        std::string w;
        // Two to four syllables per word.
        int parts = 2 + int(rng.below(3));
        for (int i = 0; i < parts; ++i) w += syl[rng.below(uint32_t(n))];
        // Converted only once the word is complete, as the syllables are joined in UTF-8.
        words.push_back(cp(w.c_str()));
    }
    return words;
}

// identifier() picks from these with i % 5, so the number of letters and that divisor have to
// change together.
const char kTypes[] = "PSTMF";

// Builds a nine-character identifier: a type letter, "A00", one digit, then four base-36 digits.
// Neighbouring items take different types, and the counter moves on once every five items. For i =
// 7 the letter is kTypes[2], 'T', and the counter is 7 / 5 = 1, giving "TA0010001"; i = 180 gives
// 'P' and counter 36, so "PA0010010".
std::string identifier(int i) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string id(9, '0');
    id[0] = kTypes[i % 5];
    id.replace(1, 4, "A001");
    int n = i / 5;
    // Fills from the right, lowest digit first. This uses n up, which is why the line for id[4]
    // computes i / 5 again.
    for (int k = 8; k >= 5; --k) {
        id[size_t(k)] = digits[n % 36];
        n /= 36;
    }
    // Beyond 36^4 per type the installation code varies.
    id[4] = char('1' + (i / 5) / (36 * 36 * 36 * 36));
    // 36^4 is 1,679,616, so up to i = 8,398,079 the digit at id[4] is '1', and from the next item
    // on it is '2'. That keeps identifiers distinct when the four counter digits start again, as
    // the table's primary key requires.
    return id;
}

// One generated item, the common source of the hive record and the SQLite rows. keys has at least
// one entry, which main relies on when it takes keys[0] as a search term; desc may be empty.
struct Item {
    std::string id, name, label;
    std::vector<std::string> keys, desc;
};

std::vector<Item> makeItems(int n, const std::vector<std::string>& vocab) {
    Lcg rng{777};
    std::vector<Item> items;
    items.reserve(size_t(n));
    const std::vector<std::string> labels = {cp("KÉPEK"), cp("HANGOK"), cp("SZÖVEGEK"), cp("FILMEK"),
                                             cp("KÉPLETEK"), cp("ÁLLATOK"), cp("NÖVÉNYEK"), cp("TÖRTÉNELEM")};
    // Each call advances the shared rng, so the number of calls is part of what defines the data.
    auto word = [&] { return vocab[rng.below(uint32_t(vocab.size()))]; };
    for (int i = 0; i < n; ++i) {
        Item it;
        it.id = identifier(i);
        std::string w = word();
        // Only the first byte is upper-cased, then a second word and a number from 0 to 96 follow.
        // The spaces matter: main cuts the first word of a name at the first one.
        it.name = col::upperAnsi(w.substr(0, 1)) + w.substr(1) + " " + word() + " " + std::to_string(i % 97);
        // One to four keywords. The same word can be drawn twice for one item, which the DISTINCT
        // in the keyword queries absorbs.
        int nk = 1 + int(rng.below(4));
        for (int k = 0; k < nk; ++k) it.keys.push_back(word());
        it.label = labels[rng.below(uint32_t(labels.size()))];
        // Zero to two description lines, so some items have none.
        int nd = int(rng.below(3));
        for (int d = 0; d < nd; ++d) it.desc.push_back(word() + " " + word() + " " + word());
        items.push_back(std::move(it));
    }
    return items;
}

// Lays an item out as the lines of one hive record: a tag line beginning with # or $, then the
// values belonging to it. The label has to be the first line after $PROPS.
TStringList record(const Item& it) {
    TStringList r = {"#NAME", it.id, "$DENOM", it.name, "$KEYS"};
    for (const auto& k : it.keys) r.push_back(k);
    r.push_back("$PROPS");
    r.push_back(it.label);
    r.push_back("source.jpg");
    r.push_back("2024.01.02 10:00");
    // An item without description lines gets no $DESC tag at all, rather than an empty section.
    if (!it.desc.empty()) {
        r.push_back("$DESC");
        for (const auto& d : it.desc) r.push_back(d);
    }
    return r;
}

// Configures db for the benchmark's hive, either creating the files or attaching to existing ones.
// Both paths share the same separators, encoding, index format and index definitions, so that the
// files are read with the settings they were written with. A change here calls for a fresh folder.
void setUpHive(TTBase& db, const std::string& kap, bool create) {
    // Strips the four characters of ".kap"; the index and project files share the remaining stem.
    const std::string base = kap.substr(0, kap.size() - 4);
    db.SetDebug(false);
    db.SetCompareMethod(cmAnsiCompareText);
    db.SetIDSeparator('\t');
    db.SetIDXSeparator('\t');
    db.SetAutoIndex(false);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    if (create) db.CreateDatabase(kap, false);
    else db.SetDataName(kap);
    // Empties the index list first, so that it holds just the three indexes added below.
    db.ClearIndexes();
    db.AddIndex(false, base + ".ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, base + ".ka2", 2, "KEYS", 39, 0, 0);
    db.AddIndex(false, base + ".ka3", 2, "DENOM", 80, 0, 0);
    if (create) {
        // Runs while the new hive is still empty; main appends the records afterwards.
        db.Reindex(false);
        db.SaveProject(base + ".tdp");
    } else {
        // The index files already exist on this path, so their headers are read instead of the
        // indexes being rebuilt.
        for (int i = 0; i < db.IndexCount(); ++i) db.ReadHeader(fkIndex, i);
    }
}

// Wall time, or with KALVOR_BENCH_CPU set the thread's CPU time (user and
// system), which a busy host disturbs less.
double seconds(const std::function<void()>& f) {
    // Read once, at the first call, so all timings of a run use the same clock.
    static const bool cpu = std::getenv("KALVOR_BENCH_CPU") != nullptr;
    if (cpu) {
        timespec a{}, b{};
        // This clock counts the calling thread only; work done on other threads would not show in
        // the result.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        f();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        // The nanosecond difference may be negative, and the sum evens it out: from 1.9 s to 2.1 s
        // gives 1 + (-0.8) = 0.2 s.
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    }
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of a few runs.
double best(int runs, const std::function<void()>& f) {
    // A start value above any real timing. f runs in full each time, so it has to reset whatever
    // it collects, or its counts would add up over the runs.
    double b = 1e9;
    for (int i = 0; i < runs; ++i) b = std::min(b, seconds(f));
    return b;
}

// One search extending an empty card list; the number of hits. With
// `sorted` the list is put in its shown order too, as the window shows it.
int searchOnce(TSearchCore& core, int method, TMatchPosition pos, const std::string& term, bool accentFree, bool sorted) {
    // Fresh lists for each call, so that repeated timed runs start from the same state and no hits
    // carry over.
    TSortedCardList cards;
    TIdentifierList ids;
    TSearchRequest r;
    r.method = method;
    r.position = pos;
    r.termText = term;
    r.accentFree = accentFree;
    const int hits = core.run(r, cards, ids).hits;
    // The returned lines are ignored; the call is there so that the cost of ordering them falls
    // inside the caller's timing.
    if (sorted) cards.lines();
    return hits;
}

// A byte string one past every string that begins with prefix.
std::string prefixEnd(std::string p) {
    while (!p.empty() && uint8_t(p.back()) == 0xFF) p.pop_back();
    // Raising the last byte gives the exclusive upper bound of a range query: "MAG" becomes "MAH",
    // and "MAGA" lies between them. Trailing 0xFF bytes are dropped first because they cannot be
    // raised. The casts matter where char is signed. An empty result means that no such bound
    // exists.
    if (!p.empty()) p.back() = char(uint8_t(p.back()) + 1);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::printf("usage: search_bench [N] [FOLDER] [ROWS]\n"
                    "  N       items in the generated hive (default 100000)\n"
                    "  FOLDER  where the hive and its SQLite copy are kept between runs (made when missing;\n"
                    "          default: a temporary folder removed at the end)\n"
                    "  ROWS    only the rows whose name contains this text\n"
                    "KALVOR_BENCH_CPU=1 times CPU rather than wall time; KALVOR_BENCH_RUNS=K takes the best\n"
                    "of K runs in the first table; KALVOR_BENCH_SIDE=plain or free runs one side of the\n"
                    "accent-free table only.\n");
        return 0;
    }
    // atoi returns 0 for text that is not a number, so the check below rejects that along with
    // zero and negative counts.
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (argc > 1 && n <= 0) {
        std::fprintf(stderr, "search_bench: N must be a positive number of items, not \"%s\" (see --help)\n", argv[1]);
        return 2;
    }
    std::string folder = argc > 2 ? argv[2] : "";
    // True when no folder was named. It rules out reuse and decides whether the folder is deleted
    // at the end.
    bool own = folder.empty();
    if (!own) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The test is whether the directory is there, not whether creating it reported success, so
        // a folder that already exists is accepted.
        if (!std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "search_bench: cannot make the folder %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
    }
    if (own) {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kalvor-search-bench-XXXXXX";
        folder = ::mkdtemp(tmpl);
    }
    const std::string kap = folder + "/bench.kap";
    const std::vector<std::string> vocab = makeVocabulary(3000);
    // Generated even when the files are reused, because the search terms below are drawn from the
    // items. The fixed seeds give the same items again for the same N.
    const std::vector<Item> items = makeItems(n, vocab);

    // The hive (kept from an earlier run into the same folder, with a SQLite
    // copy that has the sort-key column).
    const std::string sqPath = folder + "/bench.sqlite";
    bool reuse = !own && std::filesystem::exists(kap) && std::filesystem::exists(sqPath);
    if (reuse) {
        sqlite3* probe = nullptr;
        // Opening read-only keeps the probe from creating a database. The SELECT cannot be
        // compiled if the table or its skey column is missing, so an older layout ends the reuse.
        reuse = sqlite3_open_v2(sqPath.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_exec(probe, "SELECT skey FROM items LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Needed even when the open failed, since SQLite may still hand back a handle then;
        // closing a null one does nothing.
        sqlite3_close(probe);
        // Both copies are removed together, so that the hive and the database are always rebuilt
        // from the same items.
        if (!reuse)
            for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3", ".tdp", ".sqlite"})
                std::filesystem::remove(folder + "/bench" + ext);
    }
    // Zero when the files are reused, as the lambda is then not run. db is local to it, so the
    // writing object is destroyed before the hive is attached again for searching.
    double tHive = reuse ? 0 : seconds([&] {
        TTBase db;
        setUpHive(db, kap, true);
        std::vector<TStringList> batch;
        for (const auto& it : items) {
            batch.push_back(record(it));
        }
        // All records go in with one call; building the batch is part of the measured time.
        if (!batch.empty()) db.AppendRecords(batch);
    });

    // The same data in SQLite, values upper-cased as the search compares them,
    // each searched column with a binary index for the range queries.
    sqlite3* sq = nullptr;
    const std::string& sqName = sqPath;
    // The CREATE TABLE statements below would fail on tables left in an old file.
    if (!reuse) std::filesystem::remove(sqName);
    sqlite3_open(sqName.c_str(), &sq);
    double tSql = reuse ? 0 : seconds([&] {
        // Gives up rollback and crash durability for load speed, which suits data that can be
        // generated again. Both settings come before BEGIN because synchronous cannot be changed
        // inside a transaction.
        exec(sq, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        // The searched columns are blobs, which SQLite compares byte by byte; the prefix ranges
        // depend on that. name is declared TEXT but bound as a blob, and SQLite stores a blob
        // there unconverted.
        exec(sq, "CREATE TABLE items(id TEXT PRIMARY KEY, name TEXT, uname BLOB, ulabel BLOB, udesc BLOB, skey BLOB);"
                 "CREATE TABLE keys(ukey BLOB, id TEXT);");
        // One transaction for the whole load, instead of an implicit one for each insert.
        exec(sq, "BEGIN");
        sqlite3_stmt* ins = nullptr;
        sqlite3_stmt* insKey = nullptr;
        sqlite3_prepare_v2(sq, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(sq, "INSERT INTO keys VALUES(?,?)", -1, &insKey, nullptr);
        for (const auto& it : items) {
            std::string desc;
            // Every line, the last one included, ends in CR LF, so a non-empty description never
            // equals a bare word.
            for (const auto& d : it.desc) desc += d + "\r\n";
            std::string uname = col::upperAnsi(it.name), ulabel = col::upperAnsi(it.label), udesc = col::upperAnsi(desc);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the local strings may go away
            // before the next row.
            sqlite3_bind_text(ins, 1, it.id.c_str(), int(it.id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 2, it.name.data(), int(it.name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 3, uname.data(), int(uname.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 4, ulabel.data(), int(ulabel.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 5, udesc.data(), int(udesc.size()), SQLITE_TRANSIENT);
            // The card list's order stored with the row: its line's sort key.
            const std::string skey = col::sortKey(cmAnsiCompareText, it.name + "\t" + it.id);
            // The key is made from name, tab and identifier, the same line that the queries build
            // below, so ORDER BY skey can order the rows by plain byte comparison.
            sqlite3_bind_blob(ins, 6, skey.data(), int(skey.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(ins);
            for (const auto& k : it.keys) {
                std::string uk = col::upperAnsi(k);
                sqlite3_bind_blob(insKey, 1, uk.data(), int(uk.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insKey, 2, it.id.c_str(), int(it.id.size()), SQLITE_TRANSIENT);
                sqlite3_step(insKey);
                sqlite3_reset(insKey);
            }
        }
        sqlite3_finalize(ins);
        sqlite3_finalize(insKey);
        exec(sq, "COMMIT");
        // Built after the load, which is cheaper than updating the indexes on each insert. They
        // serve the exact and range queries on keywords and names.
        exec(sq, "CREATE INDEX keys_ukey ON keys(ukey); CREATE INDEX items_uname ON items(uname);");
    });
    std::printf("items %d: hive written in %.2f s, SQLite in %.2f s\n", n, tHive, tSql);

    // The collation of the card list, for the sorted queries.
    sqlite3_create_collation_v2(
        sq, "HU", SQLITE_UTF8, nullptr,
        [](void*, int la, const void* a, int lb, const void* b) {
            // The lengths are passed on because SQLite does not promise terminated strings to a
            // collation. The collation belongs to this connection only, so a query naming HU has
            // to run on sq.
            return col::compare(cmAnsiCompareText, std::string_view(static_cast<const char*>(a), size_t(la)),
                                std::string_view(static_cast<const char*>(b), size_t(lb)));
        },
        nullptr);

    TTBase hive;
    setUpHive(hive, kap, false);
    TSearchCore core;
    core.assignFrom(hive);

    // Terms drawn from the data: a keyword and a name that exist.
    const Item& probe = items[size_t(n / 3)];
    // Upper-cased like the stored search columns, since SQLite compares the bytes as they are. n /
    // 3 is a valid index for every N from 1 up.
    const std::string kw = col::upperAnsi(probe.keys[0]);
    const std::string nm = col::upperAnsi(probe.name);
    const std::string nameWord = nm.substr(0, nm.find(' '));
    struct Row {
        // The row's label in the tables and the text that the ROWS argument is matched against.
        const char* what;
        int method;
        TMatchPosition pos;
        std::string term;
        std::string sql;  // ?1 = term, ?2 = end of the prefix range
    };
    // DISTINCT counts an item once even if several of its keywords match. The parenthesis is left
    // open here, and each row that uses this closes it after its own condition.
    const std::string kwJoin = "SELECT i.name, i.id FROM items i JOIN (SELECT DISTINCT id FROM keys WHERE ";
    // Each row pairs a core search with a query that should find the same items. For the keyword
    // MAGA the start term is MAG, the exact term MAGA and the inside term AGA. Start queries on
    // keywords and names use a range that the index can serve, while instr and substr have to look
    // at each value. length and substr count bytes on blobs.
    const std::vector<Row> rows = {
        {"keyword start", smKeyword, mpStart, kw.substr(0, 3), kwJoin + "ukey >= ?1 AND ukey < ?2) k ON k.id = i.id"},
        {"keyword exact", smKeyword, mpExact, kw, kwJoin + "ukey = ?1) k ON k.id = i.id"},
        {"keyword inside", smKeyword, mpInside, kw.substr(1, 3), kwJoin + "instr(ukey, ?1) > 0) k ON k.id = i.id"},
        {"name start", smName, mpStart, nameWord, "SELECT name, id FROM items WHERE uname >= ?1 AND uname < ?2"},
        {"name exact", smName, mpExact, nm, "SELECT name, id FROM items WHERE uname = ?1"},
        {"name inside", smName, mpInside, nameWord.substr(1, 3), "SELECT name, id FROM items WHERE instr(uname, ?1) > 0"},
        {"label start", smLabel, mpStart, cp("NÖV"), "SELECT name, id FROM items WHERE substr(ulabel, 1, length(?1)) = ?1"},
        {"label exact", smLabel, mpExact, cp("FILMEK"), "SELECT name, id FROM items WHERE ulabel = ?1"},
        {"label inside", smLabel, mpInside, cp("LET"), "SELECT name, id FROM items WHERE instr(ulabel, ?1) > 0"},
        {"description start", smDescription, mpStart, kw.substr(0, 3), "SELECT name, id FROM items WHERE substr(udesc, 1, length(?1)) = ?1"},
        {"description exact", smDescription, mpExact, kw, "SELECT name, id FROM items WHERE udesc = ?1"},
        {"description inside", smDescription, mpInside, kw.substr(1, 3), "SELECT name, id FROM items WHERE instr(udesc, ?1) > 0"},
    };
    std::printf("%-20s %-14s %7s %7s %9s %9s %7s %9s %7s %9s %7s %9s %7s\n", "search", "term", "hits", "rows",
                "core ms", "sqlite ms", "ratio", "open+q ms", "ratio", "sorted ms", "ratio", "by key ms", "ratio");
    const std::string only = argc > 3 ? argv[3] : "";
    for (const Row& row : rows) {
        if (!only.empty() && std::string(row.what).find(only) == std::string::npos) continue;
        int hits = 0;
        const char* runsEnv = std::getenv("KALVOR_BENCH_RUNS");  // more runs for a profiler
        // At least one run, even if the variable holds zero or no number. The core's time includes
        // putting the list in order.
        double tCore = best(runsEnv ? std::max(1, std::atoi(runsEnv)) : 3, [&] {
            hits = searchOnce(core, row.method, row.pos, row.term, false, true);
        });
        // Bound below with SQLITE_STATIC, which makes no copy, so this string and row.term have to
        // stay unchanged until the statements are finalized.
        const std::string end = prefixEnd(row.term);
        // Best of three on the open connection: the rows as lines, as the
        // card list holds them.
        auto hot = [&](const std::string& sql, int& rowsSeen) {
            sqlite3_stmt* st = nullptr;
            // Prepared once outside the timing, so the hot figures cover execution but not
            // compilation of the query.
            if (sqlite3_prepare_v2(sq, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(sq));
                std::exit(1);
            }
            const double t = best(3, [&] {
                // Returns the statement to its start for each run; binding to one that is still
                // stepped would fail.
                sqlite3_reset(st);
                sqlite3_bind_blob(st, 1, row.term.data(), int(row.term.size()), SQLITE_STATIC);
                // Only the range queries have a second parameter.
                if (sqlite3_bind_parameter_count(st) > 1)
                    sqlite3_bind_blob(st, 2, end.data(), int(end.size()), SQLITE_STATIC);
                std::vector<std::string> lines;
                while (sqlite3_step(st) == SQLITE_ROW) {
                    // The column's memory is valid only until the next step, so the bytes are
                    // copied, with an explicit length because this is a blob.
                    std::string line(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                     size_t(sqlite3_column_bytes(st, 0)));
                    line += '\t';
                    line += reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                    lines.push_back(std::move(line));
                }
                rowsSeen = int(lines.size());
            });
            sqlite3_finalize(st);
            return t;
        };
        int rowsSeen = 0, sortedRows = 0;
        // Rows in whatever order SQLite yields them, whereas the core's time includes sorting; the
        // two timings after this add an order to the SQLite side.
        const double tSqlite = hot(row.sql, rowsSeen);
        // The same rows in the card list's order: the lines sorted under the
        // same collation, which SQLite knows as "HU".
        const double tSorted =
            hot("SELECT * FROM (" + row.sql + ") ORDER BY name || char(9) || id COLLATE HU", sortedRows);
        // And sorted by the stored sort key, as a database designed for this
        // list would do.
        std::string withKey = row.sql;
        // The outer ORDER BY can use only columns that the inner query returns, so skey is added
        // to the end of its column list. "SELECT name, id FROM items" becomes "SELECT name, id,
        // skey FROM items".
        for (const char* cols : {"SELECT i.name, i.id", "SELECT name, id"})
            if (withKey.rfind(cols, 0) == 0) {
                // cols[7] is the first character after "SELECT ": 'i' means the joined form, where
                // the column needs the table alias.
                withKey.insert(std::strlen(cols), cols[7] == 'i' ? ", i.skey" : ", skey");
                break;
            }
        int keyedRows = 0;
        const double tKeyed = hot("SELECT name, id FROM (" + withKey + ") ORDER BY skey", keyedRows);
        // The same query on a connection opened for it, as the hive's files
        // are opened for each operation.
        double tCold = best(3, [&] {
            // Opening, compiling, running and closing are all timed. The rows are only counted,
            // not turned into lines.
            sqlite3* c = nullptr;
            sqlite3_open_v2(sqName.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(c, row.sql.c_str(), -1, &q, nullptr);
            sqlite3_bind_blob(q, 1, row.term.data(), int(row.term.size()), SQLITE_STATIC);
            if (sqlite3_bind_parameter_count(q) > 1) sqlite3_bind_blob(q, 2, end.data(), int(end.size()), SQLITE_STATIC);
            int k = 0;
            while (sqlite3_step(q) == SQLITE_ROW) ++k;
            // The statement has to go first, because sqlite3_close refuses a connection that still
            // has one.
            sqlite3_finalize(q);
            sqlite3_close(c);
        });
        // Each ratio is the core's time divided by the SQLite time before it, so below 1 the core
        // was faster. The note at the end appears unless the core and all three counted queries
        // agree on the number of rows.
        std::printf("%-20s %-14s %7d %7d %9.2f %9.2f %7.2f %9.2f %7.2f %9.2f %7.2f %9.2f %7.2f%s\n", row.what,
                    col::toUtf8(row.term).c_str(), hits, rowsSeen, tCore * 1000, tSqlite * 1000, tCore / tSqlite,
                    tCold * 1000, tCore / tCold, tSorted * 1000, tCore / tSorted, tKeyed * 1000, tCore / tKeyed,
                    hits == rowsSeen && hits == sortedRows && hits == keyedRows ? "" : "  (counts differ)");
    }
    // Narrowing and subtracting walk the card list: from a label search's
    // list, keep the items with a keyword, or take them away (report only).
    for (int fate : {int(sfNarrow), int(sfSubtract)}) {
        if (!only.empty() && std::string(fate == sfNarrow ? "narrow" : "subtract").find(only) == std::string::npos)
            continue;
        int before = 0, after = 0;
        double t = 1e9;
        // The loop is written out instead of using best(), because the second search changes the
        // list. Each run has to fill a new one first, and that must stay outside the timing.
        for (int run = 0; run < 3; ++run) {
            TSortedCardList cards;
            TIdentifierList ids;
            TSearchRequest r;
            r.method = smLabel;
            r.position = mpExact;
            r.termText = cp("FILMEK");
            core.run(r, cards, ids);
            before = cards.count();
            // The request is reused, so the position stays mpExact for the keyword search too.
            r.method = smKeyword;
            r.fate = fate;
            r.termText = kw;
            t = std::min(t, seconds([&] {
                core.run(r, cards, ids);
                cards.lines();
            }));
            after = cards.count();
        }
        std::printf("%-20s %-14s %7d -> %7d lines in %.2f ms\n", fate == sfNarrow ? "narrow by keyword" : "subtract by keyword",
                    col::toUtf8(kw).c_str(), before, after, t * 1000);
    }
    // The accent-free search beside the plain one, on the same terms: the
    // same scans with another comparison table (more hits where accents
    // differ).
    std::printf("\n%-20s %-14s %9s %9s %9s %9s %7s\n", "accent-free", "term", "hits", "plain ms", "hits", "free ms",
                "ratio");
    for (const Row& row : rows) {
        if (!only.empty() && std::string(row.what).find(only) == std::string::npos) continue;
        // Index 0 is the plain search and index 1 the accent-free one.
        int hits[2] = {0, 0};
        double t[2] = {0, 0};
        // KALVOR_BENCH_SIDE=plain or free runs one side only (for counting
        // instructions of each side apart under a profiler).
        static const char* side = std::getenv("KALVOR_BENCH_SIDE");
        // A side left out by the variable keeps 0 for its hits and its time. The lists are not
        // sorted here, so the figures compare the searches without the cost of ordering.
        for (int accentFree : {0, 1})
            if (!side || std::strcmp(side, accentFree ? "free" : "plain") == 0) t[accentFree] = best(5, [&] {
                hits[accentFree] = searchOnce(core, row.method, row.pos, row.term, accentFree != 0, false);
            });
        // This ratio is accent-free time over plain time, so above 1 the accent-free search was
        // slower.
        std::printf("%-20s %-14s %9d %9.2f %9d %9.2f %7.2f\n", row.what, col::toUtf8(row.term).c_str(), hits[0],
                    t[0] * 1000, hits[1], t[1] * 1000, t[1] / t[0]);
    }
    sqlite3_close(sq);
    // Deletes only the temporary folder made above; a folder named on the command line stays for
    // the next run to reuse.
    if (own) std::filesystem::remove_all(folder);
    return 0;
}
