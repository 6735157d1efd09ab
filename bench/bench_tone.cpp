// The tone generator's start-up: the sixteen key clips synthesised as WAV
// images (target under 5 ms), and the whole clip player the window creates
// with them (clips and mixer; the output opens only when a key is played).
// Runs offscreen; build and run by hand:
//   ./bench_tone
#include "ToneClips.h"
#include "ToneGenerator.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MakeToneClips(benchmark::State& state) {
  for (auto _ : state) {
    dtmf::ToneClips clips = dtmf::MakeToneClips();
    benchmark::DoNotOptimize(clips[15].data());
  }
}
BENCHMARK(BM_MakeToneClips)->Unit(benchmark::kMillisecond);

void BM_ToneGeneratorCreate(benchmark::State& state) {
  for (auto _ : state) {
    dtmf::ToneGenerator generator;
    benchmark::DoNotOptimize(generator.clips()[15].data());
  }
}
BENCHMARK(BM_ToneGeneratorCreate)->Unit(benchmark::kMillisecond);

}  // namespace
