#pragma once
// Sound of DTMF keys: the sum of sine tones as PCM bytes. Standard library only.

#include <cstdint>
#include <span>
#include <vector>

namespace dtmf {

// The sum of the tones, each sin(2 pi f s / rate) x 0.25 x amplitude, as
// duration seconds of mono PCM: 8 bits unsigned (silence 127) or 16 bits
// signed little-endian, at full scale 127 or 32767. Sample count and values
// are rounded to nearest, ties to even; values beyond the format's range are
// clipped to it (0..255, -32768..32767). frequencies and amplitudes pair up; a
// duration that is not positive gives no bytes. Any thread.
std::vector<std::uint8_t> SynthesizeTones(int sampleRate, int bits, std::span<const double> amplitudes,
                                          std::span<const std::int16_t> frequencies, double duration);

}  // namespace dtmf
