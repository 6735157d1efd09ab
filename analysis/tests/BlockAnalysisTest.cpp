// The analysis of one block by the live view's and the component's profiles:
// waveform, bars, decision and report, the transform sizes, the rate of the
// block, and the decision a result carries from block to block.

#include "BlockAnalysis.h"
#include "LiveAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace dtmf {
namespace {

// A stereo block (left, right, ...) of `frames` frames at `rate` frames per
// second with the same tone pair on both channels.
std::vector<std::int16_t> TonePairBlock(double lowHz, double highHz, double rate, int frames,
                                        double amplitude = 8000.0) {
  std::vector<std::int16_t> block;
  block.reserve(2 * static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    const double t = n / rate;
    const double v =
        amplitude * (std::sin(2 * std::numbers::pi * lowHz * t) + std::sin(2 * std::numbers::pi * highHz * t));
    const auto s = static_cast<std::int16_t>(std::lround(v));
    block.push_back(s);
    block.push_back(s);
  }
  return block;
}

// The block of a key as each profile's capture records it.
std::vector<std::int16_t> KeyBlock(const BlockProfile& profile, char key) {
  const auto i = kDtmfKeys.find(key);
  return &profile == &kLiveProfile
             ? TonePairBlock(dtmf_low[i], dtmf_high[i], kLiveSampleRate, kLiveFrames)
             : TonePairBlock(dtmf_low[i], dtmf_high[i], kComponentSampleRate, kComponentBlockFrames, 6000.0);
}

double NominalRate(const BlockProfile& profile) {
  return &profile == &kLiveProfile ? kLiveSampleRate : kComponentSampleRate;
}

TEST(LiveBlock, KeyFiveToneGivesKeyAtTheExpectedBins) {
  const auto block = KeyBlock(kLiveProfile, '5');
  const BlockAnalysis a = AnalyseBlock(kLiveProfile, block, kLiveSampleRate, kDefaultTransformSize);

  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.decision.key, "5");
  EXPECT_EQ(a.report.rfind("DTMF(5):  A1= ", 0), 0u) << a.report;
  // The two peaks may come in either order.
  EXPECT_NE(a.report.find(" [775 Hz]"), std::string::npos) << a.report;
  EXPECT_NE(a.report.find(" [1335 Hz]"), std::string::npos) << a.report;

  // The waveform is the first 3005 values of the block, channels not separated.
  ASSERT_EQ(a.wave.size(), std::size_t{kLiveFrames});
  for (std::size_t i = 0; i < a.wave.size(); ++i) ASSERT_EQ(a.wave[i], block[i]) << i;

  // One bar per bin, 44100/1024 Hz apart, the level clipped at 0.
  ASSERT_EQ(a.levels.size(), 1024u);
  ASSERT_EQ(a.bars.size(), 1024u);
  for (std::size_t k = 0; k < a.bars.size(); ++k) {
    ASSERT_DOUBLE_EQ(a.bars[k].f, static_cast<double>(k) * 43.06640625);
    ASSERT_EQ(a.bars[k].level, a.levels[k] >= 0 ? a.levels[k] : 0.0) << k;
  }
  EXPECT_GT(a.bars[18].level, 0.0);
  EXPECT_GT(a.bars[31].level, 0.0);

  // The earlier name gives the same.
  const LiveAnalysis earlier = ComputeLiveAnalysis(block, kLiveFrames, kDefaultTransformSize);
  EXPECT_EQ(earlier.levels, a.levels);
  EXPECT_EQ(earlier.report, a.report);
}

struct NoKeyCase {
  const char* name;
  const BlockProfile* profile;
  std::size_t values;
  const char* key;     // the profile's no-key text
  const char* report;  // how the report begins
  std::size_t bars;
  friend void PrintTo(const NoKeyCase& c, std::ostream* os) { *os << c.name; }
};

class NoKey : public ::testing::TestWithParam<NoKeyCase> {};

