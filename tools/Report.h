#pragma once
// The report of dtmf-report for one input: the analyser window's two title
// lines for a WAV file, and a line with the reason when it cannot be read.

#include "DtmfKey.h"

#include <cstdio>

namespace dtmf {

// Writes the waveform title and the key report (empty when no decision is
// made) of one input to out; when it cannot be read, or memory runs out on the
// way, one line "<input>: <reason> (status N)" to err. "-" is standard input.
// Returns 0 when the input was read and analysed, 1 when not. Never throws.
int ReportInput(const char* input, int fftPoints, const NumberFormat& format, std::FILE* out, std::FILE* err);

}  // namespace dtmf
