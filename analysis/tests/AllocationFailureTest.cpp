// What the analysis leaves behind when memory runs out part way: every
// allocation of a run is made to fail in turn, on a thread whose transform
// caches start empty, and the next run on that thread must give the result of
// an undisturbed one.

#include "AllocFault.h"
#include "BlockAnalysis.h"
#include "FFT_Func.h"
#include "FileAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace dtmf {
namespace {

// Key 5 in a live-sized stereo block.
std::vector<std::int16_t> keyFiveBlock() {
  std::vector<std::int16_t> block;
  for (int n = 0; n < 3005; ++n) {
    const double t = n / 44100.0;
    const auto v = static_cast<std::int16_t>(
        std::lround(8000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
    block.push_back(v);
    block.push_back(v);
  }
  return block;
}

// One analysis, reduced to what a later run must reproduce exactly.
struct Outcome {
  std::string key;
  std::vector<double> levels;
};

struct Case {
  const char* name;
  std::function<Outcome()> run;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::int16_t>& block() {
  static const std::vector<std::int16_t> b = keyFiveBlock();
  return b;
}

Outcome live() {
  const BlockAnalysis a = AnalyseBlock(kLiveProfile, block(), kLiveSampleRate, kDefaultTransformSize);
  return {a.decision.key, a.levels};
}

Outcome file() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block().data());
  Series bins, hz;
  const auto r = AnalyseFileBytes({bytes, 2 * block().size()}, 44100, 4096, {}, bins, hz);
  Outcome o;
  if (r) o.key = r->decision.key;
  o.levels.assign(bins.ys().begin(), bins.ys().end());
  return o;
}

// The windowed transform (window weights are cached too) of the same block.
Outcome windowed() {
  std::vector<double> re(block().begin(), block().begin() + 1024);
  std::vector<double> levels;
  SpectrumOfSamples(re, kWindowBlackmanHarris4, FftSizeRule::Analyser, levels);
  return {"", levels};
}

class CachesAfterAllocationFailure : public ::testing::TestWithParam<Case> {};

TEST_P(CachesAfterAllocationFailure, NextRunOnTheThreadIsUndisturbed) {
  const Case& c = GetParam();
  Outcome expected;
  std::thread([&] { expected = c.run(); }).join();
  ASSERT_FALSE(expected.levels.empty());

  std::size_t point = 0;
  for (bool failed = true; failed && point < 500; ++point) {
    // A fresh thread per failure point: its caches start empty.
    std::thread([&] {
      test::FailAllocationAfter(point);
      try {
        c.run();
      } catch (const std::bad_alloc&) {
      }
      failed = test::StopFailingAllocations();
      const Outcome again = c.run();
      EXPECT_EQ(again.key, expected.key) << "failure at allocation " << point;
      EXPECT_EQ(again.levels, expected.levels) << "failure at allocation " << point;
    }).join();
  }
  EXPECT_GT(point, 3u);
  EXPECT_LT(point, 500u);
}

INSTANTIATE_TEST_SUITE_P(Analyses, CachesAfterAllocationFailure,
                         ::testing::Values(Case{"live", live}, Case{"file", file}, Case{"windowed", windowed}),
                         [](const auto& info) { return std::string(info.param.name); });

// A huge requested size takes what the transform it gets needs (the file's
// values cap it): the work arrays, one stage's twiddles and the spectra, and
// leaves no tables of that size behind on the thread.
TEST(HugeTransform, MemoryFollowsTheTransformNotTheRequest) {
  constexpr std::size_t m = std::size_t{1} << 20;
  std::vector<std::uint8_t> bytes(2 * (m + 4321));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  std::thread([&] {
    const std::size_t before = test::AllocatedBytes();
    test::ResetAllocationPeak();
    {
      Series bins, hz;
      const auto r = AnalyseFileBytes(bytes, 44100, 100000000, {}, bins, hz);
      ASSERT_TRUE(r);
      EXPECT_EQ(bins.count(), m / 2);
      EXPECT_EQ(hz.count(), m / 2);
    }
    const std::size_t peak = test::AllocationPeakBytes() - before;
    const std::size_t kept = test::AllocatedBytes() - before;
    // 8 bytes each: re, im and the first stage's twiddles (3 M), the levels
    // (M/2), X and Y of both spectra (2 M), growth of a vector on the way.
    EXPECT_LE(peak, 40 * m) << "peak " << peak / (1 << 20) << " MiB";
    EXPECT_LT(kept, std::size_t{64} << 10) << "kept " << kept << " bytes";
  }).join();
}

// Labels and point colours: each point keeps its own, and a point added
// when memory runs out leaves the series as it was.
TEST(SeriesPoints, LabelsColoursAndAFailedAppend) {
  Series s(7);
  s.add(1.0);
  s.addXY(5.0, 2.0, "T");
  s.setColour(9);
  s.add(3.0);
  EXPECT_EQ(s.count(), 3u);
  EXPECT_EQ(s.label(0), "");
  EXPECT_EQ(s.label(1), "T");
  EXPECT_EQ(s.label(2), "");
  EXPECT_EQ(s.pointColour(0), 7u);
  EXPECT_EQ(s.pointColour(1), 7u);
  EXPECT_EQ(s.pointColour(2), 9u);
  EXPECT_EQ(s.x(1), 5.0);
  EXPECT_EQ(s.x(2), 2.0);

  for (std::size_t point = 0; point < 6; ++point) {
    Series t(3);
    for (int i = 0; i < 8; ++i)  // a full vector: the next point makes it grow
      t.addXY(i, 10.0 * i, i == 2 ? "L" : "");
    t.setColour(4);
    test::FailAllocationAfter(point);
    try {
      t.addXY(99, 990, "M");
    } catch (const std::bad_alloc&) {
    }
    if (test::StopFailingAllocations()) {
      ASSERT_EQ(t.count(), 8u) << point;
    } else {
      ASSERT_EQ(t.count(), 9u) << point;
    }
    t.add(7.0);
    const std::size_t last = t.count() - 1;
    EXPECT_EQ(t.x(last), double(last)) << point;
    EXPECT_EQ(t.y(last), 7.0) << point;
    EXPECT_EQ(t.label(2), "L") << point;
    EXPECT_EQ(t.pointColour(4), 3u) << point;
    EXPECT_EQ(t.pointColour(last), 4u) << point;
  }
}

}  // namespace
}  // namespace dtmf
