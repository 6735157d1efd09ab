// The analyser window's speed, offscreen unless QT_QPA_PLATFORM says otherwise:
// - loading a 10-minute 44.1 kHz stereo 16-bit WAV file (105.8 MB) through the
//   file analysis command until both charts have painted, the file shown in
//   place (in_place:1) or read into memory (in_place:0), each round taken in
//   turn with the plain read (PlainRead.h); its peak memory in a fresh process
//   (FreshProcess.h);
// - live analysis on the real path: the window fed by an input at the pace of
//   the sound (a block of 3005 frames every 68.1 ms), with the CPU time per
//   block of the capture's notification thread and of the user-interface
//   thread (thread CPU clocks; medians and 99th percentiles) and the share of
//   one core taken by the whole process;
// - repaints of both charts with a live-sized load and with the whole
//   10-minute waveform in view, and the user-interface thread's part of one
//   live block in a tight loop (for profiling; the real-pace figures are the
//   ones to quote).
// Build and run by hand: ./bench_window
#include "BlockAnalysis.h"
#include "ChartView.h"
#include "ChunkSource.h"
#include "CpuClocks.h"
#include "FreshProcess.h"
#include "PlainRead.h"
#include "RECUNIT.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 10u * 60u * kRate;
constexpr std::uint32_t kDataBytes = kFrames * 4u;  // 105,840,000

// A 10-minute stereo file: a key-5 tone pair with a slow sweep on top, so
// that the waveform has something to show in every pixel column.
std::filesystem::path longWav() {
  const auto path = std::filesystem::temp_directory_path() / "dtmf-bench-window-10min.wav";
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == kDataBytes + 44u) return path;
  std::vector<std::int16_t> second(2 * kRate);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + kDataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(kDataBytes);
  for (std::uint32_t s = 0; s < kFrames / kRate; ++s) {
    for (std::uint32_t i = 0; i < kRate; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double v = 9000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t)) +
                       4000 * std::sin(2 * std::numbers::pi * (0.5 + s) * t);
      second[2 * i] = second[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
    }
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 2));
  }
  return path;
}

struct Window {
  dtmf::TForm1 form;
  QString file;
  Window() {
    form.openFileName = [this](QWidget*, const QString&) { return file; };
    form.show();
    QApplication::processEvents();
  }
  void paintBoth() {
    form.ui->Chart1->repaint();
    form.ui->ch->repaint();
  }
  void emptyCharts() {
    for (dtmf::ChartSeries* s : {form.Series1, form.Series2, form.Series3, form.Series4, form.Series5, form.Series6})
      s->clear();
    paintBoth();
  }
};

