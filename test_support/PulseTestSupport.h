#pragma once
// Helpers of the tests that record from a real PulseAudio server: pointing
// this process at a server, playing sound into it, and generating tones.

#include "TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace dtmf::test {

// The server that ctest starts for the tests (DTMF_PULSE_DIR); empty when unset.
inline std::string TestServerDir() {
  const char* dir = std::getenv("DTMF_PULSE_DIR");
  return dir ? dir : "";
}

// Stereo 16-bit frames at 44100 Hz, both channels alike.
class Clip {
 public:
  static constexpr double kRate = 44100.0;

  Clip& tones(double lowHz, double highHz, int ms, double amplitude = 8000.0) {
    const int frames = static_cast<int>(kRate * ms / 1000);
    for (int n = 0; n < frames; ++n) {
      const double t = n / kRate;
      const double v =
          amplitude * (std::sin(2 * std::numbers::pi * lowHz * t) + std::sin(2 * std::numbers::pi * highHz * t));
      frame(static_cast<std::int16_t>(std::lround(v)), static_cast<std::int16_t>(std::lround(v)));
    }
    return *this;
  }
  Clip& silence(int ms) {
    const int frames = static_cast<int>(kRate * ms / 1000);
    for (int n = 0; n < frames; ++n) frame(0, 0);
    return *this;
  }
  Clip& frame(std::int16_t left, std::int16_t right) {
    m_values.push_back(left);
    m_values.push_back(right);
    return *this;
  }
  const std::vector<std::int16_t>& values() const { return m_values; }

  // Plays the clip into the default sink and returns when it has been played.
  void play() const { EXPECT_TRUE(PlayIntoSink(m_values)) << "pacat failed"; }

 private:
  std::vector<std::int16_t> m_values;
};

// Waits up to a limit for a condition; true when it became true.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dtmf::test
