// TTBase: index definitions, entries, searching, listing and the active state.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;

using kalvor::collation::hstrcmp;

namespace {
// Text of a fixed area up to its first zero byte.
std::string zText(const uint8_t* p, int len) {
    // A text that fills the whole area has no terminator, so the full length counts. The search
    // stays within len bytes and needs no zero after the area.
    const void* z = std::memchr(p, 0, size_t(len));
    return std::string(reinterpret_cast<const char*>(p), z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(len));
}
}  // namespace

// ---------------------------------------------------------------- definitions

void TTBase::setIndexDefaults(int n, int format) {
    // Puts definition n back to the fixed layout of its format, with zero counts. Nothing is
    // written to the file here.
    if (n < 0 || n >= IndexCount()) return;
    TIndexInfo& ix = *m_indexes[size_t(n)];
    ix.EntryCount = ix.LiveCount = 0;
    ix.Format = format;
    if (n == 0) {
        ix.IndexedBy = "NAME";
        if (format == 0) {
            ix.setSignature("MDX 2.x");
            ix.HeaderSize = 0;
            // A 2.x entry is 4 bytes of position, 1 length byte and 123 bytes of name, 128
            // together. It has no room for a length or flags of the record.
            ix.EntrySize = 128;
            ix.KeyLength = ix.IdLength = 123;
        } else {
            ix.setSignature(format == 1 ? "MDX 3.1" : "MDX 3.2");
            // The header is 24 fixed bytes, the field name and its zero: 24 + 4 for NAME + 1 = 29.
            ix.HeaderSize = 29;
            // The name is followed by position (4), length (4) and flags (1), so 55 + 9 = 64.
            ix.EntrySize = 64;
            ix.KeyLength = ix.IdLength = 55;
            m_compareMethod = cmAnsiCompareText;
        }
    } else {
        ix.setSignature(format == 1 ? "TDX 3.1" : "TDX 3.2");
        // Depends on the IndexedBy already held by this definition, so the field name has to be
        // set before the defaults are applied. The same goes for IdLength two lines down.
        ix.HeaderSize = int(24 + ix.IndexedBy.size() + 1);
        ix.KeyLength = 64;
        ix.EntrySize = 64 + ix.IdLength;
        m_compareMethod = cmAnsiCompareText;
    }
}

// Log entries carry the main index's names, so the key length is taken from index 0. Without a
// main index the old lengths stay as they are.
void TTBase::setLogDefaults() {
    m_log.Format = 2;
    m_log.setSignature("TDD 3.2");
    m_log.HeaderSize = 24;
    m_log.IndexedBy.clear();
    m_log.EntryCount = m_log.LiveCount = 0;
    m_log.Separator = 9;
    m_log.Flags = 0;
    if (!m_indexes.empty()) {
        m_log.KeyLength = m_log.IdLength = m_indexes[0]->KeyLength;
        // A main entry of the 3.x layout needs 9 bytes after the name. The log has one more, which
        // the append methods fill with a blank.
        m_log.EntrySize = m_indexes[0]->KeyLength + 10;
    }
}

// The list mirrors m_indexes position by position, so it has to be rebuilt after each change to
// the indexes or to a field name.
void TTBase::rebuildIndexedByList() {
    m_indexedByList.clear();
    for (const auto& ix : m_indexes) m_indexedByList.push_back(ix->IndexedBy);
}

// Defines one more index and makes it the active one. The first one added becomes the main index
// (MDX), later ones are secondary (TDX). The result is false just for a 2.x request on a field
// other than NAME.
bool TTBase::AddIndex(bool openExisting, const std::string& fileName, int format, const std::string& fieldName,
                      int keyLength, char separator, uint8_t flags) {
    if (format == 0) {
        std::string f = fieldName.empty() ? "NAME" : fieldName;
        if (Compare(f, "NAME") != 0) {
            showError("Error: 963\rDatabase version 2.x may have main index only.");
            return false;
        }
        // A 2.x base has a single index, so this definition replaces whatever was defined before.
        ClearIndexes();
        auto ix = std::make_unique<TIndexInfo>();
        ix->FileName = fileName;
        ix->File->OnWait = m_dataFile.OnWait;
        ix->Format = 0;
        ix->setSignature("MDX 2.x");
        ix->HeaderSize = 0;
        ix->KeyLength = ix->IdLength = 123;
        ix->EntrySize = 128;
        ix->Separator = 9;
        ix->Flags = 1;
        ix->IndexedBy = "NAME";
        m_indexes.push_back(std::move(ix));
        m_activeIndex = 0;
        rebuildIndexedByList();
        m_filesReadOnly = IsReadOnly();
        return true;
    }
    // A file that is already defined counts as success. Its definition stays as it is, the other
    // arguments are ignored and the active index does not change.
    for (const auto& ix : m_indexes)
        if (ix->FileName == fileName) return true;
    auto ix = std::make_unique<TIndexInfo>();
    ix->FileName = fileName;
    ix->File->OnWait = m_dataFile.OnWait;
    ix->Format = format;
    // Has to be settled before push_back below, after which the list is no longer empty.
    bool main = m_indexes.empty();
    ix->setSignature(std::string(main ? "MDX " : "TDX ") + (format == 1 ? "3.1" : "3.2"));
    ix->HeaderSize = 24;
    // An empty field name makes SetIndexedBy take the new one. With the same name already there it
    // would return early and leave HeaderSize at 24, without the room for the name.
    ix->IndexedBy.clear();
    m_indexes.push_back(std::move(ix));
    int n = IndexCount() - 1;
    if (openExisting && fileExists(fileName)) {
        // An existing file describes itself: while the base is closed, SetActiveIndex reads its
        // header and the passed key length, separator and flags are not used.
        SetActiveIndex(n);
    } else {
        // SetNameLen and SetIndexedBy work on the active index, so the new one has to be active
        // before they are called.
        m_activeIndex = n;
        SetNameLen(uint8_t(keyLength));
        TIndexInfo& info = *m_indexes[size_t(n)];
        info.Separator = uint8_t(separator);
        // Bit 0 marks a unique index. The main index gets it whatever the caller passed, because a
        // name may stand there once.
        info.Flags = n == 0 ? uint8_t(flags | 1) : flags;
        SetIndexedBy(fieldName);
    }
    rebuildIndexedByList();
    m_filesReadOnly = IsReadOnly();
    return true;
}

// Closes the files directly, not through CloseFile, so changed headers are not written here.
// SetIndexName deactivates the base first, which does write them.
void TTBase::ClearIndexes() {
    for (auto& ix : m_indexes) ix->File->Close();
    m_indexes.clear();
    m_indexedByList.clear();
}

