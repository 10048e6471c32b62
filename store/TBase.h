// TTBase: a database of text records. A data file holds the records as CR LF
// lines behind a 256-byte header; index files of fixed-size sorted entries map
// record names (the main index) and field values (secondary indexes) to records;
// a deleted-record log lists dead records; a project file names it all.
//
// Results follow the store's conventions: 0 or a count on success, negative
// numbers on failure. Messages (only with Debug on) go to the delegate.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Collation.h"
#include "StringTable.h"
#include "StoreDelegate.h"
#include "TopFile.h"

using TStringList = std::vector<std::string>;

// A record's lines lying in the caller's memory, for a batch that need not
// copy them; the text they point into must outlive every use of the views.
using TRecordLines = std::span<const std::string_view>;

class TTBase;

// Records worked out for TTBase::AppendPrepared without the files: each
// record's values for each index, every string ranked under the store's
// comparison and the texts as they will be stored. Made by PrepareRecords on
// any thread, also while the store writes another batch; the records' lines
// must stay where they are until the batch is appended.
class TPreparedRecords {
public:
    // What the work depends on: the store's comparison and, per index, the
    // field it indexes and its key length (TTBase::BatchSettings).
    struct Settings {
        int compareMethod = 0;
        std::vector<std::pair<std::string, int>> indexes;
        bool operator==(const Settings&) const = default;
    };
    TPreparedRecords();
    ~TPreparedRecords();
    TPreparedRecords(TPreparedRecords&&) noexcept;
    TPreparedRecords& operator=(TPreparedRecords&&) noexcept;
    struct Data;
    std::unique_ptr<Data> d;
};

// The names or values a record gives an index: empty lines skipped, a value
// repeated (under the store's comparison) taken once.
TStringList indexValues(TTBase& db, const TStringList& rec, const std::string& field, int keyLength = 0);

enum TIndexFormat : uint8_t { if2_x = 0, if3_1 = 1, if3_2 = 2 };
enum TEntryWriteMode : uint8_t { ewInsert = 0, ewUpdate = 1, ewDelete = 2 };

// File kinds of OpenFile/ReadHeader/WriteHeader/OpenStoreFile.
enum : int { fkData = 16, fkIndex = 32, fkLog = 64 };

struct TMDXrec {
    std::string Name;
    int32_t Pos = 0;
    int32_t Len = 0;
    uint8_t Flags = 0;  // bit 0 live, bit 1 opened for writing
    bool live() const { return Pos > 0 && (Flags & 1); }
};

struct TTDXrec {
    std::string Key;
    std::string ID;
};

struct TIndexInfo {
    std::string FileName;
    std::unique_ptr<TTopFile> File = std::make_unique<TTopFile>();
    std::array<char, 9> Signature{};
    int Format = 2;  // 0 = 2.51, 1 = 3.1, 2 = 3.2
    int HeaderSize = 24;
    int EntrySize = 64;
    int32_t EntryCount = 0;
    int32_t LiveCount = 0;
    uint8_t Separator = 9;
    uint8_t Flags = 1;
    std::string IndexedBy;
    int KeyLength = 64;
    int IdLength = 0;
    bool Dirty = false;

    std::string signature() const;
    void setSignature(const std::string& s);
};

// Why the last operation failed, for a message that says which it is.
enum class TStoreFailure : uint8_t {
    sfNone = 0,
    sfBusy,           // another program holds a file past the time-out
    sfReadOnly,       // a file or its folder may not be written
    sfMissing,        // the data file does not exist
    sfNotStore,       // the data file's header is not the store's
    sfIndexMissing,   // an index file is missing: run reindex
    sfNeedsRepair,    // an interrupted pack or rebuild, or a failed undo: run check --repair
    sfDamagedEntry,   // an index entry does not match the data file: run check --repair
    sfNotFound,       // no live record has the name
    sfNameTaken,      // a name or unique key belongs to another record
    sfChanged,        // the record changed since it was read
    sfBadRecord,      // the record itself is not storable (no name, empty)
    sfWriteFailed,    // a write, flush or rename failed; nothing was changed
    sfForeignFile,    // a link or a non-file stands under a work file's name; nothing was changed
    sfUnfinished,     // a write failed after files began to be replaced: the marker stays, a repair finishes
    sfUnsound,        // the hive did not pass its check: it must be repaired before it is changed
    sfUnsafeShare,    // the hive's mount is known to lose other clients' writes: it is only read there
};

