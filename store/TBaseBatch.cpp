// TTBase: appending and updating many records under one hold of the files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "BigBuffer.h"
#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;

using kalvor::collation::hstrcmp;

bool TTBase::replaceIndexFile(int index, const std::string& temp, bool syncFolder) {
    TIndexInfo& ix = *m_indexes[size_t(index)];
    bool renamed = false;
    bool ok = replaceFile(temp, ix.FileName, false, &renamed, syncFolder);
    // An index put in place by rename cannot be undone with the rest of the
    // batch: until the batch has committed, a failure asks for a repair.
    if (!renamed) {
        // The index in use stays, with its journal.
        ::unlink(temp.c_str());
        return false;
    }
    m_batchRenamed = true;
    // The held descriptor belongs to the replaced file now; later operations
    // open the new one.
    ix.File->Close();
    return ok;
}

namespace kalvor::store::batch {

// One value a record gives an index, as numbers of the batch's strings: as the
// index keeps it, as it is searched (a unique index's full value, or a name
// in full), and as it counts when a record repeats a value.
struct TBatchValue {
    uint32_t kept, searched, same;
};

// The values of every record for one index, in record order.
struct TBatchValues {
    THugeVector<TBatchValue> values;
    THugeVector<uint32_t> start{0};  // per record, then the end
    std::span<const TBatchValue> of(size_t r) const {
        return {values.data() + start[r], start[r + 1] - start[r]};
    }
    // A value repeated within a record (the same rank of `same`) is taken once,
    // the first time.
    void dropRepeats(const TStringTable& strings) {
        size_t out = 0;
        for (size_t r = 0; r + 1 < start.size(); ++r) {
            const size_t from = start[r], to = start[r + 1], first = out;
            for (size_t k = from; k < to; ++k) {
                const uint32_t rank = strings.rank(values[k].same);
                bool repeat = false;
                for (size_t o = first; o < out && !repeat; ++o) repeat = strings.rank(values[o].same) == rank;
                if (!repeat) values[out++] = values[k];
            }
            start[r] = uint32_t(first);
        }
        start.back() = uint32_t(out);
        values.resize(out);
    }
};

// The texts of a batch's records as they will be stored (each line ended by
// CR LF), in memory taken in huge pages; records that follow each other lie
// together.
class TBatchText {
public:
    struct Piece {
        const char* text = nullptr;
        size_t length = 0;
    };
    Piece add(TRecordLines record) {
        size_t length = 0;
        for (std::string_view l : record) length += l.size() + 2;
        char* const at = m_texts.take(length);
        char* to = at;
        for (std::string_view l : record) {
            if (!l.empty()) std::memcpy(to, l.data(), l.size());
            to += l.size();
            *to++ = '\r';
            *to++ = '\n';
        }
        return Piece{at, length};
    }

    // `record` as it lies in `text`, when `text` is exactly its lines each
    // followed by CR LF.
    static bool liesIn(TRecordLines record, std::string_view text) {
        const char* at = text.data();
        const char* const end = at + text.size();
        for (std::string_view l : record) {
            if (size_t(end - at) < l.size() + 2 || (!l.empty() && l.data() != at)) return false;
            at += l.size();
            if (at[0] != '\r' || at[1] != '\n') return false;
            at += 2;
        }
        return at == end;
    }

private:
    TPieces<char> m_texts;
};

}  // namespace kalvor::store::batch

using kalvor::store::batch::TBatchText;
using kalvor::store::batch::TBatchValue;
using kalvor::store::batch::TBatchValues;

struct TPreparedRecords::Data {
    std::span<const TRecordLines> records;
    std::span<const std::string_view> recordTexts;  // as stored, when the caller has them
    uint8_t fieldMode = 0;
    TPreparedRecords::Settings settings;
    TStringTable strings;
    std::vector<TBatchValues> values;  // per index
    TBatchText texts;
    std::vector<TBatchText::Piece> pieces;  // per record
    std::vector<std::string_view> sortedNames;
};

TPreparedRecords::TPreparedRecords() = default;
TPreparedRecords::~TPreparedRecords() = default;
TPreparedRecords::TPreparedRecords(TPreparedRecords&&) noexcept = default;
TPreparedRecords& TPreparedRecords::operator=(TPreparedRecords&&) noexcept = default;

