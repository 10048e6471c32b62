/*
 * Runs one kalvor-hive command from argument parsing to exit status: 0 for success, 1 for failure,
 * 2 for wrong usage. runHiveCli builds a Cli for a single run; search and item commands are handed
 * on with the arguments as received, while the others share the one TTBase that the Cli holds.
 * Their order is fixed: open the store, finish interrupted maintenance, check the rights, mend
 * before a write, then do the work. Text is UTF-8 outside and Windows-1250 in the store.
 * takePassword has to come first, because parse knows no password option and would keep it as a
 * positional argument.
 */
#include "HiveCli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include <QString>

#include "Collation.h"
#include "HiveRights.h"
#include "ItemCommands.h"
#include "ItemRecord.h"
#include "SearchCommand.h"
#include "TBase.h"

namespace {

namespace col = kalvor::collation;

const char* const kUsage =
    "usage: kalvor-hive [--project FILE.tdp] [--timeout TENTHS] COMMAND ...\n"
    "  create HIVE                      make a new hive (.kap, .ka1, .ka2, .ka3, .tdp)\n"
    "  put HIVE [FILE] [--update]       store a record given as text lines (\"#NAME\" first)\n"
    "  get HIVE NAME                    print a record\n"
    "  delete HIVE NAME                 delete a record\n"
    "  list HIVE [--index N] [--with-ids]  list the keys of an index\n"
    "  find HIVE --index N KEY          list the entries equal to KEY\n"
    "  reindex HIVE                     rebuild every index\n"
    "  pack HIVE                        drop deleted records; the indexes follow under the same hold\n"
    "  info HIVE                        header, counters and index headers\n"
    "  search HIVE ... TERMS            find items as the search window does (search --help)\n"
    "  check HIVE [--repair]            verify the indexes and counters against the data file;\n"
    "                                   --repair marks replaced copies dead and rebuilds the indexes\n"
    "  new-item, show-item, labels, label-path, demo: item commands (\"new-item\" alone lists them)\n"
    "With --project the store is opened from its project file and HIVE is omitted.\n"
    "A hive with passwords needs its view password for the commands that read items (get, list, find,\n"
    "search, check, show-item) and its modify password for those that write (put, delete, reindex,\n"
    "pack, check --repair, new-item): --password PSW, or the variable KALVOR_HIVE_PASSWORD, which\n"
    "does not show in the process list.\n";

// Prints the store's messages; never answers a question with Yes.
class CliDelegate : public TStoreDelegate {
public:
    explicit CliDelegate(std::ostream& err) : m_err(err) {}
    // Puts a store message on one line of the error stream: CR becomes a space and LF is dropped,
    // so "a\r\nb" prints as "a b". The return value is the answer to the question: No where Yes
    // and No are offered, Cancel for other button sets.
    int message(const std::string& text, TMsgType, TMsgButtons buttons) override {
        std::string t = col::toUtf8(text);
        for (char& c : t)
            if (c == '\r') c = ' ';
        std::string clean;
        for (char c : t)
            if (c != '\n') clean.push_back(c);
        m_err << "kalvor-hive: " << clean << "\n";
        return buttons == TMsgButtons::mbYesNo ? idNo : idCancel;
    }

private:
    std::ostream& m_err;
};

// True for whatever stat can reach, directories included; a path that cannot be examined counts as
// absent.
bool exists(const std::string& f) {
    struct stat st;
    return ::stat(f.c_str(), &st) == 0;
}

// Replaces the extension of the last path component, or adds one where it has none. With ".ka1",
// "d/x.kap" gives "d/x.ka1" and "d/x" gives "d/x.ka1".
std::string withExt(const std::string& name, const std::string& ext) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "a.b/hive" must become "a.b/hive.ka1",
    // not "a.ka1".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
    return name.substr(0, dot) + ext;
}

struct Options {
    std::string project;
    // In tenths of a second, so the default waits three seconds.
    int timeout = 30;
    // What parse did not recognise as an option, in order; the command comes first, then HIVE
    // unless --project is used, then the command's own arguments.
    std::vector<std::string> pos;
    std::map<std::string, std::string> named;  // --index N
    bool update = false;
    bool withIds = false;
    bool repair = false;
};

// The right a command needs on a hive with passwords.
int neededRight(const std::string& cmd, bool repair) {
    if (cmd == "info") return hrNone;
    if (cmd == "get" || cmd == "list" || cmd == "find" || (cmd == "check" && !repair)) return hrView;
    // Everything not listed above counts as writing, so a new command asks for the modify password
    // until it is given a line here. "check --repair" lands here too.
    return hrModify;
}

