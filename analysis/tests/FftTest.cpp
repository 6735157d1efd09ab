/*
 * Checks the transform against direct sums and worked values. It covers RunFFT over several sizes,
 * window types and both directions, including sizes above the tables a thread keeps, and the
 * analyser and component size rules. It also covers window weights, how many levels MakeSpectrum
 * appends and on what dB scale, and FilterSeries' smoothing from zero.
 */
#include "FFT_Func.h"
#include "Series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace dtmf {
namespace {

// A direct O(n²) DFT used as the reference. Each sample, real and imaginary, is weighted by
// WindowWeight before the sum, and the angle carries -direction, so direction 1 is the forward
// transform; bins come out in natural order and unscaled.
std::vector<std::complex<double>> naiveDft(const std::vector<double>& re, const std::vector<double>& im, int direction,
                                           int windowType) {
  const int n = static_cast<int>(re.size());
  std::vector<std::complex<double>> out(re.size());
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum;
    for (int m = 0; m < n; ++m) {
      const double w = WindowWeight(windowType, m, n);
      const double angle = -direction * 2.0 * std::numbers::pi * m * k / n;
      sum += std::complex<double>(re[m] * w, im[m] * w) * std::polar(1.0, angle);
    }
    out[static_cast<std::size_t>(k)] = sum;
  }
  return out;
}

class RunFftAgainstDft : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(RunFftAgainstDft, MatchesNaiveDftInNaturalOrder) {
  const auto [size, windowType, direction] = GetParam();
  // Seeding by size gives each case its own data while keeping every run reproducible.
  std::mt19937 rng(1234u + static_cast<unsigned>(size));
  std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
  std::vector<double> re(static_cast<std::size_t>(size));
  std::vector<double> im(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    re[static_cast<std::size_t>(i)] = dist(rng);
    im[static_cast<std::size_t>(i)] = dist(rng);
  }
  const auto expected = naiveDft(re, im, direction, windowType);
  int n = size;
  RunFFT(re.data(), im.data(), n, windowType, direction);
  ASSERT_EQ(n, size);
  for (int k = 0; k < size; ++k) {
    // The tolerance grows with the size, since rounding error in both sums grows with the number
    // of terms.
    EXPECT_NEAR(re[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)].real(), 1e-6 * size) << k;
    EXPECT_NEAR(im[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)].imag(), 1e-6 * size) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(SizesWindowsDirections, RunFftAgainstDft,
                         ::testing::Values(std::make_tuple(2, 5, 1), std::make_tuple(8, 5, 1),
                                           std::make_tuple(64, 1, 1), std::make_tuple(256, 2, 1),
                                           std::make_tuple(512, 3, -1), std::make_tuple(1024, 4, 1),
                                           std::make_tuple(2048, 5, -1)));

// Above the size whose tables a thread keeps, the tables are made per call:
// the same transform, checked at sampled bins against the direct sum.
TEST(RunFft, SizesAboveTheKeptTablesMatchTheDft) {
  const int size = 2 * kCachedFftSize;
  std::mt19937 rng(77u);
  std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
  std::vector<double> re(static_cast<std::size_t>(size)), im(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    re[static_cast<std::size_t>(i)] = dist(rng);
    im[static_cast<std::size_t>(i)] = dist(rng);
  }
  const std::vector<double> re0 = re, im0 = im;
  int n = size;
  RunFFT(re.data(), im.data(), n, 3, 1);
  ASSERT_EQ(n, size);
  // A direct sum costs size terms per bin, so only a few bins are checked: the edges, the middle
  // one at size/2 and some scattered ones.
  for (int k : {0, 1, 2, 3, 1000, 4097, size / 2, size - 1}) {
    std::complex<double> sum;
    for (int m = 0; m < size; ++m) {
      const double w = WindowWeight(3, m, size);
      // m*k is formed in long long and reduced modulo size before scaling, so the product cannot
      // overflow int and the angle stays below 2π, keeping its rounding error small.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(static_cast<long long>(m) * k % size) / size;
      sum += std::complex<double>(re0[static_cast<std::size_t>(m)] * w, im0[static_cast<std::size_t>(m)] * w) *
             std::polar(1.0, angle);
    }
    EXPECT_NEAR(re[static_cast<std::size_t>(k)], sum.real(), 1e-6 * size) << k;
    EXPECT_NEAR(im[static_cast<std::size_t>(k)], sum.imag(), 1e-6 * size) << k;
  }
}

