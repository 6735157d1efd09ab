/*
 * Reads the second byte of each pair as a signed value and runs the file profile's spectrum and
 * decision on them. Levels go into specBins, and each bin's frequency and unclipped level go into
 * specHz.
 */
#include "FileAnalysis.h"

namespace dtmf {
namespace {

// The levels by frequency, as they are: the series the window smooths.
struct LevelsByFrequency {
  Series& series;
  // The series may already hold points, so room is reserved beyond its current count.
  void reserve(std::size_t bins) { series.reserve(series.count() + bins); }
  void add(double f, double level) { series.addXY(f, level); }
};

}  // namespace

std::optional<FileDecision> AnalyseFileBytes(std::span<const std::uint8_t> bytes, std::uint16_t sampleRate,
                                             int fftPoints, const NumberFormat& format, Series& specBins,
                                             Series& specHz) {
  // Fewer than two bytes make no pair and so no values to analyse.
  if (bytes.size() < 2) return std::nullopt;
  FileDecision result;
  LevelsByFrequency levelsByFrequency{specHz};
  if (!DecideBlockSpectrum(kFileProfile, BytePairSeries(bytes, 1), static_cast<double>(sampleRate), fftPoints,
                           kWindowRectangular, format, specBins, levelsByFrequency, result))
    return std::nullopt;
  return result;
}

std::string FileTitleLine(const std::string& fileNameWithoutFolder, std::uint16_t sampleRate) {
  return "File: " + fileNameWithoutFolder + " / Fd [Hz]= " + std::to_string(sampleRate);
}

}  // namespace dtmf
