// WavStream: a missing file, every encoding decodes to the right values,
// formats it cannot decode say why, pieces of any size add up.

#include "WavFile.h"
#include "WavFixtures.h"
#include "WavStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dtmf {
namespace {

using testing::TempDir;
using testing::WavBuilder;

// These are the 14 bytes that extensible() appends after the 2-byte sub-format tag. The 14 'x'
// bytes tried in SaysWhyItCannotDecode are refused with a sub-format reason.
const std::string kGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// A format chunk with every field given; ext adds the extensible part.
WavBuilder& format(WavBuilder& b, std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t blockAlign, std::uint16_t bits, const std::string& ext = "") {
  // The chunk size covers the 16 common bytes plus any extension, so the extensible form gives 16
  // + 24 = 40.
  b.raw("fmt ").u32(static_cast<std::uint32_t>(16 + ext.size()));
  // The byte rate is derived rather than passed in: rate 8000 with block align 4 writes 32000.
  b.u16(tag).u16(channels).u32(rate).u32(rate * blockAlign).u16(blockAlign).u16(bits);
  return b.raw(ext);
}

// The 24 extension bytes of the extensible form around a sub-format tag.
std::string extensible(std::uint16_t validBits, std::uint16_t subTag, const std::string& guidTail = kGuidTail) {
  WavBuilder e;
  // Extension size 22, valid bits, channel mask 3 and the sub-format tag take 2 + 2 + 4 + 2 = 10
  // bytes; with the 14-byte tail that makes 24.
  e.u16(22).u16(validBits).u32(3).u16(subTag);
  return e.bytes() + guidTail;
}

// Calls read() until it returns 0, each time into a buffer of piece * channels values, and keeps
// only the frames * channels values that the call filled.
std::vector<float> readAll(WavStream& s, std::size_t piece) {
  std::vector<float> all, part(piece * s.format().channels);
  while (std::size_t frames = s.read(part.data(), piece))
    all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(frames * s.format().channels));
  return all;
}

// The chunk layouts are checked against every reader in WavLayoutTest.cpp.
TEST(WavStream, MissingFile) {
  TempDir dir;
  WavStream missing;
  EXPECT_FALSE(missing.open(dir / "missing.wav"));
  EXPECT_EQ(missing.status(), kWavReadFailed);
}

TEST(WavStream, DecodesEveryEncoding) {
  struct Case {
    const char* what;
    std::uint16_t tag, channels, blockAlign, bits;
    std::string ext;
    std::string data;
    std::vector<float> values;
  };
  // f32 and f64 copy the host's byte order into the file, so these cases assume a little-endian
  // host.
  auto f32 = [](float v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
  };
  auto f64 = [](double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  };
  // 8-bit PCM is unsigned around 0x80, so 0x40 gives (64 - 128) / 128 = -0.5. With 24 valid bits
  // in 32, the bytes 00 01 00 80 make 0x80000100, which gives -1 + 256 / 2^31, so the low byte is
  // kept. NaN and infinity come out as 0. The last case has 5 bytes with block align 4, so one
  // frame is read and the fifth byte is dropped.
  const std::vector<Case> cases{
      {"8-bit PCM", 1, 1, 1, 8, "", std::string("\x00\x80\xff\x40", 4), {-1.0f, 0.0f, 127 / 128.0f, -0.5f}},
      {"16-bit PCM stereo",
       1,
       2,
       4,
       16,
       "",
       std::string("\x00\x80\xff\x7f\x00\x40\x00\x00", 8),
       {-1.0f, 32767 / 32768.0f, 0.5f, 0.0f}},
      {"24-bit PCM",
       1,
       1,
       3,
       24,
       "",
       std::string("\x00\x00\x80\xff\xff\xff\x00\x00\x40", 9),
       {-1.0f, -1 / 8388608.0f, 0.5f}},
      {"32-bit PCM", 1, 1, 4, 32, "", std::string("\x00\x00\x00\x80\x00\x00\x00\xc0", 8), {-1.0f, -0.5f}},
      {"32-bit float", 3, 1, 4, 32, "", f32(0.25f) + f32(-1.5f) + f32(NAN), {0.25f, -1.5f, 0.0f}},
      {"64-bit float", 3, 1, 8, 64, "", f64(-0.125) + f64(INFINITY), {-0.125f, 0.0f}},
      {"A-law",
       6,
       1,
       1,
       8,
       "",
       std::string("\xd5\x55\xaa\x2a", 4),
       {8 / 32768.0f, -8 / 32768.0f, 32256 / 32768.0f, -32256 / 32768.0f}},
      {"mu-law", 7, 1, 1, 8, "", std::string("\xff\x7f\x80\x00", 4), {0.0f, 0.0f, 32124 / 32768.0f, -32124 / 32768.0f}},
      {"extensible 24 valid bits in 32",
       0xFFFE,
       1,
       4,
       32,
       extensible(24, 1),
       std::string("\x00\x00\x00\x40\x00\x01\x00\x80", 8),
       {0.5f, -1.0f + 256 / 2147483648.0f}},
      {"extensible float", 0xFFFE, 2, 8, 32, extensible(32, 3), f32(0.5f) + f32(-0.5f), {0.5f, -0.5f}},
      {"extensible mu-law", 0xFFFE, 1, 1, 8, extensible(8, 7), std::string("\x80", 1), {32124 / 32768.0f}},
      {"a last incomplete frame is dropped", 1, 2, 4, 16, "", std::string("\x00\x40\x00\xc0\x01", 5), {0.5f, -0.5f}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavBuilder b;
    b.header();
    format(b, c.tag, c.channels, 8000, c.blockAlign, c.bits, c.ext)
        .raw("data")
        .u32(static_cast<std::uint32_t>(c.data.size()))
        .raw(c.data)
        .save(dir / "f.wav");
    // Pieces of 1 frame, of 3 frames (which leaves a partial last piece in most cases) and of
    // 100000 frames (more than any case holds) must all give the same values.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
      // Each piece size gets a fresh stream, because read() only moves forward through the data
      // chunk.
      WavStream s;
      ASSERT_TRUE(s.open(dir / "f.wav")) << s.error();
      EXPECT_EQ(s.format().channels, c.channels);
      const auto values = readAll(s, piece);
      ASSERT_EQ(values.size(), c.values.size()) << piece;
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(values[i], c.values[i]) << i;
      // Reaching the end of the data leaves error() empty, so the final 0 from read() does not
      // count as a failure.
      EXPECT_EQ(s.error(), "");
    }
  }
}

