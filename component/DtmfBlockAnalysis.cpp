/*
 * Analyses one captured block: up to kValuesPerBlock values become the waveform, MakeSpectrum
 * turns them into levels through two small adapters, and DecideDtmfKey picks the key while filling
 * the bars. Wave, levels and bars are cleared first.
 */
#include "DtmfBlockAnalysis.h"

#include "FFT_Func.h"

#include <algorithm>

namespace dtmf {
namespace {

// Holds a reference, so the waveform vector must outlive the view.
struct ValuesView {
  const std::vector<double>& values;
  std::size_t count() const { return values.size(); }
  double y(std::size_t i) const { return values[i]; }
};

struct LevelsSink {
  std::vector<double>& levels;
  void add(double level) { levels.push_back(level); }
};

}  // namespace

void AnalyseDtmfBlock(std::span<const std::int16_t> block, int transformSize, int windowType,
                      const NumberFormat& format, DtmfResults& results) {
  results.wave.clear();
  results.levels.clear();
  results.bars.clear();
  const std::size_t n = std::min(kValuesPerBlock, block.size());
  results.wave.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));

  LevelsSink sink{results.levels};
  MakeSpectrum(ValuesView{results.wave}, sink, transformSize, SpectrumOptions{windowType, FftSizeRule::Component});
  // With an empty spectrum, A1 stays -1000 while F1, A2, F2, key and report keep earlier values.
  results.A1 = -1000.0;
  if (results.levels.empty()) return;

  results.bars.reserve(results.levels.size());
  const DtmfDecision d =
      DecideDtmfKey(results.levels, kComponentSampleRate, kComponentTolerance, [&](double f, double level) {
        // Negative levels become zero-height bars.
        results.bars.push_back({f, level >= 0.0 ? level : 0.0});
      });
  results.A1 = d.A1;
  results.F1 = d.F1;
  results.A2 = d.A2;
  results.F2 = d.F2;
  results.key = d.key;
  results.report = FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2, format);
}

}  // namespace dtmf
