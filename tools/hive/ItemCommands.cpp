/*
 * Turns one command line of kalvor-hive into work on a hive and on the label catalogue, and
 * reports by exit code: 0 for done, 1 for a failure or for colliding labels found, 2 for a wrong
 * call. Arguments are first sorted into positionals and named options, then the data root and
 * installation code are settled, and only then is a command chosen. Commands that store items need
 * the catalogue open first and the hive opened for writing next, because one storing routine uses
 * both along with the hive's keyword list. The demo command makes its own sources and then stores
 * them through that same routine, so its items pass the same checks as those a user adds.
 */
#include "ItemCommands.h"

#include "HiveCli.h"
#include "HiveRights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <filesystem>
#include <map>
#include <ostream>

#include "AnsiCodec.h"
#include "DemoSources.h"
#include "HiveFiles.h"
#include "InstallConfig.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "Thumbnails.h"

namespace {

// Keep this in step with the dispatch and the option list in run(): an option missing from that
// list is taken as a positional argument, which upsets the counts that the commands check.
const char* const kItemUsage =
    "item commands (the label catalogue is CDS.cat at the data root, or in --root DIR):\n"
    "  new-item HIVE --type P|T|S|M|F --name NAME --keys K1,K2 --label LABEL --file FILE\n"
    "           [--desc LINE]...         store a new item with an identifier from the catalogue\n"
    "  show-item HIVE ID                print an item's fields and where its source is\n"
    "  labels                           list the labels and their folders\n"
    "  check-labels [--repair]          report labels that share the catalogue's key (their\n"
    "                                   first 40 characters); --repair merges their folders\n"
    "  label-path LABEL FOLDER...       set a label's folders, in search order\n"
    "  label-path LABEL --relative FOLDER...  the same, kept relative to the folder of\n"
    "                                   the hive that uses the label (\"media/\")\n"
    "  label-path LABEL --clear         leave the label without folders\n"
    "  demo DIR [--hive NAME.kap]       build a demo hive (default Kalvor.kap) with sample\n"
    "                                   sources in DIR/media, the label \"Minta\" and the\n"
    "                                   thumbnails of its pictures in DIR/IGK\n";

// Positionals keep their order, with the command itself at index 0. Options are filed under their
// name without the two dashes, and a multimap is used because --desc may be repeated.
struct Args {
    std::vector<QString> pos;
    std::multimap<std::string, QString> named;
    // A missing option and one given as an empty string both come back empty, so a caller's
    // isEmpty() test covers the two together. Flags are stored with an empty value and must be
    // asked for with named.count() instead.
    QString one(const std::string& k) const {
        auto it = named.find(k);
        return it == named.end() ? QString() : it->second;
    }
    // Equal keys in a multimap keep the order of insertion, so repeated --desc lines come out as
    // they were typed.
    QStringList all(const std::string& k) const {
        QStringList out;
        for (auto [a, b] = named.equal_range(k); a != b; ++a) out << a->second;
        return out;
    }
};

// Holds the state of a single command: arguments pile up in m_a and the store and catalogue stay
// open in the members, so each command line gets its own object.
class ItemCli {
public:
    ItemCli(std::ostream& out, std::ostream& err, const TCliPassword& password)
        : m_out(out), m_err(err), m_password(password) {}

    // Parsing finishes before anything is opened, so a malformed call ends in the usage text and
    // leaves the disk alone.
    int run(const std::vector<std::string>& raw) {
        // An option named here takes the next argument whatever it looks like: "--name --clear"
        // gives the name "--clear" and sets no flag. The form "--name=X" is not split and would
        // count as a positional.
        static const char* const kValued[] = {"--type", "--name", "--keys", "--label", "--file", "--desc",
                                              "--root", "--hive", "--timeout", "--project"};
        for (size_t i = 0; i < raw.size(); ++i) {
            const std::string& s = raw[i];
            if (s == "--clear" || s == "--relative" || s == "--repair") {
                m_a.named.emplace(s.substr(2), QString());
            } else if (std::find(std::begin(kValued), std::end(kValued), s) != std::end(kValued)) {
                if (i + 1 >= raw.size()) return usage();
                m_a.named.emplace(s.substr(2), QString::fromStdString(raw[++i]));
            } else {
                m_a.pos.push_back(QString::fromStdString(s));
            }
        }
        if (m_a.pos.empty()) return usage();
        const QString cmd = m_a.pos[0];
        // Has to follow the parsing, since it reads --root, and come before the commands, which
        // rely on m_root and m_code.
        setUpInstallation();
        if (cmd == "new-item") return newItem();
        if (cmd == "show-item") return showItem();
        if (cmd == "labels") return labels();
        if (cmd == "check-labels") return checkLabels();
        if (cmd == "label-path") return labelPath();
        if (cmd == "demo") return demo();
        return usage();
    }

private:
    int usage() {
        m_err << kItemUsage;
        return 2;
    }
    // Returns the exit code so that a command can end with "return fail(...)". The bool helpers
    // print through it too and then return false, and their callers return 1 without printing
    // again.
    int fail(const QString& msg) {
        m_err << "kalvor-hive: " << msg.toStdString() << "\n";
        return 1;
    }

