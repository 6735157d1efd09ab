// The analysis of one live block: waveform, bars, decision and report.

#include "LiveAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dtmf {
namespace {

constexpr std::size_t kBlockFrames = 3005;

// A stereo block (left, right, ...) with the same tone pair on both channels.
std::vector<std::int16_t> TonePairBlock(double lowHz, double highHz, double amplitude = 8000.0) {
  std::vector<std::int16_t> block;
  block.reserve(2 * kBlockFrames);
  for (std::size_t n = 0; n < kBlockFrames; ++n) {
    const double t = static_cast<double>(n) / kLiveFrameRate;
    const double v =
        amplitude * (std::sin(2 * std::numbers::pi * lowHz * t) + std::sin(2 * std::numbers::pi * highHz * t));
    const auto s = static_cast<std::int16_t>(std::lround(v));
    block.push_back(s);
    block.push_back(s);
  }
  return block;
}

TEST(LiveAnalysis, KeyFiveToneGivesKeyAtTheExpectedBins) {
  const auto block = TonePairBlock(770, 1336);
  const LiveAnalysis a = ComputeLiveAnalysis(block, kBlockFrames, 2048);

  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.decision.key, "5");
  EXPECT_EQ(a.report.rfind("DTMF(5):  A1= ", 0), 0u) << a.report;
  // The two peaks may come in either order.
  EXPECT_NE(a.report.find(" [775 Hz]"), std::string::npos) << a.report;
  EXPECT_NE(a.report.find(" [1335 Hz]"), std::string::npos) << a.report;

  // The waveform is the first 3005 values of the block, channels not separated.
  ASSERT_EQ(a.wave.size(), kBlockFrames);
  for (std::size_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(a.wave[i], block[i]) << i;

  // One bar per bin, 44100/1024 Hz apart, the level clipped at 0.
  ASSERT_EQ(a.levels.size(), 1024u);
  ASSERT_EQ(a.bars.size(), 1024u);
  for (std::size_t k = 0; k < a.bars.size(); ++k) {
    ASSERT_DOUBLE_EQ(a.bars[k].f, static_cast<double>(k) * 43.06640625);
    ASSERT_EQ(a.bars[k].level, a.levels[k] >= 0 ? a.levels[k] : 0.0) << k;
  }
  EXPECT_GT(a.bars[18].level, 0.0);
  EXPECT_GT(a.bars[31].level, 0.0);
}

TEST(LiveAnalysis, SilenceGivesNoKeyAndFlatBars) {
  const std::vector<std::int16_t> block(2 * kBlockFrames, 0);
  const LiveAnalysis a = ComputeLiveAnalysis(block, kBlockFrames, 2048);

  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.decision.key, "not");
  EXPECT_EQ(a.report.rfind("DTMF(not):  A1= -145.00 [0 Hz]  A2= ", 0), 0u) << a.report;
  ASSERT_EQ(a.bars.size(), 1024u);
  for (const LiveBar& bar : a.bars) ASSERT_EQ(bar.level, 0.0);

  // The caller's separators reach the report.
  const LiveAnalysis comma = ComputeLiveAnalysis(block, kBlockFrames, 2048, NumberFormat{",", "."});
  EXPECT_EQ(comma.report.rfind("DTMF(not):  A1= -145,00 [0 Hz]", 0), 0u) << comma.report;
}

struct SizeCase {
  int fftPoints;
  std::size_t bars;
  double spacingHz;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << "fft_points " << c.fftPoints; }
};

class LiveAnalysisSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LiveAnalysisSize, BarCountAndSpacingFollowTheTransformSize) {
  const SizeCase c = GetParam();
  const LiveAnalysis a = ComputeLiveAnalysis(TonePairBlock(852, 1477), kBlockFrames, c.fftPoints);
  ASSERT_EQ(a.bars.size(), c.bars);
  EXPECT_NEAR(a.bars.back().f, static_cast<double>(c.bars - 1) * c.spacingHz, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LiveAnalysisSize,
                         ::testing::Values(SizeCase{256, 128, 344.53125}, SizeCase{2048, 1024, 43.06640625},
                                           // a block gives 3005 values: above 2048 nothing changes
                                           SizeCase{4096, 1024, 43.06640625}, SizeCase{16384, 1024, 43.06640625}));

TEST(LiveAnalysis, ShortOrEmptyBlocks) {
  // An empty block: no spectrum, no decision, no report.
  const LiveAnalysis none = ComputeLiveAnalysis({}, kBlockFrames, 2048);
  EXPECT_FALSE(none.decided);
  EXPECT_TRUE(none.wave.empty());
  EXPECT_TRUE(none.bars.empty());
  EXPECT_TRUE(none.report.empty());

  // A block shorter than the value count is analysed as far as it goes.
  const auto block = TonePairBlock(770, 1336);
  const std::span<const std::int16_t> part(block.data(), 1500);
  const LiveAnalysis a = ComputeLiveAnalysis(part, kBlockFrames, 2048);
  EXPECT_EQ(a.wave.size(), 1500u);
  EXPECT_EQ(a.bars.size(), 512u);
  EXPECT_TRUE(a.decided);
}

}  // namespace
}  // namespace dtmf