struct TTDBHeader {
    uint16_t HeaderLength = 256;
    std::string Signature;  // 80 bytes
    std::string Version;
    int32_t LiveCount = 0;
    int32_t DeletedCount = 0;
    int32_t LiveBytes = 0;
    int32_t DeletedBytes = 0;
    std::string PswToRead;
    std::string PswToWrite;
    uint8_t UserRights = 0;
    std::array<uint8_t, 140> Reserved{};
};

class TTBase {
public:
    using TNotifyEvent = std::function<void(TTBase& sender)>;
    using Clock = std::function<void(int& day, int& month, int& year)>;

    static constexpr uint8_t kPasswordMask = 0xA5;
    static const char* const kSignatureTemplate;

    TTBase();
    ~TTBase();
    TTBase(const TTBase&) = delete;
    TTBase& operator=(const TTBase&) = delete;

    // The host that shows messages and answers questions; may be null (then
    // every question takes its default: Cancel / No).
    void setDelegate(TStoreDelegate* d) { m_delegate = d; }
    TStoreDelegate* delegate() const { return m_delegate; }
    // Today's date for the creation stamp (tests set a fixed one).
    void setClock(Clock c) { m_clock = std::move(c); }

    // ---- properties ----
    int ActiveIndex() const { return m_activeIndex; }
    void SetActiveIndex(int n);
    bool CreateBackup() const { return m_createBackup; }
    void SetCreateBackup(bool v) { m_createBackup = v; }
    const std::string& DataName() const { return m_dataName; }
    void SetDataName(const std::string& name);
    const std::string& TDDName() const { return m_log.FileName; }
    bool Debug() const { return m_debug; }
    void SetDebug(bool v) { m_debug = v; }
    char IDSeparator() const { return m_idSeparator; }
    void SetIDSeparator(char c) { m_idSeparator = c; }
    char IDXSeparator() const;
    void SetIDXSeparator(char c);
    int BuffSize() const { return m_buffSize; }
    void SetBuffSize(int v) { m_buffSize = v > 0 ? v : 1; }
    int Capacity() const { return m_capacity; }
    void SetCapacity(int v) { m_capacity = v; }
    std::string IndexedBy() const;
    void SetIndexedBy(const std::string& name);
    TIndexFormat IndexFormat() const { return m_indexFormat; }
    void SetIndexFormat(TIndexFormat f);
    std::string IndexName() const;
    void SetIndexName(const std::string& name);
    uint8_t NameLen() const;
    void SetNameLen(uint8_t n);
    bool PasteIDToList() const { return m_pasteIDToList; }
    void SetPasteIDToList(bool v) { m_pasteIDToList = v; }
    uint16_t ProgrDelay() const { return m_progrDelay; }
    void SetProgrDelay(uint16_t v) { m_progrDelay = v; }
    uint8_t Progress() const { return m_progress; }
    bool Unique() const;
    void SetUnique(bool v);
    uint16_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(uint16_t t);
    const std::string& Version() const { return m_header.Version; }
    void SetVersion(const std::string& v) { m_header.Version = v; }
    bool WriteBack() const { return m_writeBack; }
    void SetWriteBack(bool v) { m_writeBack = v; }
    // The size of the pieces in which a batch writes an index anew (8 MiB).
    size_t RewritePiece() const { return m_rewritePiece; }
    void SetRewritePiece(size_t bytes) { m_rewritePiece = bytes; }
    TNotifyEvent OnProgrDisp;
    bool FullSearch() const { return m_fullSearch; }
    void SetFullSearch(bool v) { m_fullSearch = v; }
    bool Encoding() const { return m_encoding; }
    void SetEncoding(bool v);
    const std::string& ProjectName() const { return m_projectName; }
    void SetProjectName(const std::string& name);
    std::string ComponentVersion() const { return "1.0"; }
    TCompareMethod CompareMethod() const { return m_compareMethod; }
    void SetCompareMethod(TCompareMethod m) { m_compareMethod = m; }
    uint8_t FieldMode() const { return m_fieldMode; }
    void SetFieldMode(uint8_t m) { m_fieldMode = m; }
    const std::string& PswToRead() const { return m_header.PswToRead; }
    void SetPswToRead(const std::string& p) { m_header.PswToRead = p.substr(0, 8); }
    const std::string& PswToWrite() const { return m_header.PswToWrite; }
    void SetPswToWrite(const std::string& p) { m_header.PswToWrite = p.substr(0, 8); }
    bool AutoIndex() const { return m_autoIndex; }
    void SetAutoIndex(bool v) { m_autoIndex = v; }
    uint8_t UserRights() const { return m_header.UserRights; }
    void SetUserRights(uint8_t r);
    bool Active() const { return m_active; }
    void SetActive(bool v);
    uint16_t OpenMode() const { return m_openMode; }
    void SetOpenMode(uint16_t m) { m_openMode = m; }
    bool FilesReadOnly() const { return m_filesReadOnly; }