// Silence: every level is -145 dB, so every bar is 0, and the key is the
// profile's no-key text.
TEST_P(NoKey, SilenceGivesTheNoKeyTextAndFlatBars) {
  const NoKeyCase& c = GetParam();
  const std::vector<std::int16_t> block(c.values, 0);
  const BlockAnalysis a = AnalyseBlock(*c.profile, block, NominalRate(*c.profile), kDefaultTransformSize);

  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.decision.key, c.key);
  EXPECT_EQ(a.report.rfind(c.report, 0), 0u) << a.report;
  ASSERT_EQ(a.bars.size(), c.bars);
  for (const BlockBar& bar : a.bars) ASSERT_EQ(bar.level, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, NoKey,
                         ::testing::Values(NoKeyCase{"live", &kLiveProfile, 2 * kLiveFrames, "not",
                                                     "DTMF(not):  A1= -145.00 [0 Hz]  A2= ", 1024},
                                           NoKeyCase{"component", &kComponentProfile, 4100, "", "DTMF():  A1= ", 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveBlock, TheCallersSeparatorsReachTheReport) {
  const std::vector<std::int16_t> block(2 * kLiveFrames, 0);
  const BlockAnalysis comma =
      AnalyseBlock(kLiveProfile, block, kLiveSampleRate, kDefaultTransformSize, kWindowRectangular, {",", "."});
  EXPECT_EQ(comma.report.rfind("DTMF(not):  A1= -145,00 [0 Hz]", 0), 0u) << comma.report;
}

// A tone pair far below zero on average: many levels are negative, no bar is.
TEST(BlockBars, NeverNegative) {
  for (const BlockProfile* profile : {&kLiveProfile, &kComponentProfile}) {
    std::vector<std::int16_t> tone = KeyBlock(*profile, '1');
    for (std::int16_t& v : tone) v = static_cast<std::int16_t>(v - 8000);
    const BlockAnalysis a = AnalyseBlock(*profile, tone, NominalRate(*profile), kDefaultTransformSize);
    ASSERT_FALSE(a.bars.empty()) << profile->name;
    for (const BlockBar& b : a.bars) ASSERT_GE(b.level, 0.0) << profile->name;
  }
}

struct SizeCase {
  const BlockProfile* profile;
  int transformSize;
  std::size_t bars;
  double lastBarHz;  // X of the last bar
  friend void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.profile->name << " transform size " << c.transformSize;
  }
};

class BlockSize : public ::testing::TestWithParam<SizeCase> {};

// The transform size asked for, the bars it gives, and the key decided from a
// key-5 block into a result that holds the decision of an earlier key-9 block:
// a size without bars leaves that decision (the component goes on reporting
// it, with A1 at -1000).
TEST_P(BlockSize, BarsAndKey) {
  const SizeCase& c = GetParam();
  const BlockProfile& profile = *c.profile;
  const double rate = NominalRate(profile);
  BlockAnalysis r;
  AnalyseBlock(profile, KeyBlock(profile, '9'), rate, kDefaultTransformSize, kWindowRectangular, {}, r);
  ASSERT_EQ(r.decision.key, "9");

  const auto block = KeyBlock(profile, '5');
  AnalyseBlock(profile, block, rate, c.transformSize, kWindowRectangular, {}, r);
  EXPECT_EQ(r.wave.size(), std::min(profile.valueCount, block.size()));
  ASSERT_EQ(r.bars.size(), c.bars);
  ASSERT_EQ(r.levels.size(), c.bars);
  for (std::size_t k = 0; k < r.bars.size(); ++k) ASSERT_EQ(r.bars[k].level, std::max(r.levels[k], 0.0)) << k;
  if (c.bars == 0) {
    EXPECT_FALSE(r.decided);
    EXPECT_EQ(r.decision.A1, -1000.0);
    EXPECT_EQ(r.decision.key, "9") << "the last complete block's key stays";
    EXPECT_TRUE(r.report.starts_with("DTMF(9):  ")) << r.report;
    return;
  }
  EXPECT_TRUE(r.decided);
  EXPECT_DOUBLE_EQ(r.bars.back().f, c.lastBarHz);
  if (c.bars >= 256) {
    EXPECT_EQ(r.decision.key, "5");
    EXPECT_TRUE(r.report.starts_with("DTMF(5):  A1= ")) << r.report;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockSize,
                         ::testing::Values(
                             // The live view: M values give M/2 bars; a block gives 3005 values, so
                             // above 2048 nothing changes.
                             SizeCase{&kLiveProfile, 256, 128, 127 * 344.53125},
                             SizeCase{&kLiveProfile, 2048, 1024, 1023 * 43.06640625},
                             SizeCase{&kLiveProfile, 4096, 1024, 1023 * 43.06640625},
                             SizeCase{&kLiveProfile, 16384, 1024, 1023 * 43.06640625},
                             // The component: the transform runs over half of M, giving M/4 bars;
                             // 2050 values cap M at 2048.
                             SizeCase{&kComponentProfile, 2048, 512, 511 * 22050.0 / 512},
                             SizeCase{&kComponentProfile, 1000, 256, 255 * 22050.0 / 256},
                             SizeCase{&kComponentProfile, 4096, 512, 511 * 22050.0 / 512},
                             SizeCase{&kComponentProfile, 3, 1, 0.0}, SizeCase{&kComponentProfile, 2, 0, 0},
                             SizeCase{&kComponentProfile, 0, 0, 0}, SizeCase{&kComponentProfile, -7, 0, 0}),
                         [](const auto& info) {
                           const int n = info.param.transformSize;
                           return std::string(info.param.profile->name) + "_" + (n < 0 ? "minus" : "") +
                                  std::to_string(n < 0 ? -n : n);
                         });

struct RateCase {
  const char* name;
  const BlockProfile* profile;
  double rate;  // of the block's format
  char key;
  int frames;
  const char* keyAtNominalRate;  // what the decision would say at the rate the profile's capture asks for
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};

class BlockRate : public ::testing::TestWithParam<RateCase> {};

// A block recorded at another rate than the one its capture asks for: the bins
// lie at multiples of that rate, and the key is decided from them.
TEST_P(BlockRate, TheDecisionUsesTheRateOfTheBlock) {
  const RateCase& c = GetParam();
  const auto i = kDtmfKeys.find(c.key);
  const auto block = TonePairBlock(dtmf_low[i], dtmf_high[i], c.rate, c.frames);

  const BlockAnalysis a = AnalyseBlock(*c.profile, block, c.rate, kDefaultTransformSize);
  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.decision.key, std::string(1, c.key)) << a.report;
  EXPECT_DOUBLE_EQ(a.bars.back().f, static_cast<double>(a.bars.size() - 1) * c.rate / a.bars.size());
  EXPECT_NEAR(std::min(a.decision.F1, a.decision.F2), dtmf_low[i], dtmf_low[i] * 0.04);
  EXPECT_NEAR(std::max(a.decision.F1, a.decision.F2), dtmf_high[i], dtmf_high[i] * 0.04);

  const BlockAnalysis assumed = AnalyseBlock(*c.profile, block, NominalRate(*c.profile), kDefaultTransformSize);
  EXPECT_EQ(assumed.decision.key, c.keyAtNominalRate) << assumed.report;
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockRate,
                         ::testing::Values(RateCase{"live_48000", &kLiveProfile, 48000, '1', kLiveFrames, "not"},
                                           RateCase{"component_44100", &kComponentProfile, 44100, '1',
                                                    kComponentBlockFrames, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveBlock, ShortOrEmptyBlocks) {
  // An empty block: no spectrum, no decision, no report.
  const BlockAnalysis none = AnalyseBlock(kLiveProfile, {}, kLiveSampleRate, kDefaultTransformSize);
  EXPECT_FALSE(none.decided);
  EXPECT_TRUE(none.wave.empty());
  EXPECT_TRUE(none.bars.empty());
  EXPECT_TRUE(none.report.empty());

  // A block shorter than the value count is analysed as far as it goes.
  const auto block = KeyBlock(kLiveProfile, '5');
  const std::span<const std::int16_t> part(block.data(), 1500);
  const BlockAnalysis a = AnalyseBlock(kLiveProfile, part, kLiveSampleRate, kDefaultTransformSize);
  EXPECT_EQ(a.wave.size(), 1500u);
  EXPECT_EQ(a.bars.size(), 512u);
  EXPECT_TRUE(a.decided);
}

}  // namespace
}  // namespace dtmf
