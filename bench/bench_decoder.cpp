// The decoder component's two costs per block and per delivery:
// - one block's analysis as the capture thread runs it (the first 2050 values,
//   spectrum, decision, bars, report, and the copy of the results handed out);
//   a block arrives every 93 ms, the target is under 1 % of that, 930 us;
// - one delivery into the decoder window on the user-interface thread: the
//   newest results taken, Spektra, DataOsc and Key into the window (bars copied
//   into its chart, a line added to the key list, caption and title set) and
//   the window repainted; the target is under 2 ms;
// - the same on the real path: the window's component recording from an input
//   at the pace of the sound (a block every 93 ms, deliveries every 200 ms),
//   with the CPU time per block of the capture's notification thread and per
//   delivery of the user-interface thread (thread CPU clocks; medians and 99th
//   percentiles) and the share of one core taken by the whole process.
#include "BlockAnalysis.h"
#include "ChartView.h"
#include "ComponentTestSupport.h"
#include "CpuClocks.h"
#include "DTMF.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace {

std::vector<std::int16_t> keyFiveBlock() {
  std::vector<std::int16_t> block;
  for (int n = 0; n < dtmf::kComponentBlockFrames; ++n) {
    const double t = n / double(dtmf::kComponentSampleRate);
    const auto v = static_cast<std::int16_t>(
        std::lround(6000.0 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
    block.push_back(v);
    block.push_back(v);
  }
  return block;
}

void ComponentBlockAnalysis(benchmark::State& state) {
  const std::vector<std::int16_t> block = keyFiveBlock();
  const dtmf::NumberFormat format;
  dtmf::BlockAnalysis results;
  for (auto _ : state) {
    dtmf::AnalyseBlock(dtmf::kComponentProfile, block, dtmf::kComponentSampleRate, static_cast<int>(state.range(0)), 5,
                       format, results);
    auto handedOut = std::make_shared<const dtmf::BlockAnalysis>(results);
    benchmark::DoNotOptimize(handedOut.get());
  }
  const double blockPeriodUs = 1e6 * dtmf::kComponentBlockFrames / dtmf::kComponentSampleRate;
  state.counters["block_period_us"] = blockPeriodUs;
}
BENCHMARK(ComponentBlockAnalysis)->Arg(2048)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The component records a key-5 tone from a fake input faster than real time,
// so fresh results wait at every delivery.
void DecoderDelivery(benchmark::State& state) {
  dtmf::decoder::TForm1 w(nullptr, dtmf::test::KeyToneInput('5'));
  w.show();
  QApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // a new block is analysed meanwhile
    state.ResumeTiming();
    w.DTMF1->DeliverEvents();
    w.repaint();
  }
  state.counters["bars"] = static_cast<double>(w.Series1->count());
  state.counters["key_lines"] = w.ui->Memo1->blockCount();
}
BENCHMARK(DecoderDelivery)->Iterations(200)->Unit(benchmark::kMicrosecond);

// --- the real path at the pace of the sound ---

// The CPU clock of the input's thread, read as each chunk goes out.
struct InputClock {
  std::atomic<double> cpuSeconds{0};
};

// A sound input at real-time pace: a key-5 tone pair on both channels at the
// component's 22050 frames per second, in chunks of 20 ms (441 frames) as a
// sound server hands them over, each when its last frame has been recorded.
// One second of the tone is computed beforehand (both tones complete whole
// cycles in it), so the input thread costs little of its own.
dtmf::CaptureEngine::SourceFactory PacedKeyFive(std::shared_ptr<InputClock> clock) {
  return [clock] {
    auto second = std::make_shared<std::vector<std::int16_t>>();
    for (int n = 0; n < dtmf::kComponentSampleRate; ++n) {
      const double t = static_cast<double>(n) / dtmf::kComponentSampleRate;
      second->push_back(static_cast<std::int16_t>(std::lround(
          6000.0 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t)))));
    }
    constexpr std::size_t kChunkFrames = dtmf::kComponentSampleRate / 50;
    dtmf::test::FakeChunkSource::Options options;
    options.chunkBytes = {4 * kChunkFrames};
    options.frameValue = [second](std::uint64_t frame, int) { return (*second)[frame % second->size()]; };
    auto start = std::make_shared<std::chrono::steady_clock::time_point>();
    options.gate = [clock, start](std::uint64_t sent, std::size_t chunk) {
      if (sent == 0) *start = std::chrono::steady_clock::now();
      const std::uint64_t frames = (sent + chunk) / 4;
      std::this_thread::sleep_until(*start +
                                    std::chrono::microseconds(frames * 1'000'000 / dtmf::kComponentSampleRate));
      clock->cpuSeconds = bench::threadCpuSeconds();
    };
    return std::make_unique<dtmf::test::FakeChunkSource>(options);
  };
}

