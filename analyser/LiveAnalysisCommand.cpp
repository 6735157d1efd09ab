// The real-time analysis command: keys decoded continuously from the default
// sound input. Each captured block is analysed on the capture's notification
// thread into a plain value, which a queued call hands to the user-interface
// thread; only there does it reach the charts, so painting and refilling never
// overlap.
#include "ChartView.h"
#include "LiveAnalysis.h"
#include "RECUNIT.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QMetaObject>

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
  SetLiveAnalysis(&closing, [this](std::span<const std::int16_t> block) { AnalyseLiveBlock(block); });
}

// Live analysis on or off. The results of blocks analysed before the toggle
// and still on their way are dropped.
void TForm1::Image2Click() {
  if (closing) return;
  ++m_liveSession;
  ToggleLiveCapture();
}

// Called on the capture's notification thread for every filled block, one at
// a time, while live analysis is on and the window is not closing. Touches no
// widget or series: it reads fft_points and the number format taken at
// creation, puts the result in the hand-over queue and posts a call that takes
// it on the user-interface thread. The window stays alive meanwhile (stopping
// and closing wait for this call to return).
void TForm1::AnalyseLiveBlock(std::span<const std::int16_t> block) {
  if (liveAnalysisStarted) liveAnalysisStarted();
  {
    std::lock_guard lock(m_liveMutex);
    if (m_liveResults.size() >= kMaxPendingLiveBlocks) return;
  }
  const unsigned session = m_liveSession.load();
  LiveAnalysis analysis =
      ComputeLiveAnalysis(block, static_cast<std::size_t>(live_frames.load()), fft_points.load(), m_liveFormat);
  {
    std::lock_guard lock(m_liveMutex);
    m_liveResults.push_back({session, std::move(analysis)});
  }
  // Dropped with the window if it is destroyed before the call is delivered.
  QMetaObject::invokeMethod(this, [this] { liveAnalysisArrived(); }, Qt::QueuedConnection);
}

// The oldest block's result on the user-interface thread: shown unless the
// capture has been toggled since it was analysed, or the window is closing.
void TForm1::liveAnalysisArrived() {
  LiveResult result;
  {
    std::lock_guard lock(m_liveMutex);
    if (m_liveResults.empty()) return;
    result = std::move(m_liveResults.front());
    m_liveResults.pop_front();
  }
  if (closing || !live_on || result.session != m_liveSession) return;
  ShowLiveAnalysis(result.analysis);
  emit liveBlockShown();
}

void TForm1::ShowLiveAnalysis(const LiveAnalysis& analysis) {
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
    static_assert(sizeof(LiveBar) == 2 * sizeof(double));
    if (!analysis.bars.empty())
      Series5->addXYValues(&analysis.bars[0].f, &analysis.bars[0].level, analysis.bars.size(), 2);
    dtmf_key = QString::fromStdString(analysis.decision.key);
    ui->ch->setTitleLine(0, QString::fromStdString(analysis.report));
  } catch (...) {
    // Out of memory or the like: what was filled stays; the next block starts afresh.
  }
}

}  // namespace dtmf