TPreparedRecords::Settings TTBase::BatchSettings() const {
    TPreparedRecords::Settings s;
    s.compareMethod = m_compareMethod;
    for (size_t j = 0; j < m_indexes.size(); ++j)
        s.indexes.emplace_back(j == 0 ? std::string("NAME") : m_indexes[j]->IndexedBy, m_indexes[j]->KeyLength);
    return s;
}

TPreparedRecords TTBase::PrepareRecords(std::span<const TRecordLines> records,
                                        const TPreparedRecords::Settings& settings, uint8_t fieldMode,
                                        std::span<const std::string_view> recordTexts) {
    TPreparedRecords prepared;
    prepared.d = std::make_unique<TPreparedRecords::Data>();
    TPreparedRecords::Data& p = *prepared.d;
    p.records = records;
    if (recordTexts.size() == records.size()) p.recordTexts = recordTexts;
    p.fieldMode = fieldMode;
    p.settings = settings;
    const size_t count = records.size();
    const int n = int(settings.indexes.size());
    if (count == 0 || n == 0) return prepared;
    TStringTable& strings = p.strings;
    std::vector<TBatchValues>& values = p.values;
    TBatchText& texts = p.texts;
    std::vector<TBatchText::Piece>& pieces = p.pieces;
    std::vector<std::string_view>& sortedNames = p.sortedNames;
    // Pass 1: the values each record gives each index (the lines after the
    // first tag of the index's field up to the next tag, empty ones skipped),
    // every one interned so that equal strings under the store's comparison
    // get equal ranks. Index 0 takes the names.
    // About a name and a value of their own per record.
    strings.reserve(count * 32, count * 2);
    const int keyLen = settings.indexes[0].second;
    std::vector<std::string_view> fieldNames(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) fieldNames[size_t(j)] = settings.indexes[size_t(j)].first;
    std::vector<TRecordLines> fields(static_cast<size_t>(n));
    values.resize(static_cast<size_t>(n));
    for (auto& v : values) {
        // Room (untouched until used) for several values a record.
        v.values.reserve(count * 8);
        v.start.reserve(count + 1);
    }
    pieces.resize(count);
    for (size_t r = 0; r < count; ++r) {
        const TRecordLines rec = records[r];
        FieldLines(rec, fieldNames, fields);
        TRecordLines names = fields[0];
        if (r == 0 && fieldMode == 2) {
            sortedNames.assign(names.begin(), names.end());
            std::stable_sort(sortedNames.begin(), sortedNames.end(), [](std::string_view a, std::string_view b) {
                return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
            });
            names = sortedNames;
        }
        bool named = false;
        for (std::string_view nm : names) {
            if (nm.empty()) continue;
            named = true;
            const uint32_t full = strings.intern(nm);
            const uint32_t kept =
                int(nm.size()) > keyLen ? strings.intern(nm.substr(0, size_t(std::max(keyLen, 0)))) : full;
            values[0].values.push_back(TBatchValue{kept, full, keyLen > 0 ? kept : full});
        }
        values[0].start.push_back(uint32_t(values[0].values.size()));
        // The text as it will be stored, made while the lines are at hand.
        if (named) {
            if (!p.recordTexts.empty() && TBatchText::liesIn(rec, p.recordTexts[r]))
                pieces[r] = TBatchText::Piece{p.recordTexts[r].data(), p.recordTexts[r].size()};
            else
                pieces[r] = texts.add(rec);
        }
        for (int j = 1; j < n; ++j) {
            const int keyLength = settings.indexes[size_t(j)].second;
            TBatchValues& bv = values[size_t(j)];
            for (const std::string_view v : fields[size_t(j)]) {
                if (v.empty()) continue;
                const uint32_t full = strings.intern(v);
                const uint32_t kept =
                    int(v.size()) > keyLength ? strings.intern(v.substr(0, size_t(std::max(keyLength - 1, 0)))) : full;
                bv.values.push_back(TBatchValue{kept, full, keyLength > 0 ? kept : full});
            }
            bv.start.push_back(uint32_t(bv.values.size()));
        }
    }
    strings.computeRanks(settings.compareMethod);
    for (auto& v : values) v.dropRepeats(strings);

    return prepared;
}

std::vector<bool> TTBase::AppendRecords(const std::vector<TStringList>& records) {
    size_t count = 0;
    for (const TStringList& r : records) count += r.size();
    std::vector<std::string_view> lines;
    lines.reserve(count);
    std::vector<TRecordLines> views;
    views.reserve(records.size());
    for (const TStringList& r : records) {
        const size_t first = lines.size();
        lines.insert(lines.end(), r.begin(), r.end());
        views.push_back(TRecordLines(lines.data() + first, r.size()));
    }
    return AppendRecords(views);
}

