// The live capture without a sound server, and with one that dies while
// recording: the toggles do nothing visible, nothing crashes or hangs.

#include "BlockCapture.h"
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

// A new folder of this test's own (mode 0700, a name nobody can guess ahead):
// the runtime folder of a private server, or an empty one. Short enough for
// the server's socket address.
std::string PrivateDir() {
  char pattern[] = "/tmp/dtmf-ns-XXXXXX";
  return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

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
  const std::string dir = PrivateDir();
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

TEST_F(NoServer, ServerDyingWhileRecordingEndsTheCaptureQuietly) {
  const std::string dir = PrivateDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(test::PulseScript("start", dir));
  test::UseServerAt(dir);

  ToggleLiveCapture();
  ASSERT_TRUE(LiveCaptureRecording());
  ASSERT_TRUE(WaitFor([&] { return analysed >= 3; }));

  const int pid = test::ServerPid(dir);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The capture ends by itself; no more blocks arrive.
  EXPECT_TRUE(WaitFor([&] { return !LiveCaptureRecording(); }));
  const int atDeath = analysed;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(analysed, atDeath);

  // Later toggles work: off, on (quietly failing), off.
  ToggleLiveCapture();
  EXPECT_FALSE(live_on);
  ToggleLiveCapture();
  EXPECT_TRUE(live_on);
  std::this_thread::sleep_for(100ms);
  ToggleLiveCapture();
  EXPECT_FALSE(live_on);

  test::PulseScript("stop", dir);
}

}  // namespace
}  // namespace dtmf
