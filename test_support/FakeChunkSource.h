#pragma once
// A fake input for fault injection: delivers a numbered stream of stereo
// frames in chunks of given sizes on a thread of its own, as fast as allowed.
// Frame n holds left = n & 0x7fff and right = (n >> 15) & 0x7fff, so a block
// tells which frames it holds.

#include "ChunkSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace dtmf::test {

inline std::uint64_t FrameNumber(std::int16_t left, std::int16_t right) {
  return static_cast<std::uint64_t>(left) | (static_cast<std::uint64_t>(right) << 15);
}

class FakeChunkSource final : public ChunkSource {
 public:
  struct Options {
    bool refuse = false;                        // start() fails, like a missing device
    std::vector<std::size_t> chunkBytes{4096};  // chunk sizes, used in turn
    std::uint64_t totalFrames = UINT64_MAX;     // the input ends after this many frames
    std::chrono::microseconds pause{0};         // between chunks
    // Called before each chunk with the bytes sent so far and the chunk's
    // size; may block (to keep the stream lossless, for instance).
    std::function<void(std::uint64_t sent, std::size_t chunk)> gate;
    // The value of a frame's channel (0 left, 1 right) in place of the
    // frame numbering, for a stream of given sound.
    std::function<std::int16_t(std::uint64_t frame, int channel)> frameValue;
    // The input is lost once this many bytes are sent (a chunk may end inside
    // a frame there), for lostFor, and then comes back: the stream goes on at
    // the next whole frame, as a new connection's would.
    std::uint64_t loseAtByte = UINT64_MAX;
    std::chrono::milliseconds lostFor{0};
  };

  explicit FakeChunkSource(Options options) : m_options(std::move(options)) {}
  ~FakeChunkSource() override { stop(); }

  bool start(const CaptureFormat& format, ChunkFn onChunk) override {
    stop();
    if (m_options.refuse || format.channels != 2) return false;
    m_stop = false;
    m_active = true;
    m_thread = std::thread([this, onChunk = std::move(onChunk)] { run(onChunk); });
    return true;
  }

  void stop() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_active = false;
  }

  bool active() const override { return m_active.load(); }
  // True once every frame of totalFrames has been delivered.
  bool finished() const { return m_finished.load(); }

 private:
  void run(const ChunkFn& onChunk) {
    const std::uint64_t totalBytes = m_options.totalFrames == UINT64_MAX ? UINT64_MAX : m_options.totalFrames * 4;
    std::uint64_t sent = 0;
    std::size_t turn = 0;
    std::vector<std::byte> chunk;
    bool lost = false;
    while (!m_stop && sent < totalBytes) {
      if (!lost && sent == m_options.loseAtByte) {
        lost = true;
        loseAndRecover(sent);
      }
      std::size_t size = m_options.chunkBytes[turn++ % m_options.chunkBytes.size()];
      if (totalBytes - sent < size) size = static_cast<std::size_t>(totalBytes - sent);
      if (!lost && m_options.loseAtByte - sent < size) size = static_cast<std::size_t>(m_options.loseAtByte - sent);
      if (m_options.gate) m_options.gate(sent, size);
      if (m_stop) break;
      chunk.resize(size);
      for (std::size_t i = 0; i < size; ++i) chunk[i] = streamByte(sent + i);
      onChunk(chunk);
      sent += size;
      if (m_options.pause.count() > 0) std::this_thread::sleep_for(m_options.pause);
    }
    m_finished = sent == totalBytes;
    m_active = false;  // the input has ended on its own
  }

  // The source's thread: the loss, the wait and the return.
  void loseAndRecover(std::uint64_t& sent) {
    m_active = false;
    reportState(false);
    const auto back = std::chrono::steady_clock::now() + m_options.lostFor;
    while (!m_stop && std::chrono::steady_clock::now() < back)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_stop) return;
    sent = (sent + 3) / 4 * 4;
    m_active = true;
    reportState(true);
  }

  // Byte b of the stream: little-endian 16-bit values, two per frame.
  std::byte streamByte(std::uint64_t b) const {
    const std::uint64_t frame = b / 4;
    const int channel = static_cast<int>((b / 2) % 2);
    const auto value = m_options.frameValue
                           ? static_cast<std::uint16_t>(m_options.frameValue(frame, channel))
                           : static_cast<std::uint16_t>(channel == 0 ? (frame & 0x7fff) : ((frame >> 15) & 0x7fff));
    return static_cast<std::byte>(b % 2 == 0 ? (value & 0xff) : (value >> 8));
  }

  Options m_options;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_active{false};
  std::atomic<bool> m_finished{false};
};

}  // namespace dtmf::test