std::vector<bool> TTBase::AppendRecords(std::span<const TRecordLines> records) {
    if (records.empty()) return {};
    TPreparedRecords prepared = PrepareRecords(records, BatchSettings(), m_fieldMode);
    return AppendPrepared(prepared);
}

std::vector<bool> TTBase::AppendPrepared(TPreparedRecords& prepared) {
    if (!prepared.d) return {};
    const std::span<const TRecordLines> records = prepared.d->records;
    const size_t count = records.size();
    std::vector<bool> stored(count, false);
    if (count == 0) return stored;
    auto listOf = [&](size_t r) {
        const TRecordLines rec = records[r];
        TStringList l;
        l.reserve(rec.size());
        for (std::string_view s : rec) l.emplace_back(s);
        return l;
    };
    if (m_active || m_activeIndex >= IndexCount()) {
        for (size_t i = 0; i < count; ++i) {
            const TStringList l = listOf(i);
            stored[i] = AppendRecord(&l, false);
        }
        return stored;
    }
    const int n = IndexCount();
    // Every index is held for the length of the batch.
    TStringList allFields;
    for (const auto& ix : m_indexes) allFields.push_back("$" + ix->IndexedBy);
    WriteOp op;
    m_batchRenamed = false;
    m_batchFailed = false;
    bool opened = openForWrite(op, allFields, nullptr, false, 342);
    if (!opened) {
        closeAfterWrite(op, false, false);
        return stored;
    }

    // A field mode set before the batch applies to the first reading of a
    // field: the first record's names.
    const uint8_t fieldMode = m_fieldMode;
    m_fieldMode = 0;
    if (const TPreparedRecords::Settings now = BatchSettings();
        prepared.d->fieldMode != fieldMode || prepared.d->settings != now)
        prepared = PrepareRecords(records, now, fieldMode, prepared.d->recordTexts);
    TStringTable& strings = prepared.d->strings;
    std::vector<TBatchValues>& values = prepared.d->values;
    const std::vector<TBatchText::Piece>& pieces = prepared.d->pieces;

    // Which of the names have a live record already: one pass over the main
    // index in rank order.
    std::vector<uint32_t> allNames;
    allNames.reserve(values[0].values.size());
    for (const TBatchValue& v : values[0].values) allNames.push_back(v.searched);
    std::vector<bool> onFile(strings.size(), false);
    {
        const std::vector<bool> live = namesOnFile(allNames, strings);
        for (size_t i = 0; i < allNames.size(); ++i)
            if (live.empty() ? NameExists(std::string(strings.at(allNames[i]))) : bool(live[i])) onFile[allNames[i]] = true;
    }

    // Pass 2: the checks of AppendRecord, against the files and the records
    // accepted before in this batch. Ranks stored by the batch are marked.
    std::vector<uint8_t> liveNames(strings.size(), 0);
    std::vector<std::vector<uint8_t>> uniqueKeys(static_cast<size_t>(n));
    for (int j = 1; j < n; ++j)
        if (m_indexes[size_t(j)]->Flags & 1) uniqueKeys[size_t(j)].assign(strings.size(), 0);
    std::vector<TMergeItems> items(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) items[size_t(j)].reserve(values[size_t(j)].values.size());
    // The texts of the records stored go to the end of the data file, a run
    // of them that lie together at a time.
    int64_t pos = m_dataFile.Seek(0, 2);
    const int64_t start = pos;
    int64_t written = start;
    bool writeFailed = false;
    const char* run = nullptr;
    size_t runLength = 0;
    auto writeRun = [&] {
        if (runLength == 0 || writeFailed) return;
        m_dataFile.Seek(written, 0);
        if (m_dataFile.Write(run, int64_t(runLength)) != int64_t(runLength)) writeFailed = true;
        written += int64_t(runLength);
        runLength = 0;
    };
    int32_t lastLen = 0;
    int64_t lastPos = -1;
    size_t lastRec = 0;
    for (size_t r = 0; r < count; ++r) {
        const auto names = values[0].of(r);
        if (names.empty()) continue;
        bool refuse = false;
        for (const TBatchValue& nm : names)
            if (liveNames[strings.rank(nm.searched)] || onFile[nm.searched]) refuse = true;
        for (int j = 1; j < n && !refuse; ++j) {
            TIndexInfo& ix = *m_indexes[size_t(j)];
            if (!(ix.Flags & 1)) continue;
            for (const TBatchValue& v : values[size_t(j)].of(r)) {
                if (uniqueKeys[size_t(j)][strings.rank(v.searched)]) {
                    refuse = true;
                    break;
                }
                int keepActive = m_activeIndex;
                bool keepFull = m_fullSearch;
                m_activeIndex = j;
                m_fullSearch = false;
                TTDXrec hit;
                FindKey(TTDXrec{std::string(strings.at(v.searched)), {}}, hit);
                m_activeIndex = keepActive;
                m_fullSearch = keepFull;
                if (!hit.ID.empty() && NameExists(hit.ID)) {
                    refuse = true;
                    break;
                }
            }
        }
        if (refuse) continue;
        const TBatchText::Piece& piece = pieces[r];
        const int32_t len = int32_t(piece.length);
        if (run + runLength != piece.text) writeRun();
        if (runLength == 0) run = piece.text;
        runLength += piece.length;
        for (const TBatchValue& nm : names) {
            items[0].push_back(TMergeItem{nm.kept, 0, int32_t(pos), len});
            liveNames[strings.rank(nm.kept)] = 1;
        }
        const uint32_t firstId = names[0].kept;
        for (int j = 1; j < n; ++j) {
            const bool unique = m_indexes[size_t(j)]->Flags & 1;
            for (const TBatchValue& v : values[size_t(j)].of(r)) {
                items[size_t(j)].push_back(TMergeItem{v.kept, firstId, 0, 0});
                if (unique) uniqueKeys[size_t(j)][strings.rank(v.kept)] = 1;
            }
        }
        m_header.LiveCount += 1;
        m_header.LiveBytes += len;
        lastPos = pos;
        lastLen = len;
        lastRec = r;
        pos += len;
        stored[r] = true;
    }
    if (pos == start) {
        closeAfterWrite(op, false, false);
        return stored;
    }
    writeRun();
    // The text must be on the disk before any index that names it is put in
    // place.
    if (!writeFailed && !m_dataFile.Flush()) writeFailed = true;
    if (writeFailed) {
        showError("Error: 608\rError while writing database: " + m_dataName);
        m_dataFile.Truncate(start);
        closeAfterWrite(op, false, false);
        return std::vector<bool>(count, false);
    }
    m_headerDirty = true;

    // Each index is rewritten once into a temporary file beside it. Only when
    // every one of them is complete are they put in place by rename: a rename
    // cannot be undone, so a disk that fills up while they are written must
    // find none renamed yet. When any of them cannot be written the entries
    // go into the indexes one by one instead, under the journal.
    // The indexes are separate files with entries of their own: they are
    // merged side by side, each on a thread of its own but the first.
    std::vector<std::string> temps(static_cast<size_t>(n));
    std::vector<std::pair<int32_t, int32_t>> counts(static_cast<size_t>(n));
    std::vector<int> merged(static_cast<size_t>(n), 1);
    std::vector<char> made(static_cast<size_t>(n), 0);  // the work file is ours (to remove)
    auto mergeOne = [&](int j) {
        TIndexInfo& ix = *m_indexes[size_t(j)];
        TTopFile out;
        int result = -1;
        if (out.Open(temps[size_t(j)], TTopFile::kCreateWork) > 0) {
            made[size_t(j)] = 1;
            result = mergeIndex(j, items[size_t(j)], strings, out);
            if (result == 1) {
                std::string h = indexHeaderBytes(ix);
                out.Seek(0, 0);
                if (out.Write(h.data(), int64_t(h.size())) != int64_t(h.size()) || !out.Flush()) result = -1;
            }
            out.Close();
        }
        merged[size_t(j)] = result;
    };
    std::vector<int> toMerge;
    for (int j = 0; j < n; ++j) {
        if (items[size_t(j)].empty()) continue;
        const TIndexInfo& ix = *m_indexes[size_t(j)];
        char name[32];
        std::snprintf(name, sizeof name, "batch%d", j);
        temps[size_t(j)] = folderOf(ix.FileName) + name + extensionOf(ix.FileName);
        counts[size_t(j)] = {ix.EntryCount, ix.LiveCount};
        toMerge.push_back(j);
    }
    {
        std::vector<std::thread> helpers;
        for (size_t k = 1; k < toMerge.size(); ++k) {
            try {
                helpers.emplace_back(mergeOne, toMerge[k]);
            } catch (const std::system_error&) {
                mergeOne(toMerge[k]);  // no thread to be had: merged here
            }
        }
        if (!toMerge.empty()) mergeOne(toMerge[0]);
        for (std::thread& t : helpers) t.join();
    }
    bool allWritten = std::all_of(merged.begin(), merged.end(), [](int m) { return m == 1; });
    if (allWritten) {
        m_batchMarked = true;
        allWritten = writeMarker("batch");
    }
    // The folder is flushed once for all the renames: until it is, the
    // marker asks for a repair after a crash.
    std::vector<std::string> replaced;
    for (int j = 0; j < n; ++j) {
        if (items[size_t(j)].empty()) continue;
        TIndexInfo& ix = *m_indexes[size_t(j)];
        if (allWritten) {
            ix.Dirty = false;
            if (!replaceIndexFile(j, temps[size_t(j)], false)) m_batchFailed = true;
            replaced.push_back(ix.FileName);
            if (!ix.File->IsOpen())
                op.opened.erase(std::remove(op.opened.begin(), op.opened.end(), j), op.opened.end());
            continue;
        }
        if (!temps[size_t(j)].empty()) {
            if (made[size_t(j)]) ::unlink(temps[size_t(j)].c_str());
            ix.EntryCount = counts[size_t(j)].first;
            ix.LiveCount = counts[size_t(j)].second;
        }
        m_entryWriteMode = ewInsert;
        for (const auto& it : items[size_t(j)]) {
            if (j == 0) WriteMainEntry(TMDXrec{std::string(strings.at(it.key)), it.pos, it.len, 1});
            else WriteIndexEntry(TTDXrec{std::string(strings.at(it.key)), std::string(strings.at(it.id))}, j);
        }
        ix.Dirty = true;
    }
    if (!replaced.empty() && !syncFoldersOf(replaced)) m_batchFailed = true;
    m_currentRecord = listOf(lastRec);
    m_storedRecord = m_currentRecord;
    m_currentEntry = TMDXrec{std::string(strings.at(values[0].of(lastRec)[0].searched)), int32_t(lastPos), lastLen, 1};
    if (!finishBatch(op, !m_batchFailed)) return std::vector<bool>(count, false);
    return stored;
}

