// The block analysis of the live view and of the component on arbitrary
// values: the block, how many values are taken, the requested transform size,
// the profile, its window and the block's rate all come from the input.
// Checks the plain value handed to the window or the component.
//
// Input: bytes 0-1 the value count (little-endian), byte 2 the requested size
// (32 << (b % 10), else for b >= 250 the 32-bit value of bytes 3-6), the
// profile ((b / 10) % 2: live, component) and the rate ((b / 20) % 5 of a
// table); byte 1 % 5 + 1 the component's window type; the rest is the block of
// 16-bit values.

#include "BlockAnalysis.h"
#include "FFT_Func.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr double kRates[] = {44100, 22050, 48000, 8000, 96000};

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
  dtmf::BlockProfile profile = dtmf::kBlockProfiles[input[2] / 10 % 2];
  profile.valueCount = valueCount;
  const double rate = kRates[input[2] / 20 % 5];
  const int windowType = input[1] % 5 + 1;
  std::vector<std::int16_t> block((size - skip) / 2);
  if (!block.empty()) std::memcpy(block.data(), input + skip, block.size() * 2);

  const dtmf::BlockAnalysis a = dtmf::AnalyseBlock(profile, block, rate, points, windowType);
  const std::size_t n = valueCount < block.size() ? valueCount : block.size();
  check(a.wave.size() == n);
  // The analyser's rule transforms M values into M/2 levels (one for M = 1);
  // the component's transforms M/2 of them into M/4 (none below M = 4).
  const std::size_t m = n == 0 ? 0 : dtmf::SpectrumSamples(n, points);
  const bool live = profile.sizeRule == dtmf::FftSizeRule::Analyser;
  const std::size_t levels = m == 0 ? 0 : live ? (m >= 2 ? m / 2 : 1) : m / 4;
  check(a.levels.size() == levels);
  if (levels == 0) {
    check(!a.decided && a.bars.empty() && a.report.empty() && a.decision.A1 == -1000.0);
    return 0;
  }
  check(a.decided && a.bars.size() == levels);
  const double binHz = rate / static_cast<double>(levels);
  for (std::size_t k = 0; k < levels; ++k) {
    check(a.bars[k].level >= 0.0 && a.bars[k].f == static_cast<double>(k) * binHz);
  }
  check(a.report.rfind("DTMF(", 0) == 0);
  return 0;
}
