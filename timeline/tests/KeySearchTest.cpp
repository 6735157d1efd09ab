// The key search on real files in a temporary folder: which channels the
// detectors hear, the order keys are handed on, refusals, a cut-short data
// chunk and the cancel flag.

#include "KeySearch.h"
#include "WavFile.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <numbers>
#include <tuple>

namespace {

using dtmf::DetectedKey;
using dtmf::KeySearch;
using dtmf::TimelineChannels;
using dtmf::testing::TempDir;
using dtmf::testing::WavBuilder;

// One channel of 16-bit values at rate: the given tone pairs (low, high, start
// in seconds), 70 ms each, silence elsewhere.
std::vector<std::int16_t> track(std::uint32_t rate, double seconds,
                                const std::vector<std::tuple<double, double, double>>& pairs) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * rate), 0);
  for (const auto& [low, high, at] : pairs) {
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.070 * rate); ++i) {
      const double t = static_cast<double>(i) / rate;
      v[first + i] = static_cast<std::int16_t>(
          std::lround(8000 * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t))));
    }
  }
  return v;
}

std::vector<std::int16_t> interleave(const std::vector<std::vector<std::int16_t>>& channels) {
  std::vector<std::int16_t> v;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& c : channels) v.push_back(c[i]);
  return v;
}

struct Found {
  std::string keys, channels;  // the key characters, the channel names joined by '|'
  std::vector<double> starts;
};

Found search(const std::filesystem::path& file, TimelineChannels channels, bool* completed = nullptr) {
  KeySearch s(channels);
  Found found;
  EXPECT_TRUE(s.open(file)) << s.error();
  const bool done = s.run([&](const DetectedKey& k, std::size_t detector) {
    found.channels += (found.keys.empty() ? "" : "|") + s.channelName(detector);
    found.keys += k.key;
    found.starts.push_back(k.startSeconds);
  });
  if (completed) *completed = done;
  return found;
}

// A stereo call (keys 1 2 3 on the left, 4 5 6 on the right) and three
// channels at 16000 Hz (1 and 3 on the first, 5 on the second, D on the third).
class KeySearchChannels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const auto left = track(44100, 1.3, {{697, 1209, 0.1}, {697, 1336, 0.5}, {697, 1477, 0.9}});
    const auto right = track(44100, 1.3, {{770, 1209, 0.3}, {770, 1336, 0.7}, {770, 1477, 1.1}});
    WavBuilder().header().fmt(2, 44100, 16).data(interleave({left, right})).save(*s_dir / "call.wav");
    const auto first = track(16000, 0.8, {{697, 1209, 0.1}, {697, 1477, 0.5}});
    const auto second = track(16000, 0.8, {{770, 1336, 0.3}});
    const auto third = track(16000, 0.8, {{941, 1633, 0.2}});
    WavBuilder().header().fmt(3, 16000, 16).data(interleave({first, second, third})).save(*s_dir / "three.wav");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static TempDir* s_dir;
};
TempDir* KeySearchChannels::s_dir = nullptr;

TEST_F(KeySearchChannels, EachModeHearsItsChannels) {
  struct Case {
    const char* file;
    TimelineChannels channels;
    std::size_t detectors;
    std::string keys, names;
  };
  for (const Case& c : std::vector<Case>{
           {"call.wav", TimelineChannels::Mix, 1, "142536", "|||||"},
           {"call.wav", TimelineChannels::Left, 1, "123", "||"},
           {"call.wav", TimelineChannels::Right, 1, "456", "||"},
           {"call.wav", TimelineChannels::Each, 2, "142536", "left|right|left|right|left|right"},
           {"three.wav", TimelineChannels::Mix, 1, "1d53", "|||"},
           {"three.wav", TimelineChannels::Left, 1, "13", "|"},
           {"three.wav", TimelineChannels::Right, 1, "5", ""},
           {"three.wav", TimelineChannels::Each, 3, "1d53", "1|3|2|1"},
       }) {
    SCOPED_TRACE(std::string(c.file) + " " + c.keys);
    KeySearch s(c.channels);
    ASSERT_TRUE(s.open(*s_dir / c.file)) << s.error();
    EXPECT_EQ(s.detectorCount(), c.detectors);
    const Found found = search(*s_dir / c.file, c.channels);
    EXPECT_EQ(found.keys, c.keys);
    EXPECT_EQ(found.channels, c.names);
    EXPECT_TRUE(std::is_sorted(found.starts.begin(), found.starts.end()));
  }
}

