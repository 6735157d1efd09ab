// The two-block live capture and the live toggle, on a fake input that
// delivers a numbered frame stream on its own thread.

#include "BlockCapture.h"
#include "FakeChunkSource.h"
#include "RECUNIT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dtmf {
namespace {

using namespace std::chrono_literals;
using test::FakeChunkSource;
using test::FrameNumber;

static_assert(std::endian::native == std::endian::little, "the fake stream is little-endian");

// Waits up to a limit for a condition; true when it became true.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// First and last frame number of a block, after checking that the block holds
// consecutive frames. Returns false (with a failure) when it does not.
bool BlockSpan(std::span<const std::int16_t> block, std::uint64_t& first, std::uint64_t& last) {
  first = FrameNumber(block[0], block[1]);
  for (std::size_t i = 0; i < block.size() / 2; ++i) {
    const std::uint64_t n = FrameNumber(block[2 * i], block[2 * i + 1]);
    if (n != first + i) {
      ADD_FAILURE() << "frame " << i << " of a block is " << n << ", expected " << first + i;
      return false;
    }
  }
  last = first + block.size() / 2 - 1;
  return true;
}

// A lock-guarded record of what the notifications saw.
struct BlockLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // first, last frame
  std::vector<std::size_t> sizes;

  void add(std::span<const std::int16_t> block) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const bool ok = BlockSpan(block, first, last);
    std::lock_guard lock(mutex);
    sizes.push_back(block.size());
    if (ok) spans.emplace_back(first, last);
  }
};

// ---------------------------------------------------------------------------
// BlockCapture

struct ChunkCase {
  const char* name;
  int blockFrames;
  int sampleRate;
  std::vector<std::size_t> chunks;
  friend void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
};

class BlockAssembly : public ::testing::TestWithParam<ChunkCase> {};

