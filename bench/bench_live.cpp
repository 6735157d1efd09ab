// The analysis of one live block (3005 values, spectrum, decision, bars and
// report). A block arrives every 68.1 ms; the target is under 1% of that
// period, 681 us per analysis.

#include "LiveAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

std::vector<std::int16_t> keyFiveBlock()
{
    std::vector<std::int16_t> block;
    for (int n = 0; n < 3005; ++n) {
        const double t = n / 44100.0;
        const auto v = static_cast<std::int16_t>(std::lround(
            8000.0 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
        block.push_back(v);
        block.push_back(v);
    }
    return block;
}

void LiveBlockAnalysis(benchmark::State& state)
{
    const int fftPoints = static_cast<int>(state.range(0));
    const std::vector<std::int16_t> block = keyFiveBlock();
    for (auto _ : state) {
        dtmf::LiveAnalysis a = dtmf::ComputeLiveAnalysis(block, 3005, fftPoints);
        benchmark::DoNotOptimize(a.report.data());
    }
}
BENCHMARK(LiveBlockAnalysis)->Arg(256)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
