#include "LiveCapture.h"

namespace dtmf {

LiveCapture::LiveCapture() : m_engine(m_format) {
  m_engine.setConsumer([this](const CapturedBlock& block) { blockFilled(block); });
}

LiveCapture::~LiveCapture() {
  release();
}

void LiveCapture::setAnalysis(Analysis analysis) {
  m_analysis = std::move(analysis);
}

void LiveCapture::setDropResults(std::function<void()> drop) {
  m_dropResults = std::move(drop);
}

void LiveCapture::setSourceFactory(CaptureEngine::SourceFactory factory) {
  m_engine.setSourceFactory(std::move(factory));
}

void LiveCapture::setFormat(const CaptureFormat& format) {
  m_format = format;
}

void LiveCapture::toggle() {
  const bool on = !m_on.load();
  m_on.store(on);
  try {
    if (on) {
      m_frames.store(m_format.blockFrames);
      m_engine.setFormat(m_format);
      m_engine.stop();
      dropResults();
      // A capture that cannot start stays in place until the next toggle,
      // like one that ends on its own.
      m_engine.start();
    } else {
      m_engine.stop();  // waits for a running analysis
      dropResults();
    }
  } catch (...) {
    // Starting and stopping fail quietly.
  }
}

void LiveCapture::release() {
  m_on.store(false);
  try {
    m_engine.stop();
    dropResults();
  } catch (...) {
  }
}

void LiveCapture::dropResults() {
  if (m_dropResults) m_dropResults();
}

void LiveCapture::close() {
  m_on.store(false);
  m_closing.store(true);
  release();
}

// Called on the notification thread.
void LiveCapture::blockFilled(const CapturedBlock& block) {
  if (!m_on.load()) return;
  if (m_closing.load()) return;
  if (!m_analysis) return;
  try {
    m_analysis(block);
  } catch (...) {
    // The next block is analysed afresh.
  }
}

}  // namespace dtmf
