// The key timeline as users run it: dtmf-report --timeline on a 10-minute
// 44.1 kHz stereo 16-bit call recording, and multimon-ng's DTMF decoder on the
// same audio converted to its input (raw 22050 Hz mono signed 16-bit, made by
// sox before timing), both as child processes in the same run. Also the
// report without --timeline on the 10-minute file and on a one-second file.
//
// Counters: cpu_s is the child's user + system time (the machine may be
// shared, so wall time can run above it), peak_rss_MB its maximum resident
// set (Linux counts it from the spawning process's own peak, bench_rss_MB, so
// it is an upper bound), keys what it found (lines of output), x_realtime the
// recording's length over the wall time.

#include "WavFixtures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kCallSeconds = 600.0;

struct Child {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakRssMb = 0;
  std::string out;
  bool ok = false;
};

// Runs argv with its output in a file; times it and reads its resource use.
Child runChild(std::vector<std::string> argv, const std::filesystem::path& outFile) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child child;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    child.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    child.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outFile);
  child.out.assign(std::istreambuf_iterator<char>(in), {});
  return child;
}

std::size_t countLines(const std::string& s, const std::string& prefix = "") {
  std::size_t n = 0, at = 0;
  while (at < s.size()) {
    const std::size_t end = s.find('\n', at);
    if (s.compare(at, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

struct Files {
  dtmf::testing::TempDir dir;
  std::filesystem::path call, raw, second;
  bool haveRaw = false;
};

// A 10-minute call: white noise 40 dB below full scale throughout, and every
// 10 seconds a dialled number of 12 keys (70 ms on, 80 ms off), the left
// channel 3 dB louder than the right. Made once per run.
const Files& files() {
  static Files f;
  static bool made = false;
  if (made) return f;
  made = true;
  const std::uint32_t rate = 44100;
  const auto frames = static_cast<std::size_t>(kCallSeconds * rate);
  f.call = f.dir / "call-10min.wav";
  f.second = f.dir / "call-1s.wav";
  f.raw = f.dir / "call-10min.raw";
  // Made by a child process: a spawned program's peak memory counts from
  // the size of the process that spawns it, so this one stays small.
  const pid_t maker = fork();
  if (maker != 0) {
    int status = 0;
    waitpid(maker, &status, 0);
    f.haveRaw = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
  }
  const double tones[16][2] = {{697, 1209}, {697, 1336}, {697, 1477}, {697, 1633}, {770, 1209}, {770, 1336},
                               {770, 1477}, {770, 1633}, {852, 1209}, {852, 1336}, {852, 1477}, {852, 1633},
                               {941, 1209}, {941, 1336}, {941, 1477}, {941, 1633}};
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 0.01 * 32767);
  std::vector<std::int16_t> values(frames * 2);
  int key = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double inCall = std::fmod(t, 10.0) - 1.0;  // keys from 1 s into each 10 s
    double v = noise(rng);
    if (inCall >= 0 && inCall < 12 * 0.150 && std::fmod(inCall, 0.150) < 0.070) {
      const int k = (key + static_cast<int>(inCall / 0.150)) % 16;
      v += 6000 * (std::sin(2 * M_PI * tones[k][0] * t) + std::sin(2 * M_PI * tones[k][1] * t));
    }
    if (std::fmod(t, 10.0) > 9.99) key = (static_cast<int>(t / 10.0) * 5) % 16;
    values[2 * i] = static_cast<std::int16_t>(std::clamp(v * 1.41, -32768.0, 32767.0));
    values[2 * i + 1] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  dtmf::testing::WavBuilder().header().fmt(2, rate, 16).data(values).save(f.call);
  values.resize(rate * 2);
  dtmf::testing::WavBuilder().header().fmt(2, rate, 16).data(values).save(f.second);
  const std::string convert =
      "sox '" + f.call.string() + "' -t raw -r 22050 -c 1 -e signed -b 16 '" + f.raw.string() + "' 2>/dev/null";
  _exit(std::system(convert.c_str()) == 0 ? 0 : 1);  // no destructors: the folder belongs to the parent
}

void report(benchmark::State& state, const Child& c, double audioSeconds, std::size_t keys) {
  state.SetIterationTime(c.wallSeconds);
  state.counters["cpu_s"] = c.cpuSeconds;
  state.counters["peak_rss_MB"] = c.peakRssMb;
  state.counters["keys"] = static_cast<double>(keys);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  state.counters["bench_rss_MB"] = static_cast<double>(self.ru_maxrss) / 1024.0;  // the floor of peak_rss_MB
  if (audioSeconds > 0) state.counters["x_realtime"] = audioSeconds / c.wallSeconds;
}

void Timeline_10min_44k_stereo(benchmark::State& state) {
  const Files& f = files();
  const char* channel = state.range(0) == 0 ? "mix" : "each";
  for (auto _ : state) {
    const Child c = runChild({DTMF_REPORT_BIN, "--timeline", "--channel", channel, f.call.string()}, f.dir / "out");
    if (!c.ok) state.SkipWithError("dtmf-report failed");
    report(state, c, kCallSeconds, countLines(c.out) - 1);
  }
}
BENCHMARK(Timeline_10min_44k_stereo)->Arg(0)->Arg(1)->ArgName("each")->UseManualTime()->Unit(benchmark::kMillisecond);

void MultimonNg_10min_22050_mono_raw(benchmark::State& state) {
  const Files& f = files();
  if (!f.haveRaw || std::system("command -v multimon-ng >/dev/null 2>&1") != 0) {
    state.SkipWithError("sox or multimon-ng missing");
    return;
  }
  for (auto _ : state) {
    const Child c = runChild({"multimon-ng", "-q", "-c", "-a", "DTMF", "-t", "raw", f.raw.string()}, f.dir / "out");
    report(state, c, kCallSeconds, countLines(c.out, "DTMF: "));
  }
}
BENCHMARK(MultimonNg_10min_22050_mono_raw)->UseManualTime()->Unit(benchmark::kMillisecond);

// The report without --timeline: the 10-minute file against a one-second one.
void Report_44k_stereo(benchmark::State& state) {
  const Files& f = files();
  const auto& file = state.range(0) == 600 ? f.call : f.second;
  for (auto _ : state) {
    const Child c = runChild({DTMF_REPORT_BIN, file.string()}, f.dir / "out");
    if (!c.ok) state.SkipWithError("dtmf-report failed");
    report(state, c, 0, 0);
  }
}
BENCHMARK(Report_44k_stereo)->Arg(1)->Arg(600)->ArgName("seconds")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
