#pragma once
// The key timeline: every DTMF key in a stream of sound, with its start,
// duration, measured tones and levels. Independent of the one-key decision of
// the file analysis. Standard library only; one detector per channel, used by
// one thread at a time.

#include <cstddef>
#include <memory>
#include <vector>

namespace dtmf {

// One key found in the stream.
struct DetectedKey {
  double startSeconds = 0.0;  // from the first value of the stream
  double durationSeconds = 0.0;
  char key = 0;          // one of "1234567890*#abcd"
  double lowHz = 0.0;    // measured frequency of the low-group tone
  double highHz = 0.0;   // measured frequency of the high-group tone
  double lowDbfs = 0.0;  // tone amplitude relative to a full-scale sine
  double highDbfs = 0.0;
  double twistDb = 0.0;  // low level minus high level: positive is normal twist
};

// The figures a tone pair must meet to count as a key.
struct KeyDetectorLimits {
  double frequencyTolerance = 0.025;  // relative; within 1.5 % always passes, beyond 3.5 % never
  double minToneDbfs = -45.0;
  double groupDominanceDb = 10.0;       // strongest tone over the next one of its group
  double maxNormalTwistDb = 9.0;        // low tone above the high one
  double maxReverseTwistDb = 5.0;       // high tone above the low one
  double minSignalToRestDb = 10.0;      // the two tones over everything else in the band
  double maxHarmonicDb = -10.0;         // a tone's second harmonic relative to the tone
  double minDurationSeconds = 0.030;    // 40 ms always passes, 20 ms never
  double maxBridgedGapSeconds = 0.030;  // a shorter drop-out does not split a key
};

// Finds keys in one channel of sound at any rate from 8000 to 192000 Hz.
// The sound is filtered and brought down to 11025 Hz or more (by a whole
// number), then a filter bank takes the eight key frequencies over 25 ms Hann
// windows every 5 ms (each window made exactly from five 5 ms correlations),
// the frequency of each tone from its phase advance between windows, and the
// second harmonics at twice the measured frequencies. Each window either holds
// one key's tone pair that passes every check of KeyDetectorLimits or holds
// none; runs of such windows become keys, with their edges placed where the
// tone amplitude crosses half.
class KeyDetector {
 public:
  static constexpr double kMinRate = 8000.0;
  static constexpr double kMaxRate = 192000.0;

  // Throws std::invalid_argument for a rate outside kMinRate..kMaxRate.
  explicit KeyDetector(double sampleRate, const KeyDetectorLimits& limits = {});
  ~KeyDetector();
  KeyDetector(const KeyDetector&) = delete;
  KeyDetector& operator=(const KeyDetector&) = delete;

  // Values in [-1, 1], in time order, in pieces of any length; values beyond
  // are clipped and NaN counts as silence.
  void process(const float* values, std::size_t count);
  // The end of the stream: the keys still open are decided.
  void finish();
  // Keys decided so far, in order of their start; they leave the detector.
  std::vector<DetectedKey> takeKeys();
  // No key decided later starts before this time (seconds).
  double settledSeconds() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace dtmf
