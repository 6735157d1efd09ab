#pragma once
// Allocation failures on demand, for tests of what code leaves behind when
// memory runs out. A test binary that links this replaces the global
// operator new: once armed on a thread, the allocation after a given number of
// successful ones fails there (std::bad_alloc, or null from the nothrow forms).
// Other threads and std::malloc are not affected. It also counts the bytes
// that operator new holds, for tests of how much memory a step takes.

#include <cstddef>

namespace dtmf::test {

// Arms the calling thread: `allowed` more allocations succeed, the next one fails.
void FailAllocationAfter(std::size_t allowed);
// Disarms the calling thread; true when an armed failure was delivered.
bool StopFailingAllocations();

// Bytes held through operator new by all threads now, and the most held since
// the last ResetAllocationPeak (as the allocator counts them, rounding included).
std::size_t AllocatedBytes();
std::size_t AllocationPeakBytes();
void ResetAllocationPeak();

// Runs attempt(), which must catch what it expects, once for every allocation
// it makes: the first run fails its first allocation, the next its second, and
// so on, until a run makes no allocation that was due to fail. Returns the
// number of failure points visited. check() runs after each attempt, disarmed.
template <class Attempt, class Check>
std::size_t ForEachAllocationFailure(Attempt attempt, Check check, std::size_t limit = 100000) {
  std::size_t point = 0;
  for (; point < limit; ++point) {
    FailAllocationAfter(point);
    attempt();
    const bool failed = StopFailingAllocations();
    check(point);
    if (!failed) break;
  }
  return point;
}

}  // namespace dtmf::test
