// TTBase: reading, appending, updating and deleting records.
#include <algorithm>
#include <cstring>

#include "TBase.h"

using kalvor::collation::hstrcmp;

namespace {

// Splits record text at its line breaks (CR LF, or a lone CR or LF); a final
// break does not start another line.
void splitLines(const std::string& text, TStringList& out) {
    out.clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        size_t j = i;
        while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
        out.emplace_back(text, i, j - i);
        if (j < n && text[j] == '\r') ++j;
        if (j < n && text[j] == '\n') ++j;
        i = j;
    }
}

std::string joinLines(const TStringList& lines) {
    std::string s;
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    s.reserve(total);
    for (const auto& l : lines) {
        s += l;
        s += "\r\n";
    }
    return s;
}

// Header counters change by wrapping arithmetic: a damaged counter must not
// make an addition undefined (check reports it, a rebuild recounts it).
void addTo(int32_t& counter, int64_t delta) { counter = int32_t(uint32_t(counter) + uint32_t(int64_t(delta))); }

bool firstLineIsName(const TStringList& lines) {
    return !lines.empty() && lines[0].size() == 5 && kalvor::collation::upperAscii(lines[0]) == "#NAME";
}

}  // namespace

// The names and values a record contributes to an index: empty lines are
// skipped and a value given twice (under the store's comparison) counts once,
// the same way reindexing sees them. Values count once as the index stores
// them (with the key length of a secondary index given): a value longer than
// the key is kept shortened, so two that differ only past that are one entry.
TStringList indexValues(TTBase& db, const TStringList& rec, const std::string& field, int keyLength) {
    TStringList raw, out;
    db.GetField(&rec, field, raw);
    // Names are kept at the key's length, other values one shorter.
    const bool names = field == "NAME";
    if (names && db.IndexCount() > 0) keyLength = db.GetIndexInfo(0).KeyLength;
    auto stored = [&](const std::string& v) {
        return keyLength > 0 && int(v.size()) > keyLength ? v.substr(0, size_t(names ? keyLength : keyLength - 1)) : v;
    };
    for (auto& v : raw) {
        if (v.empty()) continue;
        bool dup = false;
        for (const auto& o : out)
            if (db.Compare(stored(o), stored(v)) == 0) {
                dup = true;
                break;
            }
        if (!dup) out.push_back(std::move(v));
    }
    return out;
}

bool TTBase::readRecordText(const TMDXrec& entry, TStringList& out) {
    out.clear();
    if (m_indexes.empty()) return false;
    if (m_indexes[0]->Format != 0) {
        if (!entryFits(entry)) return false;
        const int64_t avail = entry.Len;
        std::string text(size_t(avail), '\0');
        int64_t n = avail > 0 ? m_dataFile.ReadAt(entry.Pos, text.data(), avail) : 0;
        text.resize(size_t(std::max<int64_t>(n, 0)));
        splitLines(text, out);
        return n == entry.Len;
    }
    if (!entryFits(entry)) return false;
    m_dataFile.Seek(entry.Pos, 0);
    out.push_back(m_dataFile.ReadLine());
    while (!m_dataFile.Eof()) {
        std::string l = m_dataFile.ReadLine();
        if (!l.empty() && l[0] == '#') break;
        out.push_back(std::move(l));
    }
    return true;
}

bool TTBase::entryFits(const TMDXrec& e) {
    const int64_t size = m_dataFile.Size();
    if (e.Pos < 256 || int64_t(e.Pos) >= size) return false;
    // 2.51 entries carry no length.
    if (!m_indexes.empty() && m_indexes[0]->Format == 0) return true;
    return e.Len > 0 && int64_t(e.Len) <= size - int64_t(e.Pos);
}