    // The program's folder is where the installation settings are looked for, so it is taken from
    // the running executable and not from the current folder, which serves only when the link
    // cannot be read. Without a configured code "A001" is used; a code that is present but
    // malformed is kept as it is, for newItem() to refuse.
    void setUpInstallation() {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        const QString programDir = ec ? QDir::currentPath() : QFileInfo(QString::fromStdString(exe.string())).path();
        m_config = InstallConfig::load(programDir);
        m_code = m_config.installCode.isEmpty() ? QStringLiteral("A001") : m_config.installCode;
        const QString root = m_a.one("root");
        m_root = root.isEmpty() ? resolveDataRoot(programDir, m_config) : withSlash(QFileInfo(root).absoluteFilePath());
    }

    // Prints its own message, so callers only return 1. It must succeed before storeItem(), which
    // reads and changes the label's folders.
    bool openCatalogue() {
        if (m_catalogue.open(m_root)) return true;
        fail(QStringLiteral("cannot create the file %1: the label catalogue is needed").arg(m_catalogue.failedFile()));
        return false;
    }

    // Opens the hive into m_db and fills `r`, whose highestCounter the storing commands pass on.
    // The password is judged in the callback, which gets the hive's two passwords and answers with
    // the rights that the typed one earns. On failure the message is already printed; the comma
    // expressions print it and then yield false.
    bool openHive(const QString& file, THiveOpenResult& r, bool forWriting) {
        HiveFiles::applyStoreDesign(m_db);
        const QString typed = QString::fromStdString(m_password.utf8);
        r = HiveFiles::openHive(m_db, file, m_code, [&](const QString& view, const QString& modify) {
            return HiveRights::rightsForPassword(view, modify, typed);
        });
        // Tested ahead of the general failure so that the user learns which password is wanted
        // instead of reading a bare error text.
        if (r.failure == THiveOpenResult::NoViewRight)
            return fail(QStringLiteral("the hive %1 is protected: give its view password with --password or in "
                                       "KALVOR_HIVE_PASSWORD").arg(file)),
                   false;
        if (!r.ok) return fail(r.error), false;
        // Folders kept relative belong to the hive in use, so the catalogue must know this folder
        // before labelPaths() is asked for the label's folders.
        m_catalogue.setHiveFolder(hiveFolderOf(file));
        // Viewing was allowed but changing was not: a command that writes stops here, while
        // show-item goes on with the view right alone.
        if (forWriting && !(r.rights & hrModify))
            return fail(QStringLiteral("the hive %1 is protected: give its modify password with --password or in "
                                       "KALVOR_HIVE_PASSWORD").arg(file)),
                   false;
        // The modify right is settled by now, so what is caught here is a store that was opened
        // read-only.
        if (forWriting && (r.readOnly || !(r.rights & hrModify)))
            return fail(QStringLiteral("the hive %1 may not be written").arg(file)), false;
        return true;
    }

