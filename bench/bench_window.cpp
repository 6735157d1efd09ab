// The analyser window's speed: loading a 10-minute 44.1 kHz stereo 16-bit WAV
// file (105.8 MB) through the file analysis command until both charts have
// painted, against a plain read of the same file, with the peak memory of the
// load; and repaints of both charts with a live-sized load and with the whole
// 10-minute waveform in view; the user-interface thread's share of one live
// block (its results swapped into the charts, then both repainted; target
// under 2 ms of the 68.1 ms block period). Runs offscreen; build and run by hand:
//   ./bench_window
#include "ChartView.h"
#include "LiveAnalysis.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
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

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

// Starts a new peak: VmHWM becomes the current resident size.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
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

double plainReadSeconds(const std::filesystem::path& path) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const auto size = std::filesystem::file_size(path);
    std::unique_ptr<char[]> buffer(new char[size]);
    const size_t got = std::fread(buffer.get(), 1, size, f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.get());
    benchmark::DoNotOptimize(got);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// A plain read of the whole file into memory (the file in the page cache).
void BM_PlainRead(benchmark::State& state) {
  const auto path = longWav();
  const auto size = std::filesystem::file_size(path);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::unique_ptr<char[]> buffer(new char[size]);
    const size_t got = std::fread(buffer.get(), 1, size, f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.get());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// trd_loadClick on the 10-minute file until both charts have painted.
// Counters: x_plain_read = load time / plain read time; peak_x_file = growth
// of the resident size during the load / file size.
void BM_LoadTenMinutes(benchmark::State& state) {
  const auto path = longWav();
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  const double plain = plainReadSeconds(path);
  Window w;
  w.file = QString::fromStdString(path.string());
  double seconds = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.emptyCharts();
    malloc_trim(0);
    const long before = statusKb("VmRSS");
    resetPeak();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    w.form.trd_loadClick();
    w.paintBoth();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    peak = std::max(peak, (statusKb("VmHWM") - before) * 1024.0 / fileBytes);
    if (w.form.Series4->count() != kDataBytes / 2) state.SkipWithError("file not loaded");
    state.ResumeTiming();
  }
  state.counters["x_plain_read"] = seconds / static_cast<double>(state.iterations()) / plain;
  state.counters["plain_read_ms"] = plain * 1e3;
  state.counters["peak_x_file"] = peak;
}
BENCHMARK(BM_LoadTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

// One live block on the user-interface thread: its analysis (computed on the
// capture thread beforehand) swapped into Series6, Series5, the work series
// and the title of ch, then both charts repainted. Two blocks in turn, so
// that every repaint draws new data. Target: under 2000 us per block.
void BM_LiveBlockOnUiThread(benchmark::State& state) {
  Window w;
  std::vector<dtmf::LiveAnalysis> blocks;
  for (double low : {770.0, 941.0}) {
    std::vector<std::int16_t> block;
    for (int n = 0; n < 3005; ++n) {
      const double t = n / 44100.0;
      const auto v = static_cast<std::int16_t>(
          std::lround(8000 * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
      block.push_back(v);
      block.push_back(v);
    }
    blocks.push_back(dtmf::ComputeLiveAnalysis(block, 3005, 2048, dtmf::TForm1::numberFormat()));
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