int TTBase::ReadRecord(const std::string& name, TStringList* list, uint16_t mode) {
    if (m_indexes.empty() || m_activeIndex >= IndexCount()) {
        showError("Error: 58\rIndex file must be defined before operation");
        return -1;
    }
    bool openedData = false, openedIndex = false;
    m_failure = TStoreFailure::sfNone;
    if (!m_active) {
        if (!m_dataFile.IsOpen()) {
            if (!OpenStoreFile(fkData, 0, 1200, mode)) return -2;
            openedData = true;
            if (ReadHeader(fkData, 0) != 0) {
                m_dataFile.Close();
                return -2;
            }
        }
        if (MaintenanceInterrupted()) {
            // The indexes may describe another data file than this one.
            if (openedData) m_dataFile.Close();
            m_failure = TStoreFailure::sfNeedsRepair;
            showError("Error: 1209\rA pack or rebuild of " + m_dataName + " did not finish.\rRepair the database first.");
            return -9;
        }
        if (!m_indexes[0]->File->IsOpen()) {
            if (!OpenStoreFile(fkIndex, 0, 1201, mode)) {
                if (openedData) m_dataFile.Close();
                return -3;
            }
            openedIndex = true;
            ReadHeader(fkIndex, 0);
        }
    }
    auto finish = [&](int r) {
        if (openedIndex) m_indexes[0]->File->Close();
        if (openedData) m_dataFile.Close();
        return r;
    };
    TMDXrec e;
    int32_t p = FindName(name, e);
    if (p < 0 || !e.live()) {
        if (!list) {
            ClearRecord();
            SetFieldLine(nullptr, "NAME", name, 0);
        }
        m_failure = TStoreFailure::sfNotFound;
        return finish(-4);
    }
    // The entry must lead to this record: inside the file, and the text there
    // a live record that has the name. Anything else is another record's bytes.
    TStringList text;
    bool fits = readRecordText(e, text) && firstLineIsName(text);
    if (fits) {
        TStringList names = indexValues(*this, text, "NAME");
        const int keyLength = m_indexes[0]->KeyLength;
        fits = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return Compare(n.substr(0, size_t(keyLength)), name.substr(0, size_t(keyLength))) == 0;
        });
    }
    if (!fits) {
        m_failure = TStoreFailure::sfDamagedEntry;
        showError("Error: 1208\rThe index entry of " + name + " does not match the data file.\rRepair the database.");
        return finish(-8);
    }
    if (e.Flags & 2) {
        if (mode == 18) {
            message("Record is already opened for writing.\rAccess denied.", TMsgType::mtWarning, TMsgButtons::mbOK);
            return finish(-6);
        }
        if (!m_debug) return finish(-6);
        if (message("Record is already opened for writing and may be changed.\rDo you want to open?",
                    TMsgType::mtQuestion, TMsgButtons::mbYesNo) != idYes)
            return finish(-6);
    }
    m_currentEntry = e;
    m_currentRecord = std::move(text);
    TIndexInfo& main = *m_indexes[0];
    if (main.Format != 0 && mode == 18) {
        e.Flags |= 2;
        writeEntryAt(main, p, encodeMainEntry(e, main.KeyLength, main.EntrySize), false);
        m_currentEntry.Flags |= 2;
    }
    if (main.Format == 0) m_currentEntry.Len = TextLength(m_currentRecord);
    if (list) *list = m_currentRecord;
    m_storedRecord = m_currentRecord;
    GetField(nullptr, "NAME", m_recordNames);
    return finish(0);
}

int TTBase::ReadRecordAt(const TMDXrec& entry, TStringList* list) {
    m_currentEntry = entry;
    bool ok = readRecordText(entry, m_currentRecord);
    if (!ok) m_failure = TStoreFailure::sfDamagedEntry;
    if (list) *list = m_currentRecord;
    m_storedRecord = m_currentRecord;
    return ok ? 0 : -8;
}

// ---------------------------------------------------------------- writes

