#pragma once
// The default sound input: a record stream on the sound server's default
// source, through the server's own client library (libpulse; PipeWire's
// PulseAudio service speaks it too). The stream runs on a thread of its own.
//
// Once started, the source outlives its server: when the connection or the
// stream fails it reports the input lost, tries to connect again every
// kRetryMs and, once the server accepts clients, records on into the same
// chunk stream and reports the input back. stop() ends the retrying.

#include "ChunkSource.h"

#include <memory>

namespace dtmf {

class PulseChunkSource final : public ChunkSource {
 public:
  // How often a lost input tries to connect again.
  static constexpr int kRetryMs = 250;
  // Longest wait of start() for the server's answer.
  static constexpr int kOpenTimeoutMs = 3000;
  // Default fragment size: how much sound the server gathers before it hands
  // a chunk over.
  static constexpr int kDefaultBufferMs = 20;

  explicit PulseChunkSource(int bufferMs = kDefaultBufferMs);
  ~PulseChunkSource() override;  // stops
  PulseChunkSource(const PulseChunkSource&) = delete;
  PulseChunkSource& operator=(const PulseChunkSource&) = delete;

  // Called on the controlling thread; the chunks and the state reports come
  // on the source's own thread.
  bool start(const CaptureFormat& format, ChunkFn onChunk) override;
  void stop() override;
  bool active() const override;

 private:
  struct Link;
  int m_bufferMs;
  std::unique_ptr<Link> m_link;
};

}  // namespace dtmf
