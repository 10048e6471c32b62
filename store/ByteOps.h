// Byte-level helpers for reading store files in large pieces.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kalvor::store {

// Undoes (or applies) the store's one-byte transform, eight bytes at a time.
inline void xorBytes(uint8_t* p, size_t n, uint8_t key) {
    if (key == 0) return;
    const uint64_t k = 0x0101010101010101ULL * key;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= k;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) p[i] ^= key;
}

// Reads exactly `count` bytes at `offset` of a descriptor; false on an error
// or a short file.
inline bool readAllAt(int fd, int64_t offset, void* to, int64_t count) {
    auto* p = static_cast<uint8_t*>(to);
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, p + done, size_t(count - done), offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += r;
    }
    return true;
}

}  // namespace kalvor::store