bool TTBase::openForWrite(WriteOp& op, const TStringList& fieldsFrom, const TStringList* fieldsAlso, bool withLog,
                          int dataErr) {
    m_affectedIndexes.clear();
    m_failure = TStoreFailure::sfNone;
    op.header = m_header;
    op.current = m_currentRecord;
    op.stored = m_storedRecord;
    op.names = m_recordNames;
    op.entry = m_currentEntry;
    if (refuseUnsound()) return false;
    TStringList names, more;
    GetFieldNames(&fieldsFrom, names);
    if (fieldsAlso) {
        GetFieldNames(fieldsAlso, more);
        names.insert(names.end(), more.begin(), more.end());
    }
    auto affected = [&](int i) {
        if (i == 0) return true;
        for (const auto& n : names)
            if (hstrcmp(n, m_indexes[size_t(i)]->IndexedBy, true) == 0) return true;
        return false;
    };
    if (m_active) {
        for (int i = 0; i < IndexCount(); ++i)
            if (affected(i)) m_affectedIndexes.push_back(i);
        beginJournals(op);
        return true;
    }
    if (!OpenStoreFile(fkData, 0, dataErr, 18)) return false;
    op.openedData = true;
    if (ReadHeader(fkData, 0) != 0) return false;
    op.header = m_header;
    if (MaintenanceInterrupted()) {
        m_failure = TStoreFailure::sfNeedsRepair;
        showError("Error: 1209\rA pack or rebuild of " + m_dataName + " did not finish.\rRepair the database first.");
        return false;
    }
    // A write into a missing index would start it anew with this one record.
    for (int i = 0; i < IndexCount(); ++i)
        if (affected(i) && !fileExists(m_indexes[size_t(i)]->FileName)) {
            m_failure = TStoreFailure::sfIndexMissing;
            showError("Error: 342\rIndex file missing: " + m_indexes[size_t(i)]->FileName + "\rReindex the database.");
            return false;
        }
    if (withLog) {
        uint16_t logMode = fileExists(m_log.FileName) ? 18 : TTopFile::kCreate;
        if (!OpenStoreFile(fkLog, 0, 538, logMode)) return false;
        op.openedLog = true;
        if (m_log.File->Size() < 24) {
            // A log cut short before its header was written gets a fresh one.
            m_log.File->Truncate(0);
            setLogDefaults();
            if (!WriteHeader(fkLog, 0)) {
                m_failure = TStoreFailure::sfWriteFailed;
                return false;
            }
        }
        if (ReadHeader(fkLog, 0) != 0) return false;
        m_log.File->Seek(0, 2);
    }
    for (int i = 0; i < IndexCount(); ++i) {
        if (!affected(i)) continue;
        if (!OpenStoreFile(fkIndex, i, 342, 18)) {
            op.failed = true;
            continue;
        }
        op.opened.push_back(i);
        m_affectedIndexes.push_back(i);
        if (ReadHeader(fkIndex, i) != 0) {
            op.failed = true;
            break;
        }
    }
    if (!op.failed) beginJournals(op);
    return !op.failed;
}

void TTBase::beginJournals(WriteOp& op) {
    (void)op;
    m_dataFile.BeginJournal();
    m_log.File->BeginJournal();
    for (auto& ix : m_indexes) ix->File->BeginJournal();
}

bool TTBase::anyWriteFailed() {
    if (m_dataFile.Failed() || m_log.File->Failed()) return true;
    for (auto& ix : m_indexes)
        if (ix->File->Failed()) return true;
    return false;
}

// Puts every file of the operation back as it was before it; the state in
// memory too. When a file cannot be put back the marker asks for a repair.
bool TTBase::rollbackWrite(WriteOp& op) {
    bool ok = m_dataFile.Rollback();
    ok = m_log.File->Rollback() && ok;
    for (auto& ix : m_indexes) ok = ix->File->Rollback() && ok;
    m_header = op.header;
    m_headerDirty = false;
    m_currentRecord = op.current;
    m_storedRecord = op.stored;
    m_recordNames = op.names;
    m_currentEntry = op.entry;
    for (auto& ix : m_indexes) ix->Dirty = false;
    m_log.Dirty = false;
    if (!ok) {
        writeMarker("a failed write could not be undone");
        m_failure = TStoreFailure::sfNeedsRepair;
        showError("Error: 1210\rA failed write to " + m_dataName + " could not be undone.\rRepair the database.");
    }
    return ok;
}

