#include "FileAnalysis.h"

namespace dtmf {

std::optional<FileDecision> AnalyseFileBytes(std::span<const std::uint8_t> bytes, std::uint16_t sampleRate,
                                             int fftPoints, const NumberFormat& format, Series& specBins,
                                             Series& specHz) {
  if (bytes.size() < 2) return std::nullopt;
  MakeSpectrum(BytePairSeries(bytes, 1), specBins, fftPoints, false);
  if (specBins.count() == 0) return std::nullopt;
  specHz.reserve(specHz.count() + specBins.count());
  FileDecision result;
  result.decision = DecideDtmfKey(specBins.ys(), static_cast<double>(sampleRate), kAnalyserTolerance,
                                  [&](double f, double level) { specHz.addXY(f, level); });
  const DtmfDecision& d = result.decision;
  result.report = FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2, format);
  return result;
}

std::string FileTitleLine(const std::string& fileNameWithoutFolder, std::uint16_t sampleRate) {
  return "File: " + fileNameWithoutFolder + " / Fd [Hz]= " + std::to_string(sampleRate);
}

}  // namespace dtmf