std::string TTBase::IndexName() const {
    return m_activeIndex < IndexCount() ? m_indexes[size_t(m_activeIndex)]->FileName : std::string();
}

// Does one of four things: an empty name drops the active index, a known name makes that index
// active, a new name on an empty list adds a main index, and any other name is given to the active
// index as its file.
void TTBase::SetIndexName(const std::string& name) {
    // Closing the base first writes changed headers under the old definitions, before any of them
    // is removed or renamed.
    SetActive(false);
    if (name.empty()) {
        // Secondary entries refer to records by main index names, so dropping the main index drops
        // them all.
        if (m_activeIndex == 0) ClearIndexes();
        else if (m_activeIndex < IndexCount()) {
            m_indexes[size_t(m_activeIndex)]->File->Close();
            m_indexes.erase(m_indexes.begin() + m_activeIndex);
            m_activeIndex = 0;
        }
        rebuildIndexedByList();
        return;
    }
    // Index file names keep their case (case-sensitive file system).
    for (int i = 0; i < IndexCount(); ++i)
        if (m_indexes[size_t(i)]->FileName == name) {
            SetActiveIndex(i);
            rebuildIndexedByList();
            return;
        }
    if (m_indexes.empty()) {
        // Default key lengths: the full 123 bytes of a 2.x name, or 32 for the later formats. If
        // the file exists, the lengths from its header are used instead.
        AddIndex(true, name, m_indexFormat == if2_x ? 0 : int(m_indexFormat), "NAME",
                 m_indexFormat == if2_x ? 123 : 32, '\t', 1);
    } else {
        m_indexes[size_t(m_activeIndex)]->File->Close();
        m_indexes[size_t(m_activeIndex)]->FileName = name;
    }
    rebuildIndexedByList();
}

std::string TTBase::IndexedBy() const {
    return m_activeIndex < IndexCount() ? m_indexes[size_t(m_activeIndex)]->IndexedBy : std::string();
}

void TTBase::SetIndexedBy(const std::string& nameIn) {
    if (m_activeIndex >= IndexCount()) return;
    TIndexInfo& ix = *m_indexes[size_t(m_activeIndex)];
    std::string name = nameIn.empty() ? "NAME" : nameIn;
    // Names are matched with Compare, so under a method that ignores case "name" and "NAME" count
    // as equal and nothing changes.
    if (!ix.IndexedBy.empty() && Compare(name, ix.IndexedBy) == 0) return;
    if (ix.Format == 0) {
        if (Compare(name, "NAME") != 0) {
            message("Under 2.x format this property must be NAME.", TMsgType::mtWarning, TMsgButtons::mbOK);
            name = "NAME";
        }
        ix.HeaderSize = 0;
    } else {
        // Entry offsets are counted from HeaderSize, so it has to follow the length of the field
        // name: "AUTHOR" gives 24 + 6 + 1 = 31.
        ix.HeaderSize = int(24 + name.size() + 1);
    }
    ix.IndexedBy = kalvor::collation::upperAnsi(name);
    rebuildIndexedByList();
}

uint8_t TTBase::NameLen() const {
    return m_activeIndex < IndexCount() ? uint8_t(m_indexes[size_t(m_activeIndex)]->KeyLength) : 0;
}

// Sets the key length of the active index and derives the entry size from it. Too large a value is
// cut silently, so the length in effect should be read back with NameLen.
void TTBase::SetNameLen(uint8_t n) {
    if (m_activeIndex >= IndexCount()) return;
    TIndexInfo& ix = *m_indexes[size_t(m_activeIndex)];
    if (ix.Format == 0) {
        ix.KeyLength = ix.IdLength = 123;
        ix.EntrySize = 128;
    } else if (m_activeIndex == 0) {
        // An entry size is one byte in the header.
        ix.KeyLength = ix.IdLength = std::min<int>(n, 246);
        // With the cap of 246 the largest entry is 246 + 9 = 255, the most one byte can hold.
        ix.EntrySize = ix.KeyLength + 9;
    } else {
        // A secondary entry is a key followed by a main index name, so the identifier takes the
        // main key length first and the key gets what is left of 255. With a main length of 55, a
        // request for 250 gives 255 - 55 = 200.
        ix.IdLength = m_indexes[0]->KeyLength;
        ix.KeyLength = std::min<int>(n, 255 - ix.IdLength);
        ix.EntrySize = ix.KeyLength + ix.IdLength;
    }
}

bool TTBase::Unique() const {
    return m_activeIndex < IndexCount() ? (m_indexes[size_t(m_activeIndex)]->Flags & 1) != 0 : true;
}

void TTBase::SetUnique(bool v) {
    if (m_activeIndex >= IndexCount()) return;
    TIndexInfo& ix = *m_indexes[size_t(m_activeIndex)];
    // Changes bit 0 and keeps the other flags. The main index stays unique even when false is
    // passed.
    ix.Flags = uint8_t((ix.Flags & ~1) | ((v || m_activeIndex == 0) ? 1 : 0));
}

char TTBase::IDXSeparator() const {
    return m_activeIndex < IndexCount() ? char(m_indexes[size_t(m_activeIndex)]->Separator) : '\t';
}

void TTBase::SetIDXSeparator(char c) {
    if (m_activeIndex < IndexCount()) m_indexes[size_t(m_activeIndex)]->Separator = uint8_t(c);
}

void TTBase::SetActiveIndex(int n) {
    if (n < 0 || n >= IndexCount()) return;
    m_activeIndex = n;
    // While the base is closed the header is read now, so that the flags are up to date when
    // Unique() is asked on the next line. In an active base the header was read when the file was
    // opened.
    if (!m_active) ReadHeader(fkIndex, n);
    // In a non-unique index a search by key alone has to gather the whole group of equal keys (see
    // FindKey).
    m_fullSearch = !Unique();
}

// ---------------------------------------------------------------- open / close

int TTBase::OpenFile(int kind, int index, uint16_t mode) {
    if (kind == fkIndex && (index < 0 || index >= IndexCount())) {
        showError("Error: 964\rIndex file must be defined before operation");
        return -1;
    }
    if (!OpenStoreFile(kind, index, 1234, mode)) return kind == fkData ? -10 : (kind == fkIndex ? -20 : -30);
    int r = ReadHeader(kind, index);
    if (r != 0) {
        if (TTopFile* f = fileOf(kind, index)) f->Close();
        return r;
    }
    return 0;
}

