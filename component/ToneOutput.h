#pragma once
// The output of one key's sound: a playback stream of its own on the default
// output, playing a buffer of its own. Each key connects afresh, so keys sound
// again once a sound server that went away is back. User-interface thread.

#include "PulsePlayback.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dtmf {

// One key's sound: the output stream and the bytes it plays.
class ToneOutput {
 public:
  // Mono PCM: bits 8 (unsigned) or 16 (signed).
  ToneOutput(int sampleRate, int bits, const std::vector<std::uint8_t>& bytes)
      : m_format{sampleRate, 1, bits == 8 ? PulsePlayback::SampleType::UInt8 : PulsePlayback::SampleType::Int16},
        m_bytes(bytes) {}
  ~ToneOutput() { m_playback.close(); }  // the sound ends at once

  // Starts playing; returns at once. False when there is no output.
  bool play() {
    // Called on the stream's thread.
    auto fill = [this](std::span<std::byte> out) {
      const std::size_t n = std::min(out.size(), m_bytes.size() - m_next);
      std::memcpy(out.data(), m_bytes.data() + m_next, n);
      m_next += n;
      return n;
    };
    return m_playback.open(m_format, kBufferMs, fill);
  }

 private:
  // Sound held ahead by the server: a key starts this soon after its tick.
  static constexpr int kBufferMs = 50;

  PulsePlayback::Format m_format;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_next = 0;  // next byte to hand over (the stream's thread)
  PulsePlayback m_playback;
};

}  // namespace dtmf