    // ---- header and record state ----
    const TTDBHeader& Header() const { return m_header; }
    TTDBHeader& Header() { return m_header; }
    bool HeaderDirty() const { return m_headerDirty; }
    uint8_t RecordKey() const { return m_recordKey; }
    TStringList& CurrentRecord() { return m_currentRecord; }
    const TStringList& StoredRecord() const { return m_storedRecord; }
    const TMDXrec& CurrentEntry() const { return m_currentEntry; }
    const TStringList& RecordNames() const { return m_recordNames; }
    std::vector<TTDXrec>& FoundEntries() { return m_foundEntries; }

    // ---- files ----
    bool OpenStoreFile(int kind, int index, int errorNumber, uint16_t mode);
    int ReadHeader(int kind, int index);
    bool WriteHeader(int kind, int index);
    int OpenFile(int kind, int index, uint16_t mode);
    void CloseFile(int kind, int index);
    TTopFile* fileOf(int kind, int index);
    // Index files read with mode 32 keep their descriptors between
    // operations (TTopFile::SetKeepHandle): a series of reads, such as the
    // searches of one window, saves opening them each time.
    void SetKeepIndexHandles(bool keep);

    // ---- indexes ----
    bool AddIndex(bool openExisting, const std::string& fileName, int format,
                  const std::string& fieldName, int keyLength, char separator, uint8_t flags);
    void ClearIndexes();
    int IndexCount() const { return int(m_indexes.size()); }
    TIndexInfo& GetIndexInfo(int n) { return *m_indexes.at(size_t(n)); }
    const TIndexInfo& GetIndexInfo(int n) const { return *m_indexes.at(size_t(n)); }
    TIndexInfo& LogInfo() { return m_log; }
    int32_t RecordCount() const { return m_indexes.empty() ? 0 : m_indexes[0]->EntryCount; }
    int SeekEntry(int kind, int index, int32_t n);
    int ReadEntry(int32_t n, TMDXrec& entry);
    int ReadIndexEntry(int index, int32_t n, TTDXrec& entry);
    int32_t FindName(const std::string& name, TMDXrec& entry);
    bool NameExists(const std::string& name);
    // NameExists for each of `names`, with one look at the index's size and
    // one pass over it in order when the files are held open.
    std::vector<bool> NamesExist(std::span<const std::string> names);
    int32_t FindKey(const TTDXrec& search, TTDXrec& found);
    void FillList(TStringList& list, int32_t first = 0, int32_t count = -1);
    // Calls `f` for every entry of index `index` in file order from entry
    // `first` on, without copying
    // (key and identifier of a secondary entry; name and an empty identifier of
    // a main entry, with `live` telling a tombstone). Stops when `f` returns
    // false. Returns false when the index cannot be read.
    using EntryVisitor = std::function<bool(std::string_view key, std::string_view id, bool live)>;
    bool ForEachEntry(int index, const EntryVisitor& f, int32_t first = 0);
    // Calls `f` with the name and text of every live record (the bytes as
    // stored, transform undone), in the order the records lie in the data
    // file: the primary index is read whole and the data file front to back
    // in chunks of 4 MiB (for the old index layout, record by record in index
    // order). Stops when `f` returns false.
    using RecordTextVisitor = std::function<bool(std::string_view name, std::string_view text)>;
    bool ForEachRecord(const RecordTextVisitor& f);
    bool ForEachRecordText(const std::function<bool(std::string_view text)>& f);
    // The same with the texts as the data file holds them: every byte still
    // xor `key` (0 when the records are not encoded), which comes with each
    // text. For scans that test few bytes of a record and undo the transform
    // only where they need the text.
    using StoredRecordVisitor = std::function<bool(std::string_view name, std::string_view stored, uint8_t key)>;
    bool ForEachStoredRecord(const StoredRecordVisitor& f);
    int Compare(const std::string& a, const std::string& b) const {
        return kalvor::collation::compare(m_compareMethod, a, b);
    }
    TEntryWriteMode EntryWriteMode() const { return m_entryWriteMode; }
    void SetEntryWriteMode(TEntryWriteMode m) { m_entryWriteMode = m; }
    int WriteMainEntry(const TMDXrec& entry);
    bool WriteIndexEntry(const TTDXrec& entry, int index);
    bool AppendLogEntry(const TMDXrec& entry);
    // An entry decoded from its bytes in a file of `info`'s layout.
    static TMDXrec DecodeMainEntry(const TIndexInfo& info, const uint8_t* p);
    static TTDXrec DecodeIndexEntry(const TIndexInfo& info, const uint8_t* p);
    // WriteIndexEntry in insert mode for each entry in turn, with the file's
    // tail moved once for all of them.
    bool InsertIndexEntries(const std::vector<TTDXrec>& entries, int index);

