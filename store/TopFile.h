// One file of the record store: opened with an access and sharing mode, retried
// while another process holds it, read and written in blocks and lines through
// the store's one-byte transform.
//
// Sharing modes are advisory flock() locks on the open descriptor, taken without
// blocking and retried until the deadline:
//   32 -> read, LOCK_SH          16/48 + access, 18, 17, 1, 65535 -> LOCK_EX
//   64 + access -> no lock
// Every process that opens a hive goes through this class, so two programs on one
// hive keep out of each other's way exactly as the sharing modes promise.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TTopFile {
public:
    static constexpr uint16_t kCreate = 65535;
    // A work file of the store's own (a file built beside the one it will
    // replace, a marker): created new and never through a link. A regular file
    // left under the name by a run that did not finish is removed first; a
    // link or anything that is not a regular file is refused (Open gives -3,
    // LastError ELOOP). The file is then open as with kCreate.
    static constexpr uint16_t kCreateWork = 65534;

    TTopFile() = default;
    ~TTopFile();
    TTopFile(const TTopFile&) = delete;
    TTopFile& operator=(const TTopFile&) = delete;

    // Handle (> 0) on success; -1 empty name; -2 missing file opened without write
    // access; -3 no handle before the deadline.
    int Open(const std::string& name, uint16_t mode);
    // Same retry loop; the caller owns and closes the returned descriptor.
    // Returns a value <= 0 on failure (-1 for an empty name).
    int OpenHandle(const std::string& name, uint16_t mode);
    bool Close();
    bool IsOpen() const { return m_handle > 0; }

    // Keeping the descriptor between operations: with it set, Close of a
    // file opened for reading with mode 32 gives up the sharing lock but
    // keeps the descriptor, and the next Open of the same name with mode 32
    // takes the lock on it again (waiting as an open does), provided the name
    // still leads to that file; when a pack or rebuild has put another file
    // under the name meanwhile, the kept descriptor is closed and the name
    // opened anew. Between the two nothing is held that keeps another
    // process out. Not on file systems that may cache other clients' writes.
    // Clearing it closes a kept descriptor.
    void SetKeepHandle(bool keep);
    bool KeepsHandle() const { return m_keep; }
    bool HasKeptHandle() const { return m_kept > 0; }
    // The file's attributes as they were when its lock was taken; while a
    // file opened with mode 32 is open nothing can change them (writers need
    // the exclusive lock). Null for other modes.
    const struct stat* LockedStat() const { return m_lockedKnown ? &m_locked : nullptr; }

    int64_t Position() const;
    int64_t Size() const;
    bool Eof() const;
    int64_t Seek(int64_t offset, int origin);

    // Byte count read (bytes past HeaderSize are transformed back), or -1 closed.
    int64_t Read(void* buffer, int64_t count);
    // Reads without the transform.
    int64_t ReadRaw(void* buffer, int64_t count);
    // Reads at `offset` (transformed back like Read) without moving the
    // position; through the view when the file is mapped.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
    // The same read made by the kernel even when the file is mapped: a long
    // run costs one copy and no faults on pages of the view not touched yet.
    int64_t ReadAtUnmapped(int64_t offset, void* buffer, int64_t count);
    std::string ReadLine();
    int64_t Write(const void* buffer, int64_t count);
    int64_t WriteRaw(const void* buffer, int64_t count);
    bool WriteString(const std::string& s);
    bool Insert(const void* buffer, int64_t count);
    // Several insertions at once, each at an offset of the file as it is now
    // (ascending; equal offsets keep their order). The file ends as after
    // inserting them one by one, but every byte after the first offset moves
    // only once. Leaves the position undefined.
    bool InsertMany(const std::vector<std::pair<int64_t, std::string>>& inserts);
    // Forces written data to the disk.
    bool Flush();
    // Flush for a file on a shared file system that was written since it was
    // opened or last flushed (elsewhere true): another client taking the lock
    // next reads what was written only once it has reached the server.
    bool FlushShared() { return !m_shared || !m_dirty || Flush(); }
    // Starts writing `count` bytes from `offset` to the disk and returns
    // without waiting, so that the disk works while the caller goes on and a
    // later Flush finds less to do. Only a hint: Flush still decides.
    void StartWriteBack(int64_t offset, int64_t count);

    // Journal of one write operation: from BeginJournal on, every change made
    // through this object (writes, insertions, size changes) first keeps what
    // it replaces, so Rollback can put the file back as it was; any failed or
    // short write is remembered (Failed). EndJournal forgets it all; Close too.
    void BeginJournal();
    void EndJournal();
    bool Journaling() const { return m_journaling; }
    bool Failed() const { return m_failed; }
    // Undoes the journal's changes, last first. False when the file could not
    // be put back.
    bool Rollback();
    // Exchanges the open files (and their settings) of two objects.
    void Swap(TTopFile& other);
    // Gives the open file another name (the lock stays with the file).
    bool RenameTo(const std::string& name);
    // errno of the last open attempt that failed (EWOULDBLOCK while another
    // process holds the file).
    int LastError() const { return m_lastError; }
    // The whole file mapped for reading, or null (empty file, no mapping). While
    // the handle is open with a sharing lock no other process may change the
    // file, and every write through this object drops the view, so the bytes
    // seen are the file's. Not transformed.
    const uint8_t* View(int64_t& size);
    // The view when the file is mapped already or has been read from often
    // enough since it was opened to pay for the mapping (a fault per page of a
    // fresh mapping costs more than a few reads); null otherwise.
    const uint8_t* BusyView(int64_t& size);
    bool Truncate(int64_t size);

    static bool MakeBackup(const std::string& name);
    static std::string BackupName(const std::string& name);

    const std::string& FileName() const { return m_fileName; }
    int Handle() const { return m_handle; }
    uint16_t Mode() const { return m_mode; }
    uint16_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(uint16_t t) { m_timeOut = t; }
    uint8_t Key() const { return m_key; }
    void SetKey(uint8_t k) { m_key = k; }
    int32_t HeaderSize() const { return m_headerSize; }
    void SetHeaderSize(int32_t h) { m_headerSize = h; }
    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }

    // Called with true when an open has to wait for another process and with
    // false when the wait ends (the original turned the cursor into an hourglass).
    std::function<void(bool)> OnWait;

    // Opens one descriptor with the sharing lock of `mode`; -1 when the file is
    // held elsewhere or cannot be opened.
    // `held`, when given, receives the attributes of the locked file.
    // `onlyNew` with `create`: fails (EEXIST) when the file is there already.
    static int tryOpen(const std::string& name, uint16_t mode, bool create, int* error = nullptr,
                       struct stat* held = nullptr, bool onlyNew = false);
    // A regular file under `name`; on a shared file system whose client still
    // gives the name a file the server no longer has, as the folder lists it.
    static bool Exists(const std::string& name);
    // True for a file on a network or FUSE file system, whose cached size and
    // pages are refreshed each time its lock is taken.
    static bool dropsCacheOnLock(int fd);
    // Refreshes a locked file's size and pages from the server; false when
    // `name`, as its folder lists it now, is another file or none (another
    // client replaced or removed it).
    static bool readFreshAfterLock(int fd, const std::string& name);
    // True for a path on a client that may answer a look-up of a name from
    // its caches, so that the name can lead for a while to a file another
    // client has since replaced or removed (a GlusterFS mount with the
    // volume's metadata cache or the mount's name and attribute time-outs).
    // There the store asks the folder's listing (listedNow) instead.
    static bool namesMayBeStale(const std::string& path);
    // True for a path on a client where another client's writes are known to
    // get lost: a GlusterFS mount whose graph caches small files' contents
    // (quick-read) while names are not kept, so that the listing is not asked
    // (no metadata cache and the mount's time-outs 0). The store does not
    // write there.
    static bool writesMayBeLost(const std::string& path);
    // The same judgement from a GlusterFS client's ".meta" folder `meta`.
    static bool glusterWritesMayBeLost(const std::string& meta);
    // Whether the folder of `name` lists a regular file under it now, asked
    // of the server rather than of the names a client keeps: 1 (its inode
    // number in `ino`), 0 none or not a regular file, -1 the folder could not
    // be read.
    static int listedNow(const std::string& name, uint64_t* ino = nullptr);
    // Creates the work file `name` as kCreateWork says and holds it
    // exclusively; -1 with `error` set on failure.
    static int createWork(const std::string& name, int* error = nullptr);

