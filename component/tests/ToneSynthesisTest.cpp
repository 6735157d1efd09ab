// The synthesised bytes of the keys, and their sequencing on the key timer
// (the ticks are driven by hand).
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "ToneSynthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dtmf {
namespace {

using test::NoInput;

// The bytes of a key as the formula gives them, computed independently.
std::vector<std::uint8_t> Reference(char key, int volume, int ms, int bits = 8) {
  const auto i = kDtmfKeys.find(key);
  const double rate = 22050;
  const double f[2] = {double(dtmf_low[i]), double(dtmf_high[i])};
  // 0.25 s gives 5512.5 samples; nearbyint rounds the tie to even, so 5512, as in SynthesizeTones.
  const double n = std::nearbyint((ms / 1000.0) / (1 / rate));
  const double full = bits == 8 ? 127 : 32767;
  std::vector<std::uint8_t> out;
  for (int s = 0; s < int(n); ++s) {
    double sum = 0;
    for (double freq : f)
      sum += std::sin(s * (2 * std::numbers::pi / ((1 / freq) / (1 / rate)))) * 0.25 * (volume / 100.0);
    // In the default rounding mode, llrint also rounds ties to even, so the values match
    // nearbyint.
    const long long v = std::llrint(full * sum);
    if (bits == 8) {
      // The +127 offset puts silence at byte 127, and the clamp keeps overdriven sums in 0..255.
      out.push_back(std::uint8_t(std::clamp(v + 127, 0LL, 255LL)));
    } else {
      const long long clipped = std::clamp(v, -32768LL, 32767LL);
      out.push_back(std::uint8_t(clipped & 0xff));
      out.push_back(std::uint8_t((clipped >> 8) & 0xff));
    }
  }
  return out;
}

// Both tones get the same amplitude, volume / 100, as PlayNextKey gives them.
std::vector<std::uint8_t> Synth(char key, int volume, int ms, int bits = 8) {
  const auto i = kDtmfKeys.find(key);
  const double a[2] = {volume / 100.0, volume / 100.0};
  const std::int16_t f[2] = {std::int16_t(dtmf_low[i]), std::int16_t(dtmf_high[i])};
  return SynthesizeTones(22050, bits, a, f, ms / 1000.0);
}

struct SynthCase {
  const char* name;
  char key;
  int volume;
  int ms;
  int bits;
  std::size_t bytes;
  int low, high;  // range of the 8-bit bytes (ignored for 16 bits)
  friend void PrintTo(const SynthCase& c, std::ostream* os) { *os << c.name; }
};

class Synthesis : public ::testing::TestWithParam<SynthCase> {};

TEST_P(Synthesis, BytesFollowTheFormula) {
  const SynthCase& c = GetParam();
  const auto bytes = Synth(c.key, c.volume, c.ms, c.bits);
  ASSERT_EQ(bytes.size(), c.bytes);
  EXPECT_EQ(bytes, Reference(c.key, c.volume, c.ms, c.bits));
  if (c.bits == 8) {
    EXPECT_EQ(bytes[0], 127) << "both tones start at phase 0";
    const auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end());
    EXPECT_GE(*lo, c.low);
    EXPECT_LE(*hi, c.high);
  } else {
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
  }
}

// At volume 100 two tones of 0.25 each peak at ±0.5 × 127 = ±63.5, hence bytes 63..191. At 200 the
// peak is ±127, hence 0..254. At ±300 the sum clips at 0 and 255. Byte counts: 250 ms is 5512
// samples (11024 at 16 bits), 100 ms is 2205, 1000 ms is 22050.
INSTANTIATE_TEST_SUITE_P(Keys, Synthesis,
                         ::testing::Values(SynthCase{"key1_defaults", '1', 100, 250, 8, 5512, 63, 191},
                                           SynthCase{"volume0_all127", '5', 0, 250, 8, 5512, 127, 127},
                                           SynthCase{"volume50", '9', 50, 250, 8, 5512, 95, 159},
                                           SynthCase{"volume200", 'd', 200, 250, 8, 5512, 0, 254},
                                           SynthCase{"volume300_clips", '#', 300, 250, 8, 5512, 0, 255},
                                           SynthCase{"volumeMinus300_clips", '#', -300, 250, 8, 5512, 0, 255},
                                           SynthCase{"volume300_bits16_clips", '#', 300, 250, 16, 11024, 0, 0},
                                           SynthCase{"ms100", '0', 100, 100, 8, 2205, 63, 191},
                                           SynthCase{"ms1000", '*', 100, 1000, 8, 22050, 63, 191},
                                           SynthCase{"bits16", '1', 100, 250, 16, 11024, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Synthesis, KeyOneMatchesTheSumOfItsTwoSines) {
  const auto bytes = Synth('1', 100, 250);
  for (std::size_t s = 0; s < bytes.size(); ++s) {
    // 31.75 is 127 × 0.25. The 0.5 tolerance allows for rounding each sample to an integer.
    const double v = 127 + 31.75 * (std::sin(2 * std::numbers::pi * 697 * s / 22050.0) +
                                    std::sin(2 * std::numbers::pi * 1209 * s / 22050.0));
    ASSERT_NEAR(bytes[s], v, 0.5 + 1e-6) << "sample " << s;
  }
}

TEST(Synthesis, NoPositiveDurationGivesNoBytes) {
  EXPECT_TRUE(Synth('1', 100, 0).empty());
  EXPECT_TRUE(Synth('1', 100, -250).empty());
  const double a[2] = {1, 1};
  const std::int16_t f[2] = {697, 1209};
  // A NaN duration fails the positive-duration test just as zero does.
  EXPECT_TRUE(SynthesizeTones(22050, 8, a, f, std::nan("")).empty());
}

// --- sequencing ---

class Sequencing : public ::testing::Test {
 protected:
  void SetUp() override {
    // With NoInput, no capture results interfere with the sequencing under test.
    c = std::make_unique<TDTMF>(nullptr, NoInput());
    // bufferPlayed records every buffer, including empty ones and ones that no output plays.
    c->bufferPlayed = [this](const std::vector<std::uint8_t>& bytes) { played.push_back(bytes); };
  }
  // The ticks of the key timer, by hand.
  void ticks(int n) {
    // Calling PlayNextKey directly drives the ticks without waiting 350 ms each.
    for (int i = 0; i < n; ++i) c->PlayNextKey();
  }
  std::unique_ptr<TDTMF> c;
  std::vector<std::vector<std::uint8_t>> played;
};

TEST_F(Sequencing, ThreeKeysThenTheTextReadsEmpty) {
  c->SetDTMF_keys("123");
  EXPECT_TRUE(c->Playing());
  ticks(3);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0], Synth('1', 100, 250));
  EXPECT_EQ(played[1], Synth('2', 100, 250));
  EXPECT_EQ(played[2], Synth('3', 100, 250));
  EXPECT_EQ(c->DTMF_keys(), "123");
  // The fourth tick makes the index 4, past the text's length of 3, so the sequence stops and the
  // text is cleared.
  ticks(1);
  EXPECT_FALSE(c->Playing());
  EXPECT_EQ(c->PlayIndex(), 0);
  EXPECT_EQ(c->DTMF_keys(), "");
  ticks(2);
  EXPECT_EQ(played.size(), 3u);
}

