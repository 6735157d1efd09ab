// TDTMF: construction, properties, the capture and the event delivery.
#include "DTMF.h"
#include "LocaleNumberFormat.h"
#include "ToneOutput.h"

#include "PulseChunkSource.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace dtmf {
namespace {

constexpr std::uint32_t kWaveColour = 0xff0000ffu;  // pure blue
constexpr std::uint32_t kBarColour = 0xffff0000u;   // pure red

NumberFormat LocaleNumberFormat() {
  const QLocale locale;
  return dtmf::LocaleNumberFormat(locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString());
}

}  // namespace

// The default input with a short buffer: a key reaches the events sooner.
TDTMF::TDTMF(QObject* owner) : TDTMF(owner, [] { return std::make_unique<PulseChunkSource>(kInputBufferMs); }) {}

TDTMF::TDTMF(QObject* owner, CaptureEngine::SourceFactory input)
    : QObject(owner),
      m_about(CreditText()),
      m_numberFormat(LocaleNumberFormat()),
      m_capture({kComponentSampleRate, kCaptureChannels, kComponentBlockFrames}) {
  m_barSeries.setMarksVisible(false);

  m_eventTimer = new QTimer(this);
  m_eventTimer->setInterval(kEventPeriodMs);
  connect(m_eventTimer, &QTimer::timeout, this, &TDTMF::DeliverEvents);
  m_eventTimer->start();
  m_playTimer = new QTimer(this);
  m_playTimer->setInterval(kPlayPeriodMs);
  connect(m_playTimer, &QTimer::timeout, this, &TDTMF::PlayNextKey);
  m_playTimer->start();

  // Only the newest block's results wait for the next delivery.
  m_capture.setHandOver(CaptureEngine::HandOver::Latest);
  m_capture.setSourceFactory(std::move(input));
  m_capture.setWork([this](const CapturedBlock& block) { return analyseBlock(block); });
  connect(&m_capture, &CaptureEngine::inputLost, this, &TDTMF::inputLost);
  connect(&m_capture, &CaptureEngine::inputRestored, this, &TDTMF::inputRestored);
  // On the input's thread, at the loss itself: the capture thread ends the
  // keys it hears before its next block, so no key spans the gap.
  connect(
      &m_capture, &CaptureEngine::inputLost, this, [this] { ++m_detectorResets; }, Qt::DirectConnection);
  qRegisterMetaType<DetectedKey>();
  ToggleCapture();
}

TDTMF::~TDTMF() {
  CloseOutput();
  // Waits for an analysis still running on the capture thread, before the
  // results and series it fills go.
  if (m_captureRunning) ToggleCapture();
}

QString TDTMF::CreditText() {
  return QStringLiteral("TDTMF 3.0: DTMF decoder and encoder, by the DTMF analyser developers");
}

void TDTMF::setAnalysisStarted(std::function<void()> hook) {
  std::lock_guard lock(m_hookMutex);
  m_analysisStarted = std::move(hook);
}

void TDTMF::SetAbout(const QString&) {
  m_about = CreditText();
}

void TDTMF::SetFFT_point(int value) {
  m_fftPoint = value;
  m_transformSize = value;
}

int TDTMF::WindowTypeOf(int twindow) {
  static constexpr int kTypes[] = {5, 2, 1, 4, 3};
  return twindow >= 0 && twindow < 5 ? kTypes[twindow] : 0;
}

void TDTMF::SetFFT_window(Twindow value) {
  m_fftWindow = value;
  if (const int type = WindowTypeOf(static_cast<int>(value))) m_windowSelector = type;
}

void TDTMF::ToggleCapture() {
  m_captureRunning = !m_captureRunning;
  m_inputLost = false;
  try {
    if (m_captureRunning) {
      resetKeyDetection();  // the capture is stopped: its thread does not run
      m_capture.setFormat({kComponentSampleRate, kCaptureChannels, kComponentBlockFrames});
      m_capture.start();  // without an input nothing arrives; the events still fire
    } else {
      m_capture.stop();  // waits for a running analysis
    }
  } catch (...) {
    // Starting and stopping fail quietly.
  }
}

// Called on the capture thread for each block, one at a time. Works on the
// capture thread's own results and hands out a copy of them, so a delivery
// never sees a half-built result.
std::any TDTMF::analyseBlock(const CapturedBlock& block) {
  {
    std::lock_guard lock(m_hookMutex);
    if (m_analysisStarted) m_analysisStarted();
  }
  detectKeys(block);
  if (m_delivering.load()) return {};  // blocks that arrive during a delivery are not analysed
  try {
    AnalyseBlock(kComponentProfile, block.values, block.format.sampleRate, m_transformSize.load(),
                 m_windowSelector.load(), m_numberFormat, m_analysed);
  } catch (...) {
    // Out of memory or the like: what was filled is handed out.
  }
  return std::make_shared<const BlockAnalysis>(m_analysed);
}

// A new run: a new detector, times from now. User-interface thread, while the
// capture is stopped.
void TDTMF::resetKeyDetection() {
  m_detector.reset();
  m_detectorRate = 0;
  m_detectorOffset = 0;
  m_detectorFrames = 0;
  m_detectorResetsSeen = m_detectorResets.load();
  m_captureStart = std::chrono::steady_clock::now();
}

