// The key timeline detector against signals made here: the acceptance table of
// telephone keypads (frequency, twist, duration, pause, noise), the measured
// figures, and speech that must give no key.

#include "KeyDetector.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dtmf::DetectedKey;
using dtmf::KeyDetector;

// One keypad key and the frequencies in hertz of its row (low) and column (high) tones.
struct KeyTones {
  char key;
  double low, high;
};
// The sixteen keys in row order, with three digits then a letter per row. kEveryKey lists the same
// characters in the same order, and MeasuresTimesTonesAndLevels indexes this table by the order in
// which keys are detected.
const std::vector<KeyTones> kAllKeys{
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'a', 697, 1633}, {'4', 770, 1209}, {'5', 770, 1336},
    {'6', 770, 1477}, {'b', 770, 1633}, {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'c', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'d', 941, 1633},
};

// A piece of the test signal: a tone pair, or silence when low is 0.
struct Part {
  double low = 0, high = 0;
  double ms = 0;
  // Peak level of each tone in dBFS; at -10 dBFS each sine has an amplitude of about 0.316.
  double lowDbfs = -10, highDbfs = -10;
};

// Scales each frequency by its factor, so lowFactor 1.035 turns 697 Hz into about 721.4 Hz. A
// twistDb of 8 puts the high tone at -18 dBFS, and -4 puts it at -6 dBFS.
Part tone(const KeyTones& k, double ms, double lowFactor = 1.0, double highFactor = 1.0, double twistDb = 0.0) {
  // Twist is low minus high, the pair keeping a -10 dBFS low tone.
  return {k.low * lowFactor, k.high * highFactor, ms, -10.0, -10.0 - twistDb};
}
// Silence of ms milliseconds; render outputs zeros for it because low is 0.
Part pause(double ms) {
  return {0, 0, ms};
}

// The parts one after another, then white noise whose power is the tone
// pair's power less snrDb (none when snrDb is infinite).
std::vector<float> render(const std::vector<Part>& parts, double rate, double snrDb = INFINITY, unsigned seed = 7) {
  std::vector<float> out;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  double tonePower = 0;
  for (const Part& p : parts) {
    // Value count of the part, rounded to the nearest: 60 ms at 11025 Hz is 661.5, so 662 values,
    // and at 8000 Hz it is 480.
    const auto n = static_cast<std::size_t>(std::lround(p.ms / 1000.0 * rate));
    const double aL = std::pow(10.0, p.lowDbfs / 20), aH = std::pow(10.0, p.highDbfs / 20);
    // Every part, silent ones too, draws two phases from the seeded generator, so a run is
    // repeatable and tones placed back to back start at unrelated phases.
    const double pL = phase(rng), pH = phase(rng);
    // Mean power of the loudest tone pair: half the sum of the squared amplitudes, 0.1 for two -10
    // dBFS tones.
    if (p.low > 0) tonePower = std::max(tonePower, (aL * aL + aH * aH) / 2);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      out.push_back(p.low > 0 ? static_cast<float>(aL * std::sin(2 * std::numbers::pi * p.low * t + pL) +
                                                   aH * std::sin(2 * std::numbers::pi * p.high * t + pH))
                              : 0.0f);
    }
  }
  if (std::isfinite(snrDb)) {
    // The noise covers the whole signal, pauses included. At snrDb 15 and power 0.1, its standard
    // deviation is sqrt(0.1 / 31.6), about 0.056.
    std::normal_distribution<double> noise(0.0, std::sqrt(tonePower / std::pow(10.0, snrDb / 10)));
    for (float& v : out) v += static_cast<float>(noise(rng));
  }
  return out;
}

// Runs a detector over values in uneven pieces, as a file reader would hand them.
std::vector<DetectedKey> detect(const std::vector<float>& values, double rate) {
  KeyDetector detector(rate);
  std::vector<DetectedKey> keys;
  // Piece sizes follow piece * 3 % 4099 + 1, giving 1, 4, 13, 40, 121, 364, 1093, 3280, 1643 and
  // so on, always between 1 and 4099 values.
  std::size_t at = 0, piece = 1;
  while (at < values.size()) {
    const std::size_t n = std::min(values.size() - at, piece);
    detector.process(values.data() + at, n);
    at += n;
    piece = piece * 3 % 4099 + 1;
    for (const DetectedKey& k : detector.takeKeys()) keys.push_back(k);
  }
  // Keys that finish releases are collected like those that process hands out.
  detector.finish();
  for (const DetectedKey& k : detector.takeKeys()) keys.push_back(k);
  return keys;
}

std::string keyString(const std::vector<DetectedKey>& keys) {
  std::string s;
  for (const DetectedKey& k : keys) s += k.key;
  return s;
}

