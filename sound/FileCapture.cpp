/*
 * Toggles a WAV recording through its own WavRecorder, keeping the on flag in step with whether a
 * start succeeded.
 */
#include "FileCapture.h"

namespace dtmf {

FileCapture::~FileCapture() {
  release();
}

void FileCapture::record(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels,
                         std::int16_t bitsPerSample) {
  // The flag flips first, so on() already shows the new state while the recorder starts or stops.
  const bool on = !m_on.load();
  m_on.store(on);
  if (!on) {
    m_recorder.stop();
    return;
  }
  try {
    m_recorder.start(fileName, sampleRate, channels, bitsPerSample);
  } catch (...) {
    m_on.store(false);  // nothing was started: the next call starts again
    throw;
  }
}

void FileCapture::release() {
  m_on.store(false);
  m_recorder.stop();
}

}  // namespace dtmf
