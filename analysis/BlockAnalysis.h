#pragma once
// The analysis of one block of 16-bit sound values by a profile (BlockProfile.h)
// as a plain value: the waveform, the dB spectrum, the bars, the key decision
// and the report, ready for the window or the component to take on its own
// thread. The file analysis runs the same steps on a WAV file's data bytes
// (AnalyseFileBytes in FileAnalysis.h). Standard library only.

#include "BlockProfile.h"
#include "DtmfKey.h"
#include "FFT_Func.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dtmf {

// One bar of a spectrum chart: frequency in Hz, height in dB (0 or more).
struct BlockBar {
  double f;
  double level;
};

struct BlockAnalysis {
  // The values analysed, in block order (point i: X = i, Y = wave[i]).
  std::vector<double> wave;
  // The dB spectrum of the first values of wave, one level per bin.
  std::vector<double> levels;
  // One bar per bin (bin k at k × rate ÷ levels.size() Hz), levels below 0 drawn at 0.
  std::vector<BlockBar> bars;
  // False when the spectrum has no points: no decision was made for this
  // block, and what is shown of the last one (report, key) should stay.
  bool decided = false;
  // Key (the profile's no-key text when none), A1, F1, A2, F2. A block without
  // spectrum sets A1 to -1000 and leaves the rest as the last decision left it.
  DtmfDecision decision;
  std::string report;  // "DTMF(key):  A1= ... [F1 Hz]  A2= ... [F2 Hz]" of the last decision
};

// Analyses the first profile.valueCount values of block (channels interleaved,
// not separated) into result: the spectrum of up to transformSize of them by
// the profile's size rule and window (windowType 1..5 when the profile's window
// is Selected), the key decision at sampleRate frames per second (the rate of
// the block's format) with the profile's tolerance, and the report in the
// number format. The wave, levels and bars of result are replaced; when the
// spectrum is empty, decided is false, A1 is -1000 and the decision and
// report stay as they were, so a result kept from block to block carries the
// last complete decision. Keeps no state: may run on any thread (the live view
// and the component run it on their capture's notification thread).
void AnalyseBlock(const BlockProfile& profile, std::span<const std::int16_t> block, double sampleRate,
                  int transformSize, int windowType, const NumberFormat& format, BlockAnalysis& result);

// The same into a fresh result.
BlockAnalysis AnalyseBlock(const BlockProfile& profile, std::span<const std::int16_t> block, double sampleRate,
                           int transformSize, int windowType = kWindowRectangular, const NumberFormat& format = {});

// The steps every profile shares, for any source of values (count(), y(i))
// and any place the levels and bars go: the spectrum of values appended to
// levels (add(y), ys()), then, unless levels is empty, the decision on all of
// levels at sampleRate, each bin handed to bars (reserve(bins), add(f, level))
// in ascending order, and the report. Sets result's decided, decision and
// report as AnalyseBlock says. True when a decision was made.
template <class Source, class Levels, class Bars>
bool DecideBlockSpectrum(const BlockProfile& profile, const Source& values, double sampleRate, int transformSize,
                         int windowType, const NumberFormat& format, Levels& levels, Bars& bars,
                         BlockAnalysis& result) {
  const int window = profile.window == BlockWindow::Selected ? windowType : kWindowRectangular;
  MakeSpectrum(values, levels, transformSize, SpectrumOptions{window, profile.sizeRule});
  result.decided = false;
  result.decision.A1 = -1000.0;
  const std::span<const double> spectrum = levels.ys();
  if (spectrum.empty()) return false;
  bars.reserve(spectrum.size());
  result.decision =
      DecideDtmfKey(spectrum, sampleRate, profile.tolerance, [&](double f, double level) { bars.add(f, level); });
  const DtmfDecision& d = result.decision;
  result.report = FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2, format);
  result.decided = true;
  return true;
}

}  // namespace dtmf
