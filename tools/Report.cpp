#include "Report.h"

#include "FileAnalysis.h"
#include "MappedWav.h"
#include "TextEscape.h"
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

// The file's name as given, control characters escaped, then the reason.
void printError(std::FILE* err, const char* input, const TWavInfo& info) {
  WriteEscaped(err, input);
  if (info.SystemError != 0)
    std::fprintf(err, ": %s: %s (status %u)\n", WavFailureText(info), std::strerror(info.SystemError),
                 static_cast<unsigned>(info.Status));
  else
    std::fprintf(err, ": %s (status %u)\n", WavFailureText(info), static_cast<unsigned>(info.Status));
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
    std::fprintf(out, "%s\n%s\n", FileTitleLine(EscapeControls(name), info.SampleRate).c_str(),
                 result ? result->report.c_str() : "");
    return info.Status == kWavOk ? 0 : 1;
  } catch (...) {
    // Memory ran out in the analysis (the reader reports its own failures):
    // the file counts as not read, and its lines say so without allocating.
    info.Data.reset();
    std::fputs("File: ", out);
    WriteEscaped(out, name);
    std::fprintf(out, " / Fd [Hz]= %u\n\n", static_cast<unsigned>(info.SampleRate));
    WriteEscaped(err, input);
    std::fputs(": is too large for the memory available (status 1)\n", err);
    return 1;
  }
}

}  // namespace dtmf
