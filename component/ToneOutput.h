#pragma once
// The output of one key's sound: an output device of Qt Multimedia playing a
// buffer of its own. User-interface thread.

#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace dtmf {

// One key's sound: the output device and the buffer it plays from.
class ToneOutput {
 public:
  ToneOutput(const QAudioDevice& device, const QAudioFormat& format, const std::vector<std::uint8_t>& bytes)
      : m_sink(device, format),
        m_data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        m_buffer(&m_data) {
    m_buffer.open(QIODevice::ReadOnly);
  }
  ~ToneOutput() { m_sink.stop(); }

  // Starts playing; returns at once. False when the device refuses.
  bool play() {
    m_sink.start(&m_buffer);
    return m_sink.error() == QAudio::NoError && m_sink.state() != QAudio::StoppedState;
  }

 private:
  QAudioSink m_sink;
  QByteArray m_data;
  QBuffer m_buffer;
};

}  // namespace dtmf