    // ---- failures ----
    TStoreFailure LastFailure() const { return m_failure; }
    static const char* FailureText(TStoreFailure f);
    // The file that marks a pack or rebuild in progress (the data file's name
    // with the extension ".krb"). Left behind by one that did not finish, it
    // makes reads and writes refuse until Repair (or Reindex) removes it.
    std::string MarkerName() const;
    bool MaintenanceInterrupted() const;

    // ---- records ----
    // Results besides those of the record operations: -8 the index entry does
    // not match the data file (the text there is not the record asked for),
    // -9 an interrupted pack or rebuild must be repaired first.
    int ReadRecord(const std::string& name, TStringList* list, uint16_t mode = 32);
    int ReadRecordAt(const TMDXrec& entry, TStringList* list);
    bool AppendRecord(const TStringList* list, bool lock = false);
    bool UpdateRecord(bool lock = false);
    bool DeleteRecord();
    bool AppendOrUpdateRecord(const TStringList* list, bool lock = false);
    // Saving an edit made over time: stores `changed` in place of the record
    // that `asRead` was read from, found again by its first name under the
    // exclusive hold, whatever happened to the files meanwhile (a pack moves
    // records). Returns 0 when stored; -4 when no live record has that name any
    // more; -7 when the record no longer reads exactly as `asRead` (another
    // program changed it: nothing is stored); -2 when the files could not be
    // had (busy, read-only: see LastFailure); -5 when a write failed (nothing
    // changed); -9 when the hive must be repaired first; -1 without indexes.
    int UpdateRecordAsRead(const TStringList& asRead, const TStringList& changed, bool lock = false);
    void SetCurrentRecord(const TStringList& list) { m_currentRecord = list; }
    void ClearRecord();
    bool FilesExist();
    bool IndexFilesExist();
    bool IsReadOnly();

    // ---- fields (null list = CurrentRecord) ----
    bool GetField(const TStringList* list, const std::string& name, TStringList& target);
    std::string GetFieldText(const TStringList* list, const std::string& name);
    std::string GetFieldLine(const TStringList* list, const std::string& name, int n);
    bool SetField(TStringList* list, const std::string& name, const TStringList* values);
    bool SetFieldLine(TStringList* list, const std::string& name, const std::string& value, int n);
    void GetFieldNames(const TStringList* list, TStringList& target);
    // The value lines of field `name` in `record`, as GetField finds them
    // (the lines after its first tag, up to the next tag), field mode aside.
    static TRecordLines FieldLines(TRecordLines record, std::string_view name);
    // The same for several fields in one pass: out[k] for names[k].
    static void FieldLines(TRecordLines record, std::span<const std::string_view> names, std::span<TRecordLines> out);
    static int32_t TextLength(const TStringList& list);