    // Stores one item; the source file must exist. Its folder goes in front of
    // the label's folders unless the file lies under one of them already, in
    // which case the name keeps its sub-folders.
    QString storeItem(QChar type, const QString& name, const QStringList& keys, const QString& label,
                      const QString& file, const QStringList& desc, const QString& highest, KeywordFile& keyFile,
                      QString& error) {
        // An empty return value means failure, with the reason in `error`. The steps run from
        // harmless to lasting: checks on the file and the fields, then the label's folder, then
        // the identifier, then the record, and the keywords last.
        const QFileInfo fi(file);
        if (!fi.isFile()) return error = QStringLiteral("source file not found: %1").arg(file), QString();
        QString relative;
        // The first of the label's folders that the absolute path begins with wins. With the
        // folder "/d/media/" and the file "/d/media/kepek/erdo.gif", the stored name becomes
        // "kepek/erdo.gif"; with no match `relative` stays empty and the bare file name is stored.
        for (const QString& folder : m_catalogue.labelPaths(label)) {
            const QString abs = fi.absoluteFilePath();
            if (abs.startsWith(folder)) {
                relative = abs.mid(folder.size());
                break;
            }
        }
        ItemRecord item;
        item.id = QStringLiteral("P0000000");  // checked below, replaced by the issued one
        item.name = name;
        item.keys = keys;
        item.label = label;
        item.sourceFile = relative.isEmpty() ? fi.fileName() : relative;
        item.timeText = itemTimeText(QDateTime::currentDateTime());
        item.desc = desc;
        TStringList lines;
        // A trial run with the placeholder identifier: a field that cannot be stored is found
        // here, before the catalogue gains a folder or an identifier is issued for nothing.
        if (!item.toLines(lines, &error)) return {};
        // Without this the bare file name could not be found again through the label. When
        // `relative` is set, the folder is already among the label's folders and nothing is added.
        if (relative.isEmpty() && !m_catalogue.addFolderInFront(label, fi.absolutePath(), &error)) return {};
        item.id = m_catalogue.newIdentifier(type, m_code, highest, &error, &m_db);
        if (item.id.isEmpty()) return {};
        // The lines from the trial run still carry the placeholder, so they are built again with
        // the issued identifier. The other fields are the ones that passed above.
        item.toLines(lines);
        if (!m_db.AppendRecord(&lines)) return error = QStringLiteral("cannot store the item %1").arg(item.id), QString();
        // Only after the record is in the store, so that a failed append leaves no keywords behind
        // from an item that does not exist.
        keyFile.addKeywords(item.keys);
        return item.id;
    }

    // The hive's keyword list from its key file, or harvested from the hive
    // when there is none, so that a rewrite never drops keywords.
    bool loadKeywords(KeywordFile& keyFile) {
        // The key file's name is derived from the store's own data name, so the hive must be open
        // before this is called.
        keyFile.setFileName(KeywordFile::keyFileOf(HiveFiles::fromStoreName(m_db.DataName())));
        // A key file that exists but cannot be loaded is an error and does not fall back to
        // harvesting.
        if (QFileInfo::exists(keyFile.fileName()) ? keyFile.load() : keyFile.harvest(m_db)) return true;
        fail(QStringLiteral("cannot read the keywords of the hive (%1)").arg(keyFile.fileName()));
        return false;
    }

    // Empty and blank parts are dropped and the rest trimmed: "fa, ,erdő," gives "fa" and "erdő".
    // Repeated keywords are kept.
    QStringList splitKeys(const QString& keys) {
        QStringList out;
        for (const QString& k : keys.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!k.trimmed().isEmpty()) out << k.trimmed();
        return out;
    }

    // Whatever can be judged from the arguments and settings is checked before the catalogue or
    // the hive is opened, so a forgotten option changes nothing. The new identifier is the only
    // thing written to the output, which lets a script pick it up.
    int newItem() {
        if (m_a.pos.size() != 2) return usage();
        const QString type = m_a.one("type").toUpper();
        // The length is tested first, because type[0] on an empty string would be out of range.
        if (type.size() != 1 || !ItemId::isTypeLetter(type[0])) return fail("--type must be one of P, T, S, M, F");
        const QString name = m_a.one("name"), label = m_a.one("label"), file = m_a.one("file");
        const QStringList keys = splitKeys(m_a.one("keys"));
        if (name.trimmed().isEmpty()) return fail("--name is required");
        if (keys.isEmpty()) return fail("--keys needs at least one keyword");
        if (label.trimmed().isEmpty()) return fail("--label is required");
        if (const TLabelProblem p = labelNameProblem(label); !p.ok()) return fail("--label: " + p.english);
        if (file.isEmpty()) return fail("--file is required");
        // The installation code goes into the making of the identifier, so a malformed one is
        // refused before any is issued.
        if (!m_config.installCodeValid)
            return fail(QStringLiteral("the key InstallCode of %1 is \"%2\": an installation code is exactly four of 0-9 and A-Z")
                            .arg(m_config.file, m_config.installCode));
        if (!openCatalogue()) return 1;
        THiveOpenResult r;
        if (!openHive(m_a.pos[1], r, true)) return 1;
        KeywordFile keyFile;
        if (!loadKeywords(keyFile)) return 1;
        QString error;
        const QString id = storeItem(type[0], name, keys, label, file, m_a.all("desc"), r.highestCounter, keyFile, error);
        if (id.isEmpty()) return fail(error);
        m_out << id.toStdString() << "\n";
        return 0;
    }

