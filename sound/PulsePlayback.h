#pragma once
// One playback stream on the sound server's default sink, through the
// server's own client library (libpulse), running on a thread of its own.
// Each open() makes a fresh connection, so a stream opened after the server
// has restarted plays on the new server. The stream pulls its sound from the
// caller's fill function as the server asks for it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace dtmf {

class PulsePlayback {
 public:
  enum class SampleType { UInt8, Int16 };
  struct Format {
    int sampleRate = 44100;
    int channels = 2;
    SampleType type = SampleType::Int16;
    std::size_t frameBytes() const { return static_cast<std::size_t>(channels) * (type == SampleType::UInt8 ? 1 : 2); }
  };
  // Fills out (a whole number of frames) with the next sound; returns the
  // bytes it wrote, whole frames, 0 when it has nothing more for now. Called
  // on the stream's thread, one call at a time.
  using FillFn = std::function<std::size_t(std::span<std::byte> out)>;
  // The stream failed after it opened (the server went away). Called on the
  // stream's thread; it must not close() the playback.
  using EndFn = std::function<void()>;

  static constexpr int kOpenTimeoutMs = 3000;

  PulsePlayback();
  ~PulsePlayback();  // closes
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // Connects and starts the stream; bufferMs is the sound the server holds
  // ahead. False, quietly, without a server or when it refuses the format.
  // Returns at once after the stream is ready; the sound plays by itself.
  bool open(const Format& format, int bufferMs, FillFn fill, EndFn ended = {});
  // Ends the sound at once and the connection; waits for a fill call still
  // running. Safe when not open.
  void close();
  // True from a successful open() until close() or the stream's failure.
  bool isOpen() const;

 private:
  struct Link;
  std::unique_ptr<Link> m_link;
};

}  // namespace dtmf