void TTBase::CloseFile(int kind, int index) {
    TTopFile* f = fileOf(kind, index);
    // Nothing is written for a file that is already closed, so a changed header has to go out
    // while its file is still open.
    if (!f || !f->IsOpen()) return;
    // Headers hold the counts that inserts and deletes change in memory. They are written here
    // once per session, not after each entry.
    if (kind == fkData && m_headerDirty) WriteHeader(fkData, 0);
    if (kind == fkIndex && m_indexes[size_t(index)]->Dirty) WriteHeader(fkIndex, index);
    if (kind == fkLog && m_log.Dirty) WriteHeader(fkLog, 0);
    f->Close();
}

// The low two bits of the mode hold the kind of access, zero meaning read only. Mode 32, used for
// short lookups in this code, gives 32 & 3 = 0 and so counts as reading.
bool TTBase::writesAllowedWhileActive() const {
    return m_openMode == TTopFile::kCreate || (m_openMode & 3) != 0;
}

// Returns nothing, so a caller learns of a failed activation from the state, which then stays
// inactive.
void TTBase::SetActive(bool v) {
    if (v == m_active) return;
    if (!v) {
        CloseFile(fkLog, 0);
        CloseFile(fkData, 0);
        for (int i = 0; i < IndexCount(); ++i) CloseFile(fkIndex, i);
        m_active = false;
        return;
    }
    bool ok = true;
    // The log is needed just for writing, and its entry layout comes from the main index. It is
    // therefore skipped when reading or when no index is defined.
    if (writesAllowedWhileActive() && !m_indexes.empty()) ok = OpenFile(fkLog, 0, m_openMode) == 0;
    if (ok) ok = OpenFile(fkData, 0, m_openMode) == 0;
    // Each step runs only if the ones before it succeeded; ok stops the loop at the first index
    // that fails.
    for (int i = 0; ok && i < IndexCount(); ++i) ok = OpenFile(fkIndex, i, m_openMode) == 0;
    if (!ok) {
        // Do not leave files locked behind a failed activation.
        m_log.File->Close();
        m_dataFile.Close();
        for (auto& ix : m_indexes) ix->File->Close();
        return;
    }
    m_active = true;
}

// ---------------------------------------------------------------- entries

int32_t TTBase::fileEntryCount(TIndexInfo& info) {
    int64_t size = info.File->Size();
    if (size < info.HeaderSize || info.EntrySize <= 0) return 0;
    int64_t c = (size - info.HeaderSize) / info.EntrySize;
    return int32_t(std::min<int64_t>(c, INT32_MAX));
}

// Searches and inserts number the entries as if the waiting ones were already in the file, so
// those are added here.
int32_t TTBase::entryCountOnDisk(TIndexInfo& info) {
    const int32_t count = fileEntryCount(info);
    if (const TWaitingEntries* w = waitingOf(info)) return count + int32_t(w->list.size());
    return count;
}

