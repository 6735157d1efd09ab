#pragma once
// The PCM format of a block capture: 16-bit signed values, channels
// interleaved, and the number of frames in one block.

#include "BlockProfile.h"

#include <cstddef>

namespace dtmf {

struct CaptureFormat {
  int sampleRate = kLiveSampleRate;  // frames per second
  int channels = 2;
  int blockFrames = kLiveFrames;  // frames per reported block

  static constexpr int kBytesPerValue = 2;  // 16-bit signed, native byte order

  std::size_t frameBytes() const { return static_cast<std::size_t>(channels) * kBytesPerValue; }
  std::size_t blockValues() const { return static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(channels); }
  std::size_t blockBytes() const { return blockValues() * kBytesPerValue; }
  double blockPeriodMs() const { return 1000.0 * blockFrames / sampleRate; }
};

}  // namespace dtmf