bool TTBase::putPendingInPlace(int index) {
    TIndexInfo& ix = *m_indexes[size_t(index)];
    if (size_t(index) >= m_waiting.size() || m_waiting[size_t(index)].list.empty()) return true;
    const TWaitingEntries waiting = std::move(m_waiting[size_t(index)]);
    m_waiting[size_t(index)] = TWaitingEntries{};
    const int es = ix.EntrySize;
    const int32_t count = fileEntryCount(ix);
    auto bytesOf = [&](const TWaitingEntry& e) { return waiting.bytes.data() + size_t(e.slot) * size_t(es); };
    bool ok = false;
    std::string header = ix.Format != 0 ? indexHeaderBytes(ix) : std::string();
    char name[32];
    std::snprintf(name, sizeof name, "batch%d", index);
    const std::string temp = folderOf(ix.FileName) + name + extensionOf(ix.FileName);
    TTopFile out;
    if (int(header.size()) == ix.HeaderSize && ix.HeaderSize > 0 && out.Open(temp, TTopFile::kCreateWork) > 0) {
        ok = out.Write(header.data(), int64_t(header.size())) == int64_t(header.size());
        // The new file is put together in pieces (8 MiB), each written with
        // one call; the disk starts on each as it is written, so the flush at
        // the end waits for little more than the last piece.
        const size_t piece = std::max<size_t>(m_rewritePiece, size_t(es));
        const std::unique_ptr<uint8_t[]> buf(new uint8_t[piece]);  // filled before it is written
        size_t used = 0;
        int64_t written = int64_t(header.size());
        auto writePiece = [&] {
            if (ok && used > 0) {
                ok = out.Write(buf.get(), int64_t(used)) == int64_t(used);
                out.StartWriteBack(written, int64_t(used));
            }
            written += int64_t(used);
            used = 0;
        };
        int32_t next = 0;
        auto copyUpTo = [&](int32_t end) {
            while (next < end && ok) {
                if (piece - used < size_t(es)) writePiece();
                const int32_t n = std::min<int32_t>(end - next, int32_t((piece - used) / size_t(es)));
                const int64_t want = int64_t(n) * es;
                ok = ok && ix.File->ReadAtUnmapped(int64_t(ix.HeaderSize) + int64_t(next) * es, buf.get() + used, want) == want;
                used += size_t(want);
                next += n;
            }
        };
        for (const TWaitingEntry& e : waiting.list) {
            copyUpTo(std::min(e.before, count));
            if (piece - used < size_t(es)) writePiece();
            std::memcpy(buf.get() + used, bytesOf(e), size_t(es));
            used += size_t(es);
        }
        copyUpTo(count);
        writePiece();
        ok = ok && out.Flush();
        out.Close();
        if (ok) {
            m_batchMarked = true;
            ok = writeMarker("batch");
        }
        if (ok) {
            ix.Dirty = false;
            if (!replaceIndexFile(index, temp)) return false;
            // The rest of the batch works on the new file.
            ok = OpenStoreFile(fkIndex, index, 342, 18) && ReadHeader(fkIndex, index) == 0;
            return ok;
        }
        ::unlink(temp.c_str());
    }
    std::vector<std::pair<int64_t, std::string>> inserts;
    inserts.reserve(waiting.list.size());
    for (const TWaitingEntry& e : waiting.list)
        inserts.push_back({int64_t(ix.HeaderSize) + int64_t(e.before) * es, std::string(bytesOf(e), size_t(es))});
    ix.Dirty = true;
    return ix.File->InsertMany(inserts);
}

