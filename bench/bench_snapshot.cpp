// A snapshot of the spectrum chart of a window the size of a maximised
// 1920 x 1080 screen, with a key-5 file's spectrum, the crosshair and a label
// on it: the whole save command (grab, encode at quality 100, write the file
// on disk, replacing the one before; target under 40 ms), and its two halves
// alone: the grab, and the encoding of the grabbed picture. Offscreen; build
// and run by hand:
//   ./bench_snapshot
#include "ChartView.h"
#include "JpegEncoder.h"
#include "ScrnCap.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QDir>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A 0.1 s key-5 tone pair, stereo 16-bit at 44100, as a WAV file.
std::filesystem::path key5Wav(const std::filesystem::path& dir) {
  const auto path = dir / "key5.wav";
  constexpr std::uint32_t rate = 44100, frames = 4410;
  std::vector<std::int16_t> samples(2 * frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const auto v = static_cast<std::int16_t>(
        8000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t)));
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 4;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
  return path;
}

// The window at the size of a maximised 1920 x 1080 screen, saving into a
// folder on disk beside the benchmark (not a memory file system).
struct Maximised {
  std::filesystem::path dir = std::filesystem::current_path() / "bench-snapshot-out";
  std::unique_ptr<dtmf::TForm1> form = std::make_unique<dtmf::TForm1>();
  Maximised() {
    std::filesystem::create_directories(dir);
    const QString wav = QString::fromStdString(key5Wav(dir).string());
    form->openFileName = [wav](QWidget*, const QString&) { return wav; };
    form->showMessage = [](const QString&, const QString& text) { qWarning("%s", qPrintable(text)); };
    form->out_dir = QString::fromStdString(dir.string());
    form->setGeometry(0, 0, 1920, 1080);
    form->show();
    form->trd_loadClick();
    const QRect plot = form->ui->ch->plotRect();
    form->chMouseMove(plot.center().x(), plot.center().y());
    form->lbl_list.push_back({QStringLiteral("key 5"), plot.left() + 40, plot.top() + 40});
    QCoreApplication::processEvents();
  }
  ~Maximised() { std::filesystem::remove_all(dir); }
};

void BM_SnapshotMaximisedChartToFile(benchmark::State& state) {
  Maximised w;
  for (auto _ : state) w.form->SaveChartJpeg(w.form->ui->ch);
  const QSize size = w.form->ui->ch->size();
  state.counters["width"] = size.width();
  state.counters["height"] = size.height();
}
BENCHMARK(BM_SnapshotMaximisedChartToFile)->Unit(benchmark::kMillisecond);

void BM_GrabMaximisedChart(benchmark::State& state) {
  Maximised w;
  for (auto _ : state) benchmark::DoNotOptimize(dtmf::CaptureWindow(w.form->ui->ch));
}
BENCHMARK(BM_GrabMaximisedChart)->Unit(benchmark::kMillisecond);

void BM_EncodeMaximisedChart(benchmark::State& state) {
  Maximised w;
  const QImage picture = dtmf::CaptureWindow(w.form->ui->ch);
  const dtmf::RgbPicture rgb{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = dtmf::EncodeJpeg(rgb).size();
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeMaximisedChart)->Unit(benchmark::kMillisecond);

}  // namespace
