// Reads many small files through the kernel's submission ring (io_uring):
// each file is opened, read and closed by the kernel as one chain, a few
// hundred files per system call, where plain calls would cost three system
// calls a file. The files are opened into the ring's own table, never into
// the process's descriptors. Where the kernel offers no ring (an old kernel,
// or one that forbids it) `available()` is false and the caller reads by
// plain calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TFileRing {
public:
    // Files read per round at most; each has a buffer of kBuffer bytes.
    static constexpr unsigned kSlots = 128;
    static constexpr size_t kBuffer = 16 * 1024;

    TFileRing();
    ~TFileRing();
    TFileRing(const TFileRing&) = delete;
    TFileRing& operator=(const TFileRing&) = delete;
    bool available() const { return m_ring != nullptr; }

    // Reads files 0 .. count-1. `locate(k, folder, name, length)` gives file
    // k: its folder (an absolute path, ending in "/"), its name there, and
    // how many bytes to read (at most kBuffer). Files of one folder should
    // follow each other: the folder is opened once for them. `done(k, data,
    // n)` then gets the bytes read (n of them, fewer at the file's end), or
    // n < 0 (minus the error number) when the file could not be opened or
    // read. Files go in rounds of kSlots; `keepGoing` (may be empty) is asked
    // between rounds. Returns false when it stopped the reading or the ring
    // failed (files not reached were not told to `done`).
    bool read(size_t count,
              const std::function<void(size_t k, std::string& folder, std::string& name, size_t& length)>& locate,
              const std::function<void(size_t k, const char* data, long n)>& done,
              const std::function<bool()>& keepGoing = {});

private:
    struct Ring;
    std::unique_ptr<Ring> m_ring;
};