// Serves one run: parse adds to m_o without clearing it, and the store stays open in m_db until
// the object goes. Command methods return an exit status, while helpers return bool and have
// already printed the reason when they return false.
class Cli {
public:
    Cli(std::istream& in, std::ostream& out, std::ostream& err, const TCliPassword& password)
        : m_in(in), m_out(out), m_err(err), m_delegate(err), m_password(password) {}

    int run(const std::vector<std::string>& args) {
        // Search has options of its own, so it goes out before parse can pick any of them up.
        if (!args.empty() && args[0] == "search") return runSearchCommand(args, m_out, m_err, m_password);
        if (!parse(args)) return usage();
        if (m_o.pos.empty()) return usage();
        const std::string cmd = m_o.pos[0];
        // The full argument list is passed on, not m_o.pos, since parse has taken its own options
        // out of the latter.
        if (isItemCommand(cmd)) return runItemCommand(args, m_out, m_err, m_password);
        if (cmd == "--help" || cmd == "help") {
            // The whole text, as the manual page has it.
            m_out << kUsage << "\n" << itemUsage() << "\n" << searchUsage();
            return 0;
        }
        // Set before the store is opened, so that messages raised while opening also reach the
        // error stream.
        m_db.setDelegate(&m_delegate);
        m_db.SetDebug(true);
        m_db.SetTimeOut(uint16_t(m_o.timeout));
        static const char* const kCommands[] = {"create", "put", "get", "delete", "list", "find", "reindex", "pack", "info", "check"};
        // Unknown commands stop here, before a file is opened or mended on their behalf.
        if (std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands)) return usage();
        if (cmd == "create") return create();
        // Index in pos of the first argument after the command and the hive. "put h.kap r.txt"
        // starts at 2, while "--project h.tdp put r.txt" has no HIVE and starts at 1; in both
        // cases rest is {"r.txt"}.
        size_t argBase = 1;
        if (!m_o.project.empty()) {
            if (!openProject(m_o.project)) return 1;
        } else {
            if (m_o.pos.size() < 2) return usage();
            if (!openHive(m_o.pos[1])) return 1;
            argBase = 2;
        }
        // A hive a pack, rebuild or batch left unfinished is mended first: its
        // rights record cannot be read before. Mending finishes what was
        // begun and changes no item, so it needs no password.
        const bool unfinished = cmd != "check" && cmd != "info" && m_db.MaintenanceInterrupted();
        // This applies to reading commands as well. check and info are left out so that they show
        // the store as it stands.
        if (unfinished && !mend()) return 1;
        if (!rightsAllow(cmd)) return 1;
        std::vector<std::string> rest(m_o.pos.begin() + long(argBase), m_o.pos.end());
        // A command that writes first mends what the quick check finds.
        const bool writes = cmd == "put" || cmd == "delete" || cmd == "reindex" || cmd == "pack";
        // Runs after rightsAllow because this mending can mark older copies deleted, which needs
        // the modify right that these four commands ask for. It is skipped when the store was
        // already mended above.
        if (cmd != "check" && cmd != "info" && writes && !unfinished && !mend()) return 1;
        if (cmd == "put") return put(rest);
        if (cmd == "get") return get(rest);
        if (cmd == "delete") return del(rest);
        if (cmd == "list") return list();
        if (cmd == "find") return find(rest);
        if (cmd == "reindex") return reindex();
        if (cmd == "pack") return pack();
        if (cmd == "info") return info();
        if (cmd == "check") return check();
        return usage();
    }