TEST(KeySearch, RefusesWhatItCannotSearch) {
  TempDir dir;
  WavBuilder().header().fmt(1, 8000, 16).data(track(8000, 0.3, {{852, 1477, 0.1}})).save(dir / "mono.wav");
  // 300 channels of 8-bit silence: mixed they are one channel; one detector each is refused.
  WavBuilder many;
  many.header().fmt(300, 8000, 8).raw("data").u32(300 * 800).raw(std::string(300 * 800, '\x80'));
  many.save(dir / "many.wav");
  std::ofstream(dir / "notes.txt") << "not a wave file";

  struct Case {
    const char* file;
    TimelineChannels channels;
    std::uint16_t status;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"mono.wav", TimelineChannels::Right, dtmf::kWavOk, "cannot decode: has no right channel"},
           {"many.wav", TimelineChannels::Each, dtmf::kWavOk,
            "cannot decode: 300 channels, --channel each takes up to 256"},
           {"notes.txt", TimelineChannels::Mix, dtmf::kWavNotRiffWave, "is not a RIFF WAVE file"},
       }) {
    KeySearch s(c.channels);
    EXPECT_FALSE(s.open(dir / c.file)) << c.file;
    EXPECT_EQ(s.status(), c.status) << c.file;
    EXPECT_EQ(s.error(), c.error) << c.file;
    EXPECT_EQ(s.detectorCount(), 0u) << c.file;
  }

  bool completed = false;
  EXPECT_EQ(search(dir / "mono.wav", TimelineChannels::Left, &completed).keys, "9");
  EXPECT_TRUE(completed);
  EXPECT_EQ(search(dir / "many.wav", TimelineChannels::Mix, &completed).keys, "");
  EXPECT_TRUE(completed);
}

// A pipe holding a data chunk that declares more bytes than follow: the keys
// of the reads before the cut are still handed on, then the read failure is
// reported.
TEST(KeySearch, CutShortDataIsAReadFailure) {
  const auto values = track(8000, 1.5, {{941, 1336, 0.1}});  // more than one read
  WavBuilder b;
  b.header().fmt(1, 8000, 16).raw("data").u32(static_cast<std::uint32_t>(values.size() * 2 + 1000));
  for (std::int16_t v : values) b.u16(static_cast<std::uint16_t>(v));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_LT(b.bytes().size(), 60000u) << "the pipe holds it all";
  ASSERT_EQ(::write(fds[1], b.bytes().data(), b.bytes().size()), static_cast<ssize_t>(b.bytes().size()));
  ::close(fds[1]);

  KeySearch s;
  ASSERT_TRUE(s.open("/dev/fd/" + std::to_string(fds[0]))) << s.error();
  std::string keys;
  EXPECT_FALSE(s.run([&](const DetectedKey& k, std::size_t) { keys += k.key; }));
  EXPECT_EQ(keys, "0");
  EXPECT_EQ(s.error(), "the data chunk is cut short");
  ::close(fds[0]);
}

// Keys are handed on while the file is read: a cancel set at the first key of
// a long file stops the search before the key at its end.
TEST(KeySearch, CancelStopsBetweenReads) {
  TempDir dir;
  WavBuilder()
      .header()
      .fmt(2, 44100, 16)
      .data(interleave({track(44100, 30.0, {{697, 1209, 0.5}, {941, 1477, 29.5}}), track(44100, 30.0, {})}))
      .save(dir / "long.wav");

  std::atomic<bool> cancel{false};
  KeySearch s;
  ASSERT_TRUE(s.open(dir / "long.wav"));
  std::string keys;
  EXPECT_FALSE(s.run(
      [&](const DetectedKey& k, std::size_t) {
        keys += k.key;
        cancel = true;
      },
      &cancel));
  EXPECT_EQ(keys, "1");
  EXPECT_EQ(s.error(), "");

  KeySearch before;
  ASSERT_TRUE(before.open(dir / "long.wav"));
  keys.clear();
  EXPECT_FALSE(before.run([&](const DetectedKey& k, std::size_t) { keys += k.key; }, &cancel));
  EXPECT_EQ(keys, "");

  cancel = false;
  EXPECT_EQ(search(dir / "long.wav", TimelineChannels::Mix).keys, "1#");
}

}  // namespace
