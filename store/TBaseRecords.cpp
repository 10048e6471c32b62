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
        if (entry.Len < 0 || entry.Pos < 0) return false;
        // A damaged entry may claim more than the file holds: room is made
        // only for what is there (the size is asked only of long records).
        const int64_t avail = entry.Len <= (int64_t(1) << 20)
                                  ? entry.Len
                                  : std::clamp<int64_t>(m_dataFile.Size() - entry.Pos, 0, entry.Len);
        std::string text(size_t(avail), '\0');
        int64_t n = avail > 0 ? m_dataFile.ReadAt(entry.Pos, text.data(), avail) : 0;
        text.resize(size_t(std::max<int64_t>(n, 0)));
        splitLines(text, out);
        return n == entry.Len;
    }
    m_dataFile.Seek(entry.Pos, 0);
    out.push_back(m_dataFile.ReadLine());
    while (!m_dataFile.Eof()) {
        std::string l = m_dataFile.ReadLine();
        if (!l.empty() && l[0] == '#') break;
        out.push_back(std::move(l));
    }
    return true;
}

int TTBase::ReadRecord(const std::string& name, TStringList* list, uint16_t mode) {
    if (m_indexes.empty() || m_activeIndex >= IndexCount()) {
        showError("Error: 58\rIndex file must be defined before operation");
        return -1;
    }
    bool openedData = false, openedIndex = false;
    if (!m_active) {
        if (!m_dataFile.IsOpen()) {
            if (!OpenStoreFile(fkData, 0, 1200, mode)) return -2;
            openedData = true;
            ReadHeader(fkData, 0);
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
        return finish(-4);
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
    readRecordText(e, m_currentRecord);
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
    readRecordText(entry, m_currentRecord);
    if (list) *list = m_currentRecord;
    m_storedRecord = m_currentRecord;
    return 0;
}

// ---------------------------------------------------------------- writes

bool TTBase::openForWrite(WriteOp& op, const TStringList& fieldsFrom, const TStringList* fieldsAlso, bool withLog,
                          int dataErr) {
    m_affectedIndexes.clear();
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
        return true;
    }
    if (!OpenStoreFile(fkData, 0, dataErr, 18)) return false;
    op.openedData = true;
    if (ReadHeader(fkData, 0) != 0) return false;
    if (withLog) {
        uint16_t logMode = fileExists(m_log.FileName) ? 18 : TTopFile::kCreate;
        if (!OpenStoreFile(fkLog, 0, 538, logMode)) return false;
        op.openedLog = true;
        if (m_log.File->Size() < 24) {
            // A log cut short before its header was written gets a fresh one.
            m_log.File->Truncate(0);
            setLogDefaults();
            WriteHeader(fkLog, 0);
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
    return !op.failed;
}

void TTBase::closeAfterWrite(WriteOp& op, bool success, bool headersOnlyOnSuccess) {
    if (m_active) return;
    // A header is written whenever its file changed, also when the operation
    // reports a failure after writing: the counters must match the contents.
    (void)success;
    (void)headersOnlyOnSuccess;
    for (int i : op.opened) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (ix.Dirty) WriteHeader(fkIndex, i);
        ix.File->Close();
    }
    if (op.openedData) {
        if (m_headerDirty) WriteHeader(fkData, 0);
        m_dataFile.Close();
    }
    if (op.openedLog) m_log.File->Close();
    m_affectedIndexes.clear();
}

bool TTBase::AppendRecord(const TStringList* list, bool lock) {
    if (m_active) {
        if (!writesAllowedWhileActive()) return false;
        return doAppend(list, lock);
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    WriteOp op;
    const TStringList& rec = list ? *list : m_currentRecord;
    bool ok = openForWrite(op, rec, nullptr, false, 342) && doAppend(list, lock);
    closeAfterWrite(op, ok, false);
    return ok;
}

bool TTBase::doAppend(const TStringList* list, bool lock) {
    const TStringList src = list ? *list : m_currentRecord;
    TStringList names = indexValues(*this, src, "NAME");
    if (names.empty()) {
        // Without a name the record could never be found again.
        showError("Error: 961\rRecord has no NAME definition.");
        return false;
    }
    for (const auto& n : names)
        if (NameExists(n)) return false;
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
            if (!found.ID.empty() && NameExists(found.ID)) return false;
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
        m_dataFile.Truncate(pos);  // leave no half record behind
        m_headerDirty = false;
        return false;
    }
    uint8_t flags = lock ? 3 : 1;
    m_entryWriteMode = ewInsert;
    for (const auto& n : names) WriteMainEntry(TMDXrec{n, int32_t(pos), len, flags});
    for (int i : m_affectedIndexes) {
        if (i == 0) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        std::vector<TTDXrec> entries;
        for (const auto& v : indexValues(*this, m_currentRecord, ix.IndexedBy, ix.KeyLength)) entries.push_back(TTDXrec{v, names[0]});
        InsertIndexEntries(entries, i);
        ix.Dirty = true;
    }
    m_header.LiveCount += 1;
    m_header.LiveBytes += len;
    m_storedRecord = m_currentRecord;
    m_currentEntry = TMDXrec{names[0], int32_t(pos), len, flags};
    return true;
}

bool TTBase::UpdateRecord(bool lock) {
    if (m_active) {
        if (!writesAllowedWhileActive()) return false;
        return doUpdate(lock, true);
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    WriteOp op;
    bool ok = openForWrite(op, m_storedRecord, &m_currentRecord, true, 358) && doUpdate(lock, true);
    closeAfterWrite(op, ok, true);
    return ok;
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
        return false;
    }
    TStringList oldNames = indexValues(*this, m_storedRecord, "NAME");
    TStringList newNames = indexValues(*this, m_currentRecord, "NAME");
    if (oldNames.empty() || newNames.empty()) {
        message("Error: 923a\rMissing NAME definition in old or new record", TMsgType::mtWarning, TMsgButtons::mbOK);
        return false;
    }
    auto among = [&](const TStringList& l, const std::string& v) {
        return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return Compare(x, v) == 0; });
    };
    // A new name that another live record already has is refused, as an append
    // of a duplicate is.
    for (const auto& n : newNames)
        if (!among(oldNames, n) && NameExists(n)) return false;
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
            return false;
        }
        m_header.LiveBytes += len - oldLen;
        m_header.DeletedBytes += oldLen - len;
    } else {
        // The new copy is written before the old one is marked, so a failure in
        // between leaves the old record intact.
        pos = m_dataFile.Seek(0, 2);
        if (m_dataFile.Write(text.data(), len) != len) {
            showError("Error: 608\rError while writing database: " + m_dataName);
            m_dataFile.Truncate(pos);
            return false;
        }
        // The old copy is marked dead only once the indexes point at the new
        // one (below): a crash in between leaves both readable, never neither.
        m_header.LiveBytes += len - oldLen;
        m_header.DeletedCount += 1;
        m_header.DeletedBytes += oldLen;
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
        m_dataFile.Write("#DEL", 4);
        if (logReplaced) {
            TMDXrec logged = oldEntry;
            logged.Flags = 2;
            AppendLogEntry(logged);
        }
    }
    m_storedRecord = m_currentRecord;
    return ok;
}