TEST_F(Sequencing, UpperCaseLettersAndSilentSlots) {
  c->SetDTMF_keys("A-b?C D");
  // The index runs 1..7 across seven characters. The three characters that are not keys are silent
  // slots, and the eighth tick ends the sequence.
  ticks(8);
  ASSERT_EQ(played.size(), 4u);
  EXPECT_EQ(played[0], Synth('a', 100, 250));
  EXPECT_EQ(played[1], Synth('b', 100, 250));
  EXPECT_EQ(played[2], Synth('c', 100, 250));
  EXPECT_EQ(played[3], Synth('d', 100, 250));
  EXPECT_FALSE(c->Playing());
}

TEST_F(Sequencing, TextWrittenMidSequence) {
  // A text the sequence has already passed is sounded from its start.
  c->SetDTMF_keys("12345");
  ticks(3);
  // The index is 3, and 3 is at least the new length 2, so the index resets to 0 and "98" plays
  // from its start.
  c->SetDTMF_keys("98");
  ticks(3);
  ASSERT_EQ(played.size(), 5u);
  EXPECT_EQ(played[3], Synth('9', 100, 250));
  EXPECT_EQ(played[4], Synth('8', 100, 250));
  EXPECT_FALSE(c->Playing());
  EXPECT_EQ(c->DTMF_keys(), "");

  // A longer one goes on from the next position without restarting.
  played.clear();
  c->SetDTMF_keys("12");
  ticks(1);
  // The index is 1, below the new length 4, so it is kept and the next tick plays the second
  // character, '5'.
  c->SetDTMF_keys("4567");
  ticks(1);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1], Synth('5', 100, 250));

  // The empty text ends it at the next tick.
  c->SetDTMF_keys("");
  // An empty text returns early in SetDTMF_keys with the sequence still playing. The next tick
  // finds the index past the empty text and stops.
  ticks(1);
  EXPECT_FALSE(c->Playing());
  EXPECT_EQ(played.size(), 2u);
}

TEST_F(Sequencing, EmptyTextWhileIdleStartsNothing) {
  // An empty text does not set Playing, so the following ticks do nothing.
  c->SetDTMF_keys("");
  EXPECT_FALSE(c->Playing());
  ticks(3);
  EXPECT_TRUE(played.empty());
}

TEST_F(Sequencing, VolumeAndDurationOfTheProperties) {
  c->SetDTMF_volume(50);
  c->SetDTMF_duration_ms(100);
  c->SetDTMF_keys("7");
  ticks(1);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], Synth('7', 50, 100));

  // Negative: nothing sounds. Absurd: bounded, so a property write cannot exhaust memory.
  ticks(1);
  // The negative duration is clamped to 0 ms, so SynthesizeTones returns no bytes. bufferPlayed
  // still fires, with the empty buffer, before PlayBuffer returns.
  c->SetDTMF_duration_ms(-1000);
  c->SetDTMF_keys("7");
  ticks(2);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_TRUE(played[1].empty());
  // The duration is clamped to kMaxDurationMs, which bounds the buffer size.
  c->SetDTMF_duration_ms(std::numeric_limits<int>::max());
  c->SetDTMF_keys("7");
  ticks(1);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[2].size(), std::size_t(TDTMF::kMaxDurationMs) * 22050 / 1000);
}

// Without an output device the keys are walked at the usual pace, silently.
TEST_F(Sequencing, WithoutOutputNothingSoundsNothingReported) {
  c->SetDTMF_keys("1");
  // The buffer is reported before the output is opened. With no sound server reachable, play()
  // fails and no output is kept.
  ticks(1);
  EXPECT_EQ(played.size(), 1u);
  EXPECT_FALSE(c->OutputOpen());
  ticks(1);
  EXPECT_FALSE(c->Playing());
}

}  // namespace
}  // namespace dtmf
