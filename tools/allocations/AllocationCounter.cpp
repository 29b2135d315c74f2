/*
 * Replaces the program's global operator new and delete so that an allocation made by a thread
 * inside an AllocationScope adds one to a process-wide count. The scope only sets a flag of its
 * own thread, and the allocation path tests that flag before it goes to the C heap. Under
 * ThreadSanitizer a hook on its allocator makes the same test instead. The count is never reset,
 * so a caller compares readings taken before and after.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define KESSO_COUNT_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESSO_COUNT_BY_HOOK 1
#endif
#endif

namespace
{
// Per thread, so what other threads allocate meanwhile stays out of the count.
thread_local bool armed = false;
std::atomic<uint64_t> counted{0};
} // namespace

namespace heap
{
AllocationScope::AllocationScope()
{
    armed = true;
}

AllocationScope::~AllocationScope()
{
    // A flag, not a depth: the end of an inner scope disarms the thread even while an outer scope
    // still lives.
    armed = false;
}

uint64_t allocationsWhileArmed()
{
    return counted.load();
}
} // namespace heap

#if KESSO_COUNT_BY_HOOK
// ThreadSanitizer brings its own operator new, so a second one would not
// link; its allocator tells hooks of every allocation instead (operator new
// and malloc alike), installed before main.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onMalloc(const volatile void*, std::size_t)
{
    if (armed)
        counted.fetch_add(1, std::memory_order_relaxed);
}

void onFree(const volatile void*)
{
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace

#else
namespace
{

void* allocate(std::size_t n)
{
    if (armed)
        counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a full heap here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    std::abort(); // nothing sensible remains when the heap is gone
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    if (armed)
        counted.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(al);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (163 / 64) * 64 =
    // 128. Its memory goes back through free, as malloc's does.
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a))
        return p;
    std::abort();
}
} // namespace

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
#endif
