// The whole file path of the analyser on arbitrary bytes: the WAV reader on a
// real file (and, for inputs that fit a pipe, on a pipe of the same bytes),
// the spectrum at a transform size taken from the input, the key decision and
// the report. Checks what each step promises.
//
// Input: byte 0 chooses the requested transform size (32 << (b % 10) for
// b < 250, else the 32-bit value of bytes 1-4, which the values of the file
// cap); the rest is the file.

#include "FileAnalysis.h"
#include "WavFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string scratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/fuzz_file_analysis." + std::to_string(getpid()) + ".wav";
}

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameResult(const dtmf::TWavInfo& a, const dtmf::TWavInfo& b) {
  return a.Status == b.Status && a.SampleRate == b.SampleRate && a.Channels == b.Channels &&
         a.BitsPerSample == b.BitsPerSample && a.AvgBytesPerSec == b.AvgBytesPerSec && a.Data.size() == b.Data.size() &&
         (a.Data.size() == 0 || std::memcmp(a.Data.data(), b.Data.data(), a.Data.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  if (inputSize < 1) return 0;
  int points = 32 << (input[0] % 10);
  std::size_t skip = 1;
  if (input[0] >= 250) {
    if (inputSize < 5) return 0;
    std::uint32_t v;
    std::memcpy(&v, input + 1, 4);
    points = static_cast<int>(v & 0x7FFFFFFFu);
    skip = 5;
  }
  const std::uint8_t* data = input + skip;
  const std::size_t size = inputSize - skip;

  static const std::string path = scratchFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  dtmf::TWavInfo info;
  dtmf::ReadWav(path, info);
  std::remove(path.c_str());
  const auto s = info.Status;
  check(s == 0 || s == 1 || s == 2 || s == 3 || s == 5);
  check(s == 0 || info.Data.size() == 0);
  check((s == 1) == (info.Failure != dtmf::WavFailure::None));
  check(info.Data.size() <= size);
  check(dtmf::WavFailureText(info) != nullptr);

  // A pipe of the same bytes reads alike (the whole input fits the pipe).
  int fds[2];
  if (size <= 60000 && pipe(fds) == 0) {
    const bool written = write(fds[1], data, size) == static_cast<ssize_t>(size);
    close(fds[1]);
    if (written) {
      dtmf::TWavInfo fromPipe;
      dtmf::ReadWav(fds[0], fromPipe);
      check(sameResult(info, fromPipe));
    }
    close(fds[0]);
  }

  dtmf::Series specBins, specHz;
  const auto result = dtmf::AnalyseFileBytes(info.Data.bytes(), info.SampleRate, points, {}, specBins, specHz);
  const std::size_t pairs = info.Data.size() / 2;
  if (pairs == 0) {
    check(!result && specBins.count() == 0);
    return 0;
  }
  const std::size_t m = dtmf::SpectrumSamples(pairs, points);
  check(m <= pairs && (m & (m - 1)) == 0);
  check(specBins.count() == (m >= 2 ? m / 2 : 1));
  check(result.has_value() && specHz.count() == specBins.count());
  check(result->report.rfind("DTMF(", 0) == 0);
  return 0;
}
