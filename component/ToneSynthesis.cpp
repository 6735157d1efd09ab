/*
 * Turns paired frequencies and amplitudes into mono PCM bytes. Each pair becomes a phase step per
 * sample. Each sample sums the weighted sines, scales the sum to full scale, then clips it and
 * packs it as one unsigned byte or two little-endian bytes. Nothing is kept between calls.
 */
#include "ToneSynthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dtmf {

std::vector<std::uint8_t> SynthesizeTones(int sampleRate, int bits, std::span<const double> amplitudes,
                                          std::span<const std::int16_t> frequencies, double duration) {
  struct Tone {
    double step;
    double weight;
    double amplitude;
  };
  std::vector<Tone> tones;
  // Entries past the shorter span are ignored.
  const std::size_t count = std::min(amplitudes.size(), frequencies.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double frequency = frequencies[i];
    // One period's samples: (1 / f) / (1 / rate).
    tones.push_back({2.0 * std::numbers::pi / ((1.0 / frequency) / (1.0 / sampleRate)), 0.25, amplitudes[i]});
  }
  // A NaN duration fails the positive test and gives no bytes.
  if (sampleRate <= 0 || !(duration > 0.0)) return {};
  // 0.25 s at 22050 is 5512.5 samples, which rounds to 5512.
  const double samples = std::nearbyint(duration / (1.0 / sampleRate));
  // At 16 bits, 5512 samples give 11024 bytes.
  const double byteCount = std::nearbyint(samples * bits / 8.0);
  if (!(samples >= 1.0) || !(byteCount >= 1.0)) return {};
  const auto n = static_cast<std::size_t>(samples);
  const double fullScale = bits == 8 ? 127.0 : 32767.0;

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(byteCount), 0);
  for (std::size_t s = 0; s < n; ++s) {
    double sum = 0.0;
    for (const Tone& t : tones) sum += std::sin(static_cast<double>(s) * t.step) * t.weight * t.amplitude;
    const auto v = static_cast<std::int64_t>(std::nearbyint(fullScale * sum));
    if (bits == 8) {
      // The bounds checks guard against a byteCount that is smaller than the sample count.
      if (s < bytes.size()) bytes[s] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v + 127, 0, 255));
    } else if (2 * s + 1 < bytes.size()) {
      const std::int64_t clipped = std::clamp<std::int64_t>(v, -32768, 32767);
      // The low byte goes first, so the output is little-endian.
      bytes[2 * s] = static_cast<std::uint8_t>(clipped & 0xff);
      bytes[2 * s + 1] = static_cast<std::uint8_t>((clipped >> 8) & 0xff);
    }
  }
  return bytes;
}

}  // namespace dtmf
