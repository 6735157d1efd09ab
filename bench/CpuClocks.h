#pragma once
// CPU clocks of the calling thread and of the whole process, and the
// percentile of a set of figures, for the benchmarks that run at the pace of
// the sound.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

// CPU seconds the calling thread has used so far.
inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds all threads of the process have used so far.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The p-th percentile (0 < p <= 1) by the nearest rank; 0 for no figures.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace bench
