#pragma once
// The sixteen DTMF tone clips the analyser's generator plays, one per key of
// "1234567890*#abcd", each a complete WAV file image: 16-bit stereo PCM at
// 44100 frames per second, 200 ms of the key's two tones between short linear
// ramps, then 100 ms of silence. Standard library only; any thread.

#include "WavFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dtmf {

inline constexpr int kToneClipCount = 16;
inline constexpr int kToneClipRate = 44100;    // frames per second
inline constexpr int kToneClipChannels = 2;    // both alike
inline constexpr int kToneFrames = 8820;       // 200 ms of tone
inline constexpr int kToneClipFrames = 13230;  // tone and 100 ms of silence
inline constexpr int kToneRampFrames = 64;     // linear ramp at each end of the tone
inline constexpr double kTonePeak = 4115.0;    // peak of each of the two sines
inline constexpr std::size_t kToneClipHeaderBytes = kWavHeaderBytes;
inline constexpr std::size_t kToneClipDataBytes = std::size_t(kToneClipFrames) * kToneClipChannels * 2;
inline constexpr std::size_t kToneClipBytes = kToneClipHeaderBytes + kToneClipDataBytes;  // 52964

using ToneClip = std::vector<std::uint8_t>;  // a whole WAV file image
using ToneClips = std::array<ToneClip, kToneClipCount>;

// All sixteen clips, in key order (index 0 is "1", 15 is "d").
ToneClips MakeToneClips();

// The clip of a key character after lower-casing the ASCII letters A to Z:
// 0..15, or -1 for a character that has no clip.
int ToneClipIndex(char32_t c);

}  // namespace dtmf