    // Opens the hive for reading only, so the view right is enough.
    int showItem() {
        if (m_a.pos.size() != 3) return usage();
        THiveOpenResult r;
        if (!openHive(m_a.pos[1], r, false)) return 1;
        std::string id;
        // Record keys are in the store's encoding. An identifier that cannot be converted cannot
        // be a key, so it gets the same answer as an unknown one.
        if (!toStore(m_a.pos[2], id)) return fail("no such item: " + m_a.pos[2]);
        TStringList lines;
        // The rights record lies among the items under its own key. Asking for it is answered as
        // if it did not exist, so its contents are not printed.
        if (m_db.ReadRecord(id, &lines) < 0 || id == ItemTags::RightsRecord) return fail("no such item: " + m_a.pos[2]);
        const ItemRecord item = ItemRecord::fromLines(lines);
        auto line = [&](const char* tag, const QString& v) { m_out << tag << v.toStdString() << "\n"; };
        line("Identifier:  ", item.id);
        line("Name:        ", item.name);
        line("Keywords:    ", item.keys.join(QStringLiteral(", ")));
        line("Label:       ", item.label);
        line("Source file: ", item.sourceFile);
        line("Saved:       ", item.timeText + QStringLiteral(" (") +
                                 parseItemTimeText(item.timeText).toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
                                 QStringLiteral(")"));
        line("Thumbnail:   ", item.hasThumbnail() ? item.thumbName() : QStringLiteral("none"));
        for (const QString& d : item.desc) line("Description: ", d);
        // The catalogue is optional here, hence no openCatalogue(): if it cannot be opened the
        // item's fields still stand, just the "Source:" line is left out, and the exit code
        // remains 0.
        if (m_catalogue.open(m_root)) {
            QString source = item.sourceFile;
            // Works on a copy, so the item keeps the name as stored. 0 means that the source was
            // found, -1 that the label has no folders to search, and other values that no folder
            // holds the file.
            const int res = resolveSourcePath(source, m_catalogue.labelPaths(item.label));
            line("Source:      ", res == 0 ? source
                                 : res == -1 ? QStringLiteral("(the label has no folders)")
                                             : QStringLiteral("(not found in the label's folders)"));
        }
        return 0;
    }

    int labels() {
        if (!openCatalogue()) return 1;
        for (const QString& l : m_catalogue.labels()) {
            m_out << l.toStdString() << "\n";
            // Prints the folders as stored, not resolved: no hive is open in this command, so a
            // relative folder has nothing to be resolved against and is marked instead.
            for (const QString& f : m_catalogue.storedLabelPaths(l))
                m_out << "    " << f.toStdString() << (isRelativeLabelFolder(f) ? "  (under the hive's folder)" : "")
                      << "\n";
        }
        return 0;
    }

    // The exit code tells a script the outcome: a plain check gives 1 when labels collide and 0
    // when none do, while a repair that worked gives 0 whether or not it had to merge.
    int checkLabels() {
        if (!openCatalogue()) return 1;
        QString error;
        auto print = [&](const QList<LabelCatalogue::TKeyCollision>& groups, const char* verb) {
            for (const auto& g : groups) {
                m_out << verb << ":";
                for (const QString& l : g.labels) m_out << " \"" << l.toStdString() << "\"";
                m_out << "\n";
                for (const QString& f : g.folders) m_out << "    " << f.toStdString() << "\n";
            }
        };
        if (m_a.named.count("repair")) {
            QList<LabelCatalogue::TKeyCollision> merged;
            if (!m_catalogue.repairKeyCollisions(&merged, &error)) return fail(error);
            print(merged, "merged");
            m_out << (merged.isEmpty() ? "sound\n" : "sound after the merge\n");
            return 0;
        }
        const auto found = m_catalogue.keyCollisions(&error);
        // An empty list alone would look like a sound catalogue, so the error text is what tells a
        // failed check from a clean result.
        if (!error.isEmpty()) return fail(error);
        print(found, "one key");
        if (found.isEmpty()) m_out << "sound\n";
        return found.isEmpty() ? 0 : 1;
    }

