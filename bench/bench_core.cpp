// Core benchmarks: the transform against FFTW, the spectrum, and the whole
// file analysis of a 10-minute 44.1 kHz stereo 16-bit WAV against a plain read.
//
// Peak memory of the file analysis: run with --benchmark_filter=FileAnalysis
// under /usr/bin/time -v (maximum resident set size), or see the counter.

#include "FFT_Func.h"
#include "FileAnalysis.h"
#include "Series.h"
#include "WavFile.h"
#include "WavFixtures.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sys/resource.h>

namespace {

std::vector<double> randomValues(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-128.0, 127.0);
    std::vector<double> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

void RunFFT_2048(benchmark::State& state)
{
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

void Fftw_Estimate_2048(benchmark::State& state)
{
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

void MakeSpectrum_2048(benchmark::State& state)
{
    dtmf::Series source, target;
    for (double v : randomValues(3005, 2))
        source.add(v);
    for (auto _ : state) {
        target.clear();
        dtmf::MakeSpectrum(source, target, 2048, false);
        benchmark::DoNotOptimize(target.ys().data());
    }
}
BENCHMARK(MakeSpectrum_2048);

// The 10-minute file, made once in a temporary folder.
const std::filesystem::path& tenMinuteFile()
{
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

void PlainRead_10min(benchmark::State& state)
{
    const auto& path = tenMinuteFile();
    const auto size = std::filesystem::file_size(path);
    std::vector<char> buffer(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, size, f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(PlainRead_10min)->Unit(benchmark::kMillisecond);

void FileAnalysis_10min(benchmark::State& state)
{
    const auto& path = tenMinuteFile();
    const auto size = std::filesystem::file_size(path);
    for (auto _ : state) {
        dtmf::TWavInfo info;
        dtmf::ReadWav(path, info);
        dtmf::Series specBins, specHz;
        auto result = dtmf::AnalyseFileBytes(info.Data.bytes(), info.SampleRate, 2048, {}, specBins, specHz);
        benchmark::DoNotOptimize(result);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_over_file"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(FileAnalysis_10min)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