    // ---- maintenance ----
    // Rebuilds every index. The files are exactly those of inserting the
    // entries one at a time in data-file order; they are built by sorting.
    int Reindex(bool keepHeaders = false);
    // The same rebuild, inserting each entry into the files one at a time.
    // Quadratic; kept as the reference the fast rebuild is checked against.
    int ReindexIncremental(bool keepHeaders = false);
    int Pack();
    // Older live copies of records (left by an update cut short) that the last
    // reindex, pack or repair marked dead.
    size_t MendedCopies() const { return m_superseded.size(); }
    // Verifies that the indexes and the header counters match the data file;
    // every problem found is added to `problems` (English). True when none.
    bool Check(TStringList& problems);
    // The check made when a hive is opened: the marker, every file's header
    // and length, and every live main-index entry within the data file; no
    // scan of the records. Problems found are added (English). A store that
    // fails it (or Check) refuses writes (sfUnsound) until a reindex or
    // repair succeeds.
    bool QuickCheck(TStringList& problems);
    bool Unsound() const { return m_unsound; }
    // What opening a hive mended.
    struct TMendReport {
        bool needed = false;      // the quick check failed
        bool mended = false;      // a repair ran and the hive is sound now
        bool marker = false;      // a pack, rebuild or batch had not finished
        int result = 0;           // the repair's result (records), or negative
        size_t olderCopies = 0;   // older live copies marked dead
        TStringList found;        // what the quick check found (English)
        TStoreFailure failure = TStoreFailure::sfNone;  // why it could not be mended
    };
    // Runs the quick check and, when it fails, repairs the hive under the
    // exclusive hold (once any other holder has let go, the check is made
    // again first). Progress goes through OnProgrDisp.
    TMendReport MendIfNeeded();
    // Makes a damaged store sound: an older copy of a record that a later copy
    // replaced (left live by an interrupted update) is marked deleted, then
    // every index is rebuilt. Returns the rebuild's result.
    int Repair();

    // ---- batches ----
    // Appends many records under one exclusive hold of the files: the text is
    // written in one piece and every index is rewritten once. The files end
    // exactly as after AppendRecord for each record in turn; the result lists,
    // per record, whether it was stored.
    std::vector<bool> AppendRecords(const std::vector<TStringList>& records);
    // The same for records whose lines lie in the caller's memory.
    std::vector<bool> AppendRecords(std::span<const TRecordLines> records);
    // The same in two steps: PrepareRecords does the work that needs no file
    // (on any thread, with the settings BatchSettings gave while no other
    // thread used the store), AppendPrepared the append. A field mode set
    // before the append applies as in AppendRecords; records prepared under
    // other settings than the store's are prepared again.
    // `texts`, when given, holds each record's text as it is stored (every
    // line ended by CR LF) with the record's lines lying in it: the batch is
    // then written from there without a copy. A record whose lines lie
    // elsewhere is copied as without it.
    TPreparedRecords::Settings BatchSettings() const;
    static TPreparedRecords PrepareRecords(std::span<const TRecordLines> records,
                                           const TPreparedRecords::Settings& settings, uint8_t fieldMode = 0,
                                           std::span<const std::string_view> texts = {});
    std::vector<bool> AppendPrepared(TPreparedRecords& prepared);
    // Replaces each record that has the first name of a given record, under one
    // hold of the files; the files end exactly as after UpdateRecord for each
    // in turn, but each index is rewritten once for all the entries the batch
    // inserts. Records whose name is not found are not stored.
    std::vector<bool> UpdateRecords(const std::vector<TStringList>& records);

    // ---- set-up ----
    int LoadProject(const std::string& name);
    // The files the last project file loaded names outside its own folder
    // (an absolute path, a sub-folder, ".."): kept as named, but a caller
    // that takes project files from outside refuses them.
    const TStringList& ProjectPathsOutside() const { return m_projectOutside; }
    bool SaveProject(const std::string& name);
    bool CreateDatabase(const std::string& name, bool mainIndex);
    void Assign(const TTBase& source);

    // ---- header helpers ----
    void SetDefaultHeader();
    static std::string VersionOf(TIndexFormat f);
    static std::string maskPassword(const std::string& p);
    static std::string unmaskPassword(const char* bytes8);