    // The given folders replace the label's list as a whole. The call is checked in full before
    // setLabelPaths(), so one bad folder leaves the stored list as it was.
    int labelPath() {
        if (m_a.pos.size() < 2) return usage();
        // Emptying a label is asked for in so many words, never by a
        // forgotten folder argument.
        const bool clear = m_a.named.count("clear") > 0;
        if (m_a.pos.size() == 2 && !clear) {
            m_err << "kalvor-hive: label-path " << m_a.pos[1].toStdString()
                  << ": no folders given; add --clear to leave the label without folders\n";
            return 2;
        }
        if (m_a.pos.size() > 2 && clear) {
            m_err << "kalvor-hive: label-path: --clear takes no folders\n";
            return 2;
        }
        if (!openCatalogue()) return 1;
        // With --relative the folders are kept as given, under the folder of
        // whichever hive uses the label; else taken from the current folder.
        const bool relative = m_a.named.count("relative") > 0;
        QStringList folders;
        // Index 0 is the command and 1 the label, so folders start at 2. With --clear there are
        // none, the loop does not run, and the empty list is what empties the label.
        for (size_t i = 2; i < m_a.pos.size(); ++i) {
            const QString f = m_a.pos[i];
            if (relative && !isRelativeLabelFolder(f))
                return fail(QStringLiteral("--relative: %1 is not a relative folder").arg(f));
            // An absolute path is worked out now, because the current folder means nothing to a
            // later run; a relative one must stay relative so that it can follow the hive.
            folders << (relative ? normalizedFolder(f) : QFileInfo(f).absoluteFilePath());
        }
        QString error;
        if (!m_catalogue.setLabelPaths(m_a.pos[1], folders, &error)) return fail(error);
        return 0;
    }

    // QSaveFile writes to a temporary file and puts it in place on commit(), which is reached only
    // if every byte was written. A failed write therefore leaves an older file of that name
    // untouched.
    bool writeFile(const QString& file, const QByteArray& bytes) {
        QSaveFile f(file);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
        fail(QStringLiteral("cannot write %1").arg(file));
        return false;
    }

    int demo();

