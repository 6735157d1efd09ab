// The decoder component's two costs per block and per delivery:
// - one block's analysis as the capture thread runs it (the first 2050 values,
//   spectrum, decision, bars, report, and the copy of the results handed out);
//   a block arrives every 93 ms, the target is under 1 % of that, 930 us;
// - one delivery into the decoder window on the user-interface thread: the
//   newest results taken, Spektra, DataOsc and Key into the window (bars copied
//   into its chart, a line added to the key list, caption and title set) and
//   the window repainted; the target is under 2 ms.
#include "ChartView.h"
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "DtmfBlockAnalysis.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace {

std::vector<std::int16_t> keyFiveBlock() {
  std::vector<std::int16_t> block;
  for (int n = 0; n < dtmf::kComponentBlockFrames; ++n) {
    const double t = n / 22050.0;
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
  dtmf::DtmfResults results;
  for (auto _ : state) {
    dtmf::AnalyseDtmfBlock(block, static_cast<int>(state.range(0)), 5, format, results);
    auto handedOut = std::make_shared<const dtmf::DtmfResults>(results);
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

}  // namespace