private:
    int usage() {
        m_err << kUsage;
        return 2;
    }
    // Returns the exit status 1, which would read as true in a bool function. Such callers
    // therefore write "return fail(...), false": the comma drops the 1 and returns false.
    int fail(const std::string& msg) {
        m_err << "kalvor-hive: " << msg << "\n";
        return 1;
    }
    // `what` and why the store refused, in its words.
    int failStore(const std::string& what) {
        // Read before anything else is asked of the store, so that the reason belongs to the call
        // that just failed. With no reason recorded, only `what` is printed.
        TStoreFailure f = m_db.LastFailure();
        if (f == TStoreFailure::sfNone) return fail(what);
        return fail(what + ": " + TTBase::FailureText(f));
    }

    // A store with a rights record: the command needs the right its kind
    // asks for. Where the record cannot be read (missing or damaged indexes)
    // the check and the rebuild still run: they derive the indexes from the
    // data, and a damaged hive must be diagnosable.
    bool rightsAllow(const std::string& cmd) {
        const int needed = neededRight(cmd, m_o.repair);
        if (needed == hrNone) return true;
        const int rights = cliRights(m_db, m_password);
        // Must come before the bit test below: -1 has every bit set, so an unreadable record would
        // otherwise pass as holding each right.
        if (rights < 0) {
            if (cmd == "reindex" || cmd == "check") return true;
            return failStore("cannot read the rights record"), false;
        }
        if (rights & needed) return true;
        const std::string kind = needed == hrModify ? "modify" : "view";
        // Tells a password that does not suffice from one that was not supplied, so the user knows
        // whether to correct it or to add it.
        if (m_password.given)
            return fail("the password given does not grant the right to " + kind + " " + m_db.DataName()), false;
        return fail("the hive " + m_db.DataName() + " is protected: give its " + kind +
                    " password with --password or in KALVOR_HIVE_PASSWORD"),
               false;
    }

    // Options may stand before or after the command. An unknown option is kept as a positional
    // argument, which lets item commands have options that are not known here.
    bool parse(const std::vector<std::string>& a) {
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string& s = a[i];
            if (s == "--project" || s == "--timeout" || s == "--index") {
                // An option that takes a value but stands last makes parse fail, and run then
                // prints the usage.
                if (i + 1 >= a.size()) return false;
                if (s == "--project") m_o.project = a[++i];
                else if (s == "--timeout") m_o.timeout = std::atoi(a[++i].c_str());
                else m_o.named["index"] = a[++i];
            } else if (s == "--update") {
                m_o.update = true;
            } else if (s == "--repair") {
                m_o.repair = true;
            } else if (s == "--with-ids") {
                m_o.withIds = true;
            } else if (s == "-h") {
                // Put in front so that it becomes the command wherever it was typed: "put -h x"
                // shows the help and stores nothing.
                m_o.pos.insert(m_o.pos.begin(), "--help");
            } else {
                m_o.pos.push_back(s);
            }
        }
        return true;
    }

    // UTF-8 from the user to the store's Windows-1250.
    bool toStore(const std::string& utf8, std::string& cp, const char* what) {
        // On failure the caller stops at once, so a name is not looked up or stored in a
        // half-converted form. `what` names the offending argument in the message.
        if (col::fromUtf8(utf8, cp)) return true;
        m_err << "kalvor-hive: " << what << " has a character that Windows-1250 cannot hold: " << utf8 << "\n";
        return false;
    }

    // Opens the store from its project file, which supplies the data file and the indexes. The
    // paths are checked before the missing data file is reported, so a project pointing outside
    // its folder is refused for that reason even where the file it names does not exist.
    bool openProject(const std::string& tdp) {
        if (!exists(tdp)) {
            fail("project file not found: " + tdp);
            return false;
        }
        int r = m_db.LoadProject(tdp);
        if (r == -5) return fail("not a Quorvex project file: " + tdp), false;
        if (r == -3) return fail("cannot read the project file: " + tdp), false;
        // The files of a project lie beside it: one that names others could
        // make a rebuild write anywhere.
        if (!m_db.ProjectPathsOutside().empty())
            return fail("the project file names a file outside its folder, refused: " + m_db.ProjectPathsOutside()[0]), false;
        if (r == -1) return fail("the data file named by the project does not exist"), false;
        // The commands rely on index 0 being there, so a project without indexes is refused here.
        if (m_db.IndexCount() == 0) return fail("the project defines no index"), false;
        return true;
    }

    // A ".kap" file is a hive with its three fixed indexes; a ".tdp" file is a
    // project; anything else is a store with an automatic main index.
    bool openHive(const std::string& name) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tdp") return openProject(name);
        if (!exists(name)) return fail("no such hive: " + name), false;
        bool isHive = name.size() > 4 && name.substr(name.size() - 4) == ".kap";
        if (!isHive) {
            // Chosen before SetDataName, because opening a store of this kind has to bring its
            // main index along; a hive gets its indexes by hand in attachHiveIndexes.
            m_db.SetAutoIndex(true);
            m_db.SetDataName(name);
            // SetDataName reports no result here; an empty DataName afterwards is the sign that
            // the file was not accepted.
            if (m_db.DataName().empty()) return fail("not a record store data file: " + name), false;
            if (m_db.IndexCount() == 0 || !exists(m_db.GetIndexInfo(0).FileName))
                return fail("the main index is missing: " + name), false;
            return true;
        }
        m_db.SetAutoIndex(false);
        m_db.SetDataName(name);
        if (m_db.DataName().empty()) {
            // A hive that is busy or read-only may be perfectly valid, so these two cases give the
            // store's own reason instead of calling the file no hive.
            TStoreFailure f = m_db.LastFailure();
            if (f == TStoreFailure::sfBusy || f == TStoreFailure::sfReadOnly)
                return failStore("cannot open " + name), false;
            return fail("not a hive data file: " + name + " (its header is not a record store header)"), false;
        }
        return attachHiveIndexes(false);
    }

    // Reads never write: a missing index is rebuilt only by the commands that
    // rebuild (reindex, pack, check --repair), which hold the whole hive.
    bool attachHiveIndexes(bool created) {
        const std::string data = m_db.DataName();
        // Start from an empty list, so that the three indexes below get the numbers 0, 1 and 2.
        m_db.ClearIndexes();
        // The order is a rule: find, namesFit and the default of --index take number 0 to be the
        // main index. The files share the base name of the data file, so "h.kap" goes with
        // "h.ka1", "h.ka2" and "h.ka3".
        m_db.AddIndex(false, withExt(data, ".ka1"), 2, "NAME", 10, 0, 0);
        m_db.AddIndex(false, withExt(data, ".ka2"), 2, "KEYS", 39, 0, 0);
        m_db.AddIndex(false, withExt(data, ".ka3"), 2, "DENOM", 80, 0, 0);
        const std::string& cmd = m_o.pos[0];
        const bool rebuilds = cmd == "reindex" || (cmd == "check" && m_o.repair);
        if (created || (rebuilds && !m_db.IndexFilesExist())) {
            // For reindex and "check --repair" only the format is chosen here, and the files are
            // built later by Reindex or Repair. A newly created hive is indexed at once, then its
            // project file is saved with the indexes already defined.
            m_db.SetIndexFormat(if3_2);
            if (created && m_db.Reindex(false) < 0) return failStore("cannot build the indexes of " + data), false;
            if (created) m_db.SaveProject(withExt(data, ".tdp"));
        } else if (!m_db.IndexFilesExist() && cmd != "check" && cmd != "info") {
            // Looks for the first missing file in order to name it in the message; the commands
            // that reach this branch cannot work without a full set of indexes.
            for (int i = 0; i < m_db.IndexCount(); ++i)
                if (!exists(m_db.GetIndexInfo(i).FileName))
                    return fail("index file missing: " + m_db.GetIndexInfo(i).FileName + "; run: kalvor-hive reindex " + data),
                           false;
        } else {
            // check and info also come here with files missing, so headers are read just for the
            // files that exist.
            for (int i = 0; i < m_db.IndexCount(); ++i)
                if (exists(m_db.GetIndexInfo(i).FileName)) m_db.ReadHeader(fkIndex, i);
        }
        m_db.SetActiveIndex(0);
        return true;
    }

    int create() {
        if (m_o.pos.size() < 2) return usage();
        // A given extension is replaced, so "demo" and "demo.tdp" both create "demo.kap".
        std::string data = withExt(m_o.pos[1], ".kap");
        std::string probe;
        // Only the verdict counts, and the converted text is not used: a name outside Windows-1250
        // is refused before any file is made.
        if (!toStore(data, probe, "the hive name")) return 1;
        // Encoding and index format are set before CreateDatabase, so that the new files are made
        // with them.
        m_db.SetEncoding(true);
        m_db.SetIndexFormat(if3_2);
        if (!m_db.CreateDatabase(data, false)) return fail("cannot create " + data);
        if (!attachHiveIndexes(true)) return 1;
        // attachHiveIndexes does not test whether SaveProject worked, so the presence of the file
        // is taken as the proof here.
        if (!exists(withExt(data, ".tdp"))) return fail("cannot write the project file");
        m_out << "created " << data << "\n";
        return 0;
    }

    // Reads a whole record from the file in rest, or from the input stream when there is none or
    // it is "-". Everything is converted and checked before the caller stores a line, so a bad
    // line leaves the store as it was.
    bool readLines(const std::vector<std::string>& rest, TStringList& lines) {
        std::unique_ptr<std::ifstream> file;
        std::istream* in = &m_in;
        if (!rest.empty() && rest[0] != "-") {
            file = std::make_unique<std::ifstream>(rest[0], std::ios::binary);
            if (!*file) return fail("cannot read " + rest[0]), false;
            in = file.get();
        }
        std::string l;
        int n = 0;
        while (std::getline(*in, l)) {
            ++n;
            // getline leaves the CR of a CR LF ending in place; without this, "#NAME" from such a
            // file would not match below.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            std::string cp;
            if (!col::fromUtf8(l, cp)) {
                m_err << "kalvor-hive: line " << n << " has a character that Windows-1250 cannot hold; nothing was stored\n";
                return false;
            }
            lines.push_back(cp);
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        // Trailing empty lines are gone by now, so "#NAME" followed only by blank lines has size 1
        // and is refused. The empty test comes first to keep lines[0] and lines[1] within range.
        if (lines.empty() || lines[0] != "#NAME" || lines.size() < 2 || lines[1].empty())
            return fail("a record starts with the line \"#NAME\" followed by its name"), false;
        // "#" starts a record and "$" a field: a value line that begins with
        // either would be read back as something else (and the lines after a
        // "#" be lost at the next rebuild).
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            bool badHash = !l.empty() && l[0] == '#';
            // A "$" line passes as a field name only if something follows it and it holds no space
            // or control character: "$KEYS" passes, while "$" and "$5 paid" are refused.
            bool badField = !l.empty() && l[0] == '$' &&
                            (l.size() == 1 || std::any_of(l.begin() + 1, l.end(), [](char c) {
                                 // The cast matters where char is signed: Windows-1250 letters
                                 // above 127 would be negative there and count as control
                                 // characters.
                                 return uint8_t(c) <= ' ';
                             }));
            if (badHash || badField) {
                // lines[0] is the first input line and none was skipped, so i + 1 is the number
                // the user sees in an editor.
                m_err << "kalvor-hive: line " << i + 1 << " begins with \"" << l[0]
                      << "\"; a value line may not (it would be read as "
                      << (badHash ? "the start of another record" : "a field name")
                      << "): put a space before it; nothing was stored\n";
                return false;
            }
        }
        return true;
    }

    // Names longer than the main index keeps would be stored shortened.
    bool namesFit(const TStringList& lines) {
        const int keyLength = m_db.IndexCount() > 0 ? m_db.GetIndexInfo(0).KeyLength : 0;
        // A record can have several names: those from the second line down to the first empty line
        // or "$" field are all measured. Windows-1250 has one byte per character, so size() is the
        // length in characters. A key length of 0 switches the test off.
        for (size_t i = 1; i < lines.size() && !lines[i].empty() && lines[i][0] != '$'; ++i)
            if (keyLength > 0 && int(lines[i].size()) > keyLength) {
                m_err << "kalvor-hive: the name " << col::toUtf8(lines[i]) << " is longer than the " << keyLength
                      << " characters the main index keeps; nothing was stored\n";
                return false;
            }
        return true;
    }

    // A rights record as `get` shows it holds the mask where a password
    // goes: storing it would make the mask the password. Each password must
    // also be one the program can hold.
    bool rightsRecordStorable(const TStringList& lines) {
        // Records with another name pass unexamined; the rules below concern passwords only.
        if (m_db.Compare(lines[1], ItemTags::RightsRecord) != 0) return true;
        bool password = false;
        for (size_t i = 2; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (!l.empty() && l[0] == '$') {
                // Stays in force for the value lines that follow, until the next "$" line decides
                // anew.
                password = col::compare(cmAnsiCompareText, l.substr(1), RightsFields::View) == 0 ||
                           col::compare(cmAnsiCompareText, l.substr(1), RightsFields::Modify) == 0;
                continue;
            }
            if (!password) continue;
            if (l == HiveRights::maskedPassword())
                return fail(std::string("the rights record holds \"") + HiveRights::maskedPassword() +
                            "\" where a password goes (as get shows it): write the password itself, or an empty "
                            "line for none; nothing was stored"),
                       false;
            // The stored text is turned into a QString first, since the password rules are applied
            // to that form.
            const QString problem = HiveRights::passwordProblem(fromStore(l));
            if (!problem.isEmpty()) return fail(problem.toStdString() + "; nothing was stored"), false;
        }
        return true;
    }

    // Stores one record, new or replacing. The three checks run before the first store call, so a
    // refused record changes nothing.
    int put(const std::vector<std::string>& rest) {
        TStringList lines;
        if (!readLines(rest, lines)) return 1;
        if (!namesFit(lines)) return 1;
        if (!rightsRecordStorable(lines)) return 1;
        const std::string name = lines[1];
        if (m_o.update) {
            TStringList asRead;
            // The record is looked up by the first name in the new text. Reading it first lets
            // --update report a missing record (-4) instead of adding one, and gives
            // UpdateRecordAsRead the old text along with the new.
            int r = m_db.ReadRecord(name, &asRead, 32);
            if (r == -4) return fail("no record named " + col::toUtf8(name));
            if (r != 0) return failStore("cannot read " + col::toUtf8(name));
            r = m_db.UpdateRecordAsRead(asRead, lines, false);
            if (r != 0) return failStore("the record was not stored");
            return 0;
        }
        if (!m_db.AppendRecord(&lines, false)) {
            // With several names in the record, the one already taken need not be the first. This
            // message is given only if the first name really exists; otherwise the store's own
            // reason is printed.
            if (m_db.LastFailure() == TStoreFailure::sfNameTaken && m_db.NameExists(name))
                return fail("a record named " + col::toUtf8(name) + " already exists");
            return failStore("the record was not stored");
        }
        return 0;
    }

    int get(const std::vector<std::string>& rest) {
        if (rest.empty()) return usage();
        std::string name;
        if (!toStore(rest[0], name, "the name")) return 1;
        TStringList rec;
        int r = m_db.ReadRecord(name, &rec, 32);
        if (r == -4) return fail("no record named " + rest[0]);
        if (r != 0) return failStore("cannot read " + rest[0]);
        // The passwords of a rights record are never printed: their lines
        // show only whether a password is set.
        bool secret = false;
        for (const auto& l : rec) {
            if (!l.empty() && (l[0] == '#' || l[0] == '$')) {
                // Decided afresh at each "#" or "$" line, so hiding ends with the next field. It
                // goes by the field name alone and thus applies in every record, not just the
                // rights record.
                secret = col::compare(cmAnsiCompareText, l.substr(1), "VIEWPSW") == 0 ||
                         col::compare(cmAnsiCompareText, l.substr(1), "MODIFYPSW") == 0;
                m_out << col::toUtf8(l) << "\n";
                continue;
            }
            // An empty line stays empty to show that no password is set. The mask does not depend
            // on the password, so it does not give away its length.
            m_out << (secret ? (l.empty() ? std::string() : std::string(HiveRights::maskedPassword())) : col::toUtf8(l))
                  << "\n";
        }
        return 0;
    }

    int del(const std::vector<std::string>& rest) {
        if (rest.empty()) return usage();
        std::string name;
        if (!toStore(rest[0], name, "the name")) return 1;
        // DeleteRecord takes no name and works on the record that was read last, so this read
        // selects it; the text is not wanted, hence nullptr. It also tells a missing name from a
        // failed delete.
        int r = m_db.ReadRecord(name, nullptr, 32);
        if (r == -4) return fail("no record named " + rest[0]);
        if (r != 0) return failStore("cannot read " + rest[0]);
        if (!m_db.DeleteRecord()) return failStore("the record was not deleted");
        return 0;
    }

    bool selectIndex() {
        // Without --index the main index, number 0, is used. Valid numbers run from 0 to
        // IndexCount() - 1, so a hive with three indexes refuses 3.
        int n = m_o.named.count("index") ? std::atoi(m_o.named["index"].c_str()) : 0;
        if (n < 0 || n >= m_db.IndexCount()) return fail("no index number " + std::to_string(n)), false;
        m_db.SetActiveIndex(n);
        return true;
    }

    int list() {
        if (!selectIndex()) return 1;
        // Set before FillList, which builds the lines with or without the ids.
        m_db.SetPasteIDToList(m_o.withIds);
        TStringList l;
        m_db.FillList(l);
        for (const auto& s : l) m_out << col::toUtf8(s) << "\n";
        return 0;
    }

    int find(const std::vector<std::string>& rest) {
        // Unlike list, find has no default index and shows the usage when --index is absent.
        if (rest.empty() || !m_o.named.count("index")) return usage();
        if (!selectIndex()) return 1;
        std::string key;
        if (!toStore(rest[0], key, "the key")) return 1;
        // The main index has entries of another type and is searched by name, giving at most one
        // line. The other indexes can hold the same key many times, so they collect their matches
        // in FoundEntries.
        if (m_db.ActiveIndex() == 0) {
            TMDXrec e;
            if (m_db.FindName(key, e) < 0) return fail("cannot read the main index");
            // An entry that is not live prints nothing and the status is still 0; only a negative
            // result from the search counts as a failure.
            if (e.live()) m_out << col::toUtf8(e.Name) << "\n";
            return 0;
        }
        m_db.SetFullSearch(true);
        TTDXrec found;
        if (m_db.FindKey(TTDXrec{key, {}}, found) < 0) return fail("cannot read the index");
        for (const auto& e : m_db.FoundEntries()) m_out << col::toUtf8(e.Key) << "\t" << col::toUtf8(e.ID) << "\n";
        return 0;
    }

    // True when nothing needed mending or the mending worked; false stops the command. The report
    // goes to the error stream, so the output of get or list can still be piped.
    bool mend() {
        const TTBase::TMendReport rep = m_db.MendIfNeeded();
        if (!rep.needed) return true;
        std::string found;
        for (const auto& f : rep.found) found += "\n  " + col::toUtf8(f);
        if (!rep.mended) {
            m_err << "kalvor-hive: " << m_db.DataName() << " needs mending:" << found << "\n";
            fail(std::string("it could not be mended: ") + TTBase::FailureText(rep.failure));
            return false;
        }
        m_err << "kalvor-hive: " << m_db.DataName() << " was mended (" << rep.result << " records";
        if (rep.olderCopies) m_err << ", " << rep.olderCopies << " older copies marked deleted";
        m_err << "):" << found << "\n";
        return true;
    }

    int reindex() {
        int r = m_db.Reindex(false);
        // The two messages separate a rebuild stopped while files were being exchanged, which
        // needs a repair, from one that failed earlier and left the old index files in use.
        if (r < 0 && m_db.MaintenanceInterrupted())
            return failStore("reindexing failed (" + std::to_string(r) + ") while putting the new files in place; run: kalvor-hive check --repair " + m_db.DataName());
        if (r < 0) return failStore("reindexing failed (" + std::to_string(r) + "); the index files in use were kept");
        m_out << r << " records\n";
        return 0;
    }

    // The pack moves the indexes along with the records under one hold of
    // the hive: no other program sees the packed data with the old indexes.
    int pack() {
        int dropped = m_db.Pack();
        if (dropped < 0) {
            // As in reindex, an interrupted exchange asks for a repair, while any other failure
            // means the hive is as it was before.
            if (m_db.MaintenanceInterrupted())
                return failStore("packing failed (" + std::to_string(dropped) + "); run: kalvor-hive check --repair " +
                                 m_db.DataName());
            return failStore("packing failed (" + std::to_string(dropped) + "); the hive was not changed");
        }
        m_out << dropped << " deleted records dropped, " << m_db.Header().LiveCount << " records\n";
        return 0;
    }

    // Exit status 0 only for a sound store (after a repair: when the repair
    // left it sound).
    int check() {
        TStringList problems;
        // The problems are printed before a repair starts, so they remain on record even if the
        // rebuild fails. Without --repair a store with problems gives status 1 and is not altered.
        if (m_db.Check(problems)) {
            m_out << "sound\n";
            return 0;
        }
        for (const auto& p : problems) m_out << col::toUtf8(p) << "\n";
        if (!m_o.repair) return 1;
        m_out << "repairing: rebuilding the indexes\n";
        int r = m_db.Repair();
        if (r < 0) return failStore("the rebuild failed (" + std::to_string(r) + ")");
        // Success of Repair alone is not enough for status 0; the store is checked a second time
        // and whatever remains is listed.
        if (!m_db.Check(problems)) {
            for (const auto& p : problems) m_out << col::toUtf8(p) << "\n";
            return fail("still not sound after the rebuild");
        }
        m_out << "sound after the rebuild (" << r << " records)\n";
        return 0;
    }

    int info() {
        if (m_db.ReadHeader(fkData, 0) != 0) return fail("cannot read the data header");
        const TTDBHeader& h = m_db.Header();
        // Works on a copy, because the search for the creation stamp below needs the zero bytes
        // that are turned into spaces here for printing.
        std::string sig = h.Signature;
        for (char& c : sig)
            if (c == '\0') c = ' ';
        size_t c = h.Signature.find("Created:");
        std::string stamp;
        if (c != std::string::npos) {
            // "Created:" has 8 characters, so a label found at offset 20 has its stamp from offset
            // 28. The copy ends at the first zero byte or at offset 80.
            for (size_t i = c + 8; i < 80 && h.Signature[i] != '\0'; ++i) stamp.push_back(h.Signature[i]);
        }
        m_out << "data file: " << m_db.DataName() << "\n"
              << "signature: " << col::toUtf8(sig) << "\n"
              << "version: " << h.Version << "\n"
              << "encoding: " << (m_db.Encoding() ? "on" : "off") << "\n"
              << "created: " << stamp << "\n"
              << "record key: " << int(m_db.RecordKey()) << "\n"
              << "live records: " << h.LiveCount << "\n"
              << "deleted records: " << h.DeletedCount << "\n"
              << "live bytes: " << h.LiveBytes << "\n"
              << "deleted bytes: " << h.DeletedBytes << "\n"
              << "user rights: " << int(h.UserRights) << "\n"
              << "compare method: " << int(m_db.CompareMethod()) << "\n";
        for (int i = 0; i < m_db.IndexCount(); ++i) {
            // Read again right before printing, so that the counts shown come from the index file
            // and not from an earlier step.
            m_db.ReadHeader(fkIndex, i);
            const TIndexInfo& ix = m_db.GetIndexInfo(i);
            m_out << "index " << i << ": " << ix.FileName << " signature=\"" << ix.signature() << "\" field="
                  << ix.IndexedBy << " header=" << ix.HeaderSize << " entry=" << ix.EntrySize
                  << " key=" << ix.KeyLength << " id=" << ix.IdLength << " entries=" << ix.EntryCount
                  << " live=" << ix.LiveCount << " separator=" << int(ix.Separator) << " flags=" << int(ix.Flags)
                  << "\n";
        }
        return 0;
    }

    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    // Declared before m_db and so destroyed after it: the pointer given to setDelegate stays valid
    // for the whole life of the store.
    CliDelegate m_delegate;
    TTBase m_db;
    Options m_o;
    // A reference, so the caller's password object must outlive the Cli.
    const TCliPassword& m_password;
};

}  // namespace

