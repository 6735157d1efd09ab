// The spectrum video's cost on the user-interface thread: one frame as a tick
// of tavi makes it (the picture of ch grabbed, JPEG-encoded at the video's
// quality and muxed into the AVI file), for the window at its default size and
// maximised on a 1920 x 1080 screen, with a live block's load on the chart;
// targets 5 ms and 15 ms, against the 40 ms frame time. And the capture
// thread's share of the capture into a WAV file: appending one half-second
// block (88200 bytes) to the file, target under 1 ms of the 500 ms block.
// Runs offscreen; build and run by hand:
//   ./bench_video
#include "AviWriter.h"
#include "ChartView.h"
#include "FakeChunkSource.h"
#include "RECUNIT.h"
#include "ScrnCap.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One frame of a recording: grab, encode, mux.
void BM_VideoFrame(benchmark::State& state) {
  dtmf::TForm1 form;
  form.show();
  if (state.range(0)) form.setGeometry(0, 0, 1920, 1080);
  QApplication::processEvents();
  for (int i = 0; i < 3005; ++i) form.Series6->add(8000 * std::sin(i * 0.11) + 3000 * std::sin(i * 0.61));
  for (int k = 0; k < 1024; ++k)
    form.Series5->addXY(k * 44100.0 / 1024, std::max(0.0, 40 - 30 * std::abs(std::sin(k * 0.05))));
  form.ui->ch->setTitleLine(0, "DTMF(5):  A1= 47.34 [775.2 Hz]  A2= 45.01 [1,335.06 Hz]");
  form.ui->IND->show();
  const fs::path file = fs::temp_directory_path() / "dtmf-bench-video.avi";
  dtmf::AviWriter writer;
  writer.Width = form.ui->ch->width();
  writer.Height = form.ui->ch->height();
  writer.open(file);
  for (auto _ : state) {
    const QImage picture = dtmf::CaptureWindow(form.ui->ch, QImage::Format_RGB32);
    writer.addFrame(
        {picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), dtmf::RgbPicture::kNative32},
        0);
  }
  state.counters["width"] = writer.Width;
  state.counters["height"] = writer.Height;
  state.counters["KB/frame"] = double(fs::file_size(file)) / 1024 / double(writer.frameCount());
  writer.finish();
  fs::remove(file);
}
BENCHMARK(BM_VideoFrame)->Arg(0)->Arg(1)->ArgNames({"maximised"})->Unit(benchmark::kMillisecond)->UseRealTime();

// One half-second block appended to the capture file (a new file every 100
// blocks, outside the timing, so the file stays small).
void BM_WavAppendBlock(benchmark::State& state) {
  dtmf::WavRecorder recorder;
  dtmf::test::FakeChunkSource::Options refuse;
  refuse.refuse = true;  // the block comes from the benchmark, not from an input
  recorder.setSourceFactory([refuse] { return std::make_unique<dtmf::test::FakeChunkSource>(refuse); });
  const fs::path file = fs::temp_directory_path() / "dtmf-bench-append.wav";
  std::vector<std::int16_t> block(22050 * 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::int16_t(8000 * std::sin(double(i) * 0.07));
  int inFile = 0;
  recorder.start(file, 44100, 2, 16);
  for (auto _ : state) {
    if (inFile == 100) {
      state.PauseTiming();
      recorder.stop();
      recorder.start(file, 44100, 2, 16);
      inFile = 0;
      state.ResumeTiming();
    }
    recorder.appendBlock(block);
    ++inFile;
  }
  recorder.stop();
  fs::remove(file);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(block.size() * 2));
}
BENCHMARK(BM_WavAppendBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