// Returns the index in the list of the first waiting entry whose number is n or more, or the list
// size if there is none. With before = 2, 2, 5 the entries have numbers 2, 3 and 7, so
// firstFrom(4) returns 2.
size_t TTBase::TWaitingEntries::firstFrom(int32_t n) const {
    // Entry numbers of the list rise strictly (before + k).
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (int64_t(list[mid].before) + int64_t(mid) < n) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Finds the waiting list by the position of the definition in m_indexes, so both vectors have to
// keep the same order. The log is not in m_indexes and gets null, as does every index while
// inserts are not deferred.
TTBase::TWaitingEntries* TTBase::waitingOf(const TIndexInfo& info) {
    if (!m_deferInserts) return nullptr;
    for (size_t i = 0; i < m_indexes.size() && i < m_waiting.size(); ++i)
        if (m_indexes[i].get() == &info) return &m_waiting[i];
    return nullptr;
}

// An entry's bytes: from the file's view when there is one (no system call),
// else read. n < 0 means the current position.
bool TTBase::entryBytes(TIndexInfo& info, int32_t n, uint8_t* buf, const uint8_t*& p) {
    if (n >= 0) {
        if (const TWaitingEntries* w = waitingOf(info)) {
            const size_t k = w->firstFrom(n);
            if (k < w->list.size() && int64_t(w->list[k].before) + int64_t(k) == n) {
                p = reinterpret_cast<const uint8_t*>(w->bytes.data()) + size_t(w->list[k].slot) * size_t(info.EntrySize);
                return true;
            }
            // k waiting entries stand before number n, so the file's own number is that much
            // lower. With waiting numbers 2, 3 and 7, number 4 is the file's entry 4 - 2 = 2.
            n -= int32_t(k);  // the file's entry
        }
    }
    TTopFile& f = *info.File;
    int64_t off = n >= 0 ? int64_t(info.HeaderSize) + int64_t(n) * info.EntrySize : f.Position();
    if (off < 0) return false;
    int64_t size = 0;
    if (const uint8_t* v = f.BusyView(size)) {
        // An entry that does not lie wholly inside the view counts as the end of the file.
        if (off + info.EntrySize > size) return false;
        p = v + off;
    } else {
        if (f.ReadAt(off, buf, info.EntrySize) < info.EntrySize) return false;
        p = buf;
    }
    // Sequential reads go on from here; a read by number leaves the position
    // alone (ReadEntry moves it itself).
    if (n < 0) f.Seek(off + info.EntrySize, 0);
    return true;
}

TMDXrec TTBase::DecodeMainEntry(const TIndexInfo& info, const uint8_t* p) {
    TMDXrec e;
    if (info.Format == 0) {
        e.Pos = getI32(p);
        // The stored length byte can be as high as 255 while the area has 123 bytes, hence the
        // limit. A zero byte inside the area ends the name earlier.
        e.Name = zText(p + 5, std::min<int>(p[4], 123));
        e.Len = 0;
        // 2.x entries store no flags. A position of 1 or more stands for a live entry, so a
        // deleted one, written with -1, decodes with flag 0.
        e.Flags = e.Pos >= 1 ? 1 : 0;
    } else {
        e.Name = zText(p, info.KeyLength);
        e.Pos = getI32(p + info.KeyLength);
        e.Len = getI32(p + info.KeyLength + 4);
        e.Flags = p[info.KeyLength + 8];
    }
    return e;
}

TTDXrec TTBase::DecodeIndexEntry(const TIndexInfo& info, const uint8_t* p) {
    // The identifier may not reach past the entry even if the stored lengths do not add up, so it
    // is limited to what follows the key.
    return TTDXrec{zText(p, info.KeyLength),
                   zText(p + info.KeyLength, std::min(info.IdLength, info.EntrySize - info.KeyLength))};
}

bool TTBase::readMainEntryAt(TIndexInfo& info, int32_t n, TMDXrec& e) {
    uint8_t raw[256];
    const uint8_t* buf = nullptr;
    if (!entryBytes(info, n, raw, buf)) return false;
    e = DecodeMainEntry(info, buf);
    return true;
}

bool TTBase::readIndexEntryAt(TIndexInfo& info, int32_t n, TTDXrec& e) {
    uint8_t raw[512];
    const uint8_t* buf = nullptr;
    if (!entryBytes(info, n, raw, buf)) return false;
    e = DecodeIndexEntry(info, buf);
    return true;
}

// Writes one entry at p, which must have room for the larger of entrySize and keyLength + 9,
// because that much is blanked first. Names longer than the area are cut; shorter ones end in a
// zero byte followed by blanks.
void TTBase::putMainEntry(uint8_t* p, std::string_view name, int32_t pos, int32_t len, uint8_t flags, int keyLength,
                          int entrySize) const {
    std::memset(p, ' ', size_t(std::max(entrySize, keyLength + 9)));
    // The 2.x layout applies just to entries of the main index itself. Log entries beside a 2.x
    // index have the same key length of 123 but, by setLogDefaults, a size of 133, so they take
    // the layout below and keep their length and flags.
    if (entrySize == 128 && keyLength == 123 && !m_indexes.empty() && m_indexes[0]->Format == 0) {
        putI32(p, pos);
        size_t n = std::min<size_t>(name.size(), 123);
        p[4] = uint8_t(n);
        if (n) std::memcpy(p + 5, name.data(), n);
        if (n < 123) p[5 + n] = 0;
        return;
    }
    size_t n = std::min<size_t>(name.size(), size_t(keyLength));
    if (n) std::memcpy(p, name.data(), n);
    if (n < size_t(keyLength)) p[n] = 0;
    putI32(p + keyLength, pos);
    putI32(p + keyLength + 4, len);
    p[keyLength + 8] = flags;
}

std::string TTBase::encodeMainEntry(const TMDXrec& e, int keyLength, int entrySize) const {
    // The buffer follows what putMainEntry blanks, which can exceed the entry. For 2.x that is 123
    // + 9 = 132 bytes, cut back to 128 at the end.
    std::string b(size_t(std::max(entrySize, keyLength + 9)), ' ');
    putMainEntry(reinterpret_cast<uint8_t*>(b.data()), e.Name, e.Pos, e.Len, e.Flags, keyLength, entrySize);
    b.resize(size_t(entrySize));
    return b;
}

// The key and the identifier each have a fixed area, ended by a zero byte when the text is
// shorter. An empty identifier therefore starts with a zero, which is how a deleted entry is
// recognised.
void TTBase::putIndexEntry(uint8_t* p, std::string_view key, std::string_view id, const TIndexInfo& info) {
    std::memset(p, ' ', size_t(std::max(info.EntrySize, info.KeyLength + info.IdLength)));
    size_t kl = std::min<size_t>(key.size(), size_t(info.KeyLength));
    if (kl) std::memcpy(p, key.data(), kl);
    if (kl < size_t(info.KeyLength)) p[kl] = 0;
    size_t il = std::min<size_t>(id.size(), size_t(info.IdLength));
    if (il) std::memcpy(p + info.KeyLength, id.data(), il);
    if (il < size_t(info.IdLength)) p[size_t(info.KeyLength) + il] = 0;
}

std::string TTBase::encodeIndexEntry(const TTDXrec& e, const TIndexInfo& info) const {
    std::string b(size_t(std::max(info.EntrySize, info.KeyLength + info.IdLength)), ' ');
    putIndexEntry(reinterpret_cast<uint8_t*>(b.data()), e.Key, e.ID, info);
    b.resize(size_t(info.EntrySize));
    return b;
}

// Writes bytes at entry number n, either over the entry there or as a new one before it. While
// inserts are deferred, new entries go to the waiting list, and an overwrite goes to wherever the
// entry is held, list or file.
bool TTBase::writeEntryAt(TIndexInfo& info, int32_t n, const std::string& bytes, bool insert) {
    if (TWaitingEntries* w = waitingOf(info)) {
        if (bytes.size() != size_t(info.EntrySize)) return false;
        const size_t k = w->firstFrom(n);
        if (insert) {
            // The bytes are kept in order of arrival and just the small list is kept in entry
            // order, so an insert does not move the bytes of other entries. The slot ties the two
            // together.
            const uint32_t slot = uint32_t(w->bytes.size() / bytes.size());
            w->bytes += bytes;
            // before is the number of file entries ahead of the new one. With waiting numbers 2, 3
            // and 7, an insert at 5 gives k = 2 and before = 3. The old 7 moves one place on in
            // the list and so becomes 5 + 3 = 8 without being changed.
            w->list.insert(w->list.begin() + std::ptrdiff_t(k), TWaitingEntry{n - int32_t(k), slot});
            return true;
        }
        if (k < w->list.size() && int64_t(w->list[k].before) + int64_t(k) == n) {
            w->bytes.replace(size_t(w->list[k].slot) * bytes.size(), bytes.size(), bytes);
            return true;
        }
        n -= int32_t(k);  // the file's entry
    }
    TTopFile& f = *info.File;
    f.Seek(int64_t(info.HeaderSize) + int64_t(n) * info.EntrySize, 0);
    if (insert) return f.Insert(bytes.data(), int64_t(bytes.size()));
    return f.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
}

// Opens the file if needed and leaves it open, since a position would be lost on closing. Returns
// -1 for a kind without entries or without a file, and -4 if opening or seeking fails.
int TTBase::SeekEntry(int kind, int index, int32_t n) {
    if (kind != fkIndex && kind != fkLog) return -1;
    TTopFile* f = fileOf(kind, index);
    if (!f) return -1;
    if (!f->IsOpen() && OpenFile(kind, index, m_openMode) != 0) return -4;
    TIndexInfo& info = kind == fkLog ? m_log : *m_indexes[size_t(index)];
    return f->Seek(int64_t(info.HeaderSize) + int64_t(n) * info.EntrySize, 0) < 0 ? -4 : 0;
}

// Reads entry n of the main index, or the next one if n is negative. A closed file is opened just
// for this call, so reading on with a negative n makes sense only while the file is kept open.
// Returns -1 without an index, -3 if it cannot be opened, -4 for a failed seek and -5 for a failed
// read.
int TTBase::ReadEntry(int32_t n, TMDXrec& entry) {
    if (m_indexes.empty()) {
        showError("Error: 955\rIndex file must be defined before operation");
        return -1;
    }
    TIndexInfo& info = *m_indexes[0];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, 0, 346, 32)) return -3;
        opened = true;
        if (ReadHeader(fkIndex, 0) != 0) {
            info.File->Close();
            return -3;
        }
    }
    int r = 0;
    if (n >= 0 && info.File->Seek(int64_t(info.HeaderSize) + int64_t(n) * info.EntrySize, 0) < 0) r = -4;
    else if (!readMainEntryAt(info, -1, entry)) r = -5;  // reads on from the position
    if (opened) info.File->Close();
    return r;
}

