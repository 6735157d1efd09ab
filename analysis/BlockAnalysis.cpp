/*
 * Copies the block's leading values into result.wave, then runs the shared spectrum and decision
 * steps with adapters that write levels straight into result.levels and clipped bars into
 * result.bars. The value-returning overload only wraps the reference one around a fresh result.
 */
#include "BlockAnalysis.h"

#include "VectorSeries.h"

#include <algorithm>

namespace dtmf {
namespace {

// The bars of a block: levels below 0 drawn at 0.
struct ClippedBars {
  std::vector<BlockBar>& bars;
  void reserve(std::size_t bins) { bars.reserve(bins); }
  void add(double f, double level) { bars.push_back({f, level >= 0.0 ? level : 0.0}); }
};

}  // namespace

void AnalyseBlock(const BlockProfile& profile, std::span<const std::int16_t> block, double sampleRate,
                  int transformSize, int windowType, const NumberFormat& format, BlockAnalysis& result) {
  result.wave.clear();
  result.levels.clear();
  result.bars.clear();
  // A component block of 2050 stereo frames holds 4100 values, and the count of 2050 keeps only
  // the first 2050 of them, channels still interleaved; kAllValues falls back to block.size().
  const std::size_t n = std::min(profile.valueCount, block.size());
  result.wave.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));

  VectorLevels levels{result.levels};
  ClippedBars bars{result.bars};
  DecideBlockSpectrum(profile, VectorValues{result.wave}, sampleRate, transformSize, windowType, format, levels, bars,
                      result);
}

BlockAnalysis AnalyseBlock(const BlockProfile& profile, std::span<const std::int16_t> block, double sampleRate,
                           int transformSize, int windowType, const NumberFormat& format) {
  BlockAnalysis result;
  AnalyseBlock(profile, block, sampleRate, transformSize, windowType, format, result);
  return result;
}

}  // namespace dtmf
