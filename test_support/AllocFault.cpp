/*
 * Replaces the global operator new and delete forms so that a test can make one allocation fail on
 * the calling thread and can read how many bytes operator new holds across all threads. dueToFail
 * counts down the thread's allowance and fires once per arming. allocate uses malloc or
 * aligned_alloc and adds the block's usable size to a shared total and its peak; release subtracts
 * the same size before freeing. The throwing forms turn a failure into std::bad_alloc, and the
 * nothrow forms return null.
 */
#include "AllocFault.h"

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Per thread: armed, and how many allocations may still succeed.
thread_local bool t_armed = false;
thread_local bool t_failed = false;
thread_local std::size_t t_allowed = 0;

bool dueToFail() {
  if (!t_armed) return false;
  // With allowed 2, the first two calls after arming succeed and the third fails.
  if (t_allowed > 0) {
    --t_allowed;
    return false;
  }
  t_armed = false;  // one failure per arming: the handler's own allocations succeed
  t_failed = true;
  return true;
}

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

void count(void* p) {
  if (!p) return;
  // fetch_add returns the old total, so the size is added again to get the total after this block.
  const std::size_t held = g_held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads peak, so the loop ends once some thread has stored a
  // peak at least as high as held.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

void release(void* p) {
  if (!p) return;
  g_held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (dueToFail()) return nullptr;
  // A zero-byte request still gets a real block, so a null result means only the failure.
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  count(p);
  return p;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace dtmf::test {

void FailAllocationAfter(std::size_t allowed) {
  t_allowed = allowed;
  t_failed = false;
  t_armed = true;
}

std::size_t AllocatedBytes() {
  return g_held.load();
}
std::size_t AllocationPeakBytes() {
  return g_peak.load();
}
void ResetAllocationPeak() {
  // The peak restarts from the bytes held now, not from zero.
  g_peak.store(g_held.load());
}

bool StopFailingAllocations() {
  t_armed = false;
  // t_failed outlives the disarming in dueToFail, so it tells whether the armed failure was
  // delivered; clearing it readies the next arming.
  const bool failed = t_failed;
  t_failed = false;
  return failed;
}

}  // namespace dtmf::test

// Alignment 0 makes allocate use plain malloc.
void* operator new(std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}

// Every delete form ignores size and alignment and frees through release, which keeps the byte
// count balanced.
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