// The counterpart of ReadEntry for keys and identifiers, with the same result codes and the same
// handling of a closed file.
int TTBase::ReadIndexEntry(int index, int32_t n, TTDXrec& entry) {
    if (index < 0 || index >= IndexCount()) {
        showError("Error: 956\rIndex file must be defined before operation");
        return -1;
    }
    TIndexInfo& info = *m_indexes[size_t(index)];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, index, 346, 32)) return -3;
        opened = true;
        if (ReadHeader(fkIndex, index) != 0) {
            info.File->Close();
            return -3;
        }
    }
    int r = 0;
    if (n >= 0 && info.File->Seek(int64_t(info.HeaderSize) + int64_t(n) * info.EntrySize, 0) < 0) r = -4;
    else if (!readIndexEntryAt(info, -1, entry)) r = -5;
    if (opened) info.File->Close();
    return r;
}

// Bisects the main index and returns the number of the entry with this name or, if there is none,
// the number at which it would have to be inserted. Among B, D and F a search for E returns 2. A
// miss shows in entry, which stays empty; a deleted entry is still found. -1 and -2 mean that
// there was no index to search.
int32_t TTBase::FindName(const std::string& name, TMDXrec& entry) {
    entry = TMDXrec{};
    if (m_indexes.empty()) {
        showError("Error: 91\rIndex file must be defined before operation");
        return -1;
    }
    TIndexInfo& info = *m_indexes[0];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, 0, 1003, 32)) return -2;
        opened = true;
        if (ReadHeader(fkIndex, 0) != 0) {
            info.File->Close();
            return -2;
        }
    }
    // Waiting entries are included, so the returned number can be handed to writeEntryAt as it is.
    int32_t lo = 0, hi = entryCountOnDisk(info) - 1;
    bool found = false;
    TMDXrec e;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (!readMainEntryAt(info, mid, e)) break;
        int r = Compare(e.Name, name);
        if (r < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (r == 0) {
                found = true;
                // With hi already at mid - 1 this ends the loop and leaves the match in lo.
                // Stopping at the first hit is enough because a name stands once in the main
                // index.
                lo = mid;
                entry = e;
            }
        }
    }
    if (found && info.Format == 0) entry.Flags = entry.Pos >= 1 ? 1 : 0;
    if (opened) info.File->Close();
    return lo;
}

bool TTBase::NameExists(const std::string& name) {
    TMDXrec e;
    int32_t r = FindName(name, e);
    // FindName also returns deleted entries, so finding the name is not sufficient; the entry must
    // be live.
    return r >= 0 && e.live();
}

// Answers in the order of names, repeated names included. Looks them all up in one go when the
// main index is open and nothing is waiting, otherwise one by one.
std::vector<bool> TTBase::NamesExist(std::span<const std::string> names) {
    std::vector<bool> exists(names.size(), false);
    if (names.empty()) return exists;
    if (!m_indexes.empty() && m_indexes[0]->File->IsOpen() && !m_deferInserts) {
        TStringTable strings;
        std::vector<uint32_t> numbers;
        numbers.reserve(names.size());
        for (const std::string& n : names) numbers.push_back(strings.intern(n));
        // Ranks depend on the whole set of texts, so they are computed after the last name has
        // been interned.
        strings.computeRanks(m_compareMethod);
        const std::vector<bool> live = namesOnFile(numbers, strings);
        // A result of another length means that the joint lookup gave no answer, and the single
        // lookups below take over.
        if (live.size() == names.size()) return live;
    }
    for (size_t i = 0; i < names.size(); ++i) exists[i] = NameExists(names[i]);
    return exists;
}

namespace {
struct KeySearch {
    int32_t pos = 0;
    bool found = false;
};
}  // namespace

// Searches the active index by key or, if search.ID is set, by key and identifier. Returns the
// number of the match or the place for inserting, so a caller tells them apart by whether found is
// empty. -1 means no index, -2 that it could not be opened. With m_fullSearch on and no
// identifier, all live entries of the key are gathered in m_foundEntries.
int32_t TTBase::FindKey(const TTDXrec& search, TTDXrec& found) {
    found = TTDXrec{};
    if (m_activeIndex >= IndexCount()) return -1;
    TIndexInfo& info = *m_indexes[size_t(m_activeIndex)];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, m_activeIndex, 346, 32)) return -2;
        opened = true;
        if (ReadHeader(fkIndex, m_activeIndex) != 0) {
            info.File->Close();
            return -2;
        }
    }
    int32_t count = entryCountOnDisk(info);
    int32_t lo = 0, hi = count - 1;
    bool hit = false;
    TTDXrec e;
    if (!search.ID.empty() && !(info.Flags & 1)) {
        // One key and identifier in a non-unique index. A deleted entry keeps
        // its key with an empty identifier wherever it stood, so a plain
        // bisection over key and identifier can step past the entry it looks
        // for. Keys stay in order, so the key's group is found by key; inside it
        // only live entries are compared, and a new entry goes before the first
        // live one that is not smaller (after any deleted ones there).
        int32_t result = findInGroup(info, search, count, hit);
        if (hit) readIndexEntryAt(info, result, found);
        if (opened) info.File->Close();
        return result;
    }
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (!readIndexEntryAt(info, mid, e)) break;
        int r = Compare(e.Key, search.Key);
        if (r == 0 && !search.ID.empty()) r = Compare(e.ID, search.ID);
        if (r < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (r == 0) {
                hit = true;
                lo = mid;
            }
        }
    }
    int32_t result = lo;
    if (!hit) {
        // Otherwise the entries of an earlier search would pass for results of this one.
        if (m_fullSearch) m_foundEntries.clear();
    } else if (!m_fullSearch || !search.ID.empty()) {
        readIndexEntryAt(info, lo, found);
    } else {
        m_foundEntries.clear();
        int32_t earliest = -1;
        // The bisection lands anywhere in the group, so it is walked both ways. With equal keys at
        // 4 to 7, 5 deleted and a landing at 6, this loop takes 6 and 4 and the next one takes 7.
        // The result is 4, and found is that entry.
        for (int32_t i = lo; i >= 0; --i) {
            if (!readIndexEntryAt(info, i, e) || Compare(e.Key, search.Key) != 0) break;
            if (!e.ID.empty()) {
                // Inserted at the front because the walk runs backwards; this keeps the list in
                // index order.
                m_foundEntries.insert(m_foundEntries.begin(), e);
                earliest = i;
            }
        }
        for (int32_t i = lo + 1; i < count && i < info.EntryCount; ++i) {
            if (!readIndexEntryAt(info, i, e) || Compare(e.Key, search.Key) != 0) break;
            if (!e.ID.empty()) m_foundEntries.push_back(e);
        }
        if (!m_foundEntries.empty()) found = m_foundEntries.front();
        // If the whole group is deleted, earliest stays -1 and the result remains the entry the
        // bisection met, with found empty.
        if (earliest >= 0) result = earliest;
    }
    if (opened) info.File->Close();
    return result;
}

