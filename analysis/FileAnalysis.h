#pragma once
// The analysis of a WAV file's data bytes: byte pairs read as signed values,
// the spectrum of the first values of the second bytes, the key decision at
// the file's rate with 0.98/1.02 and "not", and the report. Standard library only.

#include "DtmfKey.h"
#include "FFT_Func.h"
#include "Series.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dtmf {

// The bytes of a data chunk seen as a series of pairs: y(i) is byte `which`
// (0 or 1) of pair i read as a signed 8-bit value. An odd last byte is ignored.
class BytePairSeries {
 public:
  BytePairSeries(std::span<const std::uint8_t> bytes, int which) : m_bytes(bytes), m_which(which) {}
  std::size_t count() const { return m_bytes.size() / 2; }
  double x(std::size_t i) const { return static_cast<double>(i); }
  double y(std::size_t i) const { return static_cast<std::int8_t>(m_bytes[2 * i + static_cast<std::size_t>(m_which)]); }

 private:
  std::span<const std::uint8_t> m_bytes;
  int m_which;
};

struct FileDecision {
  DtmfDecision decision;
  std::string report;
};

// Appends the spectrum of the second bytes to specBins and, during the
// decision, every (frequency, level) to specHz. Returns no decision when the
// data holds fewer than 2 bytes or the spectrum is empty.
std::optional<FileDecision> AnalyseFileBytes(std::span<const std::uint8_t> bytes, std::uint16_t sampleRate,
                                             int fftPoints, const NumberFormat& format, Series& specBins,
                                             Series& specHz);

// "File: <name> / Fd [Hz]= <rate>", the waveform chart's title line.
std::string FileTitleLine(const std::string& fileNameWithoutFolder, std::uint16_t sampleRate);

}  // namespace dtmf
