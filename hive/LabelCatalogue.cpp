/*
 * Keeps labels and their folders as records of one store file, and hands out item identifiers from
 * a counter record in the same store. open() or repair() must succeed before the store is used.
 * Each change to a record is read and written within one exclusive hold in open mode 18, after
 * which the mode goes back to 32. Labels are found by a key cut to a fixed length, so names that
 * agree that far are merged before the index is first built. The free functions at the end
 * normalize folder texts and look for source files in a label's folders.
 */
#include "LabelCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

#include "AnsiCodec.h"
#include "HiveFiles.h"
#include "ItemIdentifier.h"
#include "ItemRecord.h"

// Returns the first rule the label breaks, or an empty problem when it breaks none. A problem
// holds a code, the Hungarian text, the value for its %s and an English text. The order counts:
// the length test at the end uses the bytes that the conversion in the middle produced.
TLabelProblem labelNameProblem(const QString& label) {
    if (label.trimmed().isEmpty())
        return {QStringLiteral("6100"), QStringLiteral("A cimke nem lehet üres."), QString(), QStringLiteral("a label cannot be blank")};
    for (const QChar c : label)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {QStringLiteral("6101"), QStringLiteral("A cimke nem tartalmazhat vezérlő karaktert (például tabulátort)."),
                    QString(), QStringLiteral("a label cannot hold a control character (a TAB, a line break)")};
    std::string bytes;
    if (!toStore(label, bytes)) {
        const QChar bad = AnsiCodec::firstNonAnsi(label);
        return {QStringLiteral("4090"), QStringLiteral("A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető."),
                QString(bad), QStringLiteral("the label has a character that Windows-1250 cannot hold: %1").arg(bad)};
    }
    // An item keeps its label as a value line, which cannot begin like a tag.
    if (label.startsWith(QLatin1Char('#')) || label.startsWith(QLatin1Char('$')))
        return {QStringLiteral("6109"), QStringLiteral("A cimke nem kezdődhet \"#\" vagy \"$\" jellel."), QString(),
                QStringLiteral("a label cannot begin with \"#\" or \"$\"")};
    // The counter record lives in the same store as the labels, so a label of that name would meet
    // it. Case and outer blanks are ignored in the test.
    if (label.trimmed().compare(QLatin1String(ItemTags::CounterRecord), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("6102"), QStringLiteral("A(z) \"%s\" név a program saját nyilvántartásáé, cimke nem lehet."),
                QString::fromLatin1(ItemTags::CounterRecord),
                QStringLiteral("\"%1\" is the name of the identifier counter, not a label").arg(ItemTags::CounterRecord)};
    // Measured on the Windows-1250 form, where a character is one byte, since that is what the
    // index key holds.
    if (bytes.size() > size_t(kLabelKeyLength))
        return {QStringLiteral("6103"), QStringLiteral("A cimke legfeljebb %s karakter hosszú lehet."),
                QString::number(kLabelKeyLength),
                QStringLiteral("a label is at most %1 characters long").arg(kLabelKeyLength)};
    return {};
}

LabelCatalogue::LabelCatalogue() { HiveFiles::applyStoreDesign(m_cds); }

// "data" and "data/" both give "data/CDS.cat"; an empty root gives the bare name, which is
// relative to the current directory.
QString LabelCatalogue::fileNameIn(const QString& dataRoot) {
    QString root = dataRoot;
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    return root + QStringLiteral("CDS.cat");
}

// Opens the catalogue or creates it when the data file is missing. m_open turns true for good only
// at the end, so after a failure the other methods refuse to work, and m_failedFile and
// m_failedDamaged tell what went wrong.
bool LabelCatalogue::open(const QString& dataRoot) {
    m_open = false;
    m_failedFile.clear();
    m_failedDamaged = false;
    m_fileName = fileNameIn(dataRoot);
    const std::string data = HiveFiles::storeName(m_fileName);
    const std::string cax = HiveFiles::storeName(HiveFiles::changeExt(m_fileName, QStringLiteral(".cax")));
    const std::string tdp = HiveFiles::storeName(HiveFiles::changeExt(m_fileName, QStringLiteral(".tdp")));
    // Taken before anything is created, so that a failure can tell an existing file that does not
    // open from a new one that could not be made.
    const bool existed = QFileInfo::exists(m_fileName);
    auto fail = [&] {
        m_failedFile = m_fileName;
        m_failedDamaged = existed;
        m_cds.SetDataName(std::string());
        return false;
    };
    m_cds.SetActive(false);
    m_cds.SetAutoIndex(false);
    if (QFileInfo::exists(m_fileName)) {
        m_cds.SetDataName(data);
        // The store leaves its data name empty when it does not accept the file, so this is the
        // test for an unreadable header.
        if (m_cds.DataName().empty()) return fail();
        m_cds.AddIndex(false, cax, 2, "NAME", 40, 0, 0);
        if (!QFileInfo::exists(QString::fromStdString(cax))) {
            // Labels that would be one key of the new index are merged first:
            // the rebuild would keep only one of them.
            m_open = true;
            // keyCollisions() refuses to work while m_open is false, so the flag is raised just
            // for this call.
            repairKeyCollisions(nullptr);
            m_open = false;
            m_cds.SetIndexFormat(if3_2);
            if (m_cds.Reindex(false) < 0) return fail();
            m_cds.SaveProject(tdp);
        } else if (m_cds.ReadHeader(fkIndex, 0) != 0) {
            // An index that is there but does not read is not rebuilt here; repair() removes it
            // first and then calls this method.
            return fail();
        }
    } else {
        // On a first start the data folder may not exist yet, and the store file could not be
        // created without it.
        QDir().mkpath(QFileInfo(m_fileName).absolutePath());
        m_cds.SetEncoding(true);
        m_cds.SetIndexFormat(if3_2);
        if (!m_cds.CreateDatabase(data, false)) return fail();
        m_cds.AddIndex(false, cax, 2, "NAME", 40, 0, 0);
        if (m_cds.Reindex(false) < 0) return fail();
        m_cds.SaveProject(tdp);
    }
    m_cds.SetActiveIndex(0);
    m_open = true;
    return true;
}

// Rebuilds the index and has the store repair its records, leaving the catalogue open on success.
// A missing data file is no damage: open() simply creates a new one.
bool LabelCatalogue::repair(const QString& dataRoot) {
    const QString file = fileNameIn(dataRoot);
    if (!QFileInfo::exists(file)) return open(dataRoot);
    // A data file whose header does not read is no catalogue: left as it is.
    {
        // The probe is a store object of its own in an inner block, so it is gone before the index
        // is removed and the file is opened again.
        TTBase probe;
        probe.SetAutoIndex(false);
        probe.SetDataName(HiveFiles::storeName(file));
        if (probe.DataName().empty()) {
            m_failedFile = file;
            m_failedDamaged = true;
            return false;
        }
    }
    // The index is made from the data file alone: a damaged one is dropped,
    // open() builds it anew, and the store's repair then retires copies of
    // records that a later copy replaced.
    QFile::remove(HiveFiles::changeExt(file, QStringLiteral(".cax")));
    if (!open(dataRoot)) return false;
    if (m_cds.Repair() < 0) {
        // open() has already set the flag, so it must be taken back or the other methods would go
        // on using a store whose repair failed.
        m_open = false;
        m_failedFile = file;
        m_failedDamaged = true;
        return false;
    }
    m_cds.SetActiveIndex(0);
    return true;
}

QStringList LabelCatalogue::labels() {
    QStringList out;
    if (!m_open) return out;
    TStringList names;
    // The setting is switched off for this listing only and then put back as it was.
    const bool paste = m_cds.PasteIDToList();
    m_cds.SetPasteIDToList(false);
    m_cds.FillList(names);
    m_cds.SetPasteIDToList(paste);
    for (const auto& n : names)
        if (QString::fromLatin1(n).compare(QLatin1String(ItemTags::CounterRecord), Qt::CaseInsensitive) != 0)
            out << fromStore(n);
    // A package's own labels go in among them, in alphabetical place.
    for (const TPackageLabel& p : m_packageLabels) {
        // A label both stored and brought by a package is listed once, in its stored spelling.
        if (out.contains(p.label, Qt::CaseInsensitive)) continue;
        // Finds the first entry that does not sort before the new label. With "alma", "körte" in
        // the list, "banán" stops at 1 and goes between them.
        qsizetype at = 0;
        while (at < out.size() && QString::localeAwareCompare(out[at].toLower(), p.label.toLower()) < 0) ++at;
        out.insert(at, p.label);
    }
    return out;
}

// The pointer leads into m_packageLabels and holds only until that list changes.
const LabelCatalogue::TPackageLabel* LabelCatalogue::packageLabel(const QString& label) const {
    for (const TPackageLabel& p : m_packageLabels)
        if (p.label.compare(label, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// A package label counts even while the catalogue is closed. A stored one must also pass the name
// rules, so asking for the counter record's name gives false.
bool LabelCatalogue::hasLabel(const QString& label) {
    if (packageLabel(label)) return true;
    std::string b;
    return m_open && labelNameProblem(label).ok() && toStore(label, b) && m_cds.NameExists(b);
}

// Package folders come before the stored ones, and resolveSourcePath() searches in list order, so
// a package's files are found first. A relative folder is dropped while no hive folder is set.
QStringList LabelCatalogue::labelPaths(const QString& label) {
    QStringList out;
    QStringList folders = storedLabelPaths(label);
    if (const TPackageLabel* p = packageLabel(label)) folders = p->folders + folders;
    for (const QString& f : folders) {
        const QString path = resolvedLabelFolder(f, m_hiveFolder);
        if (!path.isEmpty() && !out.contains(path)) out << path;
    }
    return out;
}

QStringList LabelCatalogue::storedLabelPaths(const QString& label) {
    QStringList out;
    std::string b;
    if (!m_open || !toStore(label, b) || b.empty()) return out;
    // A label longer than the key (left by an older program) is found by its
    // key, as the index holds it.
    if (b.size() > size_t(kLabelKeyLength)) b.resize(size_t(kLabelKeyLength));
    TStringList rec;
    // A negative result means that no record has this name; the label then simply has no folders.
    if (m_cds.ReadRecord(b, &rec) < 0) return out;
    TStringList lines;
    m_cds.GetField(&rec, "PATH", lines);
    // Empty lines must be skipped here, because normalizedFolder() would turn one into "/", the
    // root folder.
    for (const auto& l : lines)
        if (!l.empty()) out << normalizedFolder(fromStore(l));
    return out;
}

namespace {
// Runs `change` with the catalogue active in open mode 18, so the read and
// the write of a record are one step for every program using the catalogue.
template <class F>
bool underExclusiveHold(TTBase& cds, F&& change) {
    cds.SetOpenMode(18);
    cds.SetActive(true);
    bool ok = false;
    // When the store does not become active, `change` is not run at all and the result is false.
    // Callers that must tell this from a failed change need a sign of their own, as
    // changeLabelPaths() has in its `problem` text.
    if (cds.Active()) {
        ok = change();
        cds.SetActive(false);
    }
    // Reached on success and failure alike, so that later reads do not keep other programs out.
    cds.SetOpenMode(32);
    return ok;
}
}  // namespace

// Ignores the old folders and replaces them all. The label is created when it does not exist yet.
bool LabelCatalogue::setLabelPaths(const QString& label, const QStringList& folders, QString* error) {
    return changeLabelPaths(label, [&](QStringList&) { return folders; }, error);
}

bool LabelCatalogue::addFolderInFront(const QString& label, const QString& folder, QString* error) {
    const QString f = normalizedFolder(folder);
    return changeLabelPaths(label, [&](QStringList& old) {
        // Returning the old list unchanged makes changeLabelPaths() skip the write, so a folder
        // that is already listed keeps its place and is not moved to the front.
        if (old.contains(f)) return old;
        QStringList paths = old;
        paths.prepend(f);
        return paths;
    }, error);
}

// The English text is left empty in this and the following builders; the `fail` helper of the
// calling method fills it in.
TLabelProblem labelNotStorable(const QString& label) {
    return {QStringLiteral("7111"),
            QStringLiteral(
                "A cimke neve olyan betűt tartalmaz, amelyet a nyilvántartás nem tárolhat:|%s"),
            label,
            {}};
}

TLabelProblem folderNotStorable(const QString& folder) {
    return {QStringLiteral("7112"),
            QStringLiteral(
                "A mappa neve olyan betűt tartalmaz, amelyet a nyilvántartás nem tárolhat:|%s"),
            folder,
            {}};
}

TLabelProblem labelNotStored(const QString& label) {
    return {
        QStringLiteral("7113"),
        QStringLiteral(
            "A(z) „%s” cimke nem írható be a cimkék nyilvántartásába (a lemez megtelt, vagy a fájl "
            "nem írható)."),
        label,
        {}};
}

namespace {

TLabelProblem catalogueNotOpen() {
    return {QStringLiteral("7110"), QStringLiteral("A cimkék nyilvántartása nincs megnyitva."), {}, {}};
}

TLabelProblem catalogueNotWritable(const QString& file) {
    return {QStringLiteral("7114"),
            QStringLiteral("A cimkék nyilvántartása nem nyitható meg írásra (más program használja, vagy "
                           "nincs hozzá írási jog):|%s"),
            file,
            {}};
}

}  // namespace

// Reads the label's folders, lets `change` make the new list from them and stores it, all within
// one hold, so another program's change cannot fall between the read and the write. On failure
// m_problem holds the message for the user and `error`, when given, the English text. m_problem is
// cleared at the start, so it speaks of the last call only.
bool LabelCatalogue::changeLabelPaths(const QString& label, const std::function<QStringList(QStringList&)>& change,
                                      QString* error) {
    m_problem = TLabelProblem();
    auto fail = [&](const QString& e, TLabelProblem why) {
        if (error) *error = e;
        why.english = e;
        m_problem = why;
        return false;
    };
    if (!m_open)
        return fail(QStringLiteral("the label catalogue is not open"), catalogueNotOpen());
    std::string name;
    const TLabelProblem named = labelNameProblem(label);
    // Tested before the general name check so that an unstorable character gets its own English
    // text. The problem found by the name rules is still the one reported when there is one.
    if (!toStore(label, name))
        return fail(QStringLiteral("the label has a character that Windows-1250 cannot hold: %1")
                        .arg(label),
                    !named.ok() ? named : labelNotStorable(label));
    if (!named.ok()) return fail(QStringLiteral("not a label name: \"%1\": %2").arg(label, named.english), named);
    QString problem;
    TLabelProblem why;
    const bool ok = underExclusiveHold(m_cds, [&] {
        TStringList rec;
        const bool exists = m_cds.ReadRecord(name, &rec) >= 0;
        QStringList old;
        if (exists) {
            TStringList lines;
            m_cds.GetField(&rec, "PATH", lines);
            for (const auto& l : lines)
                if (!l.empty()) old << normalizedFolder(fromStore(l));
        } else {
            // A new record starts with its name field alone: the tag line and then the value line.
            rec = {"#NAME", name};
        }
        const QStringList folders = change(old);
        // An unchanged list is a success without a write. A new label does not end here even with
        // no folders, because its record has yet to be made.
        if (exists && folders == old) return true;
        TStringList paths;
        for (const QString& f : folders) {
            std::string b;
            if (!toStore(normalizedFolder(f), b)) {
                problem = QStringLiteral("the folder has a character that Windows-1250 cannot hold: %1").arg(f);
                why = folderNotStorable(f);
                // Leaves before the record is touched, so one folder that cannot be stored means
                // that none of the new list is.
                return false;
            }
            paths.push_back(b);
        }
        m_cds.SetField(&rec, "PATH", paths.empty() ? nullptr : &paths);
        m_cds.SetCurrentRecord(rec);
        // An existing record must be updated and not appended, or the label would get a second
        // one.
        if (exists ? m_cds.UpdateRecord() : m_cds.AppendRecord(&rec)) return true;
        problem = QStringLiteral("cannot store the label \"%1\" in %2").arg(label, m_fileName);
        why = labelNotStored(label);
        return false;
    });
    if (ok) return true;
    // An empty text means that the change never ran: the hold was not gained. Each failure inside
    // the change sets `problem`, and a new one must do the same or it would be reported as this.
    if (problem.isEmpty())
        return fail(QStringLiteral("the label catalogue %1 cannot be opened for writing").arg(m_fileName),
                    catalogueNotWritable(m_fileName));
    return fail(problem, why);
}

QString LabelCatalogue::newIdentifier(QChar typeLetter, const QString& installCode, const QString& hiveHighest,
                                      QString* error, TTBase* hive) {
    const QStringList ids = newIdentifiers(QString(typeLetter), installCode, hiveHighest, error, hive);
    return ids.isEmpty() ? QString() : ids.first();
}

// Makes one identifier for each character of typeLetters, in the same order, and stores the last
// counter used. With the counter at "0009" and no name taken, "PPT" gets counters 10, 11 and 12.
// It is all or nothing: on failure the list is empty.
QStringList LabelCatalogue::newIdentifiers(const QString& typeLetters, const QString& installCode,
                                           const QString& hiveHighest, QString* error, TTBase* hive) {
    m_problem = TLabelProblem();
    TLabelProblem why;
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        why.english = e;
        m_problem = why;
        return QStringList();
    };
    if (!m_open) {
        why = catalogueNotOpen();
        return fail(QStringLiteral("the label catalogue is not open"));
    }
    if (typeLetters.isEmpty()) return {};
    const QString code = installCode.isEmpty() ? QStringLiteral("A001") : installCode;
    // The counter record has one field for each installation code, so installations that share a
    // catalogue count separately.
    const std::string tag = "$" + code.toStdString();
    const std::string fieldName = code.toStdString();
    QStringList result;
    QString problem;
    // The hold lasts from reading the counter to storing it. Were it let go between the two, two
    // programs could give out the same identifiers.
    m_cds.SetOpenMode(18);
    m_cds.SetActive(true);
    if (!m_cds.Active()) {
        problem = QStringLiteral("the label catalogue %1 cannot be opened for writing").arg(m_fileName);
        why = catalogueNotWritable(m_fileName);
    } else {
        TStringList rec;
        const bool fresh = m_cds.ReadRecord(ItemTags::CounterRecord, &rec) < 0;
        // The counter goes on past the hive's highest: a fresh catalogue next
        // to a hive that holds items starts after them, not at "0000".
        QString last = fresh ? QString() : fromStore(m_cds.GetFieldLine(&rec, fieldName, 0));
        // Compared as text, which agrees with the order of the numbers as long as both have the
        // same width and use digits and capitals. An empty hiveHighest never wins.
        if (hiveHighest > last) last = hiveHighest;
        // A catalogue with no counter next to an empty hive starts from -1, so that the first
        // identifier gets counter 0 and "0000" is not lost.
        int counter = fresh && (last.isEmpty() || last == QLatin1String("0000")) ? -1 : ItemId::decodeBase36(last);
        // Names the catalogue or the hive already holds are passed over.
        // A counter is taken when an identifier of any type letter holds it:
        // the thumbnail and the integration copy are named by the code and
        // the counter alone.
        static constexpr char kLetters[] = {'P', 'T', 'S', 'M', 'F'};
        std::vector<std::string> hiveNames;
        // Tells for each name whether it is taken, at the same index. The catalogue is asked for
        // the name as it is, the hive for its form with each letter of kLetters.
        auto takenNames = [&](const std::vector<std::string>& names) {
            std::vector<bool> taken = m_cds.NamesExist(names);
            if (hive) {
                hiveNames.clear();
                for (const std::string& n : names)
                    for (const char letter : kLetters) hiveNames.push_back(letter + n.substr(1));
                const std::vector<bool> inHive = hive->NamesExist(hiveNames);
                // The answers of name n start at n times the number of letters: with five letters,
                // those of name 2 are at 10 to 14. The bound on inHive guards against a shorter
                // answer.
                for (size_t n = 0; n < taken.size(); ++n)
                    for (size_t l = 0; l < std::size(kLetters) && n * std::size(kLetters) + l < inHive.size(); ++l)
                        taken[n] = taken[n] || inHive[n * std::size(kLetters) + l];
            }
            return taken;
        };
        // Each letter takes the next counter whose identifier names no record
        // of the catalogue or the hive. The identifiers of a run of letters are
        // asked about together; the first one taken ends the run, and the
        // letters from it on are asked again from the next counter.
        qsizetype i = 0;
        std::vector<std::string> candidates;
        QStringList texts;
        while (i < typeLetters.size() && problem.isEmpty()) {
            // The cap limits how many names are built and asked about at a time, however many
            // identifiers are wanted.
            const qsizetype run = std::min<qsizetype>(typeLetters.size() - i, 4096);
            // The highest counter a run would use is counter + run, and it must stay below the
            // limit. Near the end single steps are taken, since a run could be refused while some
            // counters are still left.
            if (counter + run >= ItemId::kCounterLimit) {
                // Too close to the end for a run: one at a time, to the limit.
                ++counter;
                if (counter >= ItemId::kCounterLimit) {
                    problem = QStringLiteral("no identifier is left for the installation code %1 (the counter reached ZZZZ)")
                                  .arg(code);
                    why = {QStringLiteral("7312"),
                           QStringLiteral("A(z) %s telepítési kódhoz nem maradt több azonosító (a számláló elérte a "
                                          "ZZZZ értéket)."),
                           code,
                           {}};
                    break;
                }
                const QString candidate = ItemId::make(typeLetters[i], code, counter);
                candidates.assign(1, std::string());
                toStore(candidate, candidates.front());
                if (!takenNames(candidates).front()) {
                    result << candidate;
                    // The letter moves on only when its candidate was free; otherwise the same
                    // letter tries the next counter.
                    ++i;
                }
                continue;
            }
            candidates.clear();
            texts.clear();
            for (qsizetype k = 0; k < run; ++k) {
                // Letter i + k is paired with counter + 1 + k, as if no name were taken. The
                // pairing holds only up to the first taken name, so what follows it is thrown
                // away.
                texts << ItemId::make(typeLetters[i + k], code, counter + 1 + int(k));
                candidates.emplace_back();
                toStore(texts.back(), candidates.back());
            }
            const std::vector<bool> taken = takenNames(candidates);
            qsizetype k = 0;
            for (; k < run; ++k) {
                if (taken[size_t(k)]) break;
                result << texts[k];
            }
            i += k;
            // With counter 10, a run of 4 and the third name taken, k is 2: counters 11 and 12 are
            // given out, the counter goes to 12 and then to 13, and the third letter is asked
            // again with 14.
            counter += int(k);
            if (k < run) ++counter;  // the identifier taken is passed over
        }
        if (problem.isEmpty()) {
            // The result cannot be empty here: typeLetters was not, and the loop ends without a
            // problem only when each letter has its identifier.
            const std::string lastCounter = ItemId::counterOf(result.last()).toStdString();
            bool stored;
            if (fresh) {
                const TStringList lines = {"#NAME", ItemTags::CounterRecord, tag, lastCounter};
                stored = m_cds.AppendRecord(&lines);
            } else {
                // The record read at the start becomes the current one again and only this code's
                // line is changed, so the counters of other installations stay.
                m_cds.SetCurrentRecord(rec);
                m_cds.SetFieldLine(nullptr, fieldName, lastCounter, 0);
                stored = m_cds.UpdateRecord();
            }
            // Without a stored counter the identifiers could be given out again, so they are
            // withheld from the caller.
            if (!stored) {
                problem = QStringLiteral("cannot store the identifier counter in %1").arg(m_fileName);
                why = {QStringLiteral("7313"),
                       QStringLiteral("Az azonosítók számlálója nem írható a cimkék nyilvántartásába (megtelt a "
                                      "lemez, vagy a fájl nem írható):|%s"),
                       m_fileName,
                       {}};
            }
        }
        m_cds.SetActive(false);
    }
    m_cds.SetOpenMode(32);
    // Tested only after the hold is released, so that a failure does not leave the catalogue
    // locked.
    if (!problem.isEmpty()) return fail(problem);
    return result;
}

// Sets the counter back to backTo when the identifiers after it were not used. It works only while
// the stored counter is still the one of lastHandedOut; otherwise nothing changes and the result
// is false.
bool LabelCatalogue::giveBackIdentifiers(const QString& installCode, const QString& lastHandedOut,
                                         const QString& backTo) {
    if (!m_open || lastHandedOut.isEmpty() || backTo.size() != 4) return false;
    const QString code = installCode.isEmpty() ? QStringLiteral("A001") : installCode;
    const std::string fieldName = code.toStdString();
    // The counter may only go down: a value equal to or above the last one would skip identifiers
    // and give none back.
    if (ItemId::decodeBase36(backTo) >= ItemId::decodeBase36(ItemId::counterOf(lastHandedOut))) return false;
    return underExclusiveHold(m_cds, [&] {
        TStringList rec;
        if (m_cds.ReadRecord(ItemTags::CounterRecord, &rec) < 0) return false;
        // Another program has handed out identifiers since: they stay taken.
        if (fromStore(m_cds.GetFieldLine(&rec, fieldName, 0)) != ItemId::counterOf(lastHandedOut)) return false;
        m_cds.SetCurrentRecord(rec);
        m_cds.SetFieldLine(nullptr, fieldName, backTo.toStdString(), 0);
        return m_cds.UpdateRecord();
    });
}

// "src" and "../src" are relative; "/src", "\\server\src" and "C:\src" are not. A drive letter is
// enough to count as not relative, so "C:src" is not relative either. An empty text gives false.
bool isRelativeLabelFolder(const QString& folder) {
    QString f = folder.trimmed();
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (f.isEmpty() || f.startsWith(QLatin1Char('/'))) return false;
    const bool driveLetter = f.size() >= 2 && f[1] == QLatin1Char(':') && f[0].isLetter();
    return !driveLetter;
}

// A relative folder is taken from the hive's folder: "../src" next to "D:/hives" becomes
// "D:/src/". An empty result means that it cannot be placed, because no hive folder is known.
QString resolvedLabelFolder(const QString& folder, const QString& hiveFolder) {
    if (!isRelativeLabelFolder(folder)) return normalizedFolder(folder);
    if (hiveFolder.isEmpty()) return {};
    QString f = folder.trimmed();
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // cleanPath() removes the ".." steps but also the final slash, so the result is normalized
    // once more to put the slash back.
    return normalizedFolder(QDir::cleanPath(normalizedFolder(hiveFolder) + f));
}

QString hiveFolderOf(const QString& hiveFile) {
    return hiveFile.isEmpty() ? QString() : QFileInfo(hiveFile).absolutePath();
}

namespace {
// A second view of the catalogue's data file with an index as wide as a name
// can be, on a work file of its own: every live record is reachable by its
// whole name there. Removed again by the destructor.
class TWideView {
public:
    explicit TWideView(const QString& catalogueFile)
        : m_index(HiveFiles::changeExt(catalogueFile, QStringLiteral(".cax-names"))) {
        HiveFiles::applyStoreDesign(m_db);
        m_db.SetAutoIndex(false);
        m_db.SetDataName(HiveFiles::storeName(catalogueFile));
        m_db.AddIndex(false, HiveFiles::storeName(m_index), 2, "NAME", 80, 0, 0);
        m_db.SetIndexFormat(if3_2);
        // Both the data file and the new index must be good. Users ask ok() before db(), since a
        // constructor cannot return a failure.
        m_ok = !m_db.DataName().empty() && m_db.Reindex(false) >= 0;
    }
    ~TWideView() {
        // The store lets go of the index before the file is removed; an open file cannot be
        // deleted on Windows.
        m_db.SetActive(false);
        QFile::remove(m_index);
    }
    bool ok() const { return m_ok; }
    TTBase& db() { return m_db; }

private:
    QString m_index;
    TTBase m_db;
    bool m_ok = false;
};
}  // namespace

// Lists the groups of labels that share one cut key, each with all its names and the union of its
// folders. It changes no record. An empty list can also mean a failure, which only `error` tells.
QList<LabelCatalogue::TKeyCollision> LabelCatalogue::keyCollisions(QString* error) {
    QList<TKeyCollision> out;
    if (!m_open) {
        if (error) *error = QStringLiteral("the label catalogue is not open");
        return out;
    }
    TWideView wide(m_fileName);
    if (!wide.ok()) {
        if (error) *error = QStringLiteral("the label catalogue %1 cannot be read").arg(m_fileName);
        return out;
    }
    struct Rec {
        std::string name, key;
        TStringList lines;
        int64_t order;
    };
    std::vector<Rec> recs;
    TTBase& db = wide.db();
    // The record's text is split at CR LF into the lines GetField() expects. It is copied first,
    // so nothing kept in recs points into the store's buffer.
    db.ForEachRecord([&](std::string_view name, std::string_view text) {
        Rec r;
        r.name = std::string(name);
        r.key = r.name.substr(0, size_t(kLabelKeyLength));
        std::string t(text);
        size_t at = 0;
        while (at < t.size()) {
            const size_t end = t.find("\r\n", at);
            r.lines.push_back(t.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        r.order = int64_t(recs.size());
        recs.push_back(std::move(r));
        return true;
    });
    // Groups of one key, compared as the catalogue's index compares.
    std::vector<size_t> order(recs.size());
    // Positions are sorted instead of the records, so a position in recs still tells which record
    // came first.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return m_cds.Compare(recs[a].key, recs[b].key) < 0; });
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && m_cds.Compare(recs[order[i]].key, recs[order[j]].key) == 0) ++j;
        if (j - i > 1) {
            std::vector<size_t> group(order.begin() + qsizetype(i), order.begin() + qsizetype(j));
            // Back in the order the records were read, so that the first label of the group, the
            // one repairKeyCollisions() keeps, is the first record met and does not depend on the
            // sort.
            std::sort(group.begin(), group.end());
            TKeyCollision c;
            for (size_t g : group) {
                c.labels << fromStore(recs[g].name);
                TStringList paths;
                m_cds.GetField(&recs[g].lines, "PATH", paths);
                for (const auto& p : paths)
                    if (!p.empty() && !c.folders.contains(normalizedFolder(fromStore(p))))
                        c.folders << normalizedFolder(fromStore(p));
            }
            out << c;
        }
        i = j;
    }
    return out;
}

// Merges each group into its first label: that one gets the folders of all, the others are
// deleted, and the catalogue's index is rebuilt. `merged` gets the groups as they were found, even
// when the merge fails later.
bool LabelCatalogue::repairKeyCollisions(QList<TKeyCollision>* merged, QString* error) {
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        return false;
    };
    const QList<TKeyCollision> found = keyCollisions(error);
    if (merged) *merged = found;
    // No groups found and a catalogue that could not be read both give an empty list. The error
    // text tells them apart, so a caller that passes `error` must pass it empty.
    if (found.isEmpty()) return error == nullptr || error->isEmpty();
    // The deleted-record log is laid out for the catalogue's own key: the
    // wide view writes one of its own meanwhile, and the catalogue's is put
    // back afterwards, whatever happens.
    struct TLogAside {
        QString log, kept;
        bool moved = false;
        // Runs on each way out, after the wide view in the inner block is gone. The log written
        // meanwhile is removed first, because QFile::rename does not overwrite an existing file.
        ~TLogAside() {
            QFile::remove(log);
            if (moved) QFile::rename(kept, log);
        }
    } aside{HiveFiles::changeExt(m_fileName, QStringLiteral(".kdd")),
            HiveFiles::changeExt(m_fileName, QStringLiteral(".kdd-kept"))};
    if (QFileInfo::exists(aside.log)) {
        // A copy left by an interrupted run would make the rename fail.
        QFile::remove(aside.kept);
        if (!QFile::rename(aside.log, aside.kept))
            return fail(QStringLiteral("the label catalogue's log %1 cannot be set aside").arg(aside.log));
        aside.moved = true;
    }
    {
        // Lives in a block of its own so that its work index is closed and removed before the
        // catalogue's own index is rebuilt.
        TWideView wide(m_fileName);
        if (!wide.ok()) return fail(QStringLiteral("the label catalogue %1 cannot be read").arg(m_fileName));
        TTBase& db = wide.db();
        for (const TKeyCollision& c : found) {
            // The first record takes every folder first; only then the others go.
            std::string first;
            // The wide view finds the record by its whole name; through the catalogue's own index
            // the labels of a group could not be told apart.
            toStore(c.labels.first(), first);
            TStringList rec;
            if (db.ReadRecord(first, &rec) < 0) return fail(QStringLiteral("the label \"%1\" cannot be read").arg(c.labels.first()));
            TStringList paths;
            for (const QString& f : c.folders) {
                std::string b;
                toStore(f, b);
                paths.push_back(b);
            }
            db.SetField(&rec, "PATH", paths.empty() ? nullptr : &paths);
            db.SetCurrentRecord(rec);
            // Stored before the others are deleted, so if the work stops between the two, the
            // folders exist twice but none is lost.
            if (!db.UpdateRecord())
                return fail(QStringLiteral("the label \"%1\" cannot be stored (%2)")
                                .arg(c.labels.first(), QString::fromUtf8(TTBase::FailureText(db.LastFailure()))));
            for (qsizetype k = 1; k < c.labels.size(); ++k) {
                std::string other;
                toStore(c.labels[k], other);
                TStringList dummy;
                // The read is there to make the record the current one, which is what
                // DeleteRecord() removes; its lines are not used.
                if (db.ReadRecord(other, &dummy) < 0 || !db.DeleteRecord())
                    return fail(QStringLiteral("the label \"%1\" cannot be deleted").arg(c.labels[k]));
            }
        }
    }
    // The catalogue's own index, built again from the records that are left.
    m_cds.SetIndexFormat(if3_2);
    if (m_cds.Reindex(false) < 0) return fail(QStringLiteral("the index of %1 cannot be rebuilt").arg(m_fileName));
    return true;
}

// Gives each folder one written form, with forward slashes and one at the end, so that folders can
// be compared as text and a file name can be added directly. "C:\src" becomes "C:/src/" and "a//"
// becomes "a/". Doubled slashes inside the path stay, and an empty text becomes "/".
QString normalizedFolder(const QString& folder) {
    QString f = folder.trimmed();
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (f.size() > 1 && f.endsWith(QLatin1String("//"))) f.chop(1);
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

namespace {
// Each component of `relative` under `base` matched without regard to case.
QString caseInsensitiveLookup(const QString& base, const QString& relative) {
    QString current = base;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QDir dir(current);
        // The path so far may be a file, which has nothing below it; the lookup then ends with an
        // empty result.
        if (!dir.exists()) return {};
        const QString exact = dir.filePath(parts[i]);
        // The exact name goes first: it saves listing the folder and wins over a neighbour that
        // differs only in case. It also handles a ".." part, which the listing leaves out.
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QString match;
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (entry.compare(parts[i], Qt::CaseInsensitive) == 0) {
                match = entry;
                break;
            }
        if (match.isEmpty()) return {};
        current = dir.filePath(match);
    }
    return current;
}
}  // namespace

// Replaces `file` with the full path of the first match and returns 0. It returns -1 when there
// are no folders and -2 when no folder has the file, and leaves `file` as it was in both cases.
int resolveSourcePath(QString& file, const QStringList& folders) {
    if (folders.isEmpty()) return -1;
    QString rel = file;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& folder : folders) {
        const QString candidate = normalizedFolder(folder) + rel;
        if (QFileInfo(candidate).isFile()) {
            file = candidate;
            return 0;
        }
    }
    // A second pass, begun only after the exact spelling failed in all folders. An exact match in
    // a later folder therefore wins over one that differs in case in an earlier folder.
    for (const QString& folder : folders) {
        const QString found = caseInsensitiveLookup(normalizedFolder(folder), rel);
        if (!found.isEmpty() && QFileInfo(found).isFile()) {
            file = found;
            return 0;
        }
    }
    return -2;
}

// Splits a file text into the name to keep and the folder it lies in. An absolute path is cut at
// its last slash without a look at the disk. A relative one is searched in `folders`: "sub/a.txt"
// found under "D:/src/" gives "a.txt" and "D:/src/sub/".
TSourceForSave sourceForSave(const QString& fileText, const QStringList& folders) {
    QString text = fileText;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    // A bare name is not searched for; it comes back with an empty folder.
    if (slash < 0) return {text, QString()};
    if (QDir::isAbsolutePath(text)) return {text.mid(slash + 1), text.left(slash + 1)};
    QString found = text;
    // A relative path that is not found keeps its folder part in the name, so nothing of the text
    // is lost.
    if (resolveSourcePath(found, folders) != 0) return {text, QString()};
    const QFileInfo fi(found);
    return {fi.fileName(), normalizedFolder(fi.absolutePath())};
}