namespace {
// Where texts stand against one text under a comparison, the text's sort key
// made once (see compareWithKey).
class TOrderAgainst {
public:
    // Keeps a view of the text, not a copy, so the text must outlive the object.
    TOrderAgainst(int method, std::string_view text) : m_method(method), m_text(text) {
        if (kalvor::collation::sortKeysFromTables(method)) kalvor::collation::appendSortKey(method, text, m_key);
    }
    // Negative, 0 or positive as compare(method, other, text).
    int of(std::string_view other) {
        return kalvor::collation::compareWithKey(m_method, other, m_text, m_key, m_other);
    }

private:
    int m_method;
    std::string_view m_text;
    std::string m_key, m_other;
};

// A fixed area up to its first zero byte.
std::string_view zView(const uint8_t* p, int len) {
    // The result points into the entry's own bytes, so it is valid until the next read into the
    // same buffer.
    const void* z = std::memchr(p, 0, size_t(len));
    return std::string_view(reinterpret_cast<const char*>(p), z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(len));
}
}  // namespace

// Three bisections over an open file: the start of the key's group, its end, and the identifier
// among the live entries inside it. Returns the matching entry with hit set, or the number at
// which a new entry belongs. With no entry of that key, g0 and g1 coincide and that place is
// returned.
int32_t TTBase::findInGroup(TIndexInfo& info, const TTDXrec& search, int32_t count, bool& hit) {
    hit = false;
    TOrderAgainst byKey(m_compareMethod, search.Key), byId(m_compareMethod, search.ID);
    const int idLength = std::min(info.IdLength, info.EntrySize - info.KeyLength);
    uint8_t raw[512];
    const uint8_t* p = nullptr;
    auto keyAt = [&] { return zView(p, info.KeyLength); };
    auto idAt = [&] { return zView(p + info.KeyLength, idLength); };
    auto read = [&](int32_t n) { return entryBytes(info, n, raw, p); };
    // The key's group [g0, g1). The first bisection also narrows where g1 can
    // be: [upLo, upHi].
    int32_t lo = 0, hi = count, upLo = 0, upHi = count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (!read(mid)) return lo;
        const int r = byKey.of(keyAt());
        if (r > 0) {
            hi = mid;
            // A larger key at mid means the group ends at mid or before; a smaller or equal one
            // means it ends after mid. With a group at 5 to 7 among 16 entries, the first pass
            // reads 8, 4, 6 and 5 and leaves [7, 8], so the second pass needs a single read.
            upHi = std::min(upHi, mid);
        } else {
            if (r < 0) lo = mid + 1;
            else hi = mid;
            upLo = std::max(upLo, mid + 1);
        }
    }
    const int32_t g0 = lo;
    lo = std::max(upLo, g0);
    hi = std::max(upHi, lo);
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (!read(mid)) break;
        if (byKey.of(keyAt()) <= 0) lo = mid + 1;
        else hi = mid;
    }
    const int32_t g1 = lo;
    // The first live entry whose identifier is not smaller.
    int32_t best = g1;
    lo = g0;
    hi = g1;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t j = mid;
        bool live = false;
        while (j < hi && read(j) && !(live = !idAt().empty())) ++j;
        if (j >= hi || !live) {
            // Nothing live lies between mid and hi, so the search goes on in the lower half.
            hi = mid;
            continue;
        }
        if (byId.of(idAt()) >= 0) {
            best = j;
            // The entries from mid up to j are deleted and cannot be the answer, so hi can drop to
            // mid instead of j. With identifiers A, deleted, C at 5 to 7, a search for B passes
            // from 6 to 7, notes 7, then finds A too small and returns 7.
            hi = mid;
        } else {
            lo = j + 1;
        }
    }
    // The entry is read again because p may by now point at another one that was looked at later.
    if (best < g1 && read(best) && byId.of(idAt()) == 0) hit = true;
    return best;
}