private:
    int retryOpen(const std::string& name, uint16_t mode, bool create, struct stat* held = nullptr,
                  bool onlyNew = false);
    // Runs `attempt` until it gives a handle (> 0) or 0 (stop), or fails with
    // an error that waiting does not mend, or the deadline passes; -1 then.
    int retryUntilDeadline(const std::function<int(int& error)>& attempt);
    // Takes the lock of mode 32 on the kept descriptor again: its handle, 0
    // when the name no longer leads to that file (the descriptor is closed
    // then), -3 when the lock was not had before the deadline.
    int relockKept(const std::string& name);
    void closeKept();
    void dropView();
    void transform(uint8_t* p, int64_t count, int64_t filePos) const;
    // Keeps the bytes [offset, offset + count) and the size before a change.
    void remember(int64_t offset, int64_t count);
    void noteResult(bool ok) {
        if (!ok && m_journaling) m_failed = true;
    }
    // Moves the runs after each insertion offset up and writes the inserted
    // bytes in front of them (see InsertMany).
    bool insertRuns(const std::vector<std::pair<int64_t, std::string>>& inserts);
    // Copies [from, from + count) to `to`, front first when moving down, back
    // first when moving up, so no byte is overwritten before it is read.
    // `done` (if given) is called after each chunk with the chunk's source
    // offset and length; on a failed write `failedChunk` (if given) receives
    // the chunk's source offset and the bytes it held.
    bool moveBytes(int64_t from, int64_t to, int64_t count,
                   const std::function<void(int64_t, int64_t)>& done = {},
                   std::pair<int64_t, std::string>* failedChunk = nullptr);
    // A run [offset, offset + length) of the file before an insertion that the
    // insertion moved to offset + shift.
    struct MovedRun {
        int64_t offset;
        int64_t length;
        int64_t shift;
    };
    // One change to put back: either the bytes it overwrote (`bytes` at
    // `offset`), or, for an insertion, the runs it moved up (moved back down in
    // ascending order, which leaves the inserted bytes past the end); then the
    // size is set back to `size` (negative: left as it is).
    struct Undo {
        int64_t offset;
        std::string bytes;
        int64_t size;
        std::vector<MovedRun> moved;  // descending offsets, as they were moved
    };
    std::vector<Undo> m_journal;
    bool m_journaling = false;
    bool m_failed = false;
    int m_lastError = 0;

    std::string m_fileName;
    int m_handle = 0;
    uint16_t m_mode = 0;
    uint16_t m_timeOut = 30;
    std::chrono::steady_clock::time_point m_deadline{};
    uint8_t m_key = 0;
    int32_t m_headerSize = 0;
    uint8_t* m_view = nullptr;
    int64_t m_viewSize = 0;
    uint32_t m_reads = 0;
    bool m_keep = false;
    // The open file may be kept on Close (mode 32, a local file system).
    bool m_keepable = false;
    int m_kept = 0;
    std::string m_keptName;
    struct stat m_locked {};
    bool m_lockedKnown = false;
    // On a shared file system (see dropsCacheOnLock): whatever was written
    // since the last Flush is forced to the server before the lock goes.
    bool m_shared = false;
    bool m_dirty = false;
};