// The plain read of the 10-minute file on its own.
void BM_PlainRead(benchmark::State& state) {
  bench::PlainRead read(longWav());
  for (auto _ : state) state.SetIterationTime(read.seconds());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseManualTime();

// trd_loadClick on the 10-minute file until both charts have painted; each
// round one plain read, then one load (the charts emptied before, untimed).
void BM_LoadTenMinutes(benchmark::State& state) {
  const auto path = longWav();
  bench::PlainRead read(path);
  bench::AgainstPlainRead rounds;
  Window w;
  w.file = QString::fromStdString(path.string());
  w.form.mapWavFiles = state.range(0) == 1;
  for (auto _ : state) {
    w.emptyCharts();
    malloc_trim(0);
    const double r = read.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    w.form.trd_loadClick();
    w.paintBoth();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rounds.add(t, r);
    state.SetIterationTime(t);
    if (w.form.Series4->count() != kDataBytes / 2 || w.form.dtmf_key != "5") state.SkipWithError("file not loaded");
  }
  rounds.report(state);
}
BENCHMARK(BM_LoadTenMinutes)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("in_place")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

// Peak memory of that load alone, in a fresh process: the window shown and
// warmed up with a short file first (not measured).
const bench::RegisterChildMeasurement kLoadMemory("window-load", [](const std::vector<std::string>& args,
                                                                    bench::MemoryProbe& probe) {
  const std::filesystem::path path = args.at(0);
  bench::PlainRead{path};  // the file in the page cache
  const auto warm = std::filesystem::temp_directory_path() / "dtmf-bench-window-warm.wav";
  {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> start(44 + 4 * 44100);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    const std::uint32_t dataBytes = 4 * 44100;
    std::memcpy(start.data() + 40, &dataBytes, 4);
    std::ofstream(warm, std::ios::binary).write(start.data(), static_cast<std::streamsize>(start.size()));
  }
  Window w;
  w.form.mapWavFiles = args.at(1) == "1";
  w.file = QString::fromStdString(warm.string());
  w.form.trd_loadClick();
  w.paintBoth();
  w.emptyCharts();
  std::filesystem::remove(warm);
  w.file = QString::fromStdString(path.string());
  probe.start();
  w.form.trd_loadClick();
  w.paintBoth();
  probe.stop();
});

void BM_LoadTenMinutes_PeakMemory(benchmark::State& state) {
  const auto path = longWav();
  std::vector<bench::MemoryUse> runs;
  for (auto _ : state) {
    bench::MemoryUse use;
    if (!bench::measureInFreshProcess("window-load", {path.string(), std::to_string(state.range(0))}, use)) {
      state.SkipWithError("measurement failed");
      return;
    }
    runs.push_back(use);
  }
  bench::reportMemory(state, runs, static_cast<double>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadTenMinutes_PeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("in_place")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// --- live analysis at the pace of the sound ---

// A sound input at real-time pace: a key-5 tone pair, 16-bit stereo at 44100
// frames per second, in chunks of 20 ms as a sound server hands them over.
class PacedInput final : public dtmf::ChunkSource {
 public:
  ~PacedInput() override { stop(); }
  bool start(const dtmf::CaptureFormat&, ChunkFn onChunk) override {
    stop();
    m_stop = false;
    m_active = true;
    m_thread = std::thread([this, onChunk = std::move(onChunk)] { run(onChunk); });
    return true;
  }
  void stop() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_active = false;
  }
  bool active() const override { return m_active; }

 private:
  void run(const ChunkFn& onChunk) {
    constexpr std::uint32_t kChunkFrames = kRate / 50;
    std::vector<std::int16_t> second(2 * kRate);
    for (std::uint32_t i = 0; i < kRate; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double v = 8000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t));
      second[2 * i] = second[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
    }
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t frame = 0; !m_stop; frame = (frame + kChunkFrames) % kRate) {
      next += std::chrono::microseconds(1'000'000 * kChunkFrames / kRate);
      std::this_thread::sleep_until(next);
      onChunk(std::as_bytes(std::span(second).subspan(2 * frame, 2 * kChunkFrames)));
    }
  }

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_active{false};
};

