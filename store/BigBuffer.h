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
#include <stdexcept>
#include <cstring>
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
// in one buffer; pieces taken one after another lie together in it. Blocks
// may start small (a few pieces should not cost a fresh huge page) and double
// up to 4 MiB; those of a huge page or more are TBigBuffers.
template <typename T>
class TPieces {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TPieces() = default;
    explicit TPieces(size_t firstBlockBytes) : m_nextBlock(std::max<size_t>(1, firstBlockBytes / sizeof(T))) {}

    // Room for `n` items, together.
    T* take(size_t n) {
        if (n > m_room) {
            const size_t items = std::max(n, m_nextBlock);
            m_nextBlock = std::min(m_nextBlock * 2, kBlock);
            if (items * sizeof(T) < kHugePage) {
                m_small.push_back(std::make_unique<T[]>(items));
                m_next = m_small.back().get();
                m_room = items;
            } else {
                auto block = std::make_unique<TBigBuffer>();
                if (!block->reserve(items * sizeof(T))) throw std::bad_alloc();
                m_next = reinterpret_cast<T*>(block->data());
                m_room = block->capacity() / sizeof(T);
                m_blocks.push_back(std::move(block));
            }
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
    static constexpr size_t kHugePage = size_t(2) << 20;
    std::vector<std::unique_ptr<TBigBuffer>> m_blocks;
    std::vector<std::unique_ptr<T[]>> m_small;
    T* m_next = nullptr;
    size_t m_room = 0;
    size_t m_nextBlock = kBlock;
};

// A growing array of trivially copyable items: in ordinary memory while it is
// small, in a TBigBuffer (huge pages) once it is not. It doubles as it grows,
// each item copied once a time.
template <typename T>
class TBigArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& at(size_t i) {
        if (i >= m_size) throw std::out_of_range("TBigArray::at");
        return m_data[i];
    }
    const T& at(size_t i) const { return const_cast<TBigArray*>(this)->at(i); }
    void push_back(const T& item) {
        if (m_size == m_capacity) grow(m_size + 1);
        std::memcpy(static_cast<void*>(m_data + m_size), &item, sizeof(T));
        ++m_size;
    }
    void erase(size_t i) {
        std::memmove(static_cast<void*>(m_data + i), m_data + i + 1, (m_size - i - 1) * sizeof(T));
        --m_size;
    }
    // Keeps the first `n` items.
    void shrink(size_t n) { m_size = std::min(n, m_size); }
    // `n` copies of `item`, nothing else.
    void assign(size_t n, const T& item) {
        m_size = 0;
        if (n > m_capacity) grow(n);
        for (size_t i = 0; i < n; ++i) std::memcpy(static_cast<void*>(m_data + i), &item, sizeof(T));
        m_size = n;
    }
    void swap(TBigArray& other) noexcept {
        std::swap(m_big, other.m_big);
        std::swap(m_small, other.m_small);
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    void clear() { m_size = 0; }

private:
    void grow(size_t want) {
        const size_t items = std::max({want, m_capacity * 2, size_t(64)});
        T* to = nullptr;
        std::unique_ptr<TBigBuffer> big;
        std::unique_ptr<unsigned char[]> small;
        if (items * sizeof(T) < (size_t(2) << 20)) {
            small = std::make_unique<unsigned char[]>(items * sizeof(T));
            to = reinterpret_cast<T*>(small.get());
            m_capacity = items;
        } else {
            big = std::make_unique<TBigBuffer>();
            if (!big->reserve(items * sizeof(T))) throw std::bad_alloc();
            to = reinterpret_cast<T*>(big->data());
            m_capacity = big->capacity() / sizeof(T);
        }
        if (m_size) std::memcpy(static_cast<void*>(to), m_data, m_size * sizeof(T));
        m_data = to;
        m_big = std::move(big);
        m_small = std::move(small);
    }
    std::unique_ptr<TBigBuffer> m_big;
    std::unique_ptr<unsigned char[]> m_small;
    T* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
};