// Called on the capture thread for each block, every block, in recording
// order: the block's values, channels mixed, go on the detector at the
// capture's own rate. After a loss of the input the detector ends the keys
// it holds and starts afresh, so no key spans the gap.
void TDTMF::detectKeys(const CapturedBlock& block) {
  try {
    const unsigned resets = m_detectorResets.load();
    const double rate = block.format.sampleRate;
    const double soundSeconds = m_detectorRate > 0 ? m_detectorOffset + m_detectorFrames / m_detectorRate : 0.0;
    const bool lost = resets != m_detectorResetsSeen;
    if (m_detector && (lost || rate != m_detectorRate)) {
      m_detector->finish();
      handOverKeys();
      m_detector.reset();
    }
    m_detectorResetsSeen = resets;
    const std::size_t channels = std::max<std::size_t>(1, block.format.channels);
    const std::size_t frames = block.values.size() / channels;
    if (!m_detector) {
      m_detector = std::make_unique<KeyDetector>(rate);  // throws for a rate it cannot hear
      // The time lost with the input counts: the new detector's values start
      // where the clock says this block started.
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_captureStart).count();
      m_detectorOffset = m_detectorRate > 0 ? std::max(soundSeconds, elapsed - frames / rate) : 0.0;
      m_detectorRate = rate;
      m_detectorFrames = 0;
    }
    m_mixed.resize(frames);
    const float scale = 1.0f / (32768.0f * static_cast<float>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
      int sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += block.values[f * channels + c];
      m_mixed[f] = static_cast<float>(sum) * scale;
    }
    m_detector->process(m_mixed.data(), frames);
    m_detectorFrames += frames;
    handOverKeys();
  } catch (...) {
    // Out of memory or a rate the detector refuses: no keys from this block.
  }
}

// The keys the detector has decided wait for the user-interface thread,
// which a queued call wakes. Capture thread.
void TDTMF::handOverKeys() {
  std::vector<DetectedKey> keys = m_detector->takeKeys();
  if (keys.empty()) return;
  {
    std::lock_guard lock(m_heardMutex);
    for (DetectedKey& key : keys) {
      key.startSeconds += m_detectorOffset;
      m_heard.push_back(key);
    }
  }
  QMetaObject::invokeMethod(this, "deliverHeardKeys", Qt::QueuedConnection);
}

// The keys heard since the last call, each by its own signal, in order.
void TDTMF::deliverHeardKeys() {
  std::vector<DetectedKey> keys;
  {
    std::lock_guard lock(m_heardMutex);
    keys.swap(m_heard);
  }
  for (const DetectedKey& key : keys) emit KeyDetected(this, key);
}

// The newest block's results, if one was analysed since the last delivery,
// become the handed-out series and key.
void TDTMF::takeLatestResults() {
  std::optional<std::any> result = m_capture.takeResult();
  if (!result) return;
  const auto* latest = std::any_cast<std::shared_ptr<const BlockAnalysis>>(&*result);
  if (!latest || !*latest) return;
  const BlockAnalysis& r = **latest;
  m_waveSeries.clear();
  m_waveSeries.reserve(r.wave.size());
  for (double v : r.wave) m_waveSeries.add(v);
  m_dbSeries.clear();
  m_dbSeries.reserve(r.levels.size());
  for (double v : r.levels) m_dbSeries.add(v);
  m_barSeries.clear();
  m_barSeries.reserve(r.bars.size());
  for (const BlockBar& bar : r.bars) m_barSeries.addXY(bar.f, bar.level);
  m_barSeries.setTitle(r.report);
  m_keyText = QString::fromStdString(r.decision.key);
  m_A1 = r.decision.A1;
  m_F1 = r.decision.F1;
  m_A2 = r.decision.A2;
  m_F2 = r.decision.F2;
}

// The input is gone: what it gave last is no longer shown, and no key is
// reported until it records again.
void TDTMF::inputLost() {
  if (!m_captureRunning || m_inputLost || m_capture.recording()) return;  // stopped, or already back
  m_inputLost = true;
  while (m_capture.takeResult()) {
  }
  m_waveSeries.clear();
  m_dbSeries.clear();
  m_barSeries.clear();
  m_barSeries.setTitle({});
  m_keyText.clear();
  emit InputLost(this);
}

void TDTMF::inputRestored() {
  if (!m_inputLost) return;
  m_inputLost = false;
  emit InputRestored(this);
}

void TDTMF::DeliverEvents() {
  m_delivering = true;
  try {
    m_waveSeries.setColour(kWaveColour);
    m_barSeries.setColour(kBarColour);
    if (m_inputLost)
      m_capture.takeResult();  // a block recorded before the loss
    else
      takeLatestResults();
    emit Spektra(this, m_barSeries);
    emit DataOsc(this, m_waveSeries);
    if (!m_keyText.isEmpty()) emit Key(this, m_keyText, m_A1, m_A2, m_F1, m_F2);
  } catch (...) {
    // A handler that fails ends this delivery only: the analysis goes on.
  }
  m_delivering = false;
}

}  // namespace dtmf
