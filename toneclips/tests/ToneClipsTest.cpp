// The generator's tone clips, byte for byte against the clip formula, and the
// characters that choose them.
#include "ToneClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace {

using dtmf::MakeToneClips;
using dtmf::ToneClipIndex;

std::uint32_t u32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}
std::int16_t s16(const std::uint8_t* p) {
  return std::int16_t(u16(p));
}
std::string tag(const std::uint8_t* p) {
  return std::string(reinterpret_cast<const char*>(p), 4);
}

struct Key {
  char key;
  int lowHz;
  int highHz;
};
// Clip order and the standard pair of each key.
constexpr Key kKeys[16] = {
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'0', 941, 1336}, {'*', 941, 1209}, {'#', 941, 1477},
    {'a', 697, 1633}, {'b', 770, 1633}, {'c', 852, 1633}, {'d', 941, 1633},
};

// Frame n of a clip as the formula gives it, before rounding.
long double expectedValue(const Key& k, int n) {
  if (n >= 8820) return 0;
  const long double gain = std::min({1.0L, n / 64.0L, (8820 - n) / 64.0L});
  const long double w = 2 * std::numbers::pi_v<long double> / 44100;
  return gain * 4115 * (std::sin(w * k.lowHz * n) + std::sin(w * k.highHz * n));
}

// Each clip is a complete 52964-byte WAV image: the canonical header of
// 16-bit stereo PCM at 44100, 13230 frames; both channels alike; every value
// the nearest whole number to the formula; silence after frame 8819.
TEST(ToneClips, EachClipIsTheFormulaAsAWavImage) {
  const dtmf::ToneClips clips = MakeToneClips();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE("clip " + std::to_string(i));
    const auto& c = clips[static_cast<std::size_t>(i)];
    ASSERT_EQ(c.size(), 52964u);
    const std::uint8_t* h = c.data();
    EXPECT_EQ(tag(h), "RIFF");
    EXPECT_EQ(u32(h + 4), 52956u);
    EXPECT_EQ(tag(h + 8), "WAVE");
    EXPECT_EQ(tag(h + 12), "fmt ");
    EXPECT_EQ(u32(h + 16), 16u);
    EXPECT_EQ(u16(h + 20), 1);
    EXPECT_EQ(u16(h + 22), 2);
    EXPECT_EQ(u32(h + 24), 44100u);
    EXPECT_EQ(u32(h + 28), 176400u);
    EXPECT_EQ(u16(h + 32), 4);
    EXPECT_EQ(u16(h + 34), 16);
    EXPECT_EQ(tag(h + 36), "data");
    EXPECT_EQ(u32(h + 40), 52920u);

    int worst = -1;
    long double worstError = 0;
    for (int n = 0; n < 13230; ++n) {
      const std::int16_t left = s16(h + 44 + 4 * n);
      const std::int16_t right = s16(h + 46 + 4 * n);
      ASSERT_EQ(left, right) << "frame " << n;
      const long double error = std::fabs(left - expectedValue(kKeys[i], n));
      if (error > worstError) {
        worstError = error;
        worst = n;
      }
    }
    EXPECT_LE(worstError, 0.5L + 1e-6L) << "frame " << worst;
    EXPECT_EQ(s16(h + 44), 0);             // the ramp starts at 0
    EXPECT_EQ(s16(h + 44 + 4 * 8820), 0);  // and the first frame after the tone is 0
    EXPECT_NE(s16(h + 44 + 4 * 8819), 0);
  }
}

// Key characters, upper-case letters A to D as lower-case, anything else none.
TEST(ToneClips, IndexOfACharacter) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ToneClipIndex(char32_t(kKeys[i].key)), i) << kKeys[i].key;
  const std::pair<char32_t, int> cases[] = {
      {U'A', 12},
      {U'B', 13},
      {U'C', 14},
      {U'D', 15},
      {U'E', -1},
      {U'e', -1},
      {U'-', -1},
      {U' ', -1},
      {U'z', -1},
      {0, -1},
      {U'\u0430', -1} /* Cyrillic a */,
      {U'\uFF11', -1} /* full-width 1 */,
      {U'1' + 0x100, -1},
  };
  for (const auto& [c, index] : cases) EXPECT_EQ(ToneClipIndex(c), index) << std::uint32_t(c);
}

}  // namespace
