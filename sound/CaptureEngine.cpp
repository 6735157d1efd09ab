#include "CaptureEngine.h"

#include "BlockCapture.h"

namespace dtmf {

CaptureEngine::CaptureEngine(const CaptureFormat& format, QObject* parent) : QObject(parent), m_format(format) {}

CaptureEngine::~CaptureEngine() {
  stop();
}

void CaptureEngine::setFormat(const CaptureFormat& format) {
  m_format = format;
}
void CaptureEngine::setWork(Work work) {
  m_work = std::move(work);
}
void CaptureEngine::setConsumer(Consumer consumer) {
  m_consumer = std::move(consumer);
}
void CaptureEngine::setSourceFactory(SourceFactory factory) {
  m_sourceFactory = std::move(factory);
}

void CaptureEngine::setHandOver(HandOver policy, std::size_t maxPending) {
  m_policy = policy;
  m_maxPending = maxPending == 0 ? 1 : maxPending;
}

bool CaptureEngine::start() {
  stop();
  m_blocks = 0;
  m_capture = std::make_unique<BlockCapture>(
      m_format, [this](std::span<const std::int16_t> values) { onBlock(values); },
      m_sourceFactory ? m_sourceFactory() : nullptr);
  m_capture->setKeepAcrossLoss(m_keepAcrossLoss);
  // Called on the input's thread.
  m_capture->setInputStateHandler([this](bool available) {
    if (available)
      emit inputRestored();
    else
      emit inputLost();
  });
  // A capture that cannot start stays in place until stop(), like one that
  // ends on its own.
  return m_capture->start();
}

void CaptureEngine::stop() {
  if (m_capture) {
    m_capture->stop();  // waits for a running work call
    m_capture.reset();  // releases both blocks
  }
  std::lock_guard lock(m_mutex);
  m_results.clear();
}

void CaptureEngine::finish() {
  if (m_capture) {
    m_capture->finish();  // the work has had every recorded frame
    m_capture.reset();
  }
  std::lock_guard lock(m_mutex);
  m_results.clear();
}

bool CaptureEngine::recording() const {
  return m_capture && m_capture->capturing();
}

// Called on the notification thread.
void CaptureEngine::onBlock(std::span<const std::int16_t> values) {
  const std::uint64_t number = m_blocks++;
  if (m_consumer) {
    try {
      m_consumer(CapturedBlock{values, m_format, number});
    } catch (...) {
      // a failing consumer loses its block only
    }
    return;
  }
  if (!m_work) return;
  if (m_policy == HandOver::Queue) {
    std::lock_guard lock(m_mutex);
    if (m_results.size() >= m_maxPending) return;  // the owner is behind: skip the block
  }
  std::any result;
  try {
    result = m_work(CapturedBlock{values, m_format, number});
  } catch (...) {
    return;  // a failing work call loses its block only
  }
  if (!result.has_value()) return;
  {
    std::lock_guard lock(m_mutex);
    if (m_policy == HandOver::Latest) m_results.clear();
    m_results.push_back(std::move(result));
  }
  emit resultReady();
}

std::optional<std::any> CaptureEngine::takeResult() {
  std::lock_guard lock(m_mutex);
  if (m_results.empty()) return std::nullopt;
  std::any result = std::move(m_results.front());
  m_results.pop_front();
  return result;
}

std::size_t CaptureEngine::pendingResults() const {
  std::lock_guard lock(m_mutex);
  return m_results.size();
}

}  // namespace dtmf
