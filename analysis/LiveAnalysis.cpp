/*
 * Builds the live analysis of one block. The first valueCount values, cut to the block, become the
 * waveform, and their rectangular spectrum fills the levels. The key decision, the bars clipped at
 * 0 and the report follow only when that spectrum has levels.
 */
#include "LiveAnalysis.h"

#include "FFT_Func.h"
#include "VectorSeries.h"

#include <algorithm>

namespace dtmf {

LiveAnalysis ComputeLiveAnalysis(std::span<const std::int16_t> block, std::size_t valueCount, int fftPoints,
                                 const NumberFormat& format, double sampleRate) {
  LiveAnalysis result;
  const std::size_t n = std::min(valueCount, block.size());
  result.wave.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));

  VectorLevels sink{result.levels};
  MakeSpectrum(VectorValues{result.wave}, sink, fftPoints, false);
  // With no levels the result returns with decided false and with no bars, decision or report.
  if (result.levels.empty()) return result;

  result.bars.reserve(result.levels.size());
  result.decision = DecideDtmfKey(result.levels, sampleRate, kAnalyserTolerance, [&](double f, double level) {
    result.bars.push_back({f, level >= 0.0 ? level : 0.0});
  });
  const DtmfDecision& d = result.decision;
  result.report = FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2, format);
  result.decided = true;
  return result;
}

}  // namespace dtmf