bool TTBase::closeAfterWrite(WriteOp& op, bool success, bool headersOnlyOnSuccess) {
    (void)headersOnlyOnSuccess;
    if (m_active) {
        // The headers are written when the files are closed.
        bool failed = !success || anyWriteFailed();
        if (failed) {
            if (m_failure == TStoreFailure::sfNone && (success || anyWriteFailed())) m_failure = TStoreFailure::sfWriteFailed;
            rollbackWrite(op);
        } else {
            m_dataFile.EndJournal();
            m_log.File->EndJournal();
            for (auto& ix : m_indexes) ix->File->EndJournal();
        }
        m_affectedIndexes.clear();
        return !failed;
    }
    bool committed = success && !op.failed;
    if (committed) {
        // The headers of the files that changed belong to the operation: a
        // header that cannot be written undoes it.
        for (int i : op.opened) {
            TIndexInfo& ix = *m_indexes[size_t(i)];
            if (ix.Dirty && !WriteHeader(fkIndex, i)) committed = false;
        }
        if (op.openedData && m_headerDirty && !WriteHeader(fkData, 0)) committed = false;
        for (int i : op.opened) m_indexes[size_t(i)]->File->FlushShared();
        if (op.openedData) m_dataFile.FlushShared();
        if (op.openedLog) m_log.File->FlushShared();
        if (anyWriteFailed()) committed = false;
        if (!committed) {
            m_failure = TStoreFailure::sfWriteFailed;
            showError("Error: 608\rError while writing database: " + m_dataName + "\rNothing was changed.");
        }
    }
    if (!committed) {
        if (m_failure == TStoreFailure::sfNone && (success || anyWriteFailed())) m_failure = TStoreFailure::sfWriteFailed;
        if (m_dataFile.Journaling() || anyWriteFailed()) rollbackWrite(op);
        else {
            m_header = op.header;
            m_headerDirty = false;
        }
    }
    for (int i : op.opened) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        ix.Dirty = false;
        ix.File->Close();
    }
    if (op.openedData) {
        m_headerDirty = false;
        m_dataFile.Close();
    }
    if (op.openedLog) m_log.File->Close();
    m_affectedIndexes.clear();
    return committed;
}

