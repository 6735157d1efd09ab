#pragma once
// The ways a block of sound values is analysed, one row per consumer: the
// analyser window's live view, the decoder component and the analyser's file
// analysis (F3 and dtmf-report). A row says where the rate of the decision
// comes from, how many values are analysed, which window and transform size
// rule the spectrum uses, and the tolerance and no-key text of the decision.
// The capture formats of the two live consumers are defined here too, beside
// the rows that analyse their blocks. Standard library only.

#include "DtmfKey.h"
#include "FFT_Func.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace dtmf {

// The analyser window's live capture: 16-bit stereo at kLiveSampleRate frames
// per second in blocks of kLiveFrames frames (about 68 ms).
inline constexpr int kLiveSampleRate = 44100;
inline constexpr std::int32_t kLiveFrames = 3005;
// The decoder component's capture: 16-bit stereo at kComponentSampleRate
// frames per second in blocks of kComponentBlockFrames frames (about 93 ms).
inline constexpr int kComponentSampleRate = 22050;
inline constexpr int kComponentBlockFrames = 2050;

// Where the frame rate of a profile's decision comes from.
enum class RateSource {
  BlockFormat,  // the format the block was captured in
  FileHeader,   // the sample rate in the file's format chunk
};

// Which window the spectrum uses.
enum class BlockWindow {
  Rectangular,  // always rectangular (no weighting)
  Selected,     // the window type the user selected (the component's FFT_window)
};

// A value count that takes every value of the block.
inline constexpr std::size_t kAllValues = std::numeric_limits<std::size_t>::max();

struct BlockProfile {
  std::string_view name;
  RateSource rate;         // the rate itself is passed with each block: the decision never assumes one
  std::size_t valueCount;  // 16-bit values analysed from the block's start, channels not separated
  BlockWindow window;
  FftSizeRule sizeRule;     // how the transform size follows from the requested size
  DtmfTolerance tolerance;  // relative bounds of the key match and the no-key text
};

inline constexpr std::array<BlockProfile, 3> kBlockProfiles{{
    {"live", RateSource::BlockFormat, kLiveFrames, BlockWindow::Rectangular, FftSizeRule::Analyser, kAnalyserTolerance},
    {"component", RateSource::BlockFormat, kComponentBlockFrames, BlockWindow::Selected, FftSizeRule::Component,
     kComponentTolerance},
    {"file", RateSource::FileHeader, kAllValues, BlockWindow::Rectangular, FftSizeRule::Analyser, kAnalyserTolerance},
}};

inline constexpr const BlockProfile& kLiveProfile = kBlockProfiles[0];
inline constexpr const BlockProfile& kComponentProfile = kBlockProfiles[1];
inline constexpr const BlockProfile& kFileProfile = kBlockProfiles[2];

}  // namespace dtmf
