// A large byte buffer for whole files and long scans. It is backed by
// anonymous memory asked for in huge pages: filling fresh memory page by page
// costs a fault per 4 KiB (tens of microseconds each on a virtual machine),
// while a huge page takes one fault per 2 MiB. Grows, never shrinks; contents
// are not kept when it grows.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

class TBigBuffer {
public:
    TBigBuffer() = default;
    TBigBuffer(const TBigBuffer&) = delete;
    TBigBuffer& operator=(const TBigBuffer&) = delete;
    ~TBigBuffer() { release(); }

    // Room for at least `size` bytes; false when the memory cannot be had.
    bool reserve(size_t size) {
        if (size <= m_capacity) return true;
        release();
        const size_t huge = size_t(2) << 20;
        const size_t cap = (size + huge - 1) / huge * huge;
        // One huge page more than asked for, to align the start on one.
        void* p = ::mmap(nullptr, cap + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        m_map = p;
        m_mapSize = cap + huge;
        auto start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~uintptr_t(huge - 1);
        m_data = reinterpret_cast<uint8_t*>(start);
        ::madvise(m_data, cap, MADV_HUGEPAGE);
        m_capacity = cap;
        return true;
    }
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t capacity() const { return m_capacity; }

private:
    void release() {
        if (m_map) ::munmap(m_map, m_mapSize);
        m_map = nullptr;
        m_data = nullptr;
        m_mapSize = m_capacity = 0;
    }
    void* m_map = nullptr;
    size_t m_mapSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};

// Many small pieces (texts, lines) kept in big buffers that never move, so a
// piece stays where it was put until the whole is dropped. A piece lies whole
// in one buffer; pieces taken one after another lie together in it.
template <typename T>
class TPieces {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Room for `n` items, together.
    T* take(size_t n) {
        if (n > m_room) {
            auto block = std::make_unique<TBigBuffer>();
            if (!block->reserve(std::max(n, kBlock) * sizeof(T))) throw std::bad_alloc();
            m_next = reinterpret_cast<T*>(block->data());
            m_room = block->capacity() / sizeof(T);
            m_blocks.push_back(std::move(block));
        }
        T* at = m_next;
        m_next += n;
        m_room -= n;
        return at;
    }
    // A copy of `from`.
    std::span<T> keep(std::span<const T> from) {
        T* at = take(from.size());
        std::uninitialized_copy(from.begin(), from.end(), at);
        return {at, from.size()};
    }

private:
    static constexpr size_t kBlock = (size_t(4) << 20) / sizeof(T);
    std::vector<std::unique_ptr<TBigBuffer>> m_blocks;
    T* m_next = nullptr;
    size_t m_room = 0;
};