bool TTBase::AppendRecord(const TStringList* list, bool lock) {
    if (m_active) {
        if (!writesAllowedWhileActive() || refuseUnsound()) return false;
        WriteOp op;
        const TStringList& rec = list ? *list : m_currentRecord;
        openForWrite(op, rec, nullptr, false, 342);
        return closeAfterWrite(op, doAppend(list, lock), false);
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    WriteOp op;
    const TStringList& rec = list ? *list : m_currentRecord;
    bool ok = openForWrite(op, rec, nullptr, false, 342) && doAppend(list, lock);
    return closeAfterWrite(op, ok, false);
}

bool TTBase::doAppend(const TStringList* list, bool lock) {
    const TStringList src = list ? *list : m_currentRecord;
    TStringList names = indexValues(*this, src, "NAME");
    if (names.empty()) {
        // Without a name the record could never be found again.
        showError("Error: 961\rRecord has no NAME definition.");
        m_failure = TStoreFailure::sfBadRecord;
        return false;
    }
    for (const auto& n : names)
        if (NameExists(n)) {
            m_failure = TStoreFailure::sfNameTaken;
            return false;
        }
    for (int i : m_affectedIndexes) {
        if (i == 0) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (!(ix.Flags & 1)) continue;
        for (const auto& v : indexValues(*this, src, ix.IndexedBy, ix.KeyLength)) {
            int keepActive = m_activeIndex;
            bool keepFull = m_fullSearch;
            m_activeIndex = i;
            m_fullSearch = false;
            TTDXrec found;
            FindKey(TTDXrec{v, {}}, found);
            m_activeIndex = keepActive;
            m_fullSearch = keepFull;
            if (!found.ID.empty() && NameExists(found.ID)) {
                m_failure = TStoreFailure::sfNameTaken;
                return false;
            }
        }
    }
    if (list) m_currentRecord = *list;
    std::string text = joinLines(m_currentRecord);
    int32_t len = int32_t(text.size());
    int64_t pos = m_dataFile.Seek(0, 2);
    int64_t written = m_dataFile.Write(text.data(), len);
    m_headerDirty = true;
    if (written != len) {
        showError("Error: 608\rError while writing database: " + m_dataName);
        m_failure = TStoreFailure::sfWriteFailed;
        return false;  // the write is undone with the operation
    }
    uint8_t flags = lock ? 3 : 1;
    m_entryWriteMode = ewInsert;
    bool ok = true;
    for (const auto& n : names)
        if (WriteMainEntry(TMDXrec{n, int32_t(pos), len, flags}) != 0) ok = false;
    for (int i : m_affectedIndexes) {
        if (i == 0) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        std::vector<TTDXrec> entries;
        for (const auto& v : indexValues(*this, m_currentRecord, ix.IndexedBy, ix.KeyLength)) entries.push_back(TTDXrec{v, names[0]});
        if (!InsertIndexEntries(entries, i)) ok = false;
        ix.Dirty = true;
    }
    if (!ok || anyWriteFailed()) {
        m_failure = TStoreFailure::sfWriteFailed;
        return false;
    }
    addTo(m_header.LiveCount, 1);
    addTo(m_header.LiveBytes, len);
    m_storedRecord = m_currentRecord;
    m_currentEntry = TMDXrec{names[0], int32_t(pos), len, flags};
    return true;
}

bool TTBase::UpdateRecord(bool lock) {
    if (m_active) {
        if (!writesAllowedWhileActive() || refuseUnsound()) return false;
        WriteOp op;
        openForWrite(op, m_storedRecord, &m_currentRecord, true, 358);
        return closeAfterWrite(op, doUpdate(lock, true), true);
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    WriteOp op;
    bool ok = openForWrite(op, m_storedRecord, &m_currentRecord, true, 358) && doUpdate(lock, true);
    return closeAfterWrite(op, ok, true);
}

int TTBase::UpdateRecordAsRead(const TStringList& asRead, const TStringList& changed, bool lock) {
    if (m_indexes.empty() || m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return -1;
    }
    TStringList names = indexValues(*this, asRead, "NAME");
    m_storedRecord = asRead;
    m_currentRecord = changed;
    m_currentEntry = TMDXrec{names.empty() ? std::string() : names[0], 0, 0, 0};
    if (UpdateRecord(lock)) return 0;
    switch (m_failure) {
        case TStoreFailure::sfNotFound: return -4;
        case TStoreFailure::sfChanged: return -7;
        case TStoreFailure::sfNeedsRepair:
        case TStoreFailure::sfUnsound:
        case TStoreFailure::sfUnfinished:
        case TStoreFailure::sfDamagedEntry: return -9;
        case TStoreFailure::sfBusy:
        case TStoreFailure::sfReadOnly:
        case TStoreFailure::sfUnsafeShare:
        case TStoreFailure::sfMissing:
        case TStoreFailure::sfNotStore:
        case TStoreFailure::sfIndexMissing: return -2;
        case TStoreFailure::sfNameTaken:
        case TStoreFailure::sfBadRecord: return -3;
        default: return -5;
    }
}

bool TTBase::refreshStored(bool requireSame) {
    TStringList names = indexValues(*this, m_storedRecord, "NAME");
    if (names.empty()) {
        m_failure = TStoreFailure::sfBadRecord;
        return false;
    }
    TMDXrec e;
    if (FindName(names[0], e) < 0 || !e.live()) {
        m_failure = TStoreFailure::sfNotFound;
        return false;
    }
    TStringList fresh;
    if (!readRecordText(e, fresh) || !firstLineIsName(fresh)) {
        m_failure = TStoreFailure::sfDamagedEntry;
        showError("Error: 1208\rThe index entry of " + names[0] + " does not match the data file.\rRepair the database.");
        return false;
    }
    if (fresh != m_storedRecord) {
        TStringList freshNames = indexValues(*this, fresh, "NAME");
        const int keyLength = m_indexes[0]->KeyLength;
        bool named = std::any_of(freshNames.begin(), freshNames.end(), [&](const std::string& n) {
            return Compare(n.substr(0, size_t(keyLength)), names[0].substr(0, size_t(keyLength))) == 0;
        });
        if (!named) {
            m_failure = TStoreFailure::sfDamagedEntry;
            return false;
        }
        if (requireSame) {
            m_failure = TStoreFailure::sfChanged;
            return false;
        }
        m_storedRecord = std::move(fresh);
    }
    // Keep the lock bit the caller's read set; the place is the one found now.
    m_currentEntry = e;
    return true;
}

// Bytes that fill the rest of a record area reused in place. A line scan must
// never take them for the record's lines, so they form a deleted record of
// their own: "#DEL", filler, CR LF, "-", CR LF. That needs at least 9 bytes;
// a smaller gap is not reused.
static constexpr int32_t kMinGap = 9;
static std::string gapFiller(int32_t gap) {
    return "#DEL" + std::string(size_t(gap - kMinGap), '-') + "\r\n-\r\n";
}

bool TTBase::doUpdate(bool lock, bool logReplaced) {
    int32_t len = TextLength(m_currentRecord);
    if (len == 0) {
        message("Error: 923\rCannot overwrite record with empty one.\rUse DeleteRecord function instead.",
                TMsgType::mtWarning, TMsgButtons::mbOK);
        m_failure = TStoreFailure::sfBadRecord;
        return false;
    }
    TStringList oldNames = indexValues(*this, m_storedRecord, "NAME");
    TStringList newNames = indexValues(*this, m_currentRecord, "NAME");
    if (oldNames.empty() || newNames.empty()) {
        message("Error: 923a\rMissing NAME definition in old or new record", TMsgType::mtWarning, TMsgButtons::mbOK);
        m_failure = TStoreFailure::sfBadRecord;
        return false;
    }
    // The place read earlier may belong to another record by now (a pack
    // moved the records): the record is found again by name, and it must
    // still read as it did.
    if (!refreshStored(true)) return false;
    auto among = [&](const TStringList& l, const std::string& v) {
        return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return Compare(x, v) == 0; });
    };
    // A new name that another live record already has is refused, as an append
    // of a duplicate is.
    for (const auto& n : newNames)
        if (!among(oldNames, n) && NameExists(n)) {
            m_failure = TStoreFailure::sfNameTaken;
            return false;
        }
    std::string text = joinLines(m_currentRecord);
    const TMDXrec oldEntry = m_currentEntry;
    int32_t oldLen = m_currentEntry.Len;
    int32_t gap = oldLen - len;
    bool inPlace = m_writeBack && gap >= 0 && (gap == 0 || gap >= kMinGap) && m_currentEntry.Pos > 0;
    int64_t pos;
    if (inPlace) {
        pos = m_currentEntry.Pos;
        if (gap > 0) text += gapFiller(gap);
        m_dataFile.Seek(pos, 0);
        if (m_dataFile.Write(text.data(), int64_t(text.size())) != int64_t(text.size())) {
            showError("Error: 608\rError while writing database: " + m_dataName);
            m_failure = TStoreFailure::sfWriteFailed;
            return false;
        }
        addTo(m_header.LiveBytes, int64_t(len) - oldLen);
        // The rest of the area is a dead record of its own (see gapFiller).
        if (gap > 0) {
            addTo(m_header.DeletedCount, 1);
            addTo(m_header.DeletedBytes, gap);
        }
    } else {
        // The new copy is written before the old one is marked, so a failure in
        // between leaves the old record intact.
        pos = m_dataFile.Seek(0, 2);
        if (m_dataFile.Write(text.data(), len) != len) {
            showError("Error: 608\rError while writing database: " + m_dataName);
            m_failure = TStoreFailure::sfWriteFailed;
            return false;
        }
        // The old copy is marked dead only once the indexes point at the new
        // one (below): a crash in between leaves both readable, never neither.
        addTo(m_header.LiveBytes, int64_t(len) - oldLen);
        addTo(m_header.DeletedCount, 1);
        addTo(m_header.DeletedBytes, oldLen);
    }
    m_headerDirty = true;
    bool ok = true;
    uint8_t flags = lock ? 3 : 1;
    m_entryWriteMode = ewDelete;
    TStringList remaining;
    for (const auto& n : oldNames) {
        if (among(newNames, n)) remaining.push_back(n);
        else if (WriteMainEntry(TMDXrec{n, 0, 0, 0}) != 0) ok = false;
        else m_indexes[0]->Dirty = true;
    }
    for (const auto& n : newNames) {
        m_entryWriteMode = among(remaining, n) ? ewUpdate : ewInsert;
        if (m_entryWriteMode == ewInsert) remaining.push_back(n);
        if (WriteMainEntry(TMDXrec{n, int32_t(pos), len, flags}) != 0) ok = false;
        else m_indexes[0]->Dirty = true;
    }
    std::string keep;
    for (const auto& n : oldNames)
        if (among(newNames, n)) {
            keep = n;
            break;
        }
    m_currentEntry = TMDXrec{keep.empty() ? newNames[0] : keep, int32_t(pos), len, flags};
    const std::string& id = oldNames[0];
    for (int i : m_affectedIndexes) {
        if (i == 0) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        TStringList oldV = indexValues(*this, m_storedRecord, ix.IndexedBy, ix.KeyLength);
        TStringList newV = indexValues(*this, m_currentRecord, ix.IndexedBy, ix.KeyLength);
        TStringList left;
        m_entryWriteMode = ewDelete;
        for (const auto& v : oldV) {
            if (among(newV, v)) left.push_back(v);
            else if (!WriteIndexEntry(TTDXrec{v, id}, i)) ok = false;
        }
        for (const auto& v : newV) {
            bool upd = among(left, v);
            m_entryWriteMode = upd ? ewUpdate : ewInsert;
            if (!upd) left.push_back(v);
            if (!WriteIndexEntry(TTDXrec{v, id}, i)) ok = false;
        }
        ix.Dirty = true;
    }
    if (!inPlace) {
        m_dataFile.Seek(oldEntry.Pos, 0);
        if (m_dataFile.Write("#DEL", 4) != 4) ok = false;
        if (logReplaced) {
            TMDXrec logged = oldEntry;
            logged.Flags = 2;
            if (!AppendLogEntry(logged)) ok = false;
        }
    }
    if (!ok || anyWriteFailed()) {
        if (m_failure == TStoreFailure::sfNone) m_failure = TStoreFailure::sfWriteFailed;
        return false;
    }
    m_storedRecord = m_currentRecord;
    return ok;
}

