#include "Report.h"

#include "FileAnalysis.h"
#include "MappedWav.h"
#include "WavFile.h"

#include <unistd.h>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace dtmf {
namespace {

// The name without its folder, as the window's title shows it (no allocation).
const char* nameWithoutFolder(const char* input) {
  const char* slash = std::strrchr(input, '/');
  return slash ? slash + 1 : input;
}

void printError(std::FILE* err, const char* input, const TWavInfo& info) {
  if (info.SystemError != 0)
    std::fprintf(err, "%s: %s: %s (status %u)\n", input, WavFailureText(info), std::strerror(info.SystemError),
                 static_cast<unsigned>(info.Status));
  else
    std::fprintf(err, "%s: %s (status %u)\n", input, WavFailureText(info), static_cast<unsigned>(info.Status));
}

}  // namespace

int ReportInput(const char* input, int fftPoints, const NumberFormat& format, std::FILE* out, std::FILE* err) {
  const char* name = nameWithoutFolder(input);
  TWavInfo info;
  try {
    // A regular file is mapped: the report reads only its header and the
    // first values the spectrum takes, whatever the file's length. Where
    // the mapping finds a fault, the reader reads it again to say why.
    std::shared_ptr<const MappedWav> mapping;
    if (std::strcmp(input, "-") != 0) {
      mapping = MappedWav::Open(input, info, false);
      if (mapping && info.Status != kWavOk) mapping.reset();
    }
    if (!mapping) {
      if (std::strcmp(input, "-") == 0)
        ReadWav(STDIN_FILENO, info);
      else
        ReadWav(input, info);
    }
    if (info.Status != kWavOk) printError(err, input, info);
    Series specBins, specHz;
    const std::optional<FileDecision> result = AnalyseFileBytes(mapping ? mapping->data() : info.Data.bytes(),
                                                                info.SampleRate, fftPoints, format, specBins, specHz);
    std::fprintf(out, "%s\n%s\n", FileTitleLine(name, info.SampleRate).c_str(), result ? result->report.c_str() : "");
    return info.Status == kWavOk ? 0 : 1;
  } catch (...) {
    // Memory ran out in the analysis (the reader reports its own failures):
    // the file counts as not read, and its lines say so without allocating.
    info.Data.reset();
    std::fprintf(out, "File: %s / Fd [Hz]= %u\n\n", name, static_cast<unsigned>(info.SampleRate));
    std::fprintf(err, "%s: is too large for the memory available (status 1)\n", input);
    return 1;
  }
}

}  // namespace dtmf
