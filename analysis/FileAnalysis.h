#pragma once
// The analysis of a WAV file's data bytes: byte pairs read as signed values,
// and the file profile of the block analysis (BlockAnalysis.h) on the second
// bytes: spectrum, key decision at the file's rate with 0.98/1.02 and "not",
// and the report. Standard library only.

#include "BlockAnalysis.h"
#include "DtmfKey.h"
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

// The file's decision and report; its wave, levels and bars stay empty (the
// levels and their frequencies go to the caller's series).
using FileDecision = BlockAnalysis;

// Appends the spectrum of the second bytes to specBins and, during the
// decision at the file's sampleRate, every (frequency, level), negative levels
// included, to specHz. Returns no decision when the data holds fewer than 2
// bytes or the spectrum is empty. Keeps no state: may run on any thread.
std::optional<FileDecision> AnalyseFileBytes(std::span<const std::uint8_t> bytes, std::uint16_t sampleRate,
                                             int fftPoints, const NumberFormat& format, Series& specBins,
                                             Series& specHz);

// "File: <name> / Fd [Hz]= <rate>", the waveform chart's title line.
std::string FileTitleLine(const std::string& fileNameWithoutFolder, std::uint16_t sampleRate);

}  // namespace dtmf
