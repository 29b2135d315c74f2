#pragma once

#include <cstdint>

// Counts heap allocations made through operator new on the calling thread
// while armed. A program linking this library (kesso-soak, the plug-in
// tests) has its global operator new replaced for this
// (under ThreadSanitizer, which has its own, it hooks the sanitizer's
// allocator instead), so the count covers everything processBlock reaches:
// our code, the framework, the standard library.
namespace heap
{
class AllocationScope
{
  public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};

uint64_t allocationsWhileArmed();
} // namespace heap
