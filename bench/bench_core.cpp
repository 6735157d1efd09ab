// Core benchmarks: the transform against FFTW's complex and real-input
// transforms, the spectrum, and the whole file analysis of a 10-minute
// 44.1 kHz stereo 16-bit WAV against the plain read (PlainRead.h), with its
// peak memory measured in a fresh process (FreshProcess.h).

#include "FFT_Func.h"
#include "FileAnalysis.h"
#include "FreshProcess.h"
#include "MappedWav.h"
#include "PlainRead.h"
#include "Series.h"
#include "WavFile.h"
#include "WavFixtures.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

std::vector<double> randomValues(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-128.0, 127.0);
  std::vector<double> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

void RunFFT_2048(benchmark::State& state) {
  const int windowType = static_cast<int>(state.range(0));
  const auto input = randomValues(2048, 1);
  std::vector<double> re(2048), im(2048);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), re.begin());
    std::fill(im.begin(), im.end(), 0.0);
    int n = 2048;
    dtmf::RunFFT(re.data(), im.data(), n, windowType, 1);
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(RunFFT_2048)->Arg(5)->Arg(4);

void Fftw_Estimate_2048(benchmark::State& state) {
  const auto input = randomValues(2048, 1);
  fftw_complex* in = fftw_alloc_complex(2048);
  fftw_complex* out = fftw_alloc_complex(2048);
  fftw_plan plan = fftw_plan_dft_1d(2048, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state) {
    for (int i = 0; i < 2048; ++i) {
      in[i][0] = input[static_cast<std::size_t>(i)];
      in[i][1] = 0.0;
    }
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}
BENCHMARK(Fftw_Estimate_2048);

// FFTW's transform of real input (r2c, N/2 + 1 outputs), the natural yardstick
// for sound.
void Fftw_Estimate_RealInput_2048(benchmark::State& state) {
  const auto input = randomValues(2048, 1);
  double* in = fftw_alloc_real(2048);
  fftw_complex* out = fftw_alloc_complex(2048 / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(2048, in, out, FFTW_ESTIMATE);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), in);
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}
BENCHMARK(Fftw_Estimate_RealInput_2048);

void MakeSpectrum_2048(benchmark::State& state) {
  dtmf::Series source, target;
  for (double v : randomValues(3005, 2)) source.add(v);
  for (auto _ : state) {
    target.clear();
    dtmf::MakeSpectrum(source, target, 2048, false);
    benchmark::DoNotOptimize(target.ys().data());
  }
}
BENCHMARK(MakeSpectrum_2048);

// The 10-minute file, made once in a temporary folder.
const std::filesystem::path& tenMinuteFile() {
  static dtmf::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    const auto p = dir / "ten-minutes.wav";
    const std::size_t frames = 44100u * 600u;
    dtmf::testing::WavBuilder builder;
    builder.header().fmt(2, 44100, 16).raw("data").u32(static_cast<std::uint32_t>(frames * 4));
    builder.save(p);
    std::ofstream out(p, std::ios::binary | std::ios::app);
    const auto second = dtmf::testing::tonePair(770, 1336, 44100, 44100, 2);
    for (int s = 0; s < 600; ++s)
      out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 2));
    return p;
  }();
  return path;
}

// The plain read of the 10-minute file on its own.
void PlainRead_10min(benchmark::State& state) {
  bench::PlainRead read(tenMinuteFile());
  for (auto _ : state) state.SetIterationTime(read.seconds());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
}
BENCHMARK(PlainRead_10min)->Unit(benchmark::kMillisecond)->UseManualTime();

// The whole file analysis (reader, spectrum, decision, report), the file read
// into memory (0) or mapped (1); the returned value holds the file's bytes.
struct AnalysedFile {
  dtmf::TWavInfo info;
  std::shared_ptr<const dtmf::MappedWav> wav;
};

AnalysedFile analyseFile(const std::filesystem::path& path, bool mapped) {
  AnalysedFile file;
  if (mapped)
    file.wav = dtmf::MappedWav::Open(path, file.info);
  else
    dtmf::ReadWav(path, file.info);
  dtmf::Series specBins, specHz;
  auto result = dtmf::AnalyseFileBytes(file.wav ? file.wav->data() : file.info.Data.bytes(), file.info.SampleRate, 2048,
                                       {}, specBins, specHz);
  benchmark::DoNotOptimize(result);
  return file;
}

// Each round one plain read, then one file analysis with the release of its
// bytes. The window's load, which shows every byte, is measured in bench_window.
void FileAnalysis_10min(benchmark::State& state) {
  const auto& path = tenMinuteFile();
  const bool mapped = state.range(0) == 1;
  bench::PlainRead read(path);
  bench::AgainstPlainRead rounds;
  for (auto _ : state) {
    const double r = read.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    analyseFile(path, mapped);  // the bytes released within the time
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rounds.add(t, r);
    state.SetIterationTime(t);
  }
  rounds.report(state);
}
BENCHMARK(FileAnalysis_10min)->Arg(0)->Arg(1)->ArgName("mapped")->Unit(benchmark::kMillisecond)->UseManualTime();

// Peak memory of one file analysis, each in a fresh process.
const bench::RegisterChildMeasurement kAnalysisMemory("file-analysis", [](const std::vector<std::string>& args,
                                                                          bench::MemoryProbe& probe) {
  const std::filesystem::path path = args.at(0);
  bench::PlainRead{path};  // the file in the page cache; the buffer goes before the probe
  probe.start();
  const AnalysedFile file = analyseFile(path, args.at(1) == "1");
  probe.stop();  // with the file's bytes still held
});

void FileAnalysis_10min_PeakMemory(benchmark::State& state) {
  const auto& path = tenMinuteFile();
  std::vector<bench::MemoryUse> runs;
  for (auto _ : state) {
    bench::MemoryUse use;
    if (!bench::measureInFreshProcess("file-analysis", {path.string(), std::to_string(state.range(0))}, use)) {
      state.SkipWithError("measurement failed");
      return;
    }
    runs.push_back(use);
  }
  bench::reportMemory(state, runs, static_cast<double>(std::filesystem::file_size(path)));
}
BENCHMARK(FileAnalysis_10min_PeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("mapped")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const int child = bench::runChildMeasurement(argc, argv); child >= 0) return child;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
