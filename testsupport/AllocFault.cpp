/*
 * Replaces the global operator new and delete forms so that a test can make one allocation on the
 * current thread fail. FailAllocationAfter arms the thread with a count of allocations that may
 * still succeed, dueToFail counts them down on each allocation and refuses the next one, and
 * StopFailingAllocations disarms and reports whether a refusal happened. The throwing forms turn
 * the refusal into std::bad_alloc, while the nothrow forms return null.
 */
#include "AllocFault.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread: armed, and how many allocations may still succeed.
thread_local bool t_armed = false;
// Set when an armed allocation was refused, and cleared by arming or by StopFailingAllocations.
thread_local bool t_failed = false;
// For example, FailAllocationAfter(2) lets two allocations pass and refuses the third.
thread_local std::size_t t_allowed = 0;

bool dueToFail()
{
    if (!t_armed)
        return false;
    if (t_allowed > 0) {
        --t_allowed;
        return false;
    }
    t_armed = false; // one failure per arming: the handler's own allocations succeed
    t_failed = true;
    return true;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    if (dueToFail())
        return nullptr;
    // A request for 0 bytes is raised to 1, because malloc(0) may return null, and allocateOrThrow
    // would take that null for a refusal.
    if (size == 0)
        size = 1;
    // Alignment 0 (the plain forms) and any alignment up to max_align_t are already met by malloc.
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc takes a size that is a multiple of the alignment: 100 bytes at alignment 64
    // become (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    void* p = allocate(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace dtmf::test {

// Arming clears t_failed, so a refusal from an earlier arming is not reported again.
void FailAllocationAfter(std::size_t allowed)
{
    t_allowed = allowed;
    t_failed = false;
    t_armed = true;
}

// True only when an allocation was refused since the last arming.
bool StopFailingAllocations()
{
    t_armed = false;
    const bool failed = t_failed;
    t_failed = false;
    return failed;
}

} // namespace dtmf::test

// The plain forms pass alignment 0, which allocate serves with malloc.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
// The nothrow forms hand a refusal back as null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}

// Each form frees with std::free, which releases both malloc and aligned_alloc memory; the size
// and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