bool TTBase::DeleteRecord() {
    if (m_active) {
        if (!writesAllowedWhileActive() || refuseUnsound()) return false;
        TStringList all;
        for (const auto& ix : m_indexes) all.push_back("$" + ix->IndexedBy);
        WriteOp op;
        openForWrite(op, m_storedRecord, &all, true, 357);
        bool done = closeAfterWrite(op, doDelete(), false);
        if (done) ClearRecord();
        return done;
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    // Every index is opened: the record found again by name may have fields
    // the copy read earlier lacked.
    TStringList all;
    for (const auto& ix : m_indexes) all.push_back("$" + ix->IndexedBy);
    WriteOp op;
    bool ok = openForWrite(op, m_storedRecord, &all, true, 357) && doDelete();
    bool done = closeAfterWrite(op, ok, false);
    if (done) ClearRecord();
    return done;
}

bool TTBase::doDelete() {
    if (indexValues(*this, m_storedRecord, "NAME").empty()) return false;
    // The record is found again by name: what goes is what is stored now.
    if (!refreshStored(false)) return false;
    TStringList names = indexValues(*this, m_storedRecord, "NAME");
    // The record must end fully deleted: the main entries decide, and a
    // secondary entry that is already gone counts as removed.
    m_entryWriteMode = ewDelete;
    bool ok = true;
    for (const auto& n : names)
        if (WriteMainEntry(TMDXrec{n, 0, 0, 0}) != 0) ok = false;
    for (int i : m_affectedIndexes) {
        if (i == 0) continue;
        for (const auto& v : indexValues(*this, m_storedRecord, m_indexes[size_t(i)]->IndexedBy, m_indexes[size_t(i)]->KeyLength))
            WriteIndexEntry(TTDXrec{v, names[0]}, i);
        m_indexes[size_t(i)]->Dirty = true;
    }
    if (!ok) return false;
    m_dataFile.Seek(m_currentEntry.Pos, 0);
    if (m_dataFile.Write("#DEL", 4) != 4) ok = false;
    TMDXrec logged = m_currentEntry;
    logged.Flags = 2;
    if (!AppendLogEntry(logged)) ok = false;
    if (!ok || anyWriteFailed()) {
        m_failure = TStoreFailure::sfWriteFailed;
        return false;
    }
    addTo(m_header.LiveCount, -1);
    addTo(m_header.DeletedCount, 1);
    addTo(m_header.LiveBytes, -int64_t(m_currentEntry.Len));
    addTo(m_header.DeletedBytes, m_currentEntry.Len);
    m_headerDirty = true;
    return true;
}

bool TTBase::AppendOrUpdateRecord(const TStringList* list, bool lock) {
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 963\rIndex file must be defined before operation");
        return false;
    }
    if (m_active && (!writesAllowedWhileActive() || refuseUnsound())) return false;
    const TStringList src = list ? *list : m_currentRecord;
    WriteOp op;
    // Every index is opened: the record being replaced may have fields the new
    // one lacks, and its entries must go too.
    TStringList all;
    for (const auto& ix : m_indexes) all.push_back("$" + ix->IndexedBy);
    bool ok = openForWrite(op, src, &all, true, 357);
    if (ok) {
        ok = doAppend(list, lock);
        if (!ok && m_failure == TStoreFailure::sfNameTaken) {
            m_failure = TStoreFailure::sfNone;
            // Replace the record that has the name, never whatever was read last.
            TStringList names = indexValues(*this, src, "NAME");
            TMDXrec e;
            bool found = false;
            for (const auto& n : names) {
                if (FindName(n, e) >= 0 && e.live()) {
                    found = true;
                    break;
                }
            }
            if (found) {
                ReadRecordAt(e, nullptr);
                m_currentRecord = src;
                ok = doUpdate(lock, true);
            }
        }
    }
    return closeAfterWrite(op, ok, true);
}
