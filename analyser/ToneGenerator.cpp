#include "ToneGenerator.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <future>
#include <limits>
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

// The stream the sink pulls: the mixer's frames, never-ending.
class MixerDevice final : public QIODevice {
 public:
  explicit MixerDevice(ClipMixer& mixer) : m_mixer(mixer) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return std::numeric_limits<qint32>::max(); }

 protected:
  // Called on the play thread.
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 frameBytes = 2 * kToneClipChannels;
    const qint64 bytes = maxSize / frameBytes * frameBytes;
    if (bytes <= 0) return 0;
    // QAudioSink hands over its own buffer, aligned for 16-bit values.
    m_mixer.mix(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(data), std::size_t(bytes / 2)));
    return bytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  ClipMixer& m_mixer;
};

}  // namespace

// Owns the sink from its creation to its deletion and runs its event loop:
// the output is fed even while the user-interface thread is busy.
class ToneGenerator::PlayThread final : public QThread {
 public:
  PlayThread(ClipMixer& mixer, const QAudioDevice& device, const QAudioFormat& format)
      : m_mixer(mixer), m_device(device), m_format(format) {}

  std::future<bool> opened() { return m_opened.get_future(); }

 protected:
  // The play thread.
  void run() override {
    QAudioSink sink(m_device, m_format);
    sink.setBufferSize(m_format.bytesForDuration(kBufferMs * 1000));
    MixerDevice stream(m_mixer);
    // Unbuffered: QIODevice's own buffer would read 16 KB (93 ms) ahead at a
    // time, and clips would start late by up to that much.
    stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The sink stops by itself when the device or the sound server goes away.
    QObject::connect(&sink, &QAudioSink::stateChanged, &sink, [this](QAudio::State state) {
      if (state != QAudio::StoppedState) return;
      m_mixer.close();
      quit();
    });
    sink.start(&stream);
    const bool ok = sink.error() == QAudio::NoError && sink.state() != QAudio::StoppedState;
    if (ok) m_mixer.open();
    m_opened.set_value(ok);
    if (!ok) return;

    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, &idle, [this] {
      if (m_mixer.closeIfIdle(kIdleClose)) quit();
    });
    idle.start(kIdleCheckMs);
    exec();
    m_mixer.close();
    sink.stop();
  }

 private:
  ClipMixer& m_mixer;
  QAudioDevice m_device;
  QAudioFormat m_format;
  std::promise<bool> m_opened;
};

ToneGenerator::ToneGenerator(QObject* parent) : QObject(parent), m_mixer(MakeToneClips()) {}

ToneGenerator::~ToneGenerator() {
  if (m_thread) {
    m_thread->quit();
    m_thread->wait();
  }
}

void ToneGenerator::prepare() {
  if (!m_mixer.isOpen()) openOutput();
}

void ToneGenerator::play(int index) {
  if (index < 0 || index >= kToneClipCount) return;
  if (!m_mixer.start(index) && openOutput()) m_mixer.start(index);
  emit clipStarted(index);
}

// A new output stream on the default device; false when there is none or it
// cannot be opened. A stream that has closed (idle, or its device gone) is
// waited for first.
bool ToneGenerator::openOutput() {
  if (m_thread) {
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
  }
  m_mixer.close();
  if (!QCoreApplication::instance()) return false;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  QAudioFormat format;
  format.setSampleRate(kToneClipRate);
  format.setChannelCount(kToneClipChannels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (device.isNull() || !device.isFormatSupported(format)) return false;

  m_thread = std::make_unique<PlayThread>(m_mixer, device, format);
  std::future<bool> opened = m_thread->opened();
  m_thread->start();
  if (opened.get()) return true;
  m_thread->wait();
  m_thread.reset();
  return false;
}

}  // namespace dtmf
