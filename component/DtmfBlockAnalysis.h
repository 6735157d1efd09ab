#pragma once
// The decoder component's analysis of one captured block, kept as a plain
// value: the waveform, the dB spectrum, the bars with the report as title, and
// the key with its two peaks. Standard library only.

#include "DtmfKey.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dtmf {

// Frame rate of the component's capture, the Fd of its key decision.
inline constexpr int kComponentSampleRate = 22050;
inline constexpr int kComponentChannels = 2;
// Frames per captured block, and the 16-bit values of a block that are analysed.
inline constexpr int kComponentBlockFrames = 2050;
inline constexpr std::size_t kValuesPerBlock = 2050;

struct DtmfBar {
  double f;      // Hz
  double level;  // dB, 0 or more
};

// What the component knows after its last analysed block. A block whose
// spectrum is empty refreshes the waveform and sets A1 to -1000, and leaves
// the bars empty and the key, F1, A2, F2 and the report as they were.
struct DtmfResults {
  std::vector<double> wave;    // the first kValuesPerBlock values, channels interleaved
  std::vector<double> levels;  // dB spectrum of the first values of wave
  std::vector<DtmfBar> bars;   // one per level
  std::string report;          // "DTMF(key):  A1= ..." of the last complete analysis
  std::string key;             // one key character, empty when none
  double A1 = 0, F1 = 0, A2 = 0, F2 = 0;
};

// Analyses one block into results: spectrum of up to transformSize values with
// the window type (1..5) over half of them, decision at 22050 Hz with
// 0.96/1.04 and the empty no-key text, report in the number format. Keeps no
// state of its own: may run on any thread.
void AnalyseDtmfBlock(std::span<const std::int16_t> block, int transformSize, int windowType,
                      const NumberFormat& format, DtmfResults& results);

}  // namespace dtmf
