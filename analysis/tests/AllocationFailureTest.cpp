// What the analysis leaves behind when memory runs out part way: every
// allocation of a run is made to fail in turn, on a thread whose transform
// caches start empty, and the next run on that thread must give the result of
// an undisturbed one.

#include "AllocFault.h"
#include "FFT_Func.h"
#include "FileAnalysis.h"
#include "LiveAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

namespace dtmf {
namespace {

// Key 5 in a live-sized stereo block.
std::vector<std::int16_t> keyFiveBlock()
{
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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::int16_t>& block()
{
    static const std::vector<std::int16_t> b = keyFiveBlock();
    return b;
}

Outcome live()
{
    const LiveAnalysis a = ComputeLiveAnalysis(block(), block().size(), 2048);
    return {a.decision.key, a.levels};
}

Outcome file()
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block().data());
    Series bins, hz;
    const auto r = AnalyseFileBytes({bytes, 2 * block().size()}, 44100, 4096, {}, bins, hz);
    Outcome o;
    if (r)
        o.key = r->decision.key;
    o.levels.assign(bins.ys().begin(), bins.ys().end());
    return o;
}

// The windowed transform (window weights are cached too) of the same block.
Outcome windowed()
{
    std::vector<double> re(block().begin(), block().begin() + 1024);
    std::vector<double> levels;
    SpectrumOfSamples(re, kWindowBlackmanHarris4, FftSizeRule::Analyser, levels);
    return {"", levels};
}

class CachesAfterAllocationFailure : public ::testing::TestWithParam<Case> {};

TEST_P(CachesAfterAllocationFailure, NextRunOnTheThreadIsUndisturbed)
{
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

} // namespace
} // namespace dtmf
