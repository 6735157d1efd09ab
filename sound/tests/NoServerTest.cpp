// The live capture without a sound server, and with one that dies while
// recording and comes back: the toggles do nothing visible without a server,
// a lost server is told and its return picked up by itself.

#include "BlockCapture.h"
#include "CaptureEngine.h"
#include "PulseTestSupport.h"
#include "RECUNIT.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <filesystem>

namespace dtmf {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// How the server lists this program's connections.
constexpr const char* kClientName = "application.name = \"DTMF analyser\"";

class NoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLiveCapture(&capture);
    capture.setAnalysis([this](const CapturedBlock&) { ++analysed; });
  }
  void TearDown() override {
    ReleaseLiveCapture();
    DropLiveCapture(&capture);
  }
  std::atomic<int> analysed{0};
  LiveCapture capture;
};

TEST_F(NoServer, TogglesDoNothing) {
  // An empty runtime folder: no server socket anywhere.
  const std::string dir = test::PrivateRuntimeDir();
  test::UseServerAt(dir);

  BlockCapture capture({44100, 2, 3005}, [&](std::span<const std::int16_t>) { ++analysed; });
  EXPECT_FALSE(capture.start());
  capture.stop();

  for (int i = 0; i < 3; ++i) {
    ToggleLiveCapture();
    EXPECT_TRUE(live_on);
    EXPECT_FALSE(LiveCaptureRecording());
    std::this_thread::sleep_for(100ms);
    ToggleLiveCapture();
    EXPECT_FALSE(live_on);
  }
  EXPECT_EQ(analysed, 0);
  std::filesystem::remove_all(dir);
}

// The server dies while recording: the capture says so at once and records no
// more; the server back in the same place, the capture records again by
// itself. Once its owner has turned it off, it no longer tries.
TEST_F(NoServer, ServerDyingEndsTheCaptureSaysSoAndRecoversAfterARestart) {
  const std::string dir = test::PrivateRuntimeDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(test::PulseScript("start", dir));
  test::UseServerAt(dir);
  std::atomic<int> lost{0}, restored{0};
  CaptureEngine& engine = capture.engine();
  const auto onLost = QObject::connect(&engine, &CaptureEngine::inputLost, [&] { ++lost; });
  const auto onRestored = QObject::connect(&engine, &CaptureEngine::inputRestored, [&] { ++restored; });
  const auto kill9 = [&] {
    const int pid = test::ServerPid(dir);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
  };

  ToggleLiveCapture();
  ASSERT_TRUE(LiveCaptureRecording());
  ASSERT_TRUE(WaitFor([&] { return analysed >= 3; }));
  ASSERT_EQ(test::ServerListMentions("clients", kClientName), 1);

  kill9();
  EXPECT_TRUE(WaitFor([&] { return lost == 1; }, 1s)) << "the loss is told within a second";
  EXPECT_FALSE(LiveCaptureRecording());
  EXPECT_TRUE(live_on) << "the capture stays on, waiting for its input";
  const int atDeath = analysed;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(analysed, atDeath);

  // The server back in the same folder: blocks arrive again within 2 s of it
  // accepting clients.
  ASSERT_TRUE(test::PulseScript("start", dir));
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return restored == 1; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - back, 2s);
  EXPECT_TRUE(LiveCaptureRecording());
  EXPECT_TRUE(WaitFor([&] { return analysed >= atDeath + 3; }, 5s));
  EXPECT_EQ(lost, 1);

  // Lost again and turned off by its owner: no new connection when the server returns.
  kill9();
  ASSERT_TRUE(WaitFor([&] { return lost == 2; }, 1s));
  ToggleLiveCapture();
  EXPECT_FALSE(live_on);
  ASSERT_TRUE(test::PulseScript("start", dir));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(test::ServerListMentions("clients", kClientName), 0) << "no connection of ours";

  // Later toggles work: on (recording again), off.
  ToggleLiveCapture();
  EXPECT_TRUE(live_on);
  EXPECT_TRUE(LiveCaptureRecording());
  ToggleLiveCapture();
  EXPECT_FALSE(live_on);

  QObject::disconnect(onLost);
  QObject::disconnect(onRestored);
  test::PulseScript("stop", dir);
}

}  // namespace
}  // namespace dtmf
