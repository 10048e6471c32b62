/*
 * Changes label records in a catalogue and, separately, gathers the labels used in a hive. The
 * editor works on a pair that readLabel sets: the catalogue's current record and m_current, the
 * label it belongs to; saving, renaming and deleting the current label are refused while m_current
 * is empty. Every change first resets m_problem and reports its failure through refuse. The
 * detection keeps two files open from start to finish and moves m_next one entry per step.
 */
#include "LabelEditor.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "LabelCatalogue.h"

namespace {
bool toStore(const QString& s, std::string& out) { return AnsiCodec::toAnsi(s, out); }
QString fromStore(const std::string& s) { return AnsiCodec::fromAnsi(s); }
TLabelProblem noLabelRead() {
    return {QStringLiteral("7119"), QStringLiteral("Nincs kiválasztott cimke."), {}, {}};
}
}  // namespace

// Gives false in every case, so that callers can return its result directly. The English text goes
// both to `error`, which may be null, and into the stored problem, so the two agree.
bool TLabelEditor::refuse(QString* error, const QString& english, TLabelProblem why) {
    if (error) *error = english;
    why.english = english;
    m_problem = why;
    return false;
}

QString labelProblemText(AppContext& context, const TLabelProblem& problem) {
    return userReasonText(context, problem);
}

QString labelProblemText(AppContext& context, const QString& label) {
    return labelProblemText(context, labelNameProblem(label));
}

// m_current is emptied before the look-up and set again only at the end, so after a failed read
// the later changes are refused instead of reaching a label read earlier. A record without PATH
// lines still succeeds, with no folders.
bool TLabelEditor::readLabel(QString label, QStringList& folders) {
    folders.clear();
    m_current.clear();
    std::string name;
    if (!toStore(label, name)) return false;
    TStringList rec;
    if (m_cds.ReadRecord(name, &rec) < 0) return false;
    m_cds.SetCurrentRecord(rec);
    TStringList lines;
    m_cds.GetField(&rec, "PATH", lines);
    for (const std::string& l : lines)
        if (!l.empty()) folders << normalizedFolder(fromStore(l));
    m_current = label;
    return true;
}

// All folders are converted before the record is touched: one that cannot be stored leaves the
// record and the catalogue unchanged.
bool TLabelEditor::savePaths(const QStringList& folders, QString* error) {
    m_problem = TLabelProblem();
    if (m_current.isEmpty())
        return refuse(error, QStringLiteral("no label record is read"), noLabelRead());
    TStringList paths;
    for (const QString& f : folders) {
        std::string b;
        if (!toStore(normalizedFolder(f), b))
            return refuse(
                error,
                QStringLiteral("the folder has a character that Windows-1250 cannot hold: %1")
                    .arg(f),
                folderNotStorable(f));
        paths.push_back(b);
    }
    TStringList rec = m_cds.CurrentRecord();
    m_cds.SetField(&rec, "PATH", paths.empty() ? nullptr : &paths);
    m_cds.SetCurrentRecord(rec);
    if (!m_cds.UpdateRecord())
        return refuse(error, QStringLiteral("the label \"%1\" cannot be written").arg(m_current),
                      labelNotStored(m_current));
    return true;
}

// m_current does not move to the new label, and the catalogue's current record is cleared; call
// readLabel for the label before giving it folders.
bool TLabelEditor::appendLabel(const QString& label, QString* error) {
    m_problem = TLabelProblem();
    if (!labelNameProblem(label).ok())
        return refuse(error, QStringLiteral("not a label name: \"%1\"").arg(label),
                      labelNameProblem(label));
    std::string name;
    if (!toStore(label, name))
        return refuse(error,
                      QStringLiteral("the label has a character that Windows-1250 cannot hold: %1")
                          .arg(label),
                      labelNotStorable(label));
    TStringList rec{"#NAME", name};
    m_cds.ClearRecord();
    if (!m_cds.AppendOrUpdateRecord(&rec))
        return refuse(error, QStringLiteral("the label \"%1\" cannot be stored").arg(label),
                      labelNotStored(label));
    return true;
}

