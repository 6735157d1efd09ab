#include "ToneGenerator.h"

#include "PulsePlayback.h"

#include <QTimer>

#include <chrono>
#include <span>

namespace dtmf {

namespace {

using namespace std::chrono_literals;

// The output stream closes after this long without any clip sounding.
constexpr auto kIdleClose = 3s;
constexpr int kIdleCheckMs = 500;
// Sound the output holds ahead: enough to ride out a busy machine's delays
// without gaps; where a clip begins follows the time it was started regardless.
constexpr int kBufferMs = 200;

}  // namespace

ToneGenerator::ToneGenerator(QObject* parent)
    : QObject(parent), m_mixer(MakeToneClips()), m_playback(std::make_unique<PulsePlayback>()) {
  // A stream whose mixer has closed (idle, or the server gone) is let go here.
  auto* idle = new QTimer(this);
  connect(idle, &QTimer::timeout, this, [this] {
    if (!m_mixer.isOpen() && m_playback->isOpen()) m_playback->close();
  });
  idle->start(kIdleCheckMs);
}

ToneGenerator::~ToneGenerator() {
  m_playback->close();
}

void ToneGenerator::prepare() {
  if (!m_mixer.isOpen()) openOutput();
}

void ToneGenerator::play(int index) {
  if (index < 0 || index >= kToneClipCount) return;
  if (!m_mixer.start(index) && openOutput()) m_mixer.start(index);
  emit clipStarted(index);
}

// A new output stream on the default output, on a fresh connection to the
// sound server; false when there is none or it refuses. A stream that has
// closed (idle, or its server gone) is let go first.
bool ToneGenerator::openOutput() {
  m_playback->close();
  m_mixer.close();
  const PulsePlayback::Format format{kToneClipRate, kToneClipChannels, PulsePlayback::SampleType::Int16};
  // Called on the stream's thread: the mixer's frames, never-ending until
  // it closes for want of clips.
  auto fill = [this](std::span<std::byte> out) -> std::size_t {
    if (m_mixer.closeIfIdle(kIdleClose)) return 0;
    const std::size_t frameBytes = 2 * kToneClipChannels;
    const std::size_t bytes = out.size() / frameBytes * frameBytes;
    // The server's buffer is aligned for 16-bit values.
    m_mixer.mix(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(out.data()), bytes / 2));
    return bytes;
  };
  // Called on the stream's thread when the server goes away.
  auto ended = [this] { m_mixer.close(); };
  if (!m_playback->open(format, kBufferMs, fill, ended)) return false;
  m_mixer.open();
  return true;
}

}  // namespace dtmf
