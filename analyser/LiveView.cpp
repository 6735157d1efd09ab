#include "LiveView.h"

#include "ChartView.h"

namespace dtmf {

LiveView::LiveView(QObject* parent) : QObject(parent) {
  m_capture.setAnalysis([this](const CapturedBlock& block) { analyseBlock(block); });
  m_capture.setDropResults([this] { m_results.clear(); });
  // One signal per result; those of an earlier run are dropped by the toggle.
  connect(this, &LiveView::resultReady, this, &LiveView::deliver, Qt::QueuedConnection);
  // Emitted on the input's thread: queued to this one.
  connect(
      &m_capture.engine(), &CaptureEngine::inputLost, this, [this] { showInput(false); }, Qt::QueuedConnection);
  connect(
      &m_capture.engine(), &CaptureEngine::inputRestored, this, [this] { showInput(true); }, Qt::QueuedConnection);
}

void LiveView::showInput(bool available) {
  if (m_capture.closing() || !m_capture.on() || !m_window.spectrum) return;
  if (!available) {
    if (m_window.bars) m_window.bars->clear();
    if (m_window.key) *m_window.key = QStringLiteral("not");
  }
  m_window.spectrum->setTitleLine(0, available ? inputRestoredText() : inputLostText());
  emit inputChanged(available);
}

LiveView::~LiveView() {
  m_capture.release();
}

void LiveView::bind(const Window& window) {
  m_window = window;
  m_wave = std::make_unique<ChartSeries>(SeriesKind::Line);
  m_bins = std::make_unique<ChartSeries>(SeriesKind::Line);
}

void LiveView::toggle() {
  m_capture.toggle();
}

void LiveView::close() {
  // No analysis starts from now on; one still running is waited for, and the
  // results still waiting for this thread are dropped.
  m_capture.close();
  m_wave.reset();
  m_bins.reset();
}

// Called on the capture's notification thread for every filled block, one at
// a time, while the capture is on and the window is not closing. The window
// stays alive meanwhile (stopping and closing wait for this call to return).
void LiveView::analyseBlock(const CapturedBlock& block) {
  if (m_results.full()) return;  // the user-interface thread is behind: skip the block
  m_results.push(AnalyseLiveBlock(block));
  emit resultReady();
}

// Notification thread: reads fft_points and the number format taken at binding.
LiveAnalysis LiveView::AnalyseLiveBlock(const CapturedBlock& block) {
  if (m_analysisStarted) m_analysisStarted();
  const int fftPoints = m_window.fftPoints ? m_window.fftPoints->load() : 2048;
  return ComputeLiveAnalysis(block.values, static_cast<std::size_t>(block.format.blockFrames), fftPoints,
                             m_window.numberFormat, static_cast<double>(block.format.sampleRate));
}

// The oldest block's result on the user-interface thread: handed on unless
// the capture is off or the window is closing.
void LiveView::deliver() {
  std::optional<LiveAnalysis> result = m_results.take();
  if (!result) return;
  if (m_capture.closing() || !m_capture.on()) return;
  emit analysed(*result);
}

void LiveView::show(const LiveAnalysis& analysis) {
  if (!m_wave || !m_bins) return;  // the window has closed
  try {
    ChartSeries* wave = m_window.wave;
    ChartSeries* bars = m_window.bars;
    m_wave->clear();
    m_bins->clear();
    bars->clear();
    wave->clear();
    wave->addValues(analysis.wave.data(), analysis.wave.size());
    m_wave->addValues(analysis.wave.data(), analysis.wave.size());
    m_bins->addValues(analysis.levels.data(), analysis.levels.size());
    if (!analysis.decided) return;  // no spectrum: no bars, the report stays

    *m_window.key = QStringLiteral("not");
    static_assert(sizeof(LiveBar) == 2 * sizeof(double));
    if (!analysis.bars.empty())
      bars->addXYValues(&analysis.bars[0].f, &analysis.bars[0].level, analysis.bars.size(), 2);
    *m_window.key = QString::fromStdString(analysis.decision.key);
    m_window.spectrum->setTitleLine(0, QString::fromStdString(analysis.report));
  } catch (...) {
    // Out of memory or the like: what was filled stays; the next block starts afresh.
  }
}

}  // namespace dtmf
