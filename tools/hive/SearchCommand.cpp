/*
 * Runs one search over a hive and prints the cards found, without writing to the store. Options
 * and terms are checked and turned into the store's encoding, the store is set up with its three
 * side indexes, and the password is weighed before any item is looked for. The search core then
 * fills an empty card list, whose lines go out as UTF-8. The exit code is 2 for a wrong call, 1
 * for a hive that cannot be used or viewed, and 0 otherwise, even when nothing is found.
 */
#include "SearchCommand.h"

#include <sys/stat.h>

#include <cctype>
#include <ostream>

#include "Collation.h"
#include "HiveCli.h"
#include "HiveRights.h"
#include "HiveFiles.h"
#include "SearchCore.h"
#include "TBase.h"

namespace {

const char* const kSearchUsage =
    "usage: kalvor-hive search HIVE [--method id|keyword|name|label|description]\n"
    "                        [--position start|inside|exact] [--types PSTMF] TERMS\n"
    "  Extends an empty card list with the items found and prints its lines\n"
    "  (name, tab, identifier). TERMS is one argument; \";\" separates terms.\n"
    "  Defaults: --method keyword --position start --types PSTMF.\n";

// A dot counts only within the last path component: "/d/Kalvor.kap" with ".ka1" gives
// "/d/Kalvor.ka1", while "/d.x/Kalvor" has no extension to replace and becomes "/d.x/Kalvor.ka1".
std::string withExt(const std::string& name, const char* ext) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
    return name.substr(0, dot) + ext;
}

bool exists(const std::string& f) {
    struct stat st;
    return ::stat(f.c_str(), &st) == 0;
}

// Returns the position of `v` in the list, or -1. That position is used directly as the method or
// match position, so the order of the names at the calls must follow the values the search core
// expects.
int lookup(const std::string& v, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (v == n) return i;
        ++i;
    }
    return -1;
}

}  // namespace

const char* searchUsage() { return kSearchUsage; }

int runSearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const TCliPassword& password) {
    auto usage = [&] {
        err << kSearchUsage;
        return 2;
    };
    std::vector<std::string> pos;
    int method = smKeyword;
    int position = mpStart;
    std::string types = kAllTypeLetters;
    // Starts at 1 because args[0] is the command itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--method" || a == "--position" || a == "--types") {
            if (i + 1 >= args.size()) return usage();
            const std::string& v = args[++i];
            if (a == "--method") method = lookup(v, {"id", "keyword", "name", "label", "description"});
            else if (a == "--position") position = lookup(v, {"start", "inside", "exact"});
            else types = v;
            if (method < 0 || position < 0) return usage();
        } else if (a == "-h" || a == "--help") {
            out << kSearchUsage;
            return 0;
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) return usage();
    // The cast matters: toupper() is undefined for a negative char, which a byte above 127 can be.
    for (char& c : types) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (types.find_first_not_of(kAllTypeLetters) != std::string::npos) {
        err << "kalvor-hive: --types takes letters of " << kAllTypeLetters << "\n";
        return 2;
    }
    const std::string& kap = pos[0];
    std::string terms;
    // The terms must be in the encoding of the stored text to match it; a character without a
    // Windows-1250 form is reported instead of being searched for in altered form.
    if (!kalvor::collation::fromUtf8(pos[1], terms)) {
        err << "kalvor-hive: the terms have a character that Windows-1250 cannot hold\n";
        return 2;
    }
    if (!exists(kap)) {
        err << "kalvor-hive: no such hive: " << kap << "\n";
        return 1;
    }

    // The hive store as the program sets it up. Missing indexes are not
    // rebuilt here: a search never writes.
    TTBase hive;
    HiveFiles::applyStoreDesign(hive);
    hive.SetIDXSeparator('\t');
    hive.SetDataName(kap);
    // An empty name after SetDataName() shows that the store did not take the file as a hive.
    if (hive.DataName().empty()) {
        err << "kalvor-hive: not a hive data file: " << kap << "\n";
        return 1;
    }
    hive.ClearIndexes();
    hive.AddIndex(false, withExt(kap, ".ka1"), 2, "NAME", 10, 0, 0);
    hive.AddIndex(false, withExt(kap, ".ka2"), 2, "KEYS", 39, 0, 0);
    hive.AddIndex(false, withExt(kap, ".ka3"), 2, "DENOM", 80, 0, 0);
    // Must precede the reading of the headers, which needs the files to be there.
    if (!hive.IndexFilesExist()) {
        err << "kalvor-hive: the hive's index files are missing; run: kalvor-hive reindex " << kap << "\n";
        return 1;
    }
    // cliRights() needs a store whose indexes are set, so the headers are read first and the
    // rights are judged after.
    for (int i = 0; i < hive.IndexCount(); ++i) hive.ReadHeader(fkIndex, i);
    const int rights = cliRights(hive, password);
    if (rights < 0) {
        err << "kalvor-hive: cannot read the rights record of " << kap << "\n";
        return 1;
    }
    if (!(rights & hrView)) {
        err << "kalvor-hive: " << (password.given ? "the password given does not grant the right to view " + kap
                                                  : "the hive " + kap + " is protected: give its view password with "
                                                                        "--password or in KALVOR_HIVE_PASSWORD")
            << "\n";
        return 1;
    }

    TSearchCore core;
    core.assignFrom(hive);
    core.TempTDB().SetDebug(false);
    TSortedCardList cards;
    TIdentifierList ids;
    TSearchRequest r;
    r.method = method;
    // The cast is in range: lookup() gave 0 to 2, or the default was kept.
    r.position = TMatchPosition(position);
    // Extending a list that starts empty leaves exactly the items found.
    r.fate = sfExtend;
    r.typeLetters = types;
    r.termText = terms;
    core.run(r, cards, ids);
    for (const auto& line : cards.lines()) out << kalvor::collation::toUtf8(line) << "\n";
    return 0;
}
