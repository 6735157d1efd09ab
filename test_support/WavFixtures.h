#pragma once
// Test fixtures: WAV files built chunk by chunk in a temporary folder, and
// DTMF tone pairs as 16-bit PCM.

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace dtmf::testing {

// A RIFF file assembled from raw pieces; chunk() appends tag, size and body.
class WavBuilder {
 public:
  WavBuilder& raw(const std::string& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  WavBuilder& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  WavBuilder& u16(std::uint16_t v) {
    m_bytes.push_back(static_cast<char>(v));
    m_bytes.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  WavBuilder& header() { return raw("RIFF").u32(0).raw("WAVE"); }
  // A format chunk of bodySize bytes (16, 18, 40, ...).
  WavBuilder& fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t bodySize = 16) {
    raw("fmt ").u32(bodySize);
    u16(1).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
    for (std::uint32_t i = 16; i < bodySize; ++i) m_bytes.push_back(static_cast<char>(0x40 + i));
    return *this;
  }
  WavBuilder& chunk(const std::string& tag, std::uint32_t declaredSize, const std::string& body) {
    return raw(tag).u32(declaredSize).raw(body);
  }
  WavBuilder& data(const std::vector<std::int16_t>& values) {
    raw("data").u32(static_cast<std::uint32_t>(values.size() * 2));
    for (std::int16_t v : values) u16(static_cast<std::uint16_t>(v));
    return *this;
  }
  const std::string& bytes() const { return m_bytes; }
  void save(const std::filesystem::path& path) const {
    std::ofstream(path, std::ios::binary).write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
  }

 private:
  std::string m_bytes;
};

// A fresh temporary folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dtmf-test-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// frames of a two-tone signal at rate, amplitude per tone, as interleaved
// 16-bit values (the same value on every channel).
inline std::vector<std::int16_t> tonePair(double lowHz, double highHz, std::uint32_t rate, std::size_t frames,
                                          int channels, double amplitude = 12000.0) {
  std::vector<std::int16_t> values;
  values.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double v =
        amplitude * (std::sin(2 * std::numbers::pi * lowHz * t) + std::sin(2 * std::numbers::pi * highHz * t));
    for (int c = 0; c < channels; ++c) values.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  return values;
}

}  // namespace dtmf::testing
