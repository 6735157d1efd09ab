// Live capture from a real PulseAudio server: sound played into its null sink
// comes back, through the default input, in sample-exact blocks, and the live
// analysis decodes the keys played.

#include "BlockCapture.h"
#include "LiveAnalysis.h"
#include "PulseTestSupport.h"
#include "RECUNIT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace dtmf {
namespace {

using namespace std::chrono_literals;
using test::Clip;
using test::WaitFor;

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = test::TestServerDir();
    if (dir.empty()) GTEST_SKIP() << "DTMF_PULSE_DIR is not set; run these tests through ctest";
    test::UseServerAt(dir);
  }
};

// A counting signal played through the server arrives unchanged, in blocks of
// exactly 3005 frames, each a contiguous stretch of the stream.
TEST_F(PulseCapture, BlocksAreSampleExact) {
  std::mutex mutex;
  std::vector<std::vector<std::int16_t>> blocks;
  BlockCapture capture({44100, 2, 3005}, [&](std::span<const std::int16_t> block) {
    std::lock_guard lock(mutex);
    blocks.emplace_back(block.begin(), block.end());
  });
  ASSERT_TRUE(capture.start());
  ASSERT_TRUE(WaitFor([&] { return capture.blocksReported() >= 2; }));

  // Frame n: left = 1 + n % 30000, right = -left. Silence (0) is told apart.
  constexpr int kFrames = 2 * 44100;
  Clip clip;
  for (int n = 0; n < kFrames; ++n) {
    const auto left = static_cast<std::int16_t>(1 + n % 30000);
    clip.frame(left, static_cast<std::int16_t>(-left));
  }
  clip.play();
  std::this_thread::sleep_for(300ms);
  capture.stop();

  const bool lossless = capture.bytesDropped() == 0;
  int previous = 0;  // left value of the previous frame, 0 for silence
  int signalFrames = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    ASSERT_EQ(blocks[b].size(), 6010u);
    if (!lossless) previous = 0;  // sound may be missing between blocks, never inside one
    for (std::size_t i = 0; i < 3005; ++i) {
      const int left = blocks[b][2 * i];
      const int right = blocks[b][2 * i + 1];
      ASSERT_EQ(right, -left) << "block " << b << " frame " << i;
      if (left != 0) {
        ++signalFrames;
        if (previous != 0) {
          ASSERT_EQ(left, previous % 30000 + 1) << "block " << b << " frame " << i;
        }
      }
      previous = left;
    }
  }
  if (lossless)
    EXPECT_EQ(signalFrames, kFrames);
  else
    EXPECT_GT(signalFrames, kFrames / 2);
}

// Runs the live capture as the window does, analysing each block into reports.
class LiveAnalysisOnServer : public PulseCapture {
 protected:
  void SetUp() override {
    PulseCapture::SetUp();
    if (IsSkipped()) return;
    UseLiveCapture(&capture);
    capture.setAnalysis([this](const CapturedBlock& block) {
      LiveAnalysis a = ComputeLiveAnalysis(block.values, static_cast<std::size_t>(live_frames.load()), 2048);
      std::lock_guard lock(mutex);
      reports.push_back(a.report);
      keys.push_back(a.decision.key);
    });
    ToggleLiveCapture();
    ASSERT_TRUE(live_on);
    ASSERT_TRUE(LiveCaptureRecording());
    ASSERT_TRUE(WaitFor([&] { return count() >= 3; }));
  }
  void TearDown() override {
    ReleaseLiveCapture();
    DropLiveCapture(&capture);
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return reports.size();
  }

  std::mutex mutex;
  std::vector<std::string> reports;
  std::vector<std::string> keys;
  LiveCapture capture;  // last: stopped before what its analysis uses goes
};

TEST_F(LiveAnalysisOnServer, SilenceThenKeyFive) {
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports.back().rfind("DTMF(not):  A1= -145.00 [0 Hz]", 0), 0u) << reports.back();
  }
  const std::size_t before = count();
  Clip().tones(770, 1336, 1000).play();
  // Until the tone's blocks have been analysed (later on a loaded machine).
  WaitFor([&] {
    std::lock_guard lock(mutex);
    bool heard = false;
    for (std::size_t i = before; i < reports.size(); ++i) heard = heard || reports[i].rfind("DTMF(5):  ", 0) == 0;
    return heard && reports.back().rfind("DTMF(not):  A1= -145.00", 0) == 0;
  });
  ToggleLiveCapture();
  ASSERT_FALSE(live_on);

  int keyFive = 0;
  for (std::size_t i = before; i < reports.size(); ++i) {
    const std::string& r = reports[i];
    if (r.rfind("DTMF(5):  ", 0) == 0) {
      ++keyFive;
      EXPECT_NE(r.find("[775 Hz]"), std::string::npos) << r;
      EXPECT_NE(r.find("[1335 Hz]"), std::string::npos) << r;
    }
  }
  // One second of tone covers about 14 blocks.
  EXPECT_GE(keyFive, 10);
}

TEST_F(LiveAnalysisOnServer, KeySequenceIsSeenInOrder) {
  const std::string sequence = "159#0d";
  Clip clip;
  for (char key : sequence) {
    const auto pos = std::string_view("1234567890*#abcd").find(key);
    clip.tones(dtmf_low[pos], dtmf_high[pos], 250).silence(150);
  }
  clip.play();
  // The analysis may lag behind the player on a loaded machine.
  const auto seen = [&] {
    std::lock_guard lock(mutex);
    std::string s;
    for (const std::string& key : keys) {
      if (key != "not" && (s.empty() || s.back() != key[0])) s += key;
    }
    return s;
  };
  WaitFor([&] { return seen() == sequence; });
  ToggleLiveCapture();
  EXPECT_EQ(seen(), sequence);
}

}  // namespace
}  // namespace dtmf
