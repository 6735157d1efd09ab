// Latency from the start of a key tone at the sound input to the component's
// Key event, against a private PulseAudio server with a null sink (started and
// stopped here with the project's script): silence streams into the sink in
// real time, then a key-5 tone; the time from the tone's first frame reaching
// pacat to the first Key event is one iteration. The floor is one 93 ms block
// plus the 200 ms event tick; the target is under 350 ms at the median.
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "PulseChunkSource.h"
#include "PulseTestSupport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Streams 44.1 kHz stereo into the default sink, 10 ms a chunk, paced by the
// clock: silence, or the key-5 tone while tone is set.
class Streamer {
 public:
  Streamer() {
    m_pipe =
        popen("pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 2>/dev/null", "w");
    m_thread = std::thread([this] { run(); });
  }
  ~Streamer() {
    m_stop = true;
    m_thread.join();
    if (m_pipe) pclose(m_pipe);
  }
  bool ok() const { return m_pipe != nullptr; }
  // Starts the tone at the next chunk; returns when its first chunk has been written.
  Clock::time_point startTone() {
    m_toneStart = Clock::time_point{};
    m_tone = true;
    while (m_toneStart.load() == Clock::time_point{}) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return m_toneStart.load();
  }
  void stopTone() { m_tone = false; }

 private:
  void run() {
    const int frames = 441;
    std::vector<std::int16_t> chunk(2 * frames);
    std::uint64_t toneFrame = 0;
    auto next = Clock::now();
    while (!m_stop && m_pipe) {
      const bool tone = m_tone;
      for (int n = 0; n < frames; ++n) {
        std::int16_t v = 0;
        if (tone) {
          const double t = static_cast<double>(toneFrame++) / 44100.0;
          v = static_cast<std::int16_t>(std::lround(
              8000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
        }
        chunk[2 * n] = chunk[2 * n + 1] = v;
      }
      if (!tone) toneFrame = 0;
      std::fwrite(chunk.data(), sizeof(std::int16_t), chunk.size(), m_pipe);
      std::fflush(m_pipe);
      if (tone && m_toneStart.load() == Clock::time_point{}) m_toneStart = Clock::now();
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }

  FILE* m_pipe = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_tone{false};
  std::atomic<Clock::time_point> m_toneStart{};
  std::thread m_thread;
};

std::string g_serverDir;

// The default input, noting when the first loud chunk since arm() arrives:
// the share of the latency that lies before the component's capture.
class TimedInput final : public dtmf::ChunkSource {
 public:
  explicit TimedInput(std::atomic<Clock::time_point>& heardAt) : m_heardAt(heardAt) {}
  bool start(const dtmf::CaptureFormat& format, ChunkFn onChunk) override {
    return m_input.start(format, [this, onChunk = std::move(onChunk)](std::span<const std::byte> chunk) {
      if (m_heardAt.load() == Clock::time_point{}) {
        const auto* v = reinterpret_cast<const std::int16_t*>(chunk.data());
        for (std::size_t i = 0; i < chunk.size() / 2; ++i)
          if (std::abs(v[i]) > 2000) {
            m_heardAt = Clock::now();
            break;
          }
      }
      onChunk(chunk);
    });
  }
  void stop() override { m_input.stop(); }
  bool active() const override { return m_input.active(); }

 private:
  dtmf::PulseChunkSource m_input{dtmf::TDTMF::kInputBufferMs};
  std::atomic<Clock::time_point>& m_heardAt;
};

void ToneToKeyLatency(benchmark::State& state) {
  if (g_serverDir.empty()) {
    state.SkipWithError("no test sound server");
    return;
  }
  Streamer streamer;
  if (!streamer.ok()) {
    state.SkipWithError("pacat failed");
    return;
  }
  std::atomic<Clock::time_point> heardAt{Clock::now()};
  dtmf::TDTMF c(nullptr, [&] { return std::make_unique<TimedInput>(heardAt); });
  Clock::time_point keyAt{};
  std::vector<double> inputMs;
  QObject::connect(&c, &dtmf::TDTMF::Key, &c, [&](dtmf::TDTMF*, const QString&, double, double, double, double) {
    if (keyAt == Clock::time_point{}) keyAt = Clock::now();
  });
  dtmf::test::Spin(800);
  for (auto _ : state) {
    streamer.stopTone();
    dtmf::test::Spin(700);  // silence clears the results
    keyAt = {};
    heardAt = Clock::time_point{};
    const Clock::time_point start = streamer.startTone();
    dtmf::test::SpinUntil([&] { return keyAt != Clock::time_point{}; }, 3000);
    const double seconds = std::chrono::duration<double>(keyAt - start).count();
    state.SetIterationTime(keyAt == Clock::time_point{} ? 3.0 : seconds);
    if (heardAt.load() != Clock::time_point{})
      inputMs.push_back(std::chrono::duration<double, std::milli>(heardAt.load() - start).count());
  }
  streamer.stopTone();
  // The part before the capture: pacat, the server's null sink and its monitor, Qt's input buffer.
  if (!inputMs.empty()) {
    std::sort(inputMs.begin(), inputMs.end());
    state.counters["input_ms"] = inputMs[inputMs.size() / 2];
  }
}
BENCHMARK(ToneToKeyLatency)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = "/tmp/dtmf-bench-pulse-" + std::to_string(getpid());
  if (dtmf::test::PulseScript("start", dir)) {
    g_serverDir = dir;
    dtmf::test::UseServerAt(dir);
  }
  int result = 0;
  {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv))
      benchmark::RunSpecifiedBenchmarks();
    else
      result = 1;
    benchmark::Shutdown();
  }
  if (!g_serverDir.empty()) dtmf::test::PulseScript("stop", dir);
  return result;
}
