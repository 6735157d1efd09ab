// The analysis of one live block (3005 values, spectrum, decision, bars and
// report) in a tight loop, for profiling. A block arrives every 68.1 ms; the
// cost at that pace on the real path is BM_LiveRealPace in bench_window.

#include "BlockAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::vector<std::int16_t> keyFiveBlock() {
  std::vector<std::int16_t> block;
  for (int n = 0; n < dtmf::kLiveFrames; ++n) {
    const double t = n / double(dtmf::kLiveSampleRate);
    const auto v = static_cast<std::int16_t>(
        std::lround(8000.0 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
    block.push_back(v);
    block.push_back(v);
  }
  return block;
}

void LiveBlockAnalysis(benchmark::State& state) {
  const int fftPoints = static_cast<int>(state.range(0));
  const std::vector<std::int16_t> block = keyFiveBlock();
  for (auto _ : state) {
    dtmf::BlockAnalysis a = dtmf::AnalyseBlock(dtmf::kLiveProfile, block, dtmf::kLiveSampleRate, fftPoints);
    benchmark::DoNotOptimize(a.report.data());
  }
  // A block's 3005 values cap the transform at 2048 points.
  if (fftPoints > 2048) state.SetLabel("requested " + std::to_string(fftPoints) + ", runs 2048");
}
BENCHMARK(LiveBlockAnalysis)->Arg(256)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