    std::ostream& m_out;
    std::ostream& m_err;
    // A reference, not a copy: the caller's password must outlive this object.
    const TCliPassword& m_password;
    // Filled by run() alone; the commands only read it.
    Args m_a;
    InstallConfig m_config;
    QString m_code;
    QString m_root;
    LabelCatalogue m_catalogue;
    TTBase m_db;
};

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds in stages: source files, label, hive, items with thumbnails, saved list. A failure stops
// it with what was made so far left on disk, and a hive already created then blocks a second run
// under the same name.
int ItemCli::demo() {
    if (m_a.pos.size() != 2) return usage();
    if (!QCoreApplication::instance()) {
        // Pictures are drawn with fonts, which need a GUI application; no screen is used.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static and not locals of this block. The object is never deleted and lasts until the
        // process ends; the test above keeps a second one from being made.
        static int argc = 1;
        static char arg0[] = "kalvor-hive";
        static char* argv[] = {arg0, nullptr};
        new QGuiApplication(argc, argv);
    }
    const QString dir = withSlash(QFileInfo(m_a.pos[1]).absoluteFilePath());
    const QString hiveName = m_a.one("hive").isEmpty() ? QStringLiteral("Kalvor.kap") : m_a.one("hive");
    const QString hive = HiveFiles::dataNameOf(dir + hiveName);
    // Checked before the first file is written, so refusing leaves an existing demo and its media
    // as they were.
    if (QFileInfo::exists(hive)) return fail(QStringLiteral("the hive %1 exists already; the demo is not built over it").arg(hive));
    const QString media = dir + QStringLiteral("media/");
    // Also creates `media` and `dir` on the way, since mkpath() makes missing parents.
    if (!QDir().mkpath(media + QStringLiteral("kepek"))) return fail(QStringLiteral("cannot create %1").arg(media));

    // The sources, each under the media folder (pictures in a sub-folder).
    struct Sample {
        QChar type;
        QString file;  // relative to the media folder
        QString name;
        QStringList keys;
        QStringList desc;
    };
    std::vector<Sample> samples;
    const QImage pic1 = DemoSources::picture(320, 240, 0, u("Napraforgó"));
    const QImage pic2 = DemoSources::picture(320, 240, 1, u("Balaton"));
    const QImage pic3 = DemoSources::picture(200, 150, 2, u("Erdő"));
    if (!pic1.save(media + "kepek/napraforgo.bmp", "BMP") || !pic2.save(media + "kepek/balaton.jpg", "JPEG", 85) ||
        !DemoSources::picture(48, 48, 3, QString()).save(media + "kepek/csillag.ico", "ICO"))
        return fail("cannot write the sample pictures (Qt image writers)");
    if (!writeFile(media + "kepek/erdo.gif", DemoSources::gif(pic3))) return 1;
    samples.push_back({'P', "kepek/napraforgo.bmp", u("Napraforgó a mezőn"), {u("növény"), u("virág"), u("nyár")},
                       {u("Sárga virágú napraforgó rajza."), u("BMP formátumú kép.")}});
    samples.push_back({'P', "kepek/balaton.jpg", u("Balaton-part"), {u("tó"), u("víz"), u("nyár")},
                       {u("Képeslap a Balaton partjáról, JPEG formátumban.")}});
    samples.push_back({'P', "kepek/erdo.gif", u("Őszi erdő"), {u("fa"), u("erdő"), u("ősz")},
                       {u("Erdei tisztás, GIF formátumú kép.")}});
    samples.push_back({'P', "kepek/csillag.ico", u("Csillag ikon"), {u("ikon"), u("jel")}, {u("Kis ikon ICO formátumban.")}});

    // Holds Windows-1250 bytes, not UTF-8. They are written out as they are, so the sample file
    // has the encoding that its own text speaks of.
    std::string text;
    AnsiCodec::toAnsi(u("Kalvor minta szöveg\r\n\r\nÁrvíztűrő tükörfúrógép.\r\n"
                        "Ez a szöveg a bemutató kaptár része: magyar ékezetes betűkkel,\r\n"
                        "Windows-1250 kódlapon.\r\n"),
                      text);
    if (!writeFile(media + "olvasmany.txt", QByteArray::fromStdString(text))) return 1;
    samples.push_back({'T', "olvasmany.txt", u("Olvasmány"), {u("szöveg"), u("nyelvtan")},
                       {u("Rövid magyar szöveg ékezetes betűkkel.")}});

    if (!writeFile(media + "dallam.wav", DemoSources::wave())) return 1;
    if (!writeFile(media + "dallam.mid", DemoSources::midi())) return 1;
    samples.push_back({'S', "dallam.wav", u("Dallam hullámként"), {u("hang"), u("zene"), u("dallam")},
                       {u("Rövid dallam szinuszhangokból, WAV formátumban.")}});
    samples.push_back({'S', "dallam.mid", u("Dallam MIDI-ben"), {u("hang"), u("zene"), u("MIDI")},
                       {u("Ugyanaz a dallam zongorán, MIDI fájlként.")}});
    // The encoder is an optional program. If it is not installed the MP3 sample is passed over
    // without a word; if it is there but fails, a warning is printed and the demo goes on.
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (!lame.isEmpty()) {
        QProcess p;
        p.start(lame, {QStringLiteral("--quiet"), media + "dallam.wav", media + "dallam.mp3"});
        // Waits at most 60000 ms, one minute. A normal exit with code 0 is not taken as enough:
        // the MP3 must also have some content before it is listed as a sample.
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
            QFileInfo(media + "dallam.mp3").size() > 0)
            samples.push_back({'S', "dallam.mp3", u("Dallam MP3-ban"), {u("hang"), u("zene"), u("MP3")},
                               {u("A dallam tömörítve, MP3 formátumban.")}});
        else
            m_err << "kalvor-hive: lame could not encode the MP3 sample; it is left out\n";
    }