// Live analysis on in the window, fed at the pace of the sound, for
// state.range(0) blocks after a few to settle. CPU time per block:
// notify_us of the capture's notification thread (from the start of one
// block's analysis to the start of the next), ui_us of the user-interface
// thread (from one block's results shown to the next's, its repaint
// included); process_pct and ui_pct: shares of one core over the run.
void BM_LiveRealPace(benchmark::State& state) {
  const auto blocks = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kSettle = 5;
  for (auto _ : state) {
    Window w;
    w.form.liveCapture().setSourceFactory([] { return std::make_unique<PacedInput>(); });
    std::mutex mutex;
    std::vector<double> notifyStarts;
    w.form.liveAnalysisStarted = [&] {
      const double t = bench::threadCpuSeconds();
      std::lock_guard lock(mutex);
      notifyStarts.push_back(t);
    };
    std::vector<double> uiStamps;
    double wall0 = 0, wall1 = 0, process0 = 0, process1 = 0;
    QEventLoop loop;
    QObject::connect(&w.form, &dtmf::TForm1::liveBlockShown, &loop, [&] {
      uiStamps.push_back(bench::threadCpuSeconds());
      const auto now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      if (uiStamps.size() == kSettle) {
        wall0 = now;
        process0 = bench::processCpuSeconds();
      }
      if (uiStamps.size() == kSettle + blocks) {
        wall1 = now;
        process1 = bench::processCpuSeconds();
        loop.quit();
      }
    });
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(blocks * 200 + 10'000)), &loop, &QEventLoop::quit);
    w.form.Image2Click();
    loop.exec();
    w.form.Image2Click();
    w.form.liveCapture().setSourceFactory({});
    w.form.liveAnalysisStarted = nullptr;
    if (uiStamps.size() < kSettle + blocks) {
      state.SkipWithError("blocks missing");
      return;
    }
    std::vector<double> ui, notify;
    for (std::size_t i = kSettle; i < kSettle + blocks; ++i) ui.push_back((uiStamps[i] - uiStamps[i - 1]) * 1e6);
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = kSettle; i < std::min(notifyStarts.size(), kSettle + blocks); ++i)
        notify.push_back((notifyStarts[i] - notifyStarts[i - 1]) * 1e6);
    }
    const double wall = wall1 - wall0;
    state.SetIterationTime(wall);
    state.counters["notify_us"] = bench::percentile(notify, 0.5);
    state.counters["notify_us_p99"] = bench::percentile(notify, 0.99);
    state.counters["ui_us"] = bench::percentile(ui, 0.5);
    state.counters["ui_us_p99"] = bench::percentile(ui, 0.99);
    state.counters["ui_pct"] = (uiStamps[kSettle + blocks - 1] - uiStamps[kSettle - 1]) / wall * 100;
    state.counters["process_pct"] = (process1 - process0) / wall * 100;
    state.counters["ms_per_block"] = wall / static_cast<double>(blocks) * 1e3;
  }
}
BENCHMARK(BM_LiveRealPace)->Arg(300)->ArgName("blocks")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Both charts repainted with a live block's load: 3005 waveform values, 1024 bars.
void BM_RepaintLiveSized(benchmark::State& state) {
  Window w;
  for (int i = 0; i < 3005; ++i) w.form.Series6->add(8000 * std::sin(i * 0.11) + 3000 * std::sin(i * 0.61));
  for (int k = 0; k < 1024; ++k)
    w.form.Series5->addXY(k * 44100.0 / 1024, std::max(0.0, 40 - 30 * std::abs(std::sin(k * 0.05))));
  w.form.ui->ch->setTitleLine(0, "DTMF(5):  A1= 47.34 [775.2 Hz]  A2= 45.01 [1,335.06 Hz]");
  w.form.chMouseMove(200, 60);
  w.paintBoth();
  for (auto _ : state) w.paintBoth();
}
BENCHMARK(BM_RepaintLiveSized)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One live block on the user-interface thread in a tight loop: its analysis
// (computed beforehand) swapped into Series6, Series5, the work series and the
// title of ch, then both charts repainted. Two blocks in turn, so that every
// repaint draws new data. Caches stay warm here: BM_LiveRealPace gives the
// cost at the real pace.
void BM_LiveBlockOnUiThread(benchmark::State& state) {
  Window w;
  std::vector<dtmf::BlockAnalysis> blocks;
  for (double low : {770.0, 941.0}) {
    std::vector<std::int16_t> block;
    for (int n = 0; n < 3005; ++n) {
      const double t = n / 44100.0;
      const auto v = static_cast<std::int16_t>(
          std::lround(8000 * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
      block.push_back(v);
      block.push_back(v);
    }
    blocks.push_back(dtmf::AnalyseBlock(dtmf::kLiveProfile, block, dtmf::kLiveSampleRate, dtmf::kDefaultTransformSize,
                                        dtmf::kWindowRectangular, dtmf::TForm1::numberFormat()));
  }
  w.form.chMouseMove(200, 60);
  std::size_t i = 0;
  for (auto _ : state) {
    w.form.ShowLiveAnalysis(blocks[i++ % blocks.size()]);
    w.paintBoth();
  }
  if (w.form.Series5->count() != 1024) state.SkipWithError("block not shown");
}
BENCHMARK(BM_LiveBlockOnUiThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The waveform chart repainted with the whole 10-minute file in view (its
// drawing summary already built by the first paint).
void BM_RepaintTenMinutesFullRange(benchmark::State& state) {
  Window w;
  w.file = QString::fromStdString(longWav().string());
  w.form.trd_loadClick();
  w.paintBoth();
  for (auto _ : state) w.form.ui->Chart1->repaint();
}
BENCHMARK(BM_RepaintTenMinutesFullRange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
