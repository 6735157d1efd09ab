// The component with no sound server at all: the empty events fire, Key never,
// keys are walked silently, nothing crashes or hangs. And with a private
// server that dies and comes back: the component says so, reports no key
// meanwhile, and hears and sounds keys again on the restarted server.
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "PulseTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <filesystem>

namespace dtmf {
namespace {

using test::EventLog;
using test::Spin;
using test::SpinUntil;

TEST(ComponentNoServer, EmptyEventsFireKeysWalkSilently) {
  const std::string dir = "/tmp/dtmf-component-noserver-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  test::UseServerAt(dir);
  {
    TDTMF c;
    EventLog log(c);
    int buffers = 0;
    c.bufferPlayed = [&](const std::vector<std::uint8_t>&) { ++buffers; };
    c.SetDTMF_keys("12");
    ASSERT_TRUE(SpinUntil([&] { return !c.Playing(); }, 3000));
    EXPECT_EQ(buffers, 2);
    EXPECT_FALSE(c.OutputOpen());
    Spin(300);
    EXPECT_GE(log.spektra, 4);
    EXPECT_EQ(log.dataOsc, log.spektra);
    EXPECT_TRUE(log.keys.empty());
    EXPECT_EQ(c.WaveSeries().count(), 0u);
    EXPECT_EQ(c.BarSeries().count(), 0u);
  }
  std::filesystem::remove_all(dir);
}

TEST(ComponentServerRestart, LostWhileGoneKeysAndOutputAgainAfterARestart) {
  const std::string dir = test::PrivateRuntimeDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(test::PulseScript("start", dir));
  test::UseServerAt(dir);
  {
    TDTMF c;
    EventLog log(c);
    c.SetDTMF_duration_ms(1000);
    c.SetDTMF_keys("5");  // heard through the sink's monitor
    ASSERT_TRUE(SpinUntil([&] { return !log.keys.empty(); }, 5000));
    ASSERT_TRUE(c.InputAvailable());

    ASSERT_EQ(kill(test::ServerPid(dir), SIGKILL), 0);
    ASSERT_TRUE(SpinUntil([&] { return log.inputLost == 1; }, 1000)) << "the loss is told within a second";
    EXPECT_FALSE(c.CaptureRunning());
    EXPECT_FALSE(c.InputAvailable());
    const std::size_t atLoss = log.keys.size();
    Spin(600);
    EXPECT_EQ(log.keys.size(), atLoss) << "no Key while the input is lost";
    EXPECT_TRUE(SpinUntil([&] { return !c.Playing(); }, 3000));

    ASSERT_TRUE(test::PulseScript("start", dir));
    ASSERT_TRUE(SpinUntil([&] { return log.inputRestored == 1; }, 2000)) << "back within 2 s";
    EXPECT_TRUE(c.CaptureRunning());
    EXPECT_TRUE(c.InputAvailable());
    Spin(200);  // the capture settles
    EXPECT_EQ(log.keys.size(), atLoss);

    // A key sounded now reaches the new server and is heard again.
    int played = 0;
    c.bufferPlayed = [&](const std::vector<std::uint8_t>&) { ++played; };
    c.SetDTMF_keys("9");
    ASSERT_TRUE(SpinUntil([&] { return played == 1; }, 2000));
    EXPECT_TRUE(c.OutputOpen());
    EXPECT_EQ(test::ServerListMentions("sink-inputs", "application.name = \"DTMF analyser\""), 1);
    ASSERT_TRUE(SpinUntil([&] { return log.keys.size() > atLoss; }, 3000));
    EXPECT_EQ(log.keys.back(), "9");
  }
  test::PulseScript("stop", dir);
}

}  // namespace
}  // namespace dtmf
