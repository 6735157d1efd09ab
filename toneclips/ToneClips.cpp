#include "ToneClips.h"

#include "DtmfKey.h"
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dtmf {
namespace {

// sin(2 pi k / 44100) for k = 0 .. 44099, built from a quarter wave. The key
// tones are whole numbers of hertz, so the phase of frame n of a tone of f Hz
// is exactly (f * n) mod 44100 steps of this table.
class SineSteps {
 public:
  SineSteps() : m_steps(kToneClipRate) {
    constexpr int quarter = kToneClipRate / 4;
    for (int k = 0; k <= quarter; ++k)
      m_steps[static_cast<std::size_t>(k)] = std::sin(2.0 * std::numbers::pi * k / kToneClipRate);
    for (int k = quarter + 1; k <= 2 * quarter; ++k)
      m_steps[static_cast<std::size_t>(k)] = m_steps[static_cast<std::size_t>(2 * quarter - k)];
    for (int k = 2 * quarter + 1; k < kToneClipRate; ++k)
      m_steps[static_cast<std::size_t>(k)] = -m_steps[static_cast<std::size_t>(k - 2 * quarter)];
  }
  const double* data() const { return m_steps.data(); }

 private:
  std::vector<double> m_steps;
};

void put16(std::uint8_t* p, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

// Gain of frame n of the tone: linear ramps of kToneRampFrames at each end.
double gainAt(int n) {
  return std::min({1.0, n / double(kToneRampFrames), (kToneFrames - n) / double(kToneRampFrames)});
}

ToneClip makeClip(const SineSteps& steps, int lowHz, int highHz) {
  ToneClip clip(kToneClipBytes, 0);  // the silence after the tone stays zero
  const TWavHeader header =
      BuildWavHeader({kToneClipChannels, kToneClipRate, 16}, static_cast<std::uint32_t>(kToneClipDataBytes));
  std::copy(header.begin(), header.end(), clip.begin());

  const double* sine = steps.data();
  std::uint8_t* out = clip.data() + kToneClipHeaderBytes;
  int low = 0;  // phase steps of each tone at frame n
  int high = 0;
  for (int n = 0; n < kToneFrames; ++n) {
    const bool ramp = n < kToneRampFrames || n > kToneFrames - kToneRampFrames;
    const double v = (ramp ? gainAt(n) : 1.0) * kTonePeak * (sine[low] + sine[high]);
    // To the nearest (ties cannot occur away from the ends, where v is 0).
    const auto sample = static_cast<std::int16_t>(std::lrint(v));
    put16(out, sample);
    put16(out + 2, sample);
    out += 4;
    low += lowHz;
    if (low >= kToneClipRate) low -= kToneClipRate;
    high += highHz;
    if (high >= kToneClipRate) high -= kToneClipRate;
  }
  return clip;
}

}  // namespace

ToneClips MakeToneClips() {
  const SineSteps sine;
  ToneClips clips;
  for (std::size_t i = 0; i < clips.size(); ++i) clips[i] = makeClip(sine, dtmf_low[i], dtmf_high[i]);
  return clips;
}

int ToneClipIndex(char32_t c) {
  if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  if (c > 0x7F) return -1;
  const auto at = kDtmfKeys.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace dtmf