    // One entry to be merged into an index: for the main index `key` is the name
    // and pos/len/flags the entry; for a secondary index `key` is the value and
    // `id` the record's first name. Strings are indexes into a TStringTable.
    // When items carry record numbers (`id` for the main index, `pos` for a
    // secondary one; 0 = none), repeats within one record count as one insert.
    // Items are kept in arrival order; main entries are stored live (flags 1).
    struct TMergeItem {
        uint32_t key;
        uint32_t id;
        int32_t pos;
        int32_t len;
    };
    // Reserved to the number of items before they are added.
    using TMergeItems = kalvor::store::THugeVector<TMergeItem>;

private:
    // The files one write operation opened, to be closed at its end.
    struct WriteOp {
        bool failed = false;
        bool openedData = false;
        bool openedLog = false;
        std::vector<int> opened;  // indexes opened by this operation
        // State before the operation, put back when it fails.
        TTDBHeader header;
        TStringList current, stored, names;
        TMDXrec entry;
    };
    // Index and log files being rebuilt beside the ones in use.
    struct TRebuild {
        std::vector<std::string> oldNames;
        std::vector<bool> switched;
        std::vector<bool> built;  // false: the index file in use is kept as it is
        std::string oldLog;
        bool logSwitched = false;
    };
    // Opens a new file for each index (and the log) under a temporary name and
    // writes it from the open data file; the header counters are recounted.
    int buildIndexes(TRebuild& rb, bool keepHeaders, bool incremental);
    // After a pack: the main index as it was with every live entry moved to
    // its record's new place; false when an entry does not lead to a record
    // start (the index did not match the data file: rebuild instead).
    // `ends[m]` is where the record after live record m starts (any kind), or
    // the file's end.
    bool remapMainIndex(TTopFile& old, const std::vector<std::pair<int64_t, int64_t>>& moves,
                        const std::vector<int64_t>& ends, TRebuild& rb);
    // Closes and deletes the new files; the ones in use stay.
    void dropBuilt(TRebuild& rb);
    // Puts the new files in place (their locks go with them). False when a
    // rename failed: data and indexes may disagree, the marker stays.
    bool putBuilt(TRebuild& rb);
    // Holds every existing index file and the log exclusively.
    bool holdIndexFiles(std::vector<TTopFile>& held, TTopFile& heldLog);
    bool writeMarker(const char* what);
    bool removeMarker();
    // Deletes the work files (regular files only) an interrupted pack,
    // rebuild or batch left in the hive's folders.
    void removeLeftovers();
    // Appends log entries in the order of their places in the data file.
    bool appendLogEntries(std::vector<TMDXrec>& entries);
    bool dataStartsWithRecord();
    void setFailureFromOpen(TTopFile& f, int r);
    // Finds the record last read again by its first name, under the hold of a
    // write; with `requireSame` its text must still be what was read.
    bool refreshStored(bool requireSame);
    // An entry whose place lies inside the data file after the header.
    bool entryFits(const TMDXrec& e);
    int reindexImpl(bool keepHeaders, bool incremental);
    void checkOrder(int index, const std::function<void(const std::string&)>& report);
    void checkLog(bool logReadable, const std::vector<std::pair<int64_t, int32_t>>& dead,
                  const std::function<void(const std::string&)>& report);
    // Writes every index from one scan of the data file, by sorting; counts the
    // records into the data header and logs the dead ones. Negative when an
    // index cannot be written.
    // With `sink`, the entries go to it instead of the files (index, bytes of
    // whole entries in the file's layout, in order), and the dead records to
    // `deadOut` instead of the log (older live copies are only noted).
    using TEntrySink = std::function<bool(int index, const uint8_t* entries, size_t bytes)>;
    int rebuildSorted(const TEntrySink* sink = nullptr, std::vector<TMDXrec>* deadOut = nullptr);
    static constexpr int kScanLive = 1;
    static constexpr int kScanDead = 2;
    // The value lines one record gives each index, transform undone, in order.
    struct TRecordValues {
        std::string text;
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> spans;  // per index: offset, length
        size_t count(int index) const { return spans[size_t(index)].size(); }
        std::string_view at(int index, size_t k) const {
            const auto& s = spans[size_t(index)][k];
            return std::string_view(text).substr(s.first, s.second);
        }
    };
    // Walks the records of the open data file line by line, as reindexing sees
    // them (no copies per line). Stops when `onRecord` returns false.
    using RecordVisitor = std::function<bool(int kind, int64_t start, int32_t length, const TRecordValues& values)>;
    bool walkRecords(bool progress, const RecordVisitor& onRecord);
    using ScanCallback = std::function<bool(int kind, int64_t start, int32_t length, std::vector<TStringList>& values)>;
    // walkRecords with the values as string lists; with `dedupe` a value
    // repeated within a record (under the comparison) is passed once.
    bool scanRecords(bool progress, const ScanCallback& onRecord, bool dedupe = true);
    int mergeIndex(int index, const TMergeItems& items, const TStringTable& strings, TTopFile& out);
    // For each of `names` (string numbers of `strings`, ranked), whether a
    // live record of that name is in the main index; empty when the index
    // cannot be read. One pass in rank order instead of a search per name.
    std::vector<bool> namesOnFile(const std::vector<uint32_t>& names, const TStringTable& strings);
    std::string indexHeaderBytes(const TIndexInfo& info) const;
    // `syncFolder` false leaves flushing the folder (the rename) to the
    // caller, who puts several files in place and flushes it once.
    bool replaceIndexFile(int index, const std::string& temp, bool syncFolder = true);

