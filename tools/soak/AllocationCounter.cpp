/*
 * Replaces the program's global new and delete to count allocations made while an AllocationScope
 * is alive. The scope arms only the thread that creates it, while the total is shared by all
 * threads and is never reset, so a caller measures by the difference between two readings.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// A flag, not a depth: when an inner scope ends, the outer one stops counting too.
thread_local bool armed = false;
std::atomic<uint64_t> counted{0};

void* allocate(std::size_t n)
{
    if (armed)
        counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like an exhausted heap.
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    std::abort(); // nothing sensible remains when the heap is gone
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    if (armed)
        counted.fetch_add(1, std::memory_order_relaxed);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    const auto a = static_cast<std::size_t>(al);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a))
        return p;
    std::abort();
}
} // namespace

namespace soak
{
AllocationScope::AllocationScope()
{
    armed = true;
}

AllocationScope::~AllocationScope()
{
    armed = false;
}

uint64_t allocationsWhileArmed()
{
    return counted.load();
}
} // namespace soak

void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return allocateAligned(n, a);
}
// free takes back blocks from both malloc and aligned_alloc, so every form of delete can share it.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
