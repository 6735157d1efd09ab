// Chart widget speed: live-sized repaints, and loading and drawing a
// 10-minute 44.1 kHz stereo 16-bit waveform (52.9 million points per series),
// copied into the series or shown in place, with the peak memory of a fill
// and first paint measured in a fresh process (FreshProcess.h).
// Runs offscreen; build and run by hand: ./bench_charts
#include "ChartView.h"
#include "FreshProcess.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using dtmf::ChartSeries;
using dtmf::ChartView;
using dtmf::SeriesKind;

constexpr int kWidth = 581;       // the analyser window's client width
constexpr int kWaveHeight = 150;  // the waveform chart
constexpr int kSpectrumHeight = 148;
constexpr size_t kBlockValues = 3005;
constexpr size_t kBars = 1024;
constexpr size_t kWavDataBytes = 10u * 60u * 44100u * 4u;  // 105,840,000

// The two charts of the window with their series, in their order.
struct Charts {
  ChartView wave;
  ChartView spectrum;
  ChartSeries* s3;
  ChartSeries* s4;
  ChartSeries* s6;
  ChartSeries* s1;
  ChartSeries* s2;
  ChartSeries* s5;
  Charts() {
    wave.resize(kWidth, kWaveHeight);
    spectrum.resize(kWidth, kSpectrumHeight);
    wave.setTitleLines({"WAV", ""});
    wave.bottomAxis()->setTitle("Diskret");
    wave.leftAxis()->setTitle("Value");
    spectrum.setTitleLines({"FFT"});
    spectrum.bottomAxis()->setTitle("Frequency, Hz");
    spectrum.leftAxis()->setTitle("Value");
    s3 = wave.addSeries(SeriesKind::Line, QColor(128, 0, 255));
    s4 = wave.addSeries(SeriesKind::Line, Qt::green);
    s6 = wave.addSeries(SeriesKind::Line, Qt::red);
    s1 = spectrum.addSeries(SeriesKind::Bar, QColor(128, 0, 255));
    s2 = spectrum.addSeries(SeriesKind::Line, Qt::green);
    s5 = spectrum.addSeries(SeriesKind::Bar, Qt::red);
    s1->setActive(false);
  }
};

// One live block: 3005 16-bit values and 1024 bars of a dB spectrum.
void fillLive(Charts& c, std::mt19937& rng) {
  std::uniform_int_distribution<int> v(-20000, 20000);
  std::uniform_real_distribution<double> level(-20.0, 90.0);
  c.s6->clear();
  for (size_t i = 0; i < kBlockValues; ++i) c.s6->add(v(rng));
  c.s5->clear();
  for (size_t k = 0; k < kBars; ++k) c.s5->addXY(k * 43.06640625, std::max(0.0, level(rng)));
}

void paintBoth(Charts& c, QImage& wave, QImage& spectrum) {
  {
    QPainter p(&wave);
    c.wave.render(p, wave.rect());
  }
  {
    QPainter p(&spectrum);
    c.spectrum.render(p, spectrum.rect());
  }
}

// Repaint of both charts holding one live block (nothing changed in between).
void BM_LiveRepaint(benchmark::State& state) {
  Charts c;
  std::mt19937 rng(1);
  fillLive(c, rng);
  QImage wave(kWidth, kWaveHeight, QImage::Format_ARGB32_Premultiplied);
  QImage spectrum(kWidth, kSpectrumHeight, QImage::Format_ARGB32_Premultiplied);
  paintBoth(c, wave, spectrum);
  for (auto _ : state) {
    paintBoth(c, wave, spectrum);
    benchmark::DoNotOptimize(wave.bits());
  }
}
BENCHMARK(BM_LiveRepaint)->Unit(benchmark::kMillisecond);

// Refill with a new block, then repaint both charts: the work of each live block.
void BM_LiveRefillAndRepaint(benchmark::State& state) {
  Charts c;
  std::mt19937 rng(2);
  QImage wave(kWidth, kWaveHeight, QImage::Format_ARGB32_Premultiplied);
  QImage spectrum(kWidth, kSpectrumHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    fillLive(c, rng);
    paintBoth(c, wave, spectrum);
    benchmark::DoNotOptimize(wave.bits());
  }
}
BENCHMARK(BM_LiveRefillAndRepaint)->Unit(benchmark::kMillisecond);

// The data chunk of a 10-minute stereo 16-bit file: a tone with some noise.
const std::vector<int8_t>& wavData() {
  static const std::vector<int8_t> data = [] {
    std::vector<int8_t> d(kWavDataBytes);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-300, 300);
    for (size_t f = 0; f < kWavDataBytes / 4; ++f) {
      const int v = static_cast<int>(12000.0 * std::sin(f * 0.1097)) + noise(rng);
      const auto s = static_cast<int16_t>(v);
      for (int ch = 0; ch < 2; ++ch) {
        d[f * 4 + ch * 2] = static_cast<int8_t>(s & 0xFF);
        d[f * 4 + ch * 2 + 1] = static_cast<int8_t>(s >> 8);
      }
    }
    return d;
  }();
  return data;
}