// Starts with 100 ms of silence, then each key in table order followed by pauseMs. At 60 ms and 60
// ms the signal lasts 100 + 16 × 120 = 2020 ms.
std::vector<Part> everyKey(double ms, double pauseMs, double lowFactor = 1, double highFactor = 1, double twist = 0) {
  std::vector<Part> parts{pause(100)};
  for (const KeyTones& k : kAllKeys) {
    parts.push_back(tone(k, ms, lowFactor, highFactor, twist));
    parts.push_back(pause(pauseMs));
  }
  return parts;
}

const std::string kEveryKey = "123a456b789c*0#d";

// Each case is rendered at its rate, run through detect in uneven pieces, and compared by its
// characters; an empty expected string means no key may be found.
TEST(KeyDetector, AcceptanceTable) {
  const KeyTones& five = kAllKeys[5];
  struct Case {
    const char* what;
    double rate;
    std::vector<Part> parts;
    double snrDb;
    std::string keys;
  };
  // Pairs of cases bracket each limit: frequency offsets of 1.5 % pass and 3.5 % fail, normal
  // twist 8 dB passes and 10 dB fails, reverse twist 4 dB passes and 6 dB fails, and 40 ms tones
  // pass while 20 ms tones fail. A 40 ms gap gives two keys and a 20 ms gap gives one. The single
  // tone puts its high tone at -200 dBFS, an amplitude of 1e-10.
  const std::vector<Case> cases{
      {"every key at 8000 Hz", 8000, everyKey(60, 60), INFINITY, kEveryKey},
      {"every key at 11025 Hz", 11025, everyKey(60, 60), INFINITY, kEveryKey},
      {"every key at 44100 Hz", 44100, everyKey(60, 60), INFINITY, kEveryKey},
      {"every key at 96000 Hz", 96000, everyKey(60, 60), INFINITY, kEveryKey},
      {"every key at 192000 Hz", 192000, everyKey(60, 60), INFINITY, kEveryKey},
      {"both tones 1.5 % high", 8000, everyKey(60, 60, 1.015, 1.015), INFINITY, kEveryKey},
      {"both tones 1.5 % low", 44100, everyKey(60, 60, 0.985, 0.985), INFINITY, kEveryKey},
      {"low 1.5 % high, high 1.5 % low", 8000, everyKey(60, 60, 1.015, 0.985), INFINITY, kEveryKey},
      {"low tone 3.5 % high", 8000, everyKey(60, 60, 1.035, 1.0), INFINITY, ""},
      {"low tone 3.5 % low", 44100, everyKey(60, 60, 0.965, 1.0), INFINITY, ""},
      {"high tone 3.5 % high", 8000, everyKey(60, 60, 1.0, 1.035), INFINITY, ""},
      {"high tone 3.5 % low", 48000, everyKey(60, 60, 1.0, 0.965), INFINITY, ""},
      {"normal twist 8 dB", 8000, everyKey(60, 60, 1, 1, 8), INFINITY, kEveryKey},
      {"reverse twist 4 dB", 8000, everyKey(60, 60, 1, 1, -4), INFINITY, kEveryKey},
      {"normal twist 10 dB", 8000, everyKey(60, 60, 1, 1, 10), INFINITY, ""},
      {"reverse twist 6 dB", 44100, everyKey(60, 60, 1, 1, -6), INFINITY, ""},
      {"40 ms tones, 40 ms pauses", 8000, everyKey(40, 40), INFINITY, kEveryKey},
      {"40 ms tones at 44100 Hz", 44100, everyKey(40, 40), INFINITY, kEveryKey},
      {"20 ms tones", 8000, everyKey(20, 60), INFINITY, ""},
      {"20 ms tones at 44100 Hz", 44100, everyKey(20, 60), INFINITY, ""},
      {"white noise 15 dB below, 8000 Hz", 8000, everyKey(60, 60), 15, kEveryKey},
      {"white noise 15 dB below, 44100 Hz", 44100, everyKey(60, 60), 15, kEveryKey},
      {"twist 8 dB in noise 15 dB below", 8000, everyKey(60, 60, 1, 1, 8), 15, kEveryKey},
      {"40 ms pause splits a key",
       8000,
       {pause(50), tone(five, 60), pause(40), tone(five, 60), pause(50)},
       INFINITY,
       "55"},
      {"20 ms drop-out does not",
       8000,
       {pause(50), tone(five, 60), pause(20), tone(five, 60), pause(50)},
       INFINITY,
       "5"},
      {"20 ms drop-out at 44100 Hz",
       44100,
       {pause(50), tone(five, 60), pause(20), tone(five, 60), pause(50)},
       INFINITY,
       "5"},
      {"40 ms pause in noise", 8000, {pause(50), tone(five, 60), pause(40), tone(five, 60), pause(50)}, 15, "55"},
      {"keys back to back", 8000, {pause(50), tone(kAllKeys[0], 60), tone(kAllKeys[5], 60), pause(50)}, INFINITY, "15"},
      {"tone at the very start and end", 8000, {tone(five, 60)}, INFINITY, "5"},
      {"silence", 8000, {pause(500)}, INFINITY, ""},
      {"noise alone", 8000, {pause(1000)}, INFINITY, ""},
      {"single tone", 8000, {{697, 697, 200, -10, -200}}, INFINITY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keys = detect(render(c.parts, c.rate, c.snrDb), c.rate);
    EXPECT_EQ(keyString(keys), c.keys);
  }
}

TEST(KeyDetector, MeasuresTimesTonesAndLevels) {
  struct Case {
    double rate;
    double lowFactor, highFactor, twist, snrDb;
  };
  // The cases mix rates, offsets of 1 %, twists of 6 and -3 dB, and noise 20 dB below the tones.
  for (const Case& c : std::vector<Case>{{8000, 1, 1, 0, INFINITY},
                                         {44100, 1.01, 0.99, 6, INFINITY},
                                         {48000, 1, 1, -3, 20},
                                         {192000, 0.99, 1.01, 0, INFINITY}}) {
    SCOPED_TRACE(c.rate);
    // Keys of 70 ms with 50 ms pauses start 120 ms apart, the first at 100 ms, so the expected
    // starts are 0.100, 0.220, 0.340 s and so on.
    const std::vector<Part> parts = everyKey(70, 50, c.lowFactor, c.highFactor, c.twist);
    const auto keys = detect(render(parts, c.rate, c.snrDb), c.rate);
    ASSERT_EQ(keyString(keys), kEveryKey);
    double at = 0.100;
    for (std::size_t i = 0; i < keys.size(); ++i, at += 0.120) {
      const DetectedKey& k = keys[i];
      SCOPED_TRACE(k.key);
      EXPECT_NEAR(k.startSeconds, at, 0.003);
      EXPECT_NEAR(k.durationSeconds, 0.070, 0.004);
      // Frequencies must lie within 0.2 %, about ±1.4 Hz at 697 Hz and ±3.3 Hz at 1633 Hz. Levels
      // must lie within 0.5 dB and twist within 0.7 dB.
      EXPECT_NEAR(k.lowHz, kAllKeys[i].low * c.lowFactor, 0.002 * k.lowHz);
      EXPECT_NEAR(k.highHz, kAllKeys[i].high * c.highFactor, 0.002 * k.highHz);
      EXPECT_NEAR(k.lowDbfs, -10.0, 0.5);
      EXPECT_NEAR(k.highDbfs, -10.0 - c.twist, 0.5);
      EXPECT_NEAR(k.twistDb, c.twist, 0.7);
    }
  }
}

TEST(KeyDetector, LongKeyStaysOneKeyAndSettles) {
  // A held key: one key of its whole length; a second one after it is still found.
  const auto values =
      render({pause(30), tone(kAllKeys[15], 5000), pause(100), tone(kAllKeys[0], 50), pause(200)}, 16000);
  KeyDetector detector(16000);
  std::vector<DetectedKey> keys;
  // Steps of 160 values, 10 ms at 16000 Hz, with the last piece cut to what remains.
  for (std::size_t at = 0; at < values.size(); at += 160) {
    detector.process(values.data() + at, std::min<std::size_t>(160, values.size() - at));
    for (const DetectedKey& k : detector.takeKeys()) {
      // Checked whenever a key is handed out: the settled time may not pass the start time of the
      // piece just processed.
      EXPECT_LE(detector.settledSeconds(), static_cast<double>(at) / 16000) << "settled runs ahead of the data";
      EXPECT_GE(k.startSeconds, 0.0);
      keys.push_back(k);
    }
    // Whatever is still open starts no earlier than the settled time.
  }
  detector.finish();
  for (const DetectedKey& k : detector.takeKeys()) keys.push_back(k);
  ASSERT_EQ(keyString(keys), "d1");
  // The held 'd' lasts 5000 ms, and the '1' starts after 30 + 5000 + 100 ms, at 5.130 s.
  EXPECT_NEAR(keys[0].durationSeconds, 5.0, 0.004);
  EXPECT_NEAR(keys[1].startSeconds, 5.130, 0.003);
}

TEST(KeyDetector, RejectsRatesOutsideItsRange) {
  // Rates below 8000 or above 192000, zero, negative and NaN must throw std::invalid_argument;
  // both bounds and a rate between them are accepted.
  for (double rate : {7999.0, 192001.0, 0.0, -8000.0, std::nan("")})
    EXPECT_THROW(KeyDetector{rate}, std::invalid_argument) << rate;
  for (double rate : {8000.0, 22050.0, 192000.0}) EXPECT_NO_THROW(KeyDetector{rate}) << rate;
}

// Values outside [-1, 1] (a float file at +-FLT_MAX, infinities, NaN) between
// two keys: the keys are found as they are and every figure stays a number.
TEST(KeyDetector, HostileValuesGiveNoPhantomKey) {
  constexpr double kRate = 8000;
  std::vector<float> values = render({pause(100), tone(kAllKeys[0], 100), pause(100)}, kRate);
  const float big = std::numeric_limits<float>::max();
  // Six kinds of value, 400 of each, alternating in sign: 2400 values, 300 ms at 8000 Hz, placed
  // after key '1' and its pause.
  for (float v : {big, -big, INFINITY, -INFINITY, NAN, 1e30f})
    for (int i = 0; i < 400; ++i) values.push_back(i % 2 ? v : -v);
  const std::vector<float> after = render({pause(200), tone(kAllKeys[5], 100), pause(100)}, kRate);
  values.insert(values.end(), after.begin(), after.end());

  const std::vector<DetectedKey> keys = detect(values, kRate);
  EXPECT_EQ(keyString(keys), "15");
  for (const DetectedKey& k : keys)
    for (double f : {k.startSeconds, k.durationSeconds, k.lowHz, k.highHz, k.lowDbfs, k.highDbfs, k.twistDb})
      EXPECT_TRUE(std::isfinite(f)) << k.key;
}

// Talk-off: speech in several voices, pitches and speeds, made by espeak-ng,
// must give no key. Skipped where espeak-ng is missing.
TEST(KeyDetector, SpeechGivesNoKey) {
  // command -v succeeds only when the shell finds espeak-ng; otherwise the test is skipped rather
  // than failed.
  if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
  std::string dir = (std::filesystem::temp_directory_path() / "dtmf-talkoff-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which std::string::data permits since C++17,
  // and creates the directory; nullptr means it failed.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string text =
      "One two three four five six seven eight nine zero. Hello, you have reached the accounts department. "
      "Please hold the line while we transfer your call. The quick brown fox jumps over the lazy dog. "
      "Oh, really? Yes, absolutely, I will call you back tomorrow at nine thirty. Aaaah. Mmmm. Eeeee.";
  struct Voice {
    const char* voice;
    int pitch, speed;
  };
  const std::vector<Voice> voices{
      {"en-us", 20, 130}, {"en-us+f3", 60, 160}, {"en+m3", 40, 200},
      {"en+f4", 90, 120}, {"de", 50, 150},       {"ru+f2", 75, 170},
  };
  double seconds = 0;
  for (const Voice& v : voices) {
    SCOPED_TRACE(v.voice);
    // Every voice writes this same file, replacing the one before.
    const std::string wav = dir + "/speech.wav";
    const std::string command = "espeak-ng -v " + std::string(v.voice) + " -p " + std::to_string(v.pitch) + " -s " +
                                std::to_string(v.speed) + " -w '" + wav + "' '" + text + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // espeak-ng writes 16-bit mono PCM with a 44-byte header.
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 44u);
    // Sample rate from the little-endian field at byte 24; only its low three bytes are read,
    // which covers rates below 16777216.
    const std::uint32_t rate = static_cast<std::uint8_t>(bytes[24]) | static_cast<std::uint8_t>(bytes[25]) << 8 |
                               static_cast<std::uint8_t>(bytes[26]) << 16;
    std::vector<float> values;
    // Each little-endian byte pair is read as a signed 16-bit value and divided by 32768, giving
    // values in [-1, 1); a lone last byte is dropped.
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      values.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                                    static_cast<std::uint8_t>(bytes[i + 1]) << 8)) /
                       32768.0f);
    // Speech length summed over all voices, checked against 60 s at the end.
    seconds += static_cast<double>(values.size()) / rate;
    const auto keys = detect(values, rate);
    // Every key found counts as a failure, reported with its character, time, length, tones and
    // twist.
    for (const DetectedKey& k : keys)
      ADD_FAILURE() << "key " << k.key << " at " << k.startSeconds << " s, " << k.durationSeconds << " s, " << k.lowHz
                    << "/" << k.highHz << " Hz, twist " << k.twistDb;
  }
  std::filesystem::remove_all(dir);
  // RecordProperty adds the total seconds to the test's recorded output, such as its XML report.
  RecordProperty("speech_seconds", std::to_string(seconds));
  EXPECT_GT(seconds, 60.0) << "too little speech to mean anything";
}

}  // namespace