// Takes the password out of args and overwrites it in argv, where the process list would show it.
// args must hold argv without the program name, in the same order, or the wrong argument is
// overwritten. A password on the command line wins over the environment variable.
TCliPassword takePassword(std::vector<std::string>& args, int argc, char** argv) {
    TCliPassword p;
    auto scrub = [](char* s) {
        // Overwrites in place and keeps the length, since argv strings cannot be moved or made
        // longer.
        for (; s && *s; ++s) *s = '*';
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const bool separate = args[i] == "--password";
        if (!separate && args[i].rfind("--password=", 0) != 0) continue;
        // "--password" as the last word has no value: it stays in args, and the environment
        // variable may still supply one.
        if (separate && i + 1 >= args.size()) break;
        p.given = true;
        // "--password=" has 11 characters, so the value starts at offset 11, here and in argv
        // below.
        p.utf8 = separate ? args[i + 1] : args[i].substr(11);
        // argv[0] is the program; args[i] is argv[i + 1].
        const size_t at = separate ? i + 2 : i + 1;
        // For args {"get", "h.kap", "--password", "x"} the option is at i = 2 and its value at
        // argv[4], which is i + 2. In the "=" form option and value share argv[i + 1], and only
        // the part after the sign is overwritten.
        if (argv && at < size_t(argc)) scrub(separate ? argv[at] : argv[at] + 11);
        args.erase(args.begin() + long(i), args.begin() + long(i) + (separate ? 2 : 1));
        break;
    }
    if (char* env = std::getenv("KALVOR_HIVE_PASSWORD")) {
        if (!p.given) {
            p.given = true;
            // Copies the text, which must happen before the bytes are zeroed below. The variable
            // is wiped and removed even when the command line has already given a password.
            p.utf8 = env;
        }
        // The environment block is what the process list shows with "e".
        for (char* c = env; *c; ++c) *c = '\0';
        ::unsetenv("KALVOR_HIVE_PASSWORD");
    }
    return p;
}

// Returns the rights as bits, or -1 when the rights record cannot be read; callers must test for
// the negative value before testing bits. A store without such a record (-4) is open, so both
// rights are granted.
int cliRights(TTBase& db, const TCliPassword& password) {
    TStringList rec;
    const int found = db.ReadRecord(ItemTags::RightsRecord, &rec, 32);
    if (found == -4) return hrBoth;
    if (found != 0) return -1;
    const QString view = fromStore(db.GetFieldLine(&rec, RightsFields::View, 0));
    const QString modify = fromStore(db.GetFieldLine(&rec, RightsFields::Modify, 0));
    // The fields come in the store's encoding and the password in UTF-8, so all three are made
    // QStrings before they are compared.
    return HiveRights::rightsForPassword(view, modify, QString::fromStdString(password.utf8));
}

int runHiveCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
               const TCliPassword& password) {
    // One Cli for each call, so no options or open store carry over to the next; the streams and
    // the password are only borrowed.
    Cli cli(in, out, err, password);
    return cli.run(args);
}