// The data chunk as owned by someone else: series shown in place hold this
// (it keeps nothing alive).
std::shared_ptr<const void> unowned(const std::vector<int8_t>& data) {
  return std::shared_ptr<const void>(std::shared_ptr<void>(), data.data());
}

void showInPlace(Charts& c, const std::vector<int8_t>& data) {
  ChartSeries* const waveform[] = {c.s3, c.s4};
  ChartSeries::showInterleaved(unowned(data), data.data(), data.size() / 2, waveform);
}

// Splitting the byte pairs of the data chunk into the two waveform series.
void BM_WaveFillFromBytes(benchmark::State& state) {
  const auto& data = wavData();
  const size_t pairs = data.size() / 2;
  Charts c;
  for (auto _ : state) {
    c.s3->clear();
    c.s4->clear();
    c.s3->addValues(data.data(), pairs, 2);
    c.s4->addValues(data.data() + 1, pairs, 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["points"] = static_cast<double>(c.s3->count() + c.s4->count());
}
BENCHMARK(BM_WaveFillFromBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same byte pairs shown in place: no copy, both drawing summaries built
// in one pass over the bytes.
void BM_WaveShowInPlace(benchmark::State& state) {
  const auto& data = wavData();
  Charts c;
  for (auto _ : state) {
    showInPlace(c, data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WaveShowInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

// For comparison: the data chunk copied whole into fresh memory.
void BM_PlainCopyOfFileData(benchmark::State& state) {
  const auto& data = wavData();
  for (auto _ : state) {
    std::unique_ptr<int8_t[]> copy(new int8_t[data.size()]);
    std::memcpy(copy.get(), data.data(), data.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PlainCopyOfFileData)->Unit(benchmark::kMillisecond)->Iterations(5);

// First paint after a copying fill (untimed): builds the drawing summaries,
// then draws.
void BM_WaveFirstPaint(benchmark::State& state) {
  const auto& data = wavData();
  const size_t pairs = data.size() / 2;
  Charts c;
  QImage wave(kWidth, kWaveHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    c.s3->clear();
    c.s4->clear();
    c.s3->addValues(data.data(), pairs, 2);
    c.s4->addValues(data.data() + 1, pairs, 2);
    state.ResumeTiming();
    QPainter p(&wave);
    c.wave.render(p, wave.rect());
  }
}
BENCHMARK(BM_WaveFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// Full-range repaint of the loaded waveform, and a repaint of a zoomed tenth.
void BM_WaveRepaint(benchmark::State& state) {
  const auto& data = wavData();
  const size_t pairs = data.size() / 2;
  Charts c;
  c.s3->addValues(data.data(), pairs, 2);
  c.s4->addValues(data.data() + 1, pairs, 2);
  if (state.range(0) == 1) c.wave.bottomAxis()->setMinMax(pairs * 0.45, pairs * 0.55);
  QImage wave(kWidth, kWaveHeight, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&wave);
    c.wave.render(p, wave.rect());
  }
  for (auto _ : state) {
    QPainter p(&wave);
    c.wave.render(p, wave.rect());
  }
}
BENCHMARK(BM_WaveRepaint)->Arg(0)->Arg(1)->ArgNames({"zoomed"})->Unit(benchmark::kMillisecond);

// Peak memory of a fill of both waveform series and their first paint,
// copied (in_place:0) or shown in place (1), in a fresh process; the bytes are
// made before the measurement and are not part of it.
const bench::RegisterChildMeasurement kFillMemory("wave-fill", [](const std::vector<std::string>& args,
                                                                  bench::MemoryProbe& probe) {
  const auto& data = wavData();
  Charts c;
  QImage wave(kWidth, kWaveHeight, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter warm(&wave);  // fonts and drawing code in place before the probe
    c.wave.render(warm, wave.rect());
  }
  probe.start();
  if (args.at(0) == "1") {
    showInPlace(c, data);
  } else {
    c.s3->addValues(data.data(), data.size() / 2, 2);
    c.s4->addValues(data.data() + 1, data.size() / 2, 2);
  }
  QPainter p(&wave);
  c.wave.render(p, wave.rect());
  p.end();
  probe.stop();
});

void BM_WaveLoadPeakMemory(benchmark::State& state) {
  std::vector<bench::MemoryUse> runs;
  for (auto _ : state) {
    bench::MemoryUse use;
    if (!bench::measureInFreshProcess("wave-fill", {std::to_string(state.range(0))}, use)) {
      state.SkipWithError("measurement failed");
      return;
    }
    runs.push_back(use);
  }
  bench::reportMemory(state, runs, static_cast<double>(kWavDataBytes));
}
BENCHMARK(BM_WaveLoadPeakMemory)->Arg(0)->Arg(1)->ArgName("in_place")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