// The decoder window with its component fed at the pace of the sound, for the
// deliveries that state.range(0) blocks span, after a few to settle. CPU time:
// notify_us of the capture's notification thread per block (from the start of
// one block's analysis to the start of the next), ui_us of the user-interface
// thread per delivery (from one Spektra event to the next, the window's
// handlers, key line and repaint included); process_pct, ui_pct and input_pct
// (the input's thread: the fake input and the capture filling its blocks; part
// of process_pct): shares of one core over the run.
void DecoderLiveRealPace(benchmark::State& state) {
  const auto requestedBlocks = static_cast<double>(state.range(0));
  const double blockSeconds = static_cast<double>(dtmf::kComponentBlockFrames) / dtmf::kComponentSampleRate;
  const auto deliveries =
      static_cast<std::size_t>(std::lround(requestedBlocks * blockSeconds * 1000 / dtmf::TDTMF::kEventPeriodMs));
  constexpr std::size_t kSettle = 3;
  for (auto _ : state) {
    auto inputClock = std::make_shared<InputClock>();
    dtmf::decoder::TForm1 w(nullptr, PacedKeyFive(inputClock));
    w.show();
    QApplication::processEvents();

    struct Stamp {
      double cpu;
      std::chrono::steady_clock::time_point wall;
    };
    std::mutex mutex;
    std::vector<Stamp> notifyStarts;
    w.DTMF1->setAnalysisStarted([&] {
      const Stamp s{bench::threadCpuSeconds(), std::chrono::steady_clock::now()};
      std::lock_guard lock(mutex);
      notifyStarts.push_back(s);
    });
    std::vector<double> uiStamps;
    std::chrono::steady_clock::time_point wall0, wall1;
    double process0 = 0, process1 = 0, input0 = 0, input1 = 0;
    QEventLoop loop;
    QObject::connect(w.DTMF1, &dtmf::TDTMF::Spektra, &loop, [&] {
      uiStamps.push_back(bench::threadCpuSeconds());
      if (uiStamps.size() == kSettle) {
        wall0 = std::chrono::steady_clock::now();
        process0 = bench::processCpuSeconds();
        input0 = inputClock->cpuSeconds;
      }
      if (uiStamps.size() == kSettle + deliveries) {
        wall1 = std::chrono::steady_clock::now();
        process1 = bench::processCpuSeconds();
        input1 = inputClock->cpuSeconds;
        loop.quit();
      }
    });
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(deliveries) * dtmf::TDTMF::kEventPeriodMs + 10'000),
                       &loop, &QEventLoop::quit);
    loop.exec();
    w.DTMF1->setAnalysisStarted({});
    if (uiStamps.size() < kSettle + deliveries) {
      state.SkipWithError("deliveries missing");
      return;
    }
    std::vector<double> ui, notify;
    for (std::size_t i = kSettle; i < kSettle + deliveries; ++i) ui.push_back((uiStamps[i] - uiStamps[i - 1]) * 1e6);
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 1; i < notifyStarts.size(); ++i)
        if (notifyStarts[i].wall > wall0 && notifyStarts[i].wall <= wall1)
          notify.push_back((notifyStarts[i].cpu - notifyStarts[i - 1].cpu) * 1e6);
    }
    const double wall = std::chrono::duration<double>(wall1 - wall0).count();
    state.SetIterationTime(wall);
    state.counters["notify_us"] = bench::percentile(notify, 0.5);
    state.counters["notify_us_p99"] = bench::percentile(notify, 0.99);
    state.counters["ui_us"] = bench::percentile(ui, 0.5);
    state.counters["ui_us_p99"] = bench::percentile(ui, 0.99);
    state.counters["ui_pct"] = (uiStamps[kSettle + deliveries - 1] - uiStamps[kSettle - 1]) / wall * 100;
    state.counters["process_pct"] = (process1 - process0) / wall * 100;
    state.counters["input_pct"] = (input1 - input0) / wall * 100;
    state.counters["blocks"] = static_cast<double>(notify.size());
    state.counters["deliveries"] = static_cast<double>(ui.size());
    state.counters["key_lines"] = w.ui->Memo1->blockCount();
  }
}
BENCHMARK(DecoderLiveRealPace)->Arg(300)->ArgName("blocks")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