    if (!writeFile(media + "pitagorasz.frm", DemoSources::formulaSheet())) return 1;
    samples.push_back({'F', "pitagorasz.frm", u("Pitagorasz-tétel"), {u("matematika"), u("képlet"), u("geometria")},
                       {u("a² + b² = c², egy gyök és egy tört."), u("Képletlap.")}});
    if (!writeFile(media + "mozgas.avi", DemoSources::avi())) return 1;
    samples.push_back({'M', "mozgas.avi", u("Mozgó négyzet"), {u("film"), u("mozgás")},
                       {u("Két másodperces tömörítetlen AVI film."), u("Egy piros négyzet halad balról jobbra.")}});

    // This is the catalogue at m_root, which --root can choose, and not one placed in the demo's
    // folder by default.
    if (!openCatalogue()) return 1;
    const QString label = u("Minta");
    QString error;
    // Must come before the items are stored. With media/ already in the label, storeItem() finds
    // each sample beneath it and keeps names such as "kepek/erdo.gif"; otherwise the first picture
    // would add media/kepek/ as a folder of its own.
    if (!m_catalogue.addFolderInFront(label, media, &error)) return fail(error);
    HiveFiles::applyStoreDesign(m_db);
    if (!HiveFiles::createHive(m_db, hive, &error)) return fail(error);
    THiveOpenResult r;
    // The new hive is opened by the usual route, which fills `r` with the counter that storeItem()
    // needs and gives the catalogue the hive's folder.
    if (!openHive(hive, r, true)) return 1;
    KeywordFile keyFile;
    if (!loadKeywords(keyFile)) return 1;
    QStringList listed;
    for (const Sample& s : samples) {
        // The description's "²" has no Windows-1250 form: the sheet's text spells it out.
        QStringList desc = s.desc;
        // The formula sheet's "a² + b² = c²" is stored as "a^2 + b^2 = c^2". Only this copy
        // changes, the sample stays as it is.
        for (QString& d : desc) d.replace(QChar(0x00B2), QStringLiteral("^2"));
        const QString id =
            storeItem(s.type, s.name, s.keys, label, media + s.file, desc, r.highestCounter, keyFile, error);
        if (id.isEmpty()) return fail(error);
        // Pictures and formula sheets get their thumbnails in the album folder
        // of the data root the demo is built in, as a saved card would.
        if (s.type == 'P' || s.type == 'F') {
            // The item is already stored and the identifier goes with the thumbnail, so this
            // cannot come earlier. A thumbnail that fails is only reported, with the drawing error
            // or the saving error depending on which step failed.
            const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(media + s.file, QString());
            const thumbnails::SaveResult saved =
                made.ok ? thumbnails::saveThumbnail(made.picture, dir + QStringLiteral("IGK/"), id) : thumbnails::SaveResult{};
            if (!saved.ok)
                m_err << "kalvor-hive: no thumbnail for " << s.file.toStdString() << ": "
                      << (made.ok ? saved.error : made.error).toStdString() << "\n";
        }
        m_out << id.toStdString() << "\t" << s.name.toStdString() << "\t" << s.file.toStdString() << "\n";
        // One line of the saved list: name, tab, identifier.
        listed << s.name + QLatin1Char('\t') + id;
    }
    // A saved list of every item beside the hive, naming it without a folder:
    // opened, it shows the demo with its items listed wherever it was copied.
    std::string list;
    // The first line is the hive's file name, such as "Kalvor.kap", and the items follow one to a
    // line with CR LF endings. The whole text is turned into Windows-1250 before it is written,
    // with the hive's name and the extension .klg.
    AnsiCodec::toAnsi(QFileInfo(hive).fileName() + QStringLiteral("\r\n") + listed.join(QStringLiteral("\r\n")) +
                          QStringLiteral("\r\n"),
                      list);
    if (!writeFile(HiveFiles::changeExt(hive, QStringLiteral(".klg")), QByteArray::fromStdString(list))) return 1;
    m_out << "demo hive: " << hive.toStdString() << "\n";
    return 0;
}

}  // namespace

const char* itemUsage() { return kItemUsage; }

// Must name the same commands as ItemCli::run(): one missing here is not recognised as an item
// command, and one missing there ends in the usage text.
bool isItemCommand(const std::string& command) {
    return command == "new-item" || command == "show-item" || command == "labels" || command == "check-labels" || command == "label-path" ||
           command == "demo";
}

int runItemCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const TCliPassword& password) {
    ItemCli cli(out, err, password);
    return cli.run(args);
}