TEST(RunFft, ForwardThenInverseGivesNTimesTheInput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> re(512), im(512);
  for (auto& v : re) v = dist(rng);
  for (auto& v : im) v = dist(rng);
  const auto re0 = re;
  const auto im0 = im;
  int n = 512;
  RunFFT(re.data(), im.data(), n, 5, +1);
  // The inverse is unscaled: forward then inverse returns the input times n = 512, and window 5
  // applies no weights that would scale it further.
  RunFFT(re.data(), im.data(), n, 5, -1);
  for (std::size_t i = 0; i < re.size(); ++i) {
    EXPECT_NEAR(re[i], 512.0 * re0[i], 1e-9);
    EXPECT_NEAR(im[i], 512.0 * im0[i], 1e-9);
  }
}

TEST(RunFft, TransformSizeRule) {
  // In these pairs, a request at most one above a power of two takes that power (257 → 256, 5 → 4,
  // 3 → 2), and a larger one takes the next power (258 → 512, 6 → 8), never less than 2. The
  // component rule halves that (1000 → 1024 → 512, 1 → 2 → 1).
  const std::vector<std::pair<int, int>> analyser{{2048, 2048}, {257, 256}, {258, 512}, {5, 4},
                                                  {6, 8},       {3, 2},     {1, 2},     {0, 2}};
  for (auto [n, expected] : analyser) EXPECT_EQ(FftSize(n), expected) << n;
  const std::vector<std::pair<int, int>> component{{2048, 1024}, {1000, 512}, {2, 1}, {1, 1}};
  for (auto [n, expected] : component) EXPECT_EQ(FftSize(n, FftSizeRule::Component), expected) << n;
}

TEST(RunFft, WindowWeights) {
  // For types 1 to 4, w(k) equals w(64-k), so the weights are symmetric about sample n/2; type 3
  // starts at 0.02342, not at 0.
  EXPECT_NEAR(WindowWeight(3, 0, 1024), 0.02342, 1e-12);
  for (int type = 1; type <= 4; ++type)
    for (int k = 1; k < 64; ++k) EXPECT_NEAR(WindowWeight(type, k, 64), WindowWeight(type, 64 - k, 64), 1e-12);
  // A rectangular window leaves the samples as they are: the DFT of a unit
  // impulse is flat.
  std::vector<double> impulse{1, 0, 0, 0}, zero(4, 0.0);
  int n = 4;
  RunFFT(impulse.data(), zero.data(), n, 5, 1);
  for (double v : impulse) EXPECT_DOUBLE_EQ(v, 1.0);
}

// One MakeSpectrum case: the points in the source, the requested size, the size rule and the
// number of levels expected.
struct SizeCase {
  std::size_t points;
  int requested;
  FftSizeRule rule;
  std::size_t expected;
};

class SpectrumSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SpectrumSizes, AppendsHalfTheTransform) {
  const SizeCase c = GetParam();
  Series source, target;
  for (std::size_t i = 0; i < c.points; ++i) source.add(static_cast<double>(i % 7));
  MakeSpectrum(source, target, c.requested, SpectrumOptions{5, c.rule});
  EXPECT_EQ(target.count(), c.expected);
}

// Levels are half the transform. The request goes through the size rule, and the transform is then
// held to the largest power of two the points fill. 3005 points allow 2048, so requests of 2048
// and 16384 both give 1024 levels, while 1500 points give 512 and 1000 points give 256. The
// component rule halves the transform, so one point then gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumSizes,
    ::testing::Values(SizeCase{3005, 2048, FftSizeRule::Analyser, 1024},
                      SizeCase{3005, 16384, FftSizeRule::Analyser, 1024},
                      SizeCase{3005, 1000, FftSizeRule::Analyser, 512}, SizeCase{3005, 32, FftSizeRule::Analyser, 16},
                      SizeCase{1500, 2048, FftSizeRule::Analyser, 512},
                      SizeCase{1000, 2048, FftSizeRule::Analyser, 256},
                      SizeCase{1, 2048, FftSizeRule::Analyser, 1},  // padded to a two-point transform
                      SizeCase{0, 2048, FftSizeRule::Analyser, 0}, SizeCase{3005, 2048, FftSizeRule::Component, 512},
                      SizeCase{1, 2048, FftSizeRule::Component, 0}),
    [](const auto& info) {
      const SizeCase& c = info.param;
      return std::to_string(c.points) + "Points_Request" + std::to_string(c.requested) +
             (c.rule == FftSizeRule::Analyser ? "_Analyser" : "_Component");
    });

TEST(MakeSpectrum, ConstantInputHasOnlyADcLevel) {
  Series source, target;
  for (int i = 0; i < 2048; ++i) source.add(1000.0);
  MakeSpectrum(source, target, 2048, false);
  ASSERT_EQ(target.count(), 1024u);
  // The level is 20·log10(|X|/N + 0.000001) − 25. A constant 1000 gives |X|/N = 1000 at bin 0, so
  // 60 − 25 = 35 dB, and an empty bin gives 20·log10(0.000001) − 25 = −145.
  EXPECT_NEAR(target.y(0), 20.0 * std::log10(1000.0 + 0.000001) - 25.0, 1e-9);
  EXPECT_NEAR(target.y(0), 35.0, 1e-6);
  for (std::size_t k = 1; k < target.count(); ++k) ASSERT_NEAR(target.y(k), -145.0, 1e-3) << k;
}

