// The component against the private PulseAudio server: what it sounds on the
// default output comes back through the null sink's monitor to its own
// capture; tones played into the sink give Key events at every tick.
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "PulseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace dtmf {
namespace {

using test::Clip;
using test::EventLog;
using test::Spin;
using test::SpinUntil;

class ComponentOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = test::TestServerDir();
    if (dir.empty()) GTEST_SKIP() << "DTMF_PULSE_DIR is not set; run these tests through ctest";
    test::UseServerAt(dir);
  }
};

// Plays a clip into the default sink on a thread of its own.
class Player {
 public:
  explicit Player(Clip clip)
      : m_thread([this, c = std::move(clip)] {
          c.play();
          m_done = true;
        }) {}
  ~Player() { m_thread.join(); }
  bool done() const { return m_done; }

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

TEST_F(ComponentOnServer, SoundsKeysAndHearsThemInOrder) {
  TDTMF c;
  EventLog log(c);
  int buffers = 0;
  c.bufferPlayed = [&](const std::vector<std::uint8_t>& bytes) {
    ++buffers;
    EXPECT_EQ(bytes.size(), 6615u);
  };
  // 300 ms of tone in each 350 ms slot: every key lasts long enough for two or
  // three blocks, so one of them is the latest at some 200 ms tick (at 250 ms
  // a key now and then falls between two ticks), and the 50 ms pauses keep
  // two keys out of any one analysed stretch.
  c.SetDTMF_duration_ms(300);
  Spin(300);  // the capture settles
  c.SetDTMF_keys("159#");
  ASSERT_TRUE(SpinUntil([&] { return !c.Playing(); }, 5000));
  EXPECT_EQ(buffers, 4);
  Spin(500);
  EXPECT_EQ(log.sequence(), "159#");
  EXPECT_GE(log.keys.size(), 4u);
  EXPECT_EQ(c.DTMF_keys(), "");
}

TEST_F(ComponentOnServer, SteadyToneGivesAKeyEveryTickSilenceNone) {
  TDTMF c;
  EventLog log(c);
  Spin(300);
  {
    Player p(Clip().tones(770, 1336, 2200));
    ASSERT_TRUE(SpinUntil([&] { return !log.keys.empty(); }, 3000));
    const std::size_t first = log.keys.size();
    const int ticks = log.spektra;
    Spin(1400);
    const std::size_t keys = log.keys.size() - first;
    const int tickCount = log.spektra - ticks;
    EXPECT_GE(tickCount, 6);
    EXPECT_GE(keys + 1, std::size_t(tickCount)) << "a Key event at (nearly) every tick";
    SpinUntil([&] { return p.done(); }, 3000);
  }
  EXPECT_EQ(log.sequence(), "5");
  Spin(400);  // the tone's last block leaves the results
  const std::size_t atSilence = log.keys.size();
  Player silence(Clip().silence(1200));
  Spin(1000);
  EXPECT_EQ(log.keys.size(), atSilence) << "silence gives no Key";
  EXPECT_GE(log.barCounts.back(), 512u);
}

// Plays a clip into the default sink on a thread of its own, with a deep
// buffer: a short one may run dry on a loaded machine, and the gaps it leaves
// split short keys.
class SteadyPlayer {
 public:
  explicit SteadyPlayer(const Clip& clip)
      : m_thread([this, v = clip.values()] {
          std::FILE* pipe = popen(
              "pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=300 2>/dev/null", "w");
          if (pipe) {
            std::fwrite(v.data(), sizeof(std::int16_t), v.size(), pipe);
            pclose(pipe);
          }
          m_done = true;
        }) {}
  ~SteadyPlayer() { m_thread.join(); }
  bool done() const { return m_done; }

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Each tone of a key at about -15 dBFS.
constexpr double kToneAmplitude = 5800.0;

// The keys KeyDetected reports, with when each arrived.
struct DetectedLog {
  std::vector<DetectedKey> keys;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  explicit DetectedLog(TDTMF& c) {
    QObject::connect(&c, &TDTMF::KeyDetected, &c, [this](TDTMF*, const DetectedKey& k) {
      keys.push_back(k);
      arrivals.push_back(std::chrono::steady_clock::now());
    });
  }
  std::string sequence() const {
    std::string s;
    for (const DetectedKey& k : keys) s += k.key;
    return s;
  }
};

struct SequenceCase {
  int toneMs;
  int pauseMs;
};

class DetectedKeysOnServer : public ComponentOnServer, public ::testing::WithParamInterface<SequenceCase> {};

// All sixteen keys, short tones and pauses: each reported once, in order,
// with its tones, soon after it ends. Prints the time from each tone's start
// (as pacat was started, so a little late) to its signal.
TEST_P(DetectedKeysOnServer, EveryKeyOnceInOrder) {
  const SequenceCase sc = GetParam();
  TDTMF c;
  DetectedLog log(c);
  Spin(300);  // the capture settles
  constexpr int kLeadMs = 200;
  Clip clip;
  clip.silence(kLeadMs);
  for (std::size_t i = 0; i < kDtmfKeys.size(); ++i)
    clip.tones(dtmf_low[i], dtmf_high[i], sc.toneMs, kToneAmplitude).silence(sc.pauseMs);
  clip.silence(300);
  const auto played = std::chrono::steady_clock::now();
  {
    SteadyPlayer p(clip);
    ASSERT_TRUE(SpinUntil([&] { return p.done() && log.keys.size() >= kDtmfKeys.size(); }, 10000));
  }
  Spin(400);  // no late extra key
  EXPECT_EQ(log.sequence(), std::string(kDtmfKeys));
  std::vector<double> latencies;
  for (std::size_t i = 0; i < log.keys.size() && i < kDtmfKeys.size(); ++i) {
    const DetectedKey& k = log.keys[i];
    const std::size_t n = kDtmfKeys.find(k.key);
    ASSERT_NE(n, std::string_view::npos);
    EXPECT_NEAR(k.lowHz, dtmf_low[n], dtmf_low[n] * 0.015) << k.key;
    EXPECT_NEAR(k.highHz, dtmf_high[n], dtmf_high[n] * 0.015) << k.key;
    EXPECT_NEAR(k.durationSeconds, sc.toneMs / 1000.0, 0.02) << k.key;
    EXPECT_NEAR(k.lowDbfs, -15.0, 2.0) << k.key;
    if (i > 0) {
      EXPECT_NEAR(k.startSeconds - log.keys[i - 1].startSeconds, (sc.toneMs + sc.pauseMs) / 1000.0, 0.02);
    }
    const double toneStart = (kLeadMs + static_cast<double>(i) * (sc.toneMs + sc.pauseMs)) / 1000.0;
    latencies.push_back(std::chrono::duration<double>(log.arrivals[i] - played).count() - toneStart);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty())
    std::printf("tone start to KeyDetected (%d/%d ms): min %.0f ms, median %.0f ms, max %.0f ms\n", sc.toneMs,
                sc.pauseMs, latencies.front() * 1000, latencies[latencies.size() / 2] * 1000, latencies.back() * 1000);
}

INSTANTIATE_TEST_SUITE_P(ToneAndPause, DetectedKeysOnServer,
                         ::testing::Values(SequenceCase{100, 100}, SequenceCase{60, 60}, SequenceCase{40, 40}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           return std::to_string(info.param.toneMs) + "ms_" + std::to_string(info.param.pauseMs) + "ms";
                         });

// A key held for a second is one key, one second long, while the Key event
// reports it at every tick.
TEST_F(ComponentOnServer, HeldKeyIsDetectedOnce) {
  TDTMF c;
  DetectedLog log(c);
  Spin(300);
  {
    SteadyPlayer p(Clip().silence(100).tones(941, 1633, 1000, kToneAmplitude).silence(300));
    ASSERT_TRUE(SpinUntil([&] { return p.done(); }, 5000));
  }
  ASSERT_TRUE(SpinUntil([&] { return !log.keys.empty(); }, 2000));
  Spin(400);
  ASSERT_EQ(log.sequence(), "d");
  EXPECT_NEAR(log.keys[0].durationSeconds, 1.0, 0.02);
}

}  // namespace
}  // namespace dtmf
