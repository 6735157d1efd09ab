// The component against the private PulseAudio server: what it sounds on the
// default output comes back through the null sink's monitor to its own
// capture; tones played into the sink give Key events at every tick.
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "PulseTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace dtmf
