#pragma once
// The analysis of one live capture block as a plain value: the waveform, the
// dB spectrum, the bars and the key report, ready for the window to swap into
// its charts on the user-interface thread. Standard library only.

#include "DtmfKey.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dtmf {

// Frame rate of the live capture format, the Fd of the live key decision
// unless a block says otherwise.
inline constexpr double kLiveFrameRate = 44100.0;

// One bar of the live spectrum chart: frequency in Hz, height in dB (0 or more).
struct LiveBar {
  double f;
  double level;
};

struct LiveAnalysis {
  // The values analysed in block order (point i: X = i, Y = wave[i]).
  std::vector<double> wave;
  // The dB spectrum of the first values of wave, one level per bin.
  std::vector<double> levels;
  // One bar per bin, levels below 0 drawn at 0.
  std::vector<LiveBar> bars;
  // False when the spectrum has no points: no decision, no report, and the
  // shown report should stay as it was.
  bool decided = false;
  DtmfDecision decision;  // key ("not" when none), A1, F1, A2, F2
  std::string report;     // "DTMF(key):  A1= ... [F1 Hz]  A2= ... [F2 Hz]"
};

// Analyses the first valueCount 16-bit values of a live block (both channels
// interleaved, not separated): spectrum of up to fftPoints of them without a
// window, key decision at sampleRate (the block's frames per second) with
// 0.98/1.02 and "not", and the report in the given number format. valueCount
// larger than the block is cut to the block.
// Keeps no state: may run on any thread (the live analysis runs it on the
// capture's notification thread).
LiveAnalysis ComputeLiveAnalysis(std::span<const std::int16_t> block, std::size_t valueCount, int fftPoints,
                                 const NumberFormat& format = {}, double sampleRate = kLiveFrameRate);

}  // namespace dtmf
