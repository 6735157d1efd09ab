// The real-time analysis command: keys decoded continuously from the default
// sound input. Each captured block is analysed on the capture's notification
// thread into a plain value, which the live capture engine hands to the
// user-interface thread; only there does it reach the charts, so painting and
// refilling never overlap.
#include "ChartView.h"
#include "LiveAnalysis.h"
#include "RECUNIT.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dtmf {

namespace {

// Results waiting for the user-interface thread beyond which new blocks are
// not analysed (about 4.4 s of sound): a user-interface thread held up, for
// instance by a long file analysis, does not pile up results without bound.
constexpr std::size_t kMaxPendingLiveBlocks = 64;

}  // namespace

// Wires the window into the live capture; at creation, while the capture is off.
void TForm1::setUpLiveAnalysis() {
  m_liveFormat = numberFormat();
  // One window per program; a capture left running by an earlier one goes first.
  ReleaseLiveCapture();
  CaptureEngine& engine = LiveCaptureEngine();
  engine.setHandOver(CaptureEngine::HandOver::Queue, kMaxPendingLiveBlocks);
  SetLiveAnalysis(&closing,
                  [this](std::span<const std::int16_t> block) -> std::any { return AnalyseLiveBlock(block); });
  // One signal per result; those of an earlier run were dropped by the toggle.
  connect(&engine, &CaptureEngine::resultReady, this, &TForm1::liveAnalysisArrived);
}

// Live analysis on or off. The results of blocks analysed before the toggle
// and still on their way are dropped.
void TForm1::Image2Click() {
  if (closing) return;
  ToggleLiveCapture();
}

// Called on the capture's notification thread for every filled block, one at
// a time, while live analysis is on and the window is not closing. Touches no
// widget or series: it reads fft_points and the number format taken at
// creation. The window stays alive meanwhile (stopping and closing wait for
// this call to return).
BlockAnalysis TForm1::AnalyseLiveBlock(std::span<const std::int16_t> block) {
  if (liveAnalysisStarted) liveAnalysisStarted();
  return ComputeLiveAnalysis(block, static_cast<std::size_t>(live_frames.load()), fft_points.load(), m_liveFormat);
}

// The oldest block's result on the user-interface thread: shown unless the
// capture is off or the window is closing.
void TForm1::liveAnalysisArrived() {
  std::optional<std::any> result = LiveCaptureEngine().takeResult();
  if (!result) return;
  if (closing || !live_on) return;
  if (const auto* analysis = std::any_cast<BlockAnalysis>(&*result)) {
    ShowLiveAnalysis(*analysis);
    emit liveBlockShown();
  }
}

void TForm1::ShowLiveAnalysis(const BlockAnalysis& analysis) {
  if (!live_wave || !live_bins) return;  // the window has closed
  try {
    live_wave->clear();
    live_bins->clear();
    Series5->clear();
    Series6->clear();
    Series6->addValues(analysis.wave.data(), analysis.wave.size());
    live_wave->addValues(analysis.wave.data(), analysis.wave.size());
    live_bins->addValues(analysis.levels.data(), analysis.levels.size());
    if (!analysis.decided) return;  // no spectrum: no bars, the report stays

    dtmf_key = QStringLiteral("not");
    static_assert(sizeof(BlockBar) == 2 * sizeof(double));
    if (!analysis.bars.empty())
      Series5->addXYValues(&analysis.bars[0].f, &analysis.bars[0].level, analysis.bars.size(), 2);
    dtmf_key = QString::fromStdString(analysis.decision.key);
    ui->ch->setTitleLine(0, QString::fromStdString(analysis.report));
  } catch (...) {
    // Out of memory or the like: what was filled stays; the next block starts afresh.
  }
}

}  // namespace dtmf
