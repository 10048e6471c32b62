// Feeds arbitrary bytes to the record store as one of its files and runs the
// readers over it. The first byte picks the file; the rest is its content.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../FuzzFiles.h"
#include "TBase.h"

namespace {
std::string g_dir;
// The files as setUp left them, in the order of kFiles.
std::string g_clean[5];
const char* const kFiles[5] = {"h.kap", "h.ka1", "h.ka2", "h.kdd", "h.tdp"};

// Must name the same files, fields and widths as setUp, since the clean index files were built
// with those.
void attach(TTBase& db) {
    db.SetDebug(false);
    db.SetAutoIndex(false);
    db.SetDataName(g_dir + "/h.kap");
    db.AddIndex(false, g_dir + "/h.ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, g_dir + "/h.ka2", 2, "KEYS", 39, 0, 0);
}

// Runs once per process: g_dir is empty only before the first call. mkdtemp writes the name into
// its argument, hence the writable array.
void setUp() {
    char tmpl[] = "/tmp/kalvor-fuzz-XXXXXX";
    g_dir = ::mkdtemp(tmpl);
    TTBase db;
    db.SetDebug(false);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(g_dir + "/h.kap", false);
    db.AddIndex(false, g_dir + "/h.ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, g_dir + "/h.ka2", 2, "KEYS", 39, 0, 0);
    db.Reindex(false);
    // Six records share three keys, so a key look-up meets duplicates: PA1 and PA4 both carry k1,
    // and all six carry x.
    for (int i = 0; i < 6; ++i) {
        TStringList r = {"#NAME", "PA" + std::to_string(i), "$KEYS", "k" + std::to_string(i % 3), "x"};
        db.AppendRecord(&r, false);
    }
    // DeleteRecord takes no name and works on the record just read. The snapshots below thus come
    // from a hive that has had a deletion.
    db.ReadRecord("PA2", nullptr, 32);
    db.DeleteRecord();
    db.SaveProject(g_dir + "/h.tdp");
    for (int i = 0; i < 5; ++i) g_clean[i] = readWholeFile(g_dir + "/" + kFiles[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) setUp();
    if (size < 1) return 0;
    // 0 to 4 index kFiles and 5 picks the line reader: a first byte of 7 gives 1, the file h.ka1.
    int which = data[0] % 6;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // All five files are put back, not just the chosen one, because the calls below change the
    // hive. Otherwise a result would depend on earlier inputs.
    for (int i = 0; i < 5; ++i) writeWholeFile(g_dir + "/" + kFiles[i], g_clean[i]);
    if (which == 5) {
        // Line reading with a transform key.
        writeWholeFile(g_dir + "/lines", bytes);
        TTopFile f;
        // The key is also the first byte of the content written to the file.
        f.SetKey(size > 1 ? data[1] : 0);
        if (f.Open(g_dir + "/lines", 32) > 0)
            for (int n = 0; n < 10000 && !f.Eof(); ++n) f.ReadLine();
        return 0;
    }
    writeWholeFile(g_dir + "/" + kFiles[which], bytes);
    TTBase db;
    if (which == 4) {
        db.SetDebug(false);
        db.LoadProject(g_dir + "/h.tdp");
    } else {
        attach(db);
    }
    if (db.IndexCount() == 0) return 0;
    TMDXrec e;
    TTDXrec t;
    TStringList l;
    db.FindName("PA3", e);
    db.NameExists("PA1");
    db.FillList(l);
    // Only six records were written, so the last positions lie beyond a clean index.
    for (int i = 0; i < 8; ++i) db.ReadEntry(i, e);
    if (db.IndexCount() > 1) {
        db.SetActiveIndex(1);
        db.SetFullSearch(true);
        db.FindKey(TTDXrec{"k1", {}}, t);
        db.FillList(l);
        for (int i = 0; i < 8; ++i) db.ReadIndexEntry(1, i, t);
        // Back to the NAME index before the records are read by name.
        db.SetActiveIndex(0);
    }
    TStringList rec;
    for (const char* n : {"PA0", "PA1", "PA4"}) db.ReadRecord(n, &rec, 32);
    TStringList r = {"#NAME", "PZ", "$KEYS", "k1"};
    db.AppendRecord(&r, false);
    if (db.ReadRecord("PA1", nullptr, 32) == 0) {
        db.SetFieldLine(nullptr, "KEYS", "new", 0);
        db.UpdateRecord(false);
    }
    // A delete through a damaged entry must not overflow a counter; check
    // reads everything; pack and repair must never empty a damaged hive.
    if (db.ReadRecord("PA1", nullptr, 32) == 0) db.DeleteRecord();
    TStringList problems;
    db.QuickCheck(problems);
    db.Check(problems);
    db.Reindex(false);
    db.Pack();
    db.Repair();
    db.MendIfNeeded();
    return 0;
}