// Puts the names or keys of live entries into list, starting at entry first. count limits the
// texts delivered, not the entries read, since deleted ones are passed over. A count of 0 leaves
// the list untouched; a negative one stands for the index's entry count.
void TTBase::FillList(TStringList& list, int32_t first, int32_t count) {
    if (count == 0) return;
    if (m_indexes.empty() || m_activeIndex >= IndexCount()) {
        showError("Error: 952\rIndex file must be defined before operation");
        return;
    }
    list.clear();
    TIndexInfo& info = *m_indexes[size_t(m_activeIndex)];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, m_activeIndex, 346, 32)) return;
        opened = true;
        if (ReadHeader(fkIndex, m_activeIndex) != 0) {
            info.File->Close();
            return;
        }
    }
    // Done after the header has been read, because for a file opened here EntryCount comes from
    // there.
    if (count < 0) count = info.EntryCount;
    const int32_t total = count;
    int64_t size = info.File->Size();
    int64_t pos = int64_t(info.HeaderSize) + int64_t(std::max(first, 0)) * info.EntrySize;
    bool main = m_activeIndex == 0;
    int skip = m_progrDelay;
    uint8_t last = 0;
    int64_t steps = 0;
    // Entries are read in large blocks; the result is that of one read per entry.
    std::vector<uint8_t> block;
    // One block is about 1 MiB in whole entries, for example 16384 entries of 64 bytes. An entry
    // is not split between two blocks.
    const int64_t per = std::max<int64_t>(1, (1 << 20) / info.EntrySize);
    while (count > 0 && pos + info.EntrySize <= size) {
        int64_t n = std::min<int64_t>(per, (size - pos) / info.EntrySize);
        block.resize(size_t(n * info.EntrySize));
        info.File->Seek(pos, 0);
        int64_t got = info.File->Read(block.data(), int64_t(block.size()));
        if (got < info.EntrySize) break;
        // A short read can end inside an entry. Just the whole ones are used, and pos moves on by
        // that many, so the rest is read again with the next block.
        n = got / info.EntrySize;
        for (int64_t k = 0; k < n && count > 0; ++k) {
            const uint8_t* p = block.data() + k * info.EntrySize;
            if (main) {
                int32_t epos;
                uint8_t flags;
                std::string name;
                if (info.Format == 0) {
                    epos = getI32(p);
                    flags = epos >= 1 ? 1 : 0;
                    name = zText(p + 5, std::min<int>(p[4], 123));
                } else {
                    name = zText(p, info.KeyLength);
                    epos = getI32(p + info.KeyLength);
                    flags = p[info.KeyLength + 8];
                }
                if (epos > 0 && (flags & 1)) {
                    list.push_back(std::move(name));
                    --count;
                }
            } else {
                std::string key = zText(p, info.KeyLength);
                std::string id = zText(p + info.KeyLength, std::min(info.IdLength, info.EntrySize - info.KeyLength));
                if (!key.empty() && !id.empty()) {
                    list.push_back(m_pasteIDToList ? key + m_idSeparator + id : key);
                    --count;
                }
            }
            // Counting 100 per entry read gives a percentage by integer division: 250 entries of
            // 1000 give 25000 / 1000 = 25. The sum is 64 bits wide because it passes the 32-bit
            // range at some 21 million entries.
            steps += 100;
            reportProgress(skip, last, info.EntryCount != 0 && total != 0 ? int(steps / total) : 0);
        }
        pos += n * info.EntrySize;
    }
    if (opened) info.File->Close();
}

// Inserts, updates or deletes a main entry according to m_entryWriteMode. Returns 0 on success, -1
// without an index, -2 if the search failed, -4 for an update of a name that is not live and -5
// for a failed write.
int TTBase::WriteMainEntry(const TMDXrec& entryIn) {
    if (m_indexes.empty()) return -1;
    TIndexInfo& info = *m_indexes[0];
    TMDXrec entry = entryIn;
    // Cut before the search, so that the name looked for is the one that will be stored.
    if (int(entry.Name.size()) > info.KeyLength) entry.Name.resize(size_t(info.KeyLength));
    TMDXrec e;
    int32_t p = FindName(entry.Name, e);
    if (p < 0) return p == -1 ? -1 : -2;
    switch (m_entryWriteMode) {
        case ewInsert: {
            std::string b = encodeMainEntry(entry, info.KeyLength, info.EntrySize);
            // A position other than 0 means that the name is already there, perhaps deleted (-1).
            // Its entry is reused in place, which keeps the name single and EntryCount unchanged.
            if (e.Pos != 0) {
                writeEntryAt(info, p, b, false);
            } else {
                writeEntryAt(info, p, b, true);
                ++info.EntryCount;
            }
            ++info.LiveCount;
            info.Dirty = true;
            return 0;
        }
        case ewUpdate: {
            if (e.Pos <= 0) return -4;  // nothing to update: the caller must not think it stored
            std::string b = encodeMainEntry(entry, info.KeyLength, info.EntrySize);
            return writeEntryAt(info, p, b, false) ? 0 : -5;
        }
        case ewDelete: {
            if (!(e.Flags & 1)) return 0;
            // The entry stays in the file with its name, so the order holds for the bisection and
            // no later entry moves. Just the live count goes down.
            e.Pos = -1;
            e.Flags = 0;
            std::string b = encodeMainEntry(e, info.KeyLength, info.EntrySize);
            if (!writeEntryAt(info, p, b, false)) return -5;
            info.Dirty = true;
            --info.LiveCount;
            return 0;
        }
    }
    return 0;
}

// Inserts, updates or deletes an entry of a secondary index according to m_entryWriteMode. Index 0
// is refused because its entries have another layout.
bool TTBase::WriteIndexEntry(const TTDXrec& entryIn, int index) {
    if (index <= 0 || index >= IndexCount()) return false;
    TIndexInfo& info = *m_indexes[size_t(index)];
    TTDXrec entry = entryIn;
    // A key that is too long is cut to one less than the area, leaving room for the zero byte:
    // with 64 bytes, a key of 70 becomes 63. A key of exactly 64 stays whole.
    if (int(entry.Key.size()) > info.KeyLength) entry.Key.resize(size_t(info.KeyLength - 1));
    bool unique = info.Flags & 1;
    int keepActive = m_activeIndex;
    bool keepFull = m_fullSearch;
    // FindKey searches the active index, so this one is made active for the call. Full search is
    // off so that m_foundEntries keeps the caller's last result. Both are put back before any
    // return.
    m_activeIndex = index;
    m_fullSearch = false;
    TTDXrec e;
    // In a unique index the key alone identifies the entry, so it is found whatever identifier it
    // holds, even the empty one of a deleted entry. An insert then overwrites it.
    TTDXrec search{entry.Key, unique ? std::string() : entry.ID};
    int32_t p = FindKey(search, e);
    m_activeIndex = keepActive;
    m_fullSearch = keepFull;
    if (p < 0) return false;
    bool same = Compare(e.Key, entry.Key) == 0 && (unique || Compare(e.ID, entry.ID) == 0);
    // An empty found entry means nothing was there.
    if (e.Key.empty() && e.ID.empty()) same = false;
    switch (m_entryWriteMode) {
        case ewInsert:
            if (same) writeEntryAt(info, p, encodeIndexEntry(entry, info), false);
            else {
                writeEntryAt(info, p, encodeIndexEntry(entry, info), true);
                ++info.EntryCount;
            }
            ++info.LiveCount;
            info.Dirty = true;
            return true;
        case ewUpdate:
            if (!same) return false;
            writeEntryAt(info, p, encodeIndexEntry(entry, info), false);
            return true;
        case ewDelete:
            if (!same) return false;
            // Keeps the key and empties the identifier: the keys stay in order, and searches
            // recognise the entry as deleted.
            writeEntryAt(info, p, encodeIndexEntry(TTDXrec{entry.Key, std::string()}, info), false);
            --info.LiveCount;
            info.Dirty = true;
            return true;
    }
    return false;
}