    // Flushes the folders of `files` (each folder once); false when one fails.
    bool syncFoldersOf(const std::vector<std::string>& files);
    // While a batch of updates runs, an entry inserted into an index waits in
    // memory instead of moving every entry after it; entries of the file that
    // only change are written in place at once. Searches, reads and writes of
    // the index's entries by number see the waiting entries where they stand,
    // so every step of the batch finds the index exactly as one-by-one updates
    // leave it, and the index is written out once at the end.
    struct TWaitingEntry {
        int32_t before;  // entries of the file ahead of it
        uint32_t slot;   // where its bytes lie in `bytes`, in entries
    };
    struct TWaitingEntries {
        // In index order: the k-th stands at entry number before + k.
        std::vector<TWaitingEntry> list;
        std::string bytes;  // the entries as the file will hold them, in the order they came
        // The first waiting entry whose number is not below `n`.
        size_t firstFrom(int32_t n) const;
    };
    // The waiting entries of `info`, or null when its inserts go to the file.
    TWaitingEntries* waitingOf(const TIndexInfo& info);
    // Writes the waiting entries of `index` into it: the index is rewritten
    // once through a temporary file put in place by rename (in place when that
    // file cannot be written).
    bool putPendingInPlace(int index);
    int message(const std::string& text, TMsgType type, TMsgButtons buttons);
    void showError(const std::string& text) { message(text, TMsgType::mtError, TMsgButtons::mbCancel); }
    void reportProgress(int& skip, uint8_t& last, int percent);
    TTopFile& dataFile() { return m_dataFile; }
    void applyVersionToSignature(const std::string& version);
    void applyEncodingLetter(bool v);
    void stampCreation();
    void parseSignature();
    void setIndexDefaults(int n, int format);
    void setLogDefaults();
    void rebuildIndexedByList();
    int fieldIndexOf(const TStringList& list, const std::string& name) const;
    static bool isTag(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == '$'); }
    // Entries of the index: those of its file and any waiting ones.
    int32_t entryCountOnDisk(TIndexInfo& info);
    // Entries of the index's file alone.
    static int32_t fileEntryCount(TIndexInfo& info);
    bool entryBytes(TIndexInfo& info, int32_t n, uint8_t* buf, const uint8_t*& p);
    bool readMainEntryAt(TIndexInfo& info, int32_t n, TMDXrec& e);
    bool readIndexEntryAt(TIndexInfo& info, int32_t n, TTDXrec& e);
    int32_t findInGroup(TIndexInfo& info, const TTDXrec& search, int32_t count, bool& hit);
    // Entry bytes into `p`, which has room for max(entry size, key length + 9)
    // bytes (main) or max(entry size, key length + id length) (secondary).
    void putMainEntry(uint8_t* p, std::string_view name, int32_t pos, int32_t len, uint8_t flags, int keyLength,
                      int entrySize) const;
    static void putIndexEntry(uint8_t* p, std::string_view key, std::string_view id, const TIndexInfo& info);
    std::string encodeMainEntry(const TMDXrec& e, int keyLength, int entrySize) const;
    std::string encodeIndexEntry(const TTDXrec& e, const TIndexInfo& info) const;
    bool writeEntryAt(TIndexInfo& info, int32_t n, const std::string& bytes, bool insert);
    bool readRecordText(const TMDXrec& entry, TStringList& out);
    template <class Visit>
    bool scanRecords(const Visit& f, bool undoTransform);
    bool openForWrite(WriteOp& op, const TStringList& fieldsFrom, const TStringList* fieldsAlso,
                      bool withLog, int dataErr);
    // Writes the changed headers and closes the files. When the operation or
    // any write of it failed, every file is put back as it was first (or, when
    // that fails, the marker asks for a repair). Returns whether it committed.
    bool closeAfterWrite(WriteOp& op, bool success, bool headersOnlyOnSuccess);
    void beginJournals(WriteOp& op);
    bool finishBatch(WriteOp& op, bool ok);
    bool anyWriteFailed();
    bool rollbackWrite(WriteOp& op);
    bool doAppend(const TStringList* list, bool lock);
    bool doUpdate(bool lock, bool logReplaced);
    bool doDelete();
    bool writesAllowedWhileActive() const;
    std::string tempIndexName(int i) const;
    bool replaceFile(const std::string& temp, const std::string& target, bool keepBackup = true, bool* renamed = nullptr,
                     bool syncFolder = true);
    static bool fileExists(const std::string& name);

    TStoreDelegate* m_delegate = nullptr;
    Clock m_clock;
    TStoreFailure m_failure = TStoreFailure::sfNone;
    TStringList m_projectOutside;
    bool m_unsound = false;
    bool m_quickHeldOnly = false;  // the last quick check failed only on files held elsewhere
    // True (with sfUnsound) when writes must wait for a repair.
    bool refuseUnsound();
    // True (with sfUnsafeShare) when the data file's mount is one where
    // writes are known to get lost; asked once per data file name.
    bool refuseUnsafeShare();
    std::string m_shareCheckedFor;
    bool m_unsafeShare = false;
    // Places of older live copies the last rebuild found (and marked dead).
    std::vector<int32_t> m_superseded;

    TTDBHeader m_header;
    bool m_headerDirty = false;
    uint8_t m_recordKey = 0;
    TTopFile m_dataFile;
    std::vector<std::unique_ptr<TIndexInfo>> m_indexes;
    TStringList m_indexedByList;
    TIndexInfo m_log;

    int m_activeIndex = 0;
    bool m_createBackup = true;
    std::string m_dataName;
    bool m_debug = true;
    bool m_keepIndexHandles = false;
    // The block buffer of ForEachEntry, kept for the next scan (a visitor
    // that scans again meanwhile gets its own).
    std::vector<uint8_t> m_entryBlock;
    bool m_entryBlockInUse = false;
    char m_idSeparator = '\t';
    int m_buffSize = 4096;
    int m_capacity = 32000;
    TIndexFormat m_indexFormat = if2_x;
    bool m_pasteIDToList = false;
    uint16_t m_progrDelay = 0;
    uint8_t m_progress = 0;
    uint16_t m_timeOut = 30;
    bool m_writeBack = false;
    size_t m_rewritePiece = size_t(8) << 20;
    bool m_fullSearch = false;
    bool m_encoding = false;
    std::string m_projectName;
    TCompareMethod m_compareMethod = cmCompareText;
    uint8_t m_fieldMode = 0;
    bool m_autoIndex = true;
    bool m_active = false;
    uint16_t m_openMode = 32;
    bool m_filesReadOnly = false;
    bool m_dataExists = false;

    TStringList m_currentRecord;
    TStringList m_storedRecord;
    TMDXrec m_currentEntry;
    TStringList m_recordNames;
    std::vector<TTDXrec> m_foundEntries;
    TEntryWriteMode m_entryWriteMode = ewInsert;
    std::vector<int> m_affectedIndexes;
    // Inserts into the indexes wait in m_waiting (see TWaitingEntries).
    bool m_deferInserts = false;
    // An index of the running batch could not be rewritten or opened again:
    // the batch stores nothing more.
    bool m_batchFailed = false;
    bool m_batchRenamed = false;
    bool m_batchMarked = false;
    std::vector<TWaitingEntries> m_waiting;  // per index
};