TEST(MakeSpectrum, CosineAtABinPeaksThereAndXContinuesFromTheTarget) {
  const int m = 1024;
  const double amplitude = 300.0;
  const int bin = 37;
  Series source, target;
  for (int i = 0; i < m; ++i) source.add(amplitude * std::cos(2.0 * std::numbers::pi * bin * i / m));
  // The target already holds two points, and appended levels take X from the target's count, so
  // the first new level has X 2.
  target.add(99.0);
  target.add(98.0);
  MakeSpectrum(source, target, m, false);
  ASSERT_EQ(target.count(), 2u + m / 2);
  std::size_t best = 2;
  for (std::size_t k = 2; k < target.count(); ++k) {
    EXPECT_EQ(target.x(k), static_cast<double>(k));
    if (target.y(k) > target.y(best)) best = k;
  }
  EXPECT_EQ(best - 2, static_cast<std::size_t>(bin));
  // A cosine's energy splits between bin 37 and its mirror bin 987, so the peak holds half the
  // amplitude, 150.
  EXPECT_NEAR(target.y(best), 20.0 * std::log10(amplitude / 2 + 0.000001) - 25.0, 1e-9);
}

TEST(MakeSpectrum, WindowedSpectrumDiffersFromRectangular) {
  Series source, plain, windowed;
  for (int i = 0; i < 256; ++i) source.add(std::sin(i * 0.3) * 100.0);
  MakeSpectrum(source, plain, 256, false);
  MakeSpectrum(source, windowed, 256, true);
  ASSERT_EQ(plain.count(), windowed.count());
  EXPECT_NE(plain.y(0), windowed.y(0));
}

struct FilterCase {
  std::vector<double> ys;
  double factor;
  std::vector<double> expected;
};

class FilterSeriesCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterSeriesCases, SmoothsFromZeroKeepingX) {
  const FilterCase c = GetParam();
  Series source, target;
  for (std::size_t i = 0; i < c.ys.size(); ++i) source.addXY(10.0 * static_cast<double>(i) + 0.5, c.ys[i]);
  // Each output is f·previous + (1 − f)·value, starting from 0: factor 0.1 on 10, 10, 10 gives 9,
  // then 0.1·9 + 9 = 9.9, then 9.99. A factor of 1 holds every output at 0, and a negative factor
  // is used as given (-0.5 on 2 gives 3, then 1.5).
  FilterSeries(source, target, c.factor);
  ASSERT_EQ(target.count(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(target.y(i), c.expected[i], 1e-12) << i;
    EXPECT_EQ(target.x(i), source.x(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterSeriesCases,
                         ::testing::Values(FilterCase{{}, 0.1, {}}, FilterCase{{10, 10, 10}, 0.1, {9, 9.9, 9.99}},
                                           FilterCase{{8, 8}, 1.25, {6, 7.5}},  // as 0.25
                                           FilterCase{{5, 6, 7}, 1.0, {0, 0, 0}},
                                           FilterCase{{5, -6, 7}, 0.0, {5, -6, 7}}, FilterCase{{2, 2}, -0.5, {3, 1.5}},
                                           FilterCase{{4, 4}, 3.0, {4, 4}}),  // 3 -> 0
                         [](const auto& info) {
                           // "3Values_Factor0p1", "2Values_FactorMinus0p5", ...
                           std::string factor = std::to_string(info.param.factor);
                           // std::to_string prints six decimals, so trailing zeros are cut and a
                           // bare point left behind is dropped (1.000000 becomes 1). The point and
                           // the sign then become letters, since parameter names take only
                           // letters, digits and underscores.
                           factor.erase(factor.find_last_not_of('0') + 1);
                           if (factor.back() == '.') factor.pop_back();
                           for (char& ch : factor)
                             if (ch == '.') ch = 'p';
                           if (factor[0] == '-') factor = "Minus" + factor.substr(1);
                           return std::to_string(info.param.ys.size()) + "Values_Factor" + factor;
                         });

TEST(FilterSeries, EmptySourceLeavesTargetAlone) {
  Series source, target;
  target.add(1.0);
  FilterSeries(source, target, 0.1);
  // An empty source appends nothing and leaves the target's earlier point in place.
  EXPECT_EQ(target.count(), 1u);
}

}  // namespace
}  // namespace dtmf