// Chunks of any size, frames split across chunks: with an analysis that keeps
// up, every block is the next blockFrames frames of the stream, none lost.
TEST_P(BlockAssembly, EveryFrameArrivesInWholeBlocksInOrder) {
  const ChunkCase& c = GetParam();
  const CaptureFormat format{c.sampleRate, 2, c.blockFrames};
  constexpr int kBlocks = 12;
  BlockLog log;
  BlockCapture* capture = nullptr;

  FakeChunkSource::Options options;
  options.chunkBytes = c.chunks;
  options.totalFrames = static_cast<std::uint64_t>(kBlocks) * c.blockFrames + c.blockFrames / 2;
  // Lossless pacing: a chunk that reaches into block j is sent only when
  // blocks before j - 1 are reported, so block j's buffer is free.
  options.gate = [&](std::uint64_t sent, std::size_t size) {
    const auto last = static_cast<std::int64_t>((sent + size - 1) / format.blockBytes());
    WaitFor([&] { return static_cast<std::int64_t>(capture->blocksReported()) >= last - 1; });
  };
  auto source = std::make_unique<FakeChunkSource>(options);
  FakeChunkSource* fake = source.get();
  BlockCapture cap(
      format, [&](std::span<const std::int16_t> block) { log.add(block); }, std::move(source));
  capture = &cap;

  ASSERT_TRUE(cap.start());
  ASSERT_TRUE(WaitFor([&] { return fake->finished() && cap.blocksReported() == kBlocks; }));
  cap.stop();

  EXPECT_EQ(cap.bytesDropped(), 0u);
  ASSERT_EQ(log.spans.size(), static_cast<std::size_t>(kBlocks));
  for (std::size_t k = 0; k < log.spans.size(); ++k) {
    EXPECT_EQ(log.sizes[k], format.blockValues());
    EXPECT_EQ(log.spans[k].first, k * static_cast<std::uint64_t>(c.blockFrames)) << "block " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, BlockAssembly,
                         ::testing::Values(ChunkCase{"TinyOddChunks", 3005, 44100, {1, 3, 5, 7, 2}},
                                           ChunkCase{"ExactlyOneBlock", 3005, 44100, {12020}},
                                           ChunkCase{"TypicalPeriod", 3005, 44100, {3528}},
                                           ChunkCase{"AlmostOneBlock", 3005, 44100, {12019, 6}},
                                           ChunkCase{"ComponentFormat", 2050, 22050, {4410, 1, 8199}}),
                         [](const auto& info) { return info.param.name; });

// Stopping drops the block being filled; finishing reports its whole frames
// as a last, shorter block, after the full ones, in order.
TEST(BlockCapture, FinishReportsThePartlyFilledBlock) {
  const CaptureFormat format{44100, 2, 3005};
  for (const bool finish : {false, true}) {
    SCOPED_TRACE(finish ? "finish" : "stop");
    BlockLog log;
    BlockCapture* capture = nullptr;
    FakeChunkSource::Options options;
    options.chunkBytes = {1000, 7, 3};
    options.totalFrames = 2 * 3005 + 1001;
    options.gate = [&](std::uint64_t sent, std::size_t size) {
      const auto last = static_cast<std::int64_t>((sent + size - 1) / format.blockBytes());
      WaitFor([&] { return static_cast<std::int64_t>(capture->blocksReported()) >= last - 1; });
    };
    auto source = std::make_unique<FakeChunkSource>(options);
    FakeChunkSource* fake = source.get();
    BlockCapture cap(
        format, [&](std::span<const std::int16_t> block) { log.add(block); }, std::move(source));
    capture = &cap;
    ASSERT_TRUE(cap.start());
    ASSERT_TRUE(WaitFor([&] { return fake->finished() && cap.blocksReported() == 2; }));
    if (finish)
      cap.finish();
    else
      cap.stop();
    ASSERT_EQ(log.spans.size(), finish ? 3u : 2u);
    EXPECT_EQ(log.spans[1].first, 3005u);
    if (finish) {
      EXPECT_EQ(log.spans[2].first, 6010u);
      EXPECT_EQ(log.sizes[2], 2u * 1001);
    }
    EXPECT_EQ(cap.blocksReported(), finish ? 3u : 2u);
  }
}

// An input faster than the analysis: sound is dropped between blocks only.
TEST(BlockCapture, SlowAnalysisLosesSoundOnlyBetweenBlocks) {
  const CaptureFormat format{44100, 2, 3005};
  BlockLog log;
  FakeChunkSource::Options options;
  options.chunkBytes = {4093, 811};
  options.totalFrames = 400 * 3005;
  auto source = std::make_unique<FakeChunkSource>(options);
  FakeChunkSource* fake = source.get();
  BlockCapture cap(
      format,
      [&](std::span<const std::int16_t> block) {
        log.add(block);
        std::this_thread::sleep_for(2ms);
      },
      std::move(source));
  ASSERT_TRUE(cap.start());
  ASSERT_TRUE(WaitFor([&] { return fake->finished(); }));
  std::this_thread::sleep_for(20ms);  // let the last filled blocks be reported
  cap.stop();

  std::lock_guard lock(log.mutex);
  ASSERT_GE(log.spans.size(), 2u);
  EXPECT_GT(cap.bytesDropped(), 0u);
  EXPECT_EQ(log.spans.front().first, 0u);
  std::uint64_t gapFrames = 0;
  for (std::size_t k = 1; k < log.spans.size(); ++k) {
    ASSERT_GT(log.spans[k].first, log.spans[k - 1].second) << "blocks out of order at " << k;
    gapFrames += log.spans[k].first - log.spans[k - 1].second - 1;
  }
  // Every gap between reported blocks is sound that was counted as dropped.
  EXPECT_LE(gapFrames * format.frameBytes(), cap.bytesDropped());
}

// One chunk longer than both blocks (a burst after a stall): the two blocks
// fill, the rest is dropped, and the next block starts on a frame boundary.
TEST(BlockCapture, BurstLongerThanBothBlocks) {
  const CaptureFormat format{44100, 2, 3005};
  BlockLog log;
  BlockCapture* capture = nullptr;
  FakeChunkSource::Options options;
  options.chunkBytes = {3 * 12020 + 6, 4000};  // the burst ends inside a frame
  options.totalFrames = 4 * 3005 + 3;          // one more block after the burst
  options.gate = [&](std::uint64_t sent, std::size_t) {
    if (sent > 0)  // after the burst, wait until both blocks are back
      WaitFor([&] { return capture->blocksReported() >= 2; });
  };
  auto source = std::make_unique<FakeChunkSource>(options);
  FakeChunkSource* fake = source.get();
  BlockCapture cap(
      format, [&](std::span<const std::int16_t> block) { log.add(block); }, std::move(source));
  capture = &cap;
  ASSERT_TRUE(cap.start());
  ASSERT_TRUE(WaitFor([&] { return fake->finished() && cap.blocksReported() >= 3; }));
  cap.stop();

  std::lock_guard lock(log.mutex);
  ASSERT_GE(log.spans.size(), 3u);
  EXPECT_EQ(log.spans[0].first, 0u);
  EXPECT_EQ(log.spans[1].first, 3005u);
  // 12020 + 6 bytes dropped: the rest of the burst and the frame it split.
  EXPECT_EQ(log.spans[2].first, 2u * 3005 + 3005 + 2);
  EXPECT_EQ(cap.bytesDropped(), 12020u + 6 + 2);
}

// A latch the notification waits on, to hold it inside an analysis.
struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> inside{0};
  std::atomic<int> entered{0};

  void holdHere() {
    ++entered;
    ++inside;
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
    --inside;
  }
  void reset() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(BlockCapture, StopWaitsForTheRunningNotification) {
  Latch latch;
  std::atomic<bool> stopReturned{false};
  std::atomic<int> afterStop{0};
  BlockCapture cap(
      {44100, 2, 3005},
      [&](std::span<const std::int16_t>) {
        if (stopReturned) ++afterStop;
        latch.holdHere();
      },
      std::make_unique<FakeChunkSource>(FakeChunkSource::Options{}));
  ASSERT_TRUE(cap.start());
  ASSERT_TRUE(WaitFor([&] { return latch.inside == 1; }));

  std::thread stopper([&] {
    cap.stop();
    stopReturned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(stopReturned) << "stop returned while a notification was running";
  EXPECT_EQ(latch.inside, 1);
  latch.release();
  stopper.join();
  EXPECT_TRUE(stopReturned);
  EXPECT_EQ(latch.inside, 0);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(afterStop, 0);
  EXPECT_EQ(latch.entered, 1) << "a filled block waiting at the stop must not be reported";
}

// A refused input, and one that ends by itself: quiet, restartable.
TEST(BlockCapture, RefusedOrEndingInputIsQuiet) {
  std::atomic<int> blocks{0};
  auto count = [&](std::span<const std::int16_t>) { ++blocks; };

  FakeChunkSource::Options refused;
  refused.refuse = true;
  BlockCapture none({44100, 2, 3005}, count, std::make_unique<FakeChunkSource>(refused));
  EXPECT_FALSE(none.start());
  EXPECT_FALSE(none.capturing());
  none.stop();
  EXPECT_FALSE(none.start());
  EXPECT_EQ(blocks, 0);

  FakeChunkSource::Options ending;
  ending.totalFrames = 3 * 3005 + 100;
  BlockCapture ends({44100, 2, 3005}, count, std::make_unique<FakeChunkSource>(ending));
  ASSERT_TRUE(ends.start());
  // The first two blocks always have a buffer; the third may find none.
  ASSERT_TRUE(WaitFor([&] { return !ends.capturing() && blocks >= 2; }));
  ends.stop();
  const int firstRun = blocks;
  ASSERT_TRUE(ends.start());  // the input opens afresh
  ASSERT_TRUE(WaitFor([&] { return !ends.capturing() && blocks >= firstRun + 2; }));
  ends.stop();
}

// ---------------------------------------------------------------------------
// The live toggle

class LiveToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLiveCapture(&capture);
    ASSERT_FALSE(live_on);
    capture.setAnalysis([this](const CapturedBlock& block) { analyse(block.values); });
    capture.setSourceFactory([this] {
      ++opened;
      return std::make_unique<FakeChunkSource>(sourceOptions);
    });
  }
  void TearDown() override {
    latch.release();
    ReleaseLiveCapture();
    DropLiveCapture(&capture);
  }

  void analyse(std::span<const std::int16_t> block) {
    if (block.size() != static_cast<std::size_t>(2 * live_frames.load())) ++wrongSize;
    if (offReturned) ++afterOff;
    ++analysed;
    if (hold) latch.holdHere();
  }

  FakeChunkSource::Options sourceOptions;
  std::atomic<int> opened{0};
  std::atomic<int> analysed{0};
  std::atomic<int> afterOff{0};
  std::atomic<int> wrongSize{0};
  std::atomic<bool> offReturned{false};
  std::atomic<bool> hold{false};
  Latch latch;
  LiveCapture capture;  // last: stopped before what its analysis uses goes
};

// On and at once off, many times, with blocks arriving faster than real time:
// no analysis starts once the off toggle has returned.
TEST_F(LiveToggle, OnAndAtOnceOffLeavesNoAnalysisBehind) {
  sourceOptions.chunkBytes = {12020, 4000};
  for (int i = 0; i < 100; ++i) {
    offReturned = false;
    ToggleLiveCapture();
    ASSERT_TRUE(live_on);
    if (i % 2) std::this_thread::sleep_for(1ms);
    ToggleLiveCapture();
    offReturned = true;
    ASSERT_FALSE(live_on);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(afterOff, 0);
  EXPECT_EQ(wrongSize, 0);
  EXPECT_EQ(opened, 100) << "each start opens the input afresh";
  EXPECT_EQ(live_frames, kLiveFrames);
}

// Turning off, or closing the window, while an analysis runs waits for it.
TEST_F(LiveToggle, StopOrCloseDuringAnalysisWaitsForIt) {
  for (const bool viaClose : {false, true}) {
    SCOPED_TRACE(viaClose ? "closing" : "toggle off");
    hold = true;
    latch.reset();
    capture.setClosing(false);
    offReturned = false;
    const int before = latch.entered;
    ToggleLiveCapture();
    ASSERT_TRUE(WaitFor([&] { return latch.inside == 1; }));

    std::thread ui([&] {
      if (viaClose) {
        // The window's closing order: flags first, then the wait.
        live_on = false;
        capture.setClosing(true);
        ReleaseLiveCapture();
      } else {
        ToggleLiveCapture();
      }
      offReturned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(offReturned) << "returned while the analysis was running";
    latch.release();
    ui.join();
    EXPECT_FALSE(live_on);
    EXPECT_EQ(latch.inside, 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(afterOff, 0);
    EXPECT_EQ(latch.entered, before + 1);
  }
}

// While closing, a notification does not analyse even if live_on is still set.
TEST_F(LiveToggle, NoAnalysisWhileClosingOrOff) {
  const std::vector<std::int16_t> block(2 * kLiveFrames, 0);
  const CapturedBlock filled{block, capture.format()};
  LiveCaptureCallback(filled);  // off
  live_on = true;
  capture.setClosing(true);
  LiveCaptureCallback(filled);
  EXPECT_EQ(analysed, 0);
  capture.setClosing(false);
  LiveCaptureCallback(filled);
  EXPECT_EQ(analysed, 1);
  live_on = false;
}

// No input: the toggle changes nothing visible; the next one returns to off.
TEST_F(LiveToggle, WithoutInputTogglesDoNothing) {
  sourceOptions.refuse = true;
  for (int i = 0; i < 3; ++i) {
    ToggleLiveCapture();
    EXPECT_TRUE(live_on);
    EXPECT_FALSE(LiveCaptureRecording());
    std::this_thread::sleep_for(10ms);
    ToggleLiveCapture();
    EXPECT_FALSE(live_on);
  }
  EXPECT_EQ(analysed, 0);
  EXPECT_EQ(opened, 3);
}

}  // namespace
}  // namespace dtmf