// Adds many entries to a secondary index with one joint insert instead of one per entry. All
// places are looked up in the unchanged file first, then the new entries go in together, and
// entries that already exist are overwritten last.
bool TTBase::InsertIndexEntries(const std::vector<TTDXrec>& entriesIn, int index) {
    if (index <= 0 || index >= IndexCount()) return false;
    TIndexInfo& info = *m_indexes[size_t(index)];
    const bool unique = info.Flags & 1;
    std::vector<TTDXrec> entries = entriesIn;
    for (auto& e : entries)
        if (int(e.Key.size()) > info.KeyLength) e.Key.resize(size_t(info.KeyLength - 1));
    auto equal = [&](const TTDXrec& a, const TTDXrec& b) {
        return Compare(a.Key, b.Key) == 0 && (unique || Compare(a.ID, b.ID) == 0);
    };
    // The joint way needs entries that do not meet each other. Each place is looked up without
    // knowing of the other new entries, so two equal ones would both be inserted, where one by one
    // the second would overwrite the first.
    bool sequential = entries.size() < 2;
    for (size_t i = 0; i < entries.size() && !sequential; ++i)
        for (size_t j = i + 1; j < entries.size(); ++j)
            if (equal(entries[i], entries[j])) sequential = true;  // one would meet the other
    if (sequential) {
        TEntryWriteMode keep = m_entryWriteMode;
        m_entryWriteMode = ewInsert;
        bool ok = true;
        for (const auto& e : entries) ok = WriteIndexEntry(e, index) && ok;
        m_entryWriteMode = keep;
        return ok;
    }
    // Where each would go in the file as it is: inserting them one by one
    // places each at its own spot among the existing entries (see the merge).
    const int32_t count = entryCountOnDisk(info);
    struct Place {
        size_t i;
        int32_t pos;
        bool same;
    };
    std::vector<Place> places;
    for (size_t i = 0; i < entries.size(); ++i) {
        bool hit = false;
        int32_t pos;
        if (!unique) {
            // Called directly, with no search through the active index. Unlike FindKey,
            // findInGroup does not open the file, so it must be open already.
            pos = findInGroup(info, TTDXrec{entries[i].Key, entries[i].ID}, count, hit);
        } else {
            int keepActive = m_activeIndex;
            bool keepFull = m_fullSearch;
            m_activeIndex = index;
            m_fullSearch = false;
            TTDXrec found;
            pos = FindKey(TTDXrec{entries[i].Key, {}}, found);
            m_activeIndex = keepActive;
            m_fullSearch = keepFull;
            // A deleted entry still has its key and counts as a hit, so its place is used again.
            hit = !found.Key.empty() || !found.ID.empty();
        }
        if (pos < 0) return false;
        places.push_back({i, pos, hit});
    }
    // Several new entries can belong at the same place, and there the file gives no order between
    // them. Sorting by key, then by identifier, puts K before M when both go to position 3;
    // otherwise the bisections would fail later.
    std::stable_sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
        if (a.pos != b.pos) return a.pos < b.pos;
        int r = Compare(entries[a.i].Key, entries[b.i].Key);
        if (r == 0 && !unique) r = Compare(entries[a.i].ID, entries[b.i].ID);
        return r < 0;
    });
    std::vector<std::pair<int64_t, std::string>> inserts;
    std::vector<std::pair<int32_t, std::string>> overwrites;  // base position, bytes
    for (const auto& pl : places) {
        std::string bytes = encodeIndexEntry(entries[pl.i], info);
        // Positions refer to the file before any insert. Those of the inserts become byte offsets
        // in rising order.
        if (pl.same) overwrites.push_back({pl.pos, std::move(bytes)});
        else inserts.push_back({int64_t(info.HeaderSize) + int64_t(pl.pos) * info.EntrySize, std::move(bytes)});
    }
    // A failure returns before the counts are touched.
    if (!inserts.empty() && !info.File->InsertMany(inserts)) return false;
    for (const auto& [pos, bytes] : overwrites) {
        // Entries inserted at or before it pushed it along.
        int32_t shift = 0;
        // With new entries at positions 2 and 5, the old entry 5 now stands at 5 + 2 = 7. One
        // inserted at the same position counts too, as it goes in front.
        for (const auto& pl : places)
            if (!pl.same && pl.pos <= pos) ++shift;
        writeEntryAt(info, pos + shift, bytes, false);
    }
    // Overwritten entries were counted already, so just the inserted ones add to the total.
    info.EntryCount += int32_t(inserts.size());
    info.LiveCount += int32_t(entries.size());
    info.Dirty = true;
    return true;
}

// Sorts the caller's vector itself and adds its entries to the end of the log. With the log closed
// the result is true only if there was nothing to write.
bool TTBase::appendLogEntries(std::vector<TMDXrec>& entries) {
    // In the order of the data file, whatever order they were found in.
    std::stable_sort(entries.begin(), entries.end(), [](const TMDXrec& a, const TMDXrec& b) { return a.Pos < b.Pos; });
    TTopFile& f = *m_log.File;
    if (!f.IsOpen()) return entries.empty();
    f.Seek(0, 2);
    std::string out;
    const size_t piece = size_t(4) << 20;
    for (size_t k = 0; k < entries.size(); ++k) {
        std::string b = encodeMainEntry(entries[k], m_log.KeyLength, m_log.EntrySize);
        if (m_log.EntrySize > m_log.KeyLength + 9) b[size_t(m_log.KeyLength + 9)] = ' ';
        out += b;
        // Output is gathered into pieces of about 4 MiB to save system calls. The second condition
        // writes the remainder with the last entry.
        if (out.size() >= piece || k + 1 == entries.size()) {
            if (f.Write(out.data(), int64_t(out.size())) != int64_t(out.size())) return false;
            out.clear();
        }
    }
    return true;
}

// Adds a single entry to the end of the log. A closed log is a failure here, since there is an
// entry to store.
bool TTBase::AppendLogEntry(const TMDXrec& entry) {
    TTopFile& f = *m_log.File;
    if (!f.IsOpen()) return false;
    std::string b = encodeMainEntry(entry, m_log.KeyLength, m_log.EntrySize);
    if (m_log.EntrySize > m_log.KeyLength + 9) b[size_t(m_log.KeyLength + 9)] = ' ';
    f.Seek(0, 2);
    return f.Write(b.data(), int64_t(b.size())) == int64_t(b.size());
}
