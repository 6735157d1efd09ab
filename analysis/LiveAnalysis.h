#pragma once
// The analyser window's live view under its earlier names: the live profile
// of the block analysis (BlockAnalysis.h). Standard library only.

#include "BlockAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dtmf {

using LiveAnalysis = BlockAnalysis;
using LiveBar = BlockBar;

// The live profile on the first valueCount values of a block (cut to the
// block), with the requested transform size fftPoints, deciding at sampleRate,
// the rate of the block's format. May run on any thread.
inline LiveAnalysis ComputeLiveAnalysis(std::span<const std::int16_t> block, std::size_t valueCount, int fftPoints,
                                        const NumberFormat& format = {}, double sampleRate = kLiveSampleRate) {
  BlockProfile profile = kLiveProfile;
  profile.valueCount = valueCount;
  return AnalyseBlock(profile, block, sampleRate, fftPoints, kWindowRectangular, format);
}

}  // namespace dtmf