bool TLabelEditor::renameCurrent(const QString& label, QString* error) {
    m_problem = TLabelProblem();
    if (m_current.isEmpty())
        return refuse(error, QStringLiteral("no label record is read"), noLabelRead());
    if (!labelNameProblem(label).ok())
        return refuse(error, QStringLiteral("not a label name: \"%1\"").arg(label),
                      labelNameProblem(label));
    std::string name;
    if (!toStore(label, name))
        return refuse(error,
                      QStringLiteral("the label has a character that Windows-1250 cannot hold: %1")
                          .arg(label),
                      labelNotStorable(label));
    // The comparison minds case, so a change from "film" to "Film" goes on to the update.
    if (label == m_current) return true;
    // The record is read again, so the update starts from what is stored now.
    const QString old = m_current;
    // readLabel empties m_current before it reads, so the name is kept in `old` for the messages
    // and for the read after a failed update.
    QStringList folders;
    if (!readLabel(old, folders))
        return refuse(
            error, QStringLiteral("the label \"%1\" cannot be renamed").arg(old),
            {QStringLiteral("7120"), QStringLiteral("A(z) „%s” cimke nem nevezhető át."), old, {}});
    TStringList rec = m_cds.CurrentRecord();
    // The name is expected as the second line, after "#NAME"; a record that does not begin so gets
    // both lines put in front, and its own lines follow.
    if (rec.size() < 2 || rec[0] != "#NAME") rec.insert(rec.begin(), {"#NAME", name});
    else rec[1] = name;
    m_cds.SetCurrentRecord(rec);
    if (!m_cds.UpdateRecord()) {
        // The current record already carries the new name here; reading the old one again brings
        // it and m_current back in step.
        readLabel(old, folders);
        return refuse(error, QStringLiteral("the label \"%1\" cannot be stored").arg(label),
                      labelNotStored(label));
    }
    m_current = label;
    return true;
}

// The record is read anew, so that DeleteRecord meets the record of m_current even if another call
// has changed the current record since. When only the deletion fails, m_current stays set and the
// call can be repeated.
bool TLabelEditor::deleteCurrent(QString* error) {
    m_problem = TLabelProblem();
    if (m_current.isEmpty())
        return refuse(error, QStringLiteral("no label record is read"), noLabelRead());
    QStringList folders;
    if (!readLabel(m_current, folders) || !m_cds.DeleteRecord())
        return refuse(error, QStringLiteral("the label cannot be deleted"),
                      {QStringLiteral("7121"),
                       QStringLiteral("A cimke nem törölhető a nyilvántartásból."),
                       {},
                       {}});
    m_current.clear();
    return true;
}

bool TLabelEditor::deleteLabel(const QString& label, QString* error) {
    m_problem = TLabelProblem();
    QStringList folders;
    // This read tells a label without a record from one that cannot be deleted, and it makes
    // `label` the current one for deleteCurrent.
    if (!readLabel(label, folders))
        return refuse(error, QStringLiteral("the label \"%1\" has no record").arg(label),
                      {QStringLiteral("7122"),
                       QStringLiteral("A(z) „%s” cimke nincs a nyilvántartásban."),
                       label,
                       {}});
    return deleteCurrent(error);
}

// ---------------------------------------------------------------- detection

bool TLabelDetection::start() {
    // Closes the files of an earlier walk, so start can be called again on the same object.
    finish();
    m_labels.clear();
    m_next = 0;
    m_db.SetActiveIndex(0);
    if (m_db.OpenFile(16, 0, 32) != 0) return false;
    if (m_db.OpenFile(32, 0, 32) != 0) {
        // m_open is not set yet, so finish would not close the first file; it has to be done here.
        m_db.CloseFile(16, 0);
        return false;
    }
    m_open = true;
    m_total = m_db.RecordCount();
    // When the first entry cannot be reached, the walk counts as empty: start succeeds and atEnd()
    // is true at once.
    if (m_db.SeekEntry(32, 0, 0) != 0) m_total = 0;
    return true;
}

bool TLabelDetection::step() {
    if (!m_open || m_next >= m_total) return false;
    TMDXrec entry;
    // Positioned reads: a message processed between steps may have used the
    // store and moved the file position.
    if (m_db.ReadEntry(m_next, entry) != 0) {
        // A failed read ends the walk: with 500 entries and a failure at 120, done() jumps to 500
        // and atEnd() turns true.
        m_next = m_total;
        return false;
    }
    // Counted before the checks below, so entries that are not live, cannot be read or have no
    // label still move the walk on and return true.
    ++m_next;
    if (!entry.live()) return true;
    TStringList rec;
    if (m_db.ReadRecordAt(entry, &rec) < 0) return true;
    const QString label = AnsiCodec::fromAnsi(m_db.GetFieldLine(&rec, "PROPS", 0));
    if (label.isEmpty()) return true;
    // The spelling met first stays: "Film" followed by "FILM" leaves only "Film".
    for (const QString& l : m_labels)
        if (l.compare(label, Qt::CaseInsensitive) == 0) return true;
    m_labels << label;
    return true;
}

// Does nothing when the files are not open, so the destructor may follow an explicit call. The
// labels and counts remain readable afterwards.
void TLabelDetection::finish() {
    if (!m_open) return;
    m_db.CloseFile(16, 0);
    m_db.CloseFile(32, 0);
    m_open = false;
}
