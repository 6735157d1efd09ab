#pragma once
// Peak memory of one operation, measured in a fresh process: the benchmark
// starts its own executable again with --measure-in-child=<name> <args>; the
// child prepares (its setup is not measured), resets its resident-size
// high-water mark through /proc/self/clear_refs, runs the operation alone and
// reports from /proc/self/status:
//   peak   growth of the resident size at its highest (VmHWM - VmRSS before)
//   file   growth of the file-backed resident pages at the end (RssFile)
//   anon   growth of the private (anonymous) resident pages at the end (RssAnon)
// and the private peak as peak - file: exact when the operation maps its
// file pages before it allocates private memory and unmaps none of them
// before its end (so that they are in every high-water mark it reaches); a
// read into memory maps no file pages and its peak is all private.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

// Brackets the measured operation in the child.
class MemoryProbe {
 public:
  void start() {
    malloc_trim(0);
    m_rss = statusKb("VmRSS");
    m_anon = statusKb("RssAnon");
    m_file = statusKb("RssFile");
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
  }
  void stop() {
    m_peakGrowth = statusKb("VmHWM") - m_rss;
    m_anonGrowth = statusKb("RssAnon") - m_anon;
    m_fileGrowth = statusKb("RssFile") - m_file;
  }
  std::string line() const {
    return std::to_string(m_peakGrowth) + " " + std::to_string(m_fileGrowth) + " " + std::to_string(m_anonGrowth);
  }

 private:
  long m_rss = 0, m_anon = 0, m_file = 0;
  long m_peakGrowth = 0, m_anonGrowth = 0, m_fileGrowth = 0;
};

// A measurement the child runs: prepares, then probe.start(), the operation, probe.stop().
using ChildMeasurement = std::function<void(const std::vector<std::string>& args, MemoryProbe& probe)>;

inline std::map<std::string, ChildMeasurement>& childMeasurements() {
  static std::map<std::string, ChildMeasurement> all;
  return all;
}

struct RegisterChildMeasurement {
  RegisterChildMeasurement(const std::string& name, ChildMeasurement fn) { childMeasurements()[name] = std::move(fn); }
};

// In main, before the benchmarks: runs the child's measurement when asked to
// and returns its exit status; -1 in the parent.
inline int runChildMeasurement(int argc, char** argv) {
  const std::string flag = "--measure-in-child=";
  if (argc < 2 || std::string(argv[1]).rfind(flag, 0) != 0) return -1;
  const auto it = childMeasurements().find(std::string(argv[1]).substr(flag.size()));
  if (it == childMeasurements().end()) return 2;
  MemoryProbe probe;
  it->second(std::vector<std::string>(argv + 2, argv + argc), probe);
  std::printf("MEMORY %s\n", probe.line().c_str());
  std::fflush(stdout);
  return 0;
}

struct MemoryUse {
  double peakKb = 0;
  double fileKb = 0;
  double anonKb = 0;
  double privatePeakKb() const { return peakKb - fileKb; }
};

// Runs the named measurement in a fresh process of this executable.
inline bool measureInFreshProcess(const std::string& name, const std::vector<std::string>& args, MemoryUse& use) {
  int out[2];
  if (pipe(out) != 0) return false;
  std::vector<std::string> words{"/proc/self/exe", "--measure-in-child=" + name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto at = text.rfind("MEMORY ");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return false;
  std::istringstream(text.substr(at + 7)) >> use.peakKb >> use.fileKb >> use.anonKb;
  return true;
}

// Counters of repeated fresh-process measurements against a size, as
// multiples of it (medians, with the range of the private peak).
inline void reportMemory(benchmark::State& state, const std::vector<MemoryUse>& runs, double bytes) {
  std::vector<double> peak, priv, file, anon;
  for (const auto& u : runs) {
    peak.push_back(u.peakKb * 1024 / bytes);
    priv.push_back(u.privatePeakKb() * 1024 / bytes);
    file.push_back(u.fileKb * 1024 / bytes);
    anon.push_back(u.anonKb * 1024 / bytes);
  }
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["peak_x"] = med(peak);
  state.counters["private_peak_x"] = med(priv);
  state.counters["private_peak_x_max"] = priv.empty() ? 0.0 : *std::max_element(priv.begin(), priv.end());
  state.counters["file_backed_x"] = med(file);
  state.counters["private_held_x"] = med(anon);
}

}  // namespace bench
