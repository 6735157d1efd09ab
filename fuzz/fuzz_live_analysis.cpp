// The analysis of one live block on arbitrary values: the block, how many
// values the analysis takes and the requested transform size all come from
// the input. Checks the plain value it hands to the window.
//
// Input: bytes 0-1 the value count (little-endian), byte 2 the requested size
// (32 << (b % 10), else for b >= 250 the 32-bit value of bytes 3-6); the rest
// is the block of 16-bit values.

#include "FFT_Func.h"
#include "LiveAnalysis.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t valueCount = input[0] | static_cast<std::size_t>(input[1]) << 8;
  int points = 32 << (input[2] % 10);
  std::size_t skip = 3;
  if (input[2] >= 250) {
    if (size < 7) return 0;
    std::uint32_t v;
    std::memcpy(&v, input + 3, 4);
    points = static_cast<int>(v & 0x7FFFFFFFu);
    skip = 7;
  }
  std::vector<std::int16_t> block((size - skip) / 2);
  if (!block.empty()) std::memcpy(block.data(), input + skip, block.size() * 2);

  const dtmf::LiveAnalysis a = dtmf::ComputeLiveAnalysis(block, valueCount, points);
  const std::size_t n = valueCount < block.size() ? valueCount : block.size();
  check(a.wave.size() == n);
  if (n == 0) {
    check(a.levels.empty() && !a.decided);
    return 0;
  }
  const std::size_t m = dtmf::SpectrumSamples(n, points);
  check(a.levels.size() == (m >= 2 ? m / 2 : 1));
  check(a.decided && a.bars.size() == a.levels.size());
  for (const dtmf::LiveBar& bar : a.bars) check(bar.level >= 0.0);
  check(a.report.rfind("DTMF(", 0) == 0);
  return 0;
}