bool TTBase::DeleteRecord() {
    if (m_active) {
        if (!writesAllowedWhileActive()) return false;
        return doDelete();
    }
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 960\rIndex file must be defined before operation");
        return false;
    }
    WriteOp op;
    bool ok = openForWrite(op, m_storedRecord, &m_currentRecord, true, 357) && doDelete();
    closeAfterWrite(op, ok, false);
    return ok;
}

bool TTBase::doDelete() {
    TStringList names = indexValues(*this, m_storedRecord, "NAME");
    if (names.empty() || m_currentEntry.Pos <= 0) return false;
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
    m_dataFile.Write("#DEL", 4);
    TMDXrec logged = m_currentEntry;
    logged.Flags = 2;
    AppendLogEntry(logged);
    m_header.LiveCount -= 1;
    m_header.DeletedCount += 1;
    m_header.LiveBytes -= m_currentEntry.Len;
    m_header.DeletedBytes += m_currentEntry.Len;
    ClearRecord();
    m_headerDirty = true;
    return true;
}

bool TTBase::AppendOrUpdateRecord(const TStringList* list, bool lock) {
    if (m_activeIndex >= IndexCount()) {
        showError("Error: 963\rIndex file must be defined before operation");
        return false;
    }
    if (m_active && !writesAllowedWhileActive()) return false;
    const TStringList src = list ? *list : m_currentRecord;
    WriteOp op;
    // Every index is opened: the record being replaced may have fields the new
    // one lacks, and its entries must go too.
    TStringList all;
    for (const auto& ix : m_indexes) all.push_back("$" + ix->IndexedBy);
    bool ok = openForWrite(op, src, &all, true, 357);
    if (ok) {
        ok = doAppend(list, lock);
        if (!ok) {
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
    closeAfterWrite(op, ok, true);
    return ok;
}