TEST(WavStream, SaysWhyItCannotDecode) {
  struct Case {
    std::uint16_t tag, channels;
    std::uint32_t rate;
    std::uint16_t blockAlign, bits;
    std::string ext;
    const char* reason;
  };
  // Block align 2 fails for 2 channels of 16 bits because 2 * 16 / 8 = 4. The last case declares
  // the extensible tag without extension bytes, so its 16-byte chunk is short of 40.
  const std::vector<Case> cases{
      {2, 1, 8000, 256, 4, "", "format tag 2 (Microsoft ADPCM) is not decoded"},
      {0x55, 2, 44100, 1, 0, "", "format tag 85 (MPEG layer 3)"},
      {1, 1, 8000, 2, 12, "", "12-bit PCM is not decoded"},
      {3, 1, 8000, 2, 16, "", "16-bit float is not decoded"},
      {6, 1, 8000, 2, 16, "", "16-bit A-law is not decoded"},
      {1, 2, 8000, 2, 16, "", "block align 2 does not match 2 channels of 16 bits"},
      {1, 0, 8000, 0, 16, "", "declares no channels"},
      {1, 1, 7999, 2, 16, "", "sample rate 7999 Hz is outside 8000 to 192000 Hz"},
      {1, 1, 384000, 2, 16, "", "sample rate 384000 Hz"},
      {0xFFFE, 1, 8000, 2, 16, extensible(16, 1, std::string(14, 'x')), "sub-format"},
      {0xFFFE, 1, 8000, 2, 16, extensible(16, 2), "format tag 2 (Microsoft ADPCM)"},
      {0xFFFE, 1, 8000, 2, 16, extensible(20, 1), "20 valid bits in a 16-bit sample"},
      {0xFFFE, 1, 8000, 2, 16, "", "shorter than 40 bytes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    WavBuilder b;
    b.header();
    // The data chunk is valid, so each refusal comes from the format chunk alone.
    format(b, c.tag, c.channels, c.rate, c.blockAlign, c.bits, c.ext).data({1, 2, 3, 4}).save(dir / "f.wav");
    WavStream s;
    EXPECT_FALSE(s.open(dir / "f.wav"));
    EXPECT_EQ(s.status(), kWavOk) << "the file itself is readable";
    EXPECT_EQ(s.error().rfind("cannot decode: ", 0), 0u) << s.error();
    EXPECT_NE(s.error().find(c.reason), std::string::npos) << s.error();
    float v[8];
    // After a refused open, read() returns no frames.
    EXPECT_EQ(s.read(v, 2), 0u);
  }
}

}  // namespace
}  // namespace dtmf
