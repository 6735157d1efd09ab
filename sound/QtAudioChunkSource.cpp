#include "QtAudioChunkSource.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <QEvent>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace dtmf {
namespace {

// Whether this process opened a sound input, and how many record threads
// still hold an audio source.
std::atomic<bool> g_soundUsed{false};
std::atomic<int> g_recordThreads{0};

// The device QAudioSource writes its recorded bytes into (push mode).
class ChunkSink final : public QIODevice {
 public:
  explicit ChunkSink(ChunkSource::ChunkFn& onChunk) : m_onChunk(onChunk) {}

 protected:
  // Called on the record thread.
  qint64 writeData(const char* data, qint64 len) override {
    if (len > 0)
      m_onChunk(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), static_cast<std::size_t>(len)));
    return len;
  }
  qint64 readData(char*, qint64) override { return -1; }

 private:
  ChunkSource::ChunkFn& m_onChunk;
};

}  // namespace

class QtAudioChunkSource::RecordThread final : public QThread {
 public:
  RecordThread(const QAudioDevice& device, const QAudioFormat& format, int bufferMs, ChunkFn onChunk)
      : m_device(device), m_format(format), m_bufferMs(bufferMs), m_onChunk(std::move(onChunk)) {}

  std::future<bool> opened() { return m_opened.get_future(); }
  bool active() const { return m_active.load(); }

 protected:
  // The record thread: owns the QAudioSource from creation to deletion.
  void run() override {
    ++g_recordThreads;
    record();
    // The source is gone; what it left for deletion goes now, on its thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    --g_recordThreads;
  }

 private:
  // Record thread.
  void record() {
    QAudioSource source(m_device, m_format);
    ChunkSink sink(m_onChunk);
    sink.open(QIODevice::WriteOnly);
    // The source stops by itself when the device or the sound server goes
    // away; the capture then ends quietly.
    QObject::connect(&source, &QAudioSource::stateChanged, &source, [this](QAudio::State state) {
      if (state == QAudio::StoppedState) {
        m_active = false;
        quit();
      }
    });
    if (m_bufferMs > 0) source.setBufferSize(m_format.bytesForDuration(qint64(m_bufferMs) * 1000));
    source.start(&sink);
    const bool ok = source.error() == QAudio::NoError && source.state() != QAudio::StoppedState;
    m_active = ok;
    m_opened.set_value(ok);
    if (!ok) return;
    exec();
    m_active = false;
    source.stop();
  }

  QAudioDevice m_device;
  QAudioFormat m_format;
  int m_bufferMs = 0;
  ChunkFn m_onChunk;
  std::promise<bool> m_opened;
  std::atomic<bool> m_active{false};
};

QtAudioChunkSource::QtAudioChunkSource(int bufferMs) : m_bufferMs(bufferMs) {}

QtAudioChunkSource::~QtAudioChunkSource() {
  stop();
}

bool QtAudioChunkSource::start(const CaptureFormat& format, ChunkFn onChunk) {
  stop();
  if (!QCoreApplication::instance()) return false;
  g_soundUsed = true;
  QAudioFormat qformat;
  qformat.setSampleRate(format.sampleRate);
  qformat.setChannelCount(format.channels);
  qformat.setSampleFormat(QAudioFormat::Int16);
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull() || !device.isFormatSupported(qformat)) return false;

  m_thread = std::make_unique<RecordThread>(device, qformat, m_bufferMs, std::move(onChunk));
  std::future<bool> opened = m_thread->opened();
  m_thread->start();
  if (!opened.get()) {
    stop();
    return false;
  }
  return true;
}

void QtAudioChunkSource::stop() {
  if (!m_thread) return;
  m_thread->quit();
  m_thread->wait();
  m_thread.reset();
}

bool QtAudioChunkSource::active() const {
  return m_thread && m_thread->active();
}

void FinishSoundSystem() {
  if (!g_soundUsed || !QCoreApplication::instance()) return;
  using namespace std::chrono_literals;
  // The server answers a closed stream on the backend's main-loop thread
  // (the stream's end, the input and the sink going idle, the device
  // information read again), a few milliseconds later, more on a loaded
  // machine. Qt 6.4 tells the application of none of it, so the answers are
  // given a settling time, counted from the end of the last record thread,
  // with this thread's events and deferred deletions run meanwhile.
  constexpr auto kSettle = 200ms;
  constexpr auto kLongest = 5s;
  const auto start = std::chrono::steady_clock::now();
  auto settledFrom = start;
  while (std::chrono::steady_clock::now() - start < kLongest) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto now = std::chrono::steady_clock::now();
    if (g_recordThreads > 0)
      settledFrom = now;
    else if (now - settledFrom >= kSettle)
      break;
    std::this_thread::sleep_for(5ms);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Called on whichever thread logs.
void dropServerNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("PulseAudioService:"))) return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

void DropSoundServerNoise() {
  g_qtMessages = qInstallMessageHandler(dropServerNotice);
}

}  // namespace dtmf
