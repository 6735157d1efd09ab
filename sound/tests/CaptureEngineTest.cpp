// The capture engine on a fake input: blocks reach the work with their format
// and number, and the two hand-overs keep what they promise.
#include "CaptureEngine.h"
#include "FakeChunkSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace dtmf {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Seen {
  std::uint64_t number;
  std::uint64_t firstFrame;
};

CaptureEngine::SourceFactory FastInput() {
  return [] { return std::make_unique<test::FakeChunkSource>(test::FakeChunkSource::Options{}); };
}

TEST(CaptureEngine, BlocksCarryTheirFormatAndNumber) {
  const CaptureFormat format{22050, 2, 2050};
  CaptureEngine engine(format);
  engine.setSourceFactory(FastInput());
  engine.setWork([&](const CapturedBlock& b) -> std::any {
    EXPECT_EQ(b.format.sampleRate, 22050);
    EXPECT_EQ(b.format.blockFrames, 2050);
    EXPECT_EQ(b.values.size(), format.blockValues());
    return Seen{b.number, test::FrameNumber(b.values[0], b.values[1])};
  });
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(WaitFor([&] { return engine.pendingResults() >= 5; }));
  engine.stop();
  EXPECT_EQ(engine.pendingResults(), 0u) << "stopping drops the waiting results";

  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(WaitFor([&] { return engine.pendingResults() >= 3; }));
  const auto first = std::any_cast<Seen>(*engine.takeResult());
  EXPECT_EQ(first.number, 0u) << "a new run counts from 0";
  const auto second = std::any_cast<Seen>(*engine.takeResult());
  EXPECT_EQ(second.number, 1u);
  EXPECT_EQ(second.firstFrame, first.firstFrame + 2050);
}

// Queue: while maxPending results wait, the work is not run at all.
// Latest: one result waits, the newest.
TEST(CaptureEngine, HandOvers) {
  CaptureEngine queue({44100, 2, 512});
  queue.setSourceFactory(FastInput());
  std::atomic<int> worked{0};
  queue.setWork([&](const CapturedBlock& b) -> std::any {
    ++worked;
    return b.number;
  });
  queue.setHandOver(CaptureEngine::HandOver::Queue, 4);
  ASSERT_TRUE(queue.start());
  ASSERT_TRUE(WaitFor([&] { return queue.blocksReported() >= 50; }));
  EXPECT_EQ(queue.pendingResults(), 4u);
  EXPECT_EQ(worked, 4);
  EXPECT_EQ(std::any_cast<std::uint64_t>(*queue.takeResult()), 0u);
  queue.stop();

  CaptureEngine latest({44100, 2, 512});
  latest.setSourceFactory(FastInput());
  latest.setWork([](const CapturedBlock& b) -> std::any { return b.number; });
  latest.setHandOver(CaptureEngine::HandOver::Latest);
  ASSERT_TRUE(latest.start());
  ASSERT_TRUE(WaitFor([&] { return latest.blocksReported() >= 50; }));
  EXPECT_EQ(latest.pendingResults(), 1u);
  EXPECT_GE(std::any_cast<std::uint64_t>(*latest.takeResult()), 48u);
  EXPECT_FALSE(latest.takeResult().has_value());
}

class InputLoss : public ::testing::TestWithParam<bool> {};

// An input lost inside a frame and back later: the engine says so both times,
// does not record meanwhile, and its blocks go on in whole frames, the frame
// cut short by the loss left out. The block being filled at the loss is
// dropped, or kept and filled on.
TEST_P(InputLoss, IsReportedAndTheBlocksGoOnAfterTheReturn) {
  const bool keep = GetParam();
  CaptureEngine engine({44100, 2, 512});
  engine.setKeepAcrossLoss(keep);
  std::mutex mutex;
  std::vector<std::uint64_t> frames;  // as the work saw them, in order
  engine.setSourceFactory([&] {
    test::FakeChunkSource::Options options;
    options.chunkBytes = {1002};
    options.loseAtByte = 1000 * 4 + 2;  // half of frame 1000
    options.lostFor = 300ms;
    // No block overrun, however slow the machine: a chunk (shorter than a
    // block) starts only once the work has had every block before the one it
    // starts in, so it fills that block and at most the next, the two buffers
    // that take turns. Bytes that no block keeps (the half frame at the loss;
    // the block cut by it, when dropped) do not count.
    options.gate = [&, keep](std::uint64_t sent, std::size_t) {
      constexpr std::uint64_t kBlockBytes = 512 * 4, kLossAt = 1000 * 4 + 2;
      const std::uint64_t kept = sent <= kLossAt ? sent : sent - (keep ? 2 : kLossAt + 2 - kBlockBytes);
      const auto worked = [&] {
        std::lock_guard lock(mutex);
        return static_cast<std::uint64_t>(frames.size()) * 4;
      };
      const auto until = std::chrono::steady_clock::now() + 10s;
      bool waited = false;
      while (kept / kBlockBytes > worked() / kBlockBytes && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50us);
        waited = true;
      }
      // The work has pushed its frames; give it the moment to hand its buffer back.
      if (waited) std::this_thread::sleep_for(2ms);
    };
    return std::make_unique<test::FakeChunkSource>(options);
  });
  engine.setWork([&](const CapturedBlock& b) -> std::any {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i + 1 < b.values.size(); i += 2)
      frames.push_back(test::FrameNumber(b.values[i], b.values[i + 1]));
    return {};
  });
  std::atomic<int> lost{0}, restored{0};
  std::atomic<bool> recordingWhileLost{true};
  QObject::connect(&engine, &CaptureEngine::inputLost, [&] {
    ++lost;
    recordingWhileLost = engine.recording();
  });
  QObject::connect(&engine, &CaptureEngine::inputRestored, [&] { ++restored; });

  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
  EXPECT_FALSE(recordingWhileLost);
  EXPECT_EQ(restored, 0);
  ASSERT_TRUE(WaitFor([&] { return restored == 1; }));
  EXPECT_TRUE(engine.recording());
  ASSERT_TRUE(WaitFor([&] { return engine.blocksReported() >= 6; }));
  engine.stop();

  // Kept: frames 0..999, then 1001 on. Dropped: the first block (0..511), then 1001 on.
  const std::uint64_t before = keep ? 1000 : 512;
  std::lock_guard lock(mutex);
  ASSERT_GE(frames.size(), 5u * 512);
  for (std::size_t i = 0; i < 5 * 512; ++i) {
    const std::uint64_t expected = i < before ? i : i - before + 1001;
    ASSERT_EQ(frames[i], expected) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CaptureEngine, InputLoss, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BlockKept" : "BlockDropped"; });

}  // namespace
}  // namespace dtmf
