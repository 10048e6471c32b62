// An allocator for large working arrays: an array of a MiB or more is
// anonymous memory asked for in huge pages, so that filling it takes a fault
// per 2 MiB instead of one per 4 KiB, and reading it at random does not miss
// the address cache at every step (both costly on a virtual machine). Smaller
// arrays come from the heap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kalvor::store {

inline constexpr size_t kHugePage = size_t(2) << 20;

inline void* hugeAllocate(size_t bytes) {
    const size_t cap = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more than needed, to start on one; the rest is given back.
    void* p = ::mmap(nullptr, cap + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (start > base) ::munmap(p, start - base);
    if (base + kHugePage > start) ::munmap(reinterpret_cast<void*>(start + cap), base + kHugePage - start);
    ::madvise(reinterpret_cast<void*>(start), cap, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

inline void hugeFree(void* p, size_t bytes) {
    ::munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

template <typename T>
struct THugePageAllocator {
    using value_type = T;
    static constexpr size_t kLarge = size_t(1) << 20;
    THugePageAllocator() noexcept = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLarge) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(hugeAllocate(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLarge) ::operator delete(p);
        else hugeFree(p, bytes);
    }
    template <typename U>
    bool operator==(const THugePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using THugeVector = std::vector<T, THugePageAllocator<T>>;

}  // namespace kalvor::store
