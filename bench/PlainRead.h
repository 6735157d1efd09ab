#pragma once
// The one baseline of every "plain read" figure: read(2) of the whole file
// into a buffer that was allocated and written before the timing, with the
// file in the page cache. It is the floor of moving the file's bytes into the
// process. A ratio against it is measured alternating with it, one read and
// one operation in turn, in the same process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

class PlainRead {
 public:
  explicit PlainRead(const std::filesystem::path& path)
      : m_path(path), m_size(std::filesystem::file_size(path)), m_buffer(new char[m_size]) {
    std::memset(m_buffer.get(), 1, m_size);  // every page of the buffer in place
    seconds();                               // the file in the page cache
  }

  std::size_t size() const { return m_size; }

  // One timed read of the whole file.
  double seconds() {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + m_path.string());
    std::size_t got = 0;
    while (got < m_size) {
      const ssize_t n = ::read(fd, m_buffer.get() + got, m_size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(m_buffer.get());
    benchmark::ClobberMemory();
    if (got != m_size) throw std::runtime_error("short read of " + m_path.string());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  std::filesystem::path m_path;
  std::size_t m_size;
  std::unique_ptr<char[]> m_buffer;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Times of an operation and of the plain read taken in turn; the counters
// give the medians and the ratio of the medians, with the range of the
// per-round ratios.
class AgainstPlainRead {
 public:
  void add(double operationSeconds, double readSeconds) {
    m_op.push_back(operationSeconds);
    m_read.push_back(readSeconds);
  }
  void report(benchmark::State& state) const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < m_op.size(); ++i) ratios.push_back(m_op[i] / m_read[i]);
    state.counters["op_ms"] = median(m_op) * 1e3;
    state.counters["read_ms"] = median(m_read) * 1e3;
    state.counters["x_read"] = median(m_op) / median(m_read);
    if (!ratios.empty()) {
      state.counters["x_read_min"] = *std::min_element(ratios.begin(), ratios.end());
      state.counters["x_read_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
  }

 private:
  std::vector<double> m_op;
  std::vector<double> m_read;
};

}  // namespace bench
