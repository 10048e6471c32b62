// The calls through which the record store changes files on disk: writes,
// flushes, size changes and renames. Every store file goes through here, so a
// test can put in a layer that fails any one of them (like a full or failing
// disk) and see what the store makes of it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

namespace kalvor::store {

class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    virtual ssize_t write(int fd, const void* buf, size_t count);
    virtual ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset);
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t size);
    virtual int rename(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* name);
};

// The layer in use; the real file system unless a test set another.
TFileSystem& fileSystem();
// Null puts the real file system back. The layer must outlive its use.
void setFileSystem(TFileSystem* fs);

// Fails one chosen call: the n-th write (write, pwrite, ftruncate), the n-th
// flush (fsync) or the n-th name change (rename, link, unlink), counted from
// the last reset, with the errno given. A failing write may first write part
// of its bytes, as a disk filling up does.
class TFaultFileSystem : public TFileSystem {
public:
    enum Kind { kWrite = 0, kSync = 1, kRename = 2, kKinds = 3 };

    void reset();
    // 0 = never. `partial` bytes of the failing write still reach the file.
    void failAt(Kind kind, int n, int error, size_t partial = 0);
    int calls(Kind kind) const { return m_calls[kind]; }
    bool fired() const { return m_fired; }

    ssize_t write(int fd, const void* buf, size_t count) override;
    ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t size) override;
    int rename(const char* from, const char* to) override;
    int link(const char* from, const char* to) override;
    int unlink(const char* name) override;

    static const char* kindName(Kind k);

private:
    // True when this call is the one to fail.
    bool hit(Kind kind);
    // Counted from every thread that writes (the store merges indexes side by side).
    std::atomic<int> m_calls[kKinds] = {};
    Kind m_kind = kWrite;
    int m_at = 0;
    int m_error = 0;
    size_t m_partial = 0;
    std::atomic<bool> m_fired = false;
};

// Reads a fault plan "write:N[:errno]", "sync:N[:errno]" or "rename:N[:errno]"
// (errno a number, ENOSPC by default) into `fs`; false when it is not one.
bool parseFaultPlan(const std::string& plan, TFaultFileSystem& fs);

}  // namespace kalvor::store
