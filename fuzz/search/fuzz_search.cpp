// Damages a hive's files and runs every search over them. The hive holds
// enough items that look-ups bisect over kept entries and windows. Input:
// the first byte picks the file (data, primary, keyword or name index), the
// next four an offset in it, the next one whether the file is cut there; the
// rest is written at the offset.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "SearchCore.h"
#include "../FuzzFiles.h"
#include "TBase.h"

namespace {
// Empty until the first input has run setUp; the directory then serves the whole process.
std::string g_dir;
// Undamaged contents in the order of kFiles, so the number taken from the input selects both the
// name and the bytes.
std::string g_clean[4];
const char* const kFiles[4] = {"h.kap", "h.ka1", "h.ka2", "h.ka3"};

void settings(TTBase& db) {
    db.SetDebug(false);
    db.SetAutoIndex(false);
    db.SetCompareMethod(cmAnsiCompareText);
    db.SetIDSeparator('\t');
    db.SetIDXSeparator('\t');
}

// Clearing first keeps the positions fixed: 0 is NAME, 1 is KEYS, 2 is DENOM. The hive that writes
// the files and the one that reads them get the same list.
void indexes(TTBase& db) {
    db.ClearIndexes();
    db.AddIndex(false, g_dir + "/h.ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, g_dir + "/h.ka2", 2, "KEYS", 39, 0, 0);
    db.AddIndex(false, g_dir + "/h.ka3", 2, "DENOM", 80, 0, 0);
}

void setUp() {
    char tmpl[] = "/tmp/kalvor-fuzz-search-XXXXXX";
    g_dir = ::mkdtemp(tmpl);
    TTBase db;
    settings(db);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(g_dir + "/h.kap", false);
    indexes(db);
    db.Reindex(false);
    std::vector<TStringList> recs;
    for (int i = 0; i < 1800; ++i) {
        char id[16];
        // For i = 10 this gives PA0010010 and for i = 12 TA0010012, two of the identifiers
        // searched for below.
        std::snprintf(id, sizeof id, "%cA001%04d", "PSTMF"[i % 5], i);
        TStringList r = {"#NAME", id, "$DENOM", "n\xe9v " + std::to_string(i), "$KEYS", "k" + std::to_string(i % 40)};
        if (i % 3 == 0) r.push_back("cs" + std::to_string(i % 7));
        r.insert(r.end(), {"$PROPS", i % 2 ? "K\xc9PEK" : "HANGOK", "f.bmp", "202401021530"});
        if (i % 4 == 0) r.insert(r.end(), {"$DESC", "le\xedr\xe1s " + std::to_string(i), "m\xe1sodik"});
        recs.push_back(r);
    }
    db.AppendRecords(recs);
    // Record 5 has the letter P and record 6 the letter S, so both names exist. Deleting them puts
    // deletions into the clean files too.
    for (const char* n : {"PA0010005", "SA0010006"})
        if (db.ReadRecord(n, nullptr, 18) == 0) db.DeleteRecord();
    for (int i = 0; i < 4; ++i) g_clean[i] = readWholeFile(g_dir + "/" + kFiles[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) setUp();
    if (size < 6) return 0;
    const int which = data[0] % 4;
    uint32_t offset;
    std::memcpy(&offset, data + 1, 4);
    const bool cut = data[5] & 1;
    for (int i = 0; i < 4; ++i) writeWholeFile(g_dir + "/" + kFiles[i], g_clean[i]);
    std::string bytes = g_clean[which];
    offset %= uint32_t(bytes.size() + 1);
    const std::string patch(reinterpret_cast<const char*>(data + 6), size - 6);
    if (cut) bytes.resize(offset);
    bytes.replace(offset, std::min(patch.size(), bytes.size() - offset), patch);
    writeWholeFile(g_dir + "/" + kFiles[which], bytes);

    TTBase hive;
    settings(hive);
    hive.SetDataName(g_dir + "/h.kap");
    indexes(hive);
    for (int i = 0; i < hive.IndexCount(); ++i) hive.ReadHeader(fkIndex, i);
    TSearchCore core;
    core.assignFrom(hive);
    TSortedCardList cards;
    TIdentifierList ids;
    struct Run {
        int method;
        TMatchPosition position;
        int fate;
        const char* terms;
    };
    const Run runs[] = {
        {smKeyword, mpStart, sfExtend, "K1;CS"},    {smKeyword, mpInside, sfExtend, "3"},
        {smName, mpExact, sfExtend, "N\xc9V 1234"}, {smName, mpStart, sfExtend, "N\xc9V 17"},
        {smLabel, mpExact, sfExtend, "HANGOK"},      {smDescription, mpInside, sfExtend, "SOD"},
        {smIdentifier, mpExact, sfExtend, "PA0010010;TA0010012"},
        {smKeyword, mpStart, sfNarrow, "K1"},        {smDescription, mpStart, sfSubtract, "LE"},
        {smIdentifier, mpExact, sfSubtract, "PA0010010"},
    };
    for (const Run& r : runs) {
        TSearchRequest q;
        q.method = r.method;
        q.position = r.position;
        q.fate = r.fate;
        q.termText = r.terms;
        // Without accents on some inputs: the other comparison table and the
        // wider scan bounds read the same damaged files.
        q.accentFree = data[5] & 2;
        core.run(q, cards, ids);
    }
    cards.lines();
    ids.items();
    return 0;
}