// Each record is updated as UpdateRecord does it, but entries that would be
// inserted into an index wait in memory (where every later step of the batch
// sees them) and go in with one rewrite of the index at the end.
std::vector<bool> TTBase::UpdateRecords(const std::vector<TStringList>& records) {
    std::vector<bool> stored(records.size(), false);
    if (records.empty()) return stored;
    if (m_active || m_activeIndex >= IndexCount()) {
        for (size_t i = 0; i < records.size(); ++i) {
            TStringList names = indexValues(*this, records[i], "NAME");
            if (names.empty() || ReadRecord(names[0], nullptr, 32) != 0) continue;
            m_currentRecord = records[i];
            stored[i] = UpdateRecord(false);
        }
        return stored;
    }
    TStringList allFields;
    for (const auto& ix : m_indexes) allFields.push_back("$" + ix->IndexedBy);
    WriteOp op;
    m_batchRenamed = false;
    bool ok = openForWrite(op, allFields, nullptr, true, 358);
    if (ok) {
        m_waiting.assign(size_t(IndexCount()), TWaitingEntries{});
        m_deferInserts = true;
        m_batchFailed = false;
        for (size_t i = 0; i < records.size() && !m_batchFailed; ++i) {
            TStringList names = indexValues(*this, records[i], "NAME");
            if (names.empty()) continue;
            TMDXrec e;
            if (FindName(names[0], e) < 0 || !e.live()) continue;
            ReadRecordAt(e, nullptr);
            m_currentRecord = records[i];
            stored[i] = doUpdate(false, true) && !m_batchFailed;
            // A failed write ends the batch, and all of it is undone.
            if (anyWriteFailed()) {
                m_batchFailed = true;
                m_failure = TStoreFailure::sfWriteFailed;
            }
        }
        m_deferInserts = false;
        if (m_batchFailed) ok = false;
        for (int j = 0; j < IndexCount() && ok; ++j)
            if (!putPendingInPlace(j)) ok = false;
        m_waiting.clear();
    }
    if (!finishBatch(op, ok)) return std::vector<bool>(records.size(), false);
    return stored;
}

bool TTBase::finishBatch(WriteOp& op, bool ok) {
    if (!ok && m_failure == TStoreFailure::sfNone) m_failure = TStoreFailure::sfWriteFailed;
    bool committed = closeAfterWrite(op, ok, true);
    if (!committed && m_batchRenamed) {
        // The marker stays: what was put in place by rename is set right by
        // a repair.
        m_failure = TStoreFailure::sfUnfinished;
    } else if (m_batchMarked && !removeMarker()) {
        committed = false;
        m_failure = TStoreFailure::sfUnfinished;
    }
    m_batchRenamed = false;
    m_batchMarked = false;
    m_batchFailed = false;
    return committed;
}
