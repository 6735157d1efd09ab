/*
 * Tests the key decision on hand-built spectra of 1024 levels at 44100 Hz: a peak at the bin
 * nearest each tone of every key, silence, off-table tones and a zero rate, tied maxima, the
 * strict edges of both tolerances, and the report's rounding and locale separators.
 */
#include "DtmfKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dtmf {
namespace {

constexpr double kFd = 44100.0;
constexpr std::size_t kBins = 1024;  // df = 43.06640625 Hz

std::size_t nearestBin(double hz) {
  // Rounds to the nearest bin: 770 Hz gives 770*1024/44100 = 17.88, bin 18, and 1336 Hz gives
  // 31.02, bin 31.
  return static_cast<std::size_t>(std::lround(hz * kBins / kFd));
}

// A silent spectrum with two peaks at the bins nearest the given tones.
std::vector<double> twoPeaks(double hzA, double levelA, double hzB, double levelB) {
  // -145 is the level a silent bin gets, so only the two planted bins stand out.
  std::vector<double> levels(kBins, -145.0);
  levels[nearestBin(hzA)] = levelA;
  levels[nearestBin(hzB)] = levelB;
  return levels;
}

TEST(DecideDtmfKey, EveryKeyInBothOrders) {
  for (std::size_t k = 0; k < kDtmfKeys.size(); ++k) {
    const std::string expected(1, kDtmfKeys[k]);
    for (bool lowStronger : {true, false}) {
      // The stronger peak is always 20 and the weaker 10, so A1 and A2 stay fixed while F1 moves
      // between the low and the high tone.
      const auto levels = twoPeaks(dtmf_low[k], lowStronger ? 20.0 : 10.0, dtmf_high[k], lowStronger ? 10.0 : 20.0);
      const DtmfDecision d = DecideDtmfKey(levels, kFd, kAnalyserTolerance);
      EXPECT_EQ(d.key, expected) << "low stronger " << lowStronger;
      EXPECT_EQ(d.A1, 20.0);
      EXPECT_EQ(d.A2, 10.0);
      // F1 is the peak's bin times the spacing, e.g. bin 18 gives 18*43.06640625 = 775.1953125 Hz
      // for a 770 Hz tone.
      EXPECT_EQ(d.F1, nearestBin(lowStronger ? dtmf_low[k] : dtmf_high[k]) * (kFd / kBins));
    }
  }
}

TEST(DecideDtmfKey, DisplayGetsEveryBinInOrder) {
  const auto levels = twoPeaks(770, 12.5, 1336, 9.75);
  std::vector<std::pair<double, double>> shown;
  const DtmfDecision d =
      DecideDtmfKey(levels, kFd, kAnalyserTolerance, [&](double f, double v) { shown.emplace_back(f, v); });
  // The display callback is called once per bin, in bin order, with the level as it is, not
  // clipped.
  ASSERT_EQ(shown.size(), kBins);
  EXPECT_EQ(shown[18].first, 18 * 43.06640625);
  EXPECT_EQ(shown[18].second, 12.5);
  EXPECT_EQ(shown[0].second, -145.0);
  EXPECT_EQ(d.key, "5");
  // Frequencies are rounded to whole Hz in the report: 775.195 shows as 775 and 31*43.0664 =
  // 1335.06 as 1335.
  EXPECT_EQ(FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2), "DTMF(5):  A1= 12.50 [775 Hz]  A2= 9.75 [1335 Hz]");
}

TEST(DecideDtmfKey, NoKeyCases) {
  struct Case {
    const char* name;
    std::vector<double> levels;
    double fd;
  };
  std::vector<double> lowPair = twoPeaks(697, 10, 852, 5);
  std::vector<double> offTable = twoPeaks(500, 10, 1336, 5);
  // No case has a key: the analyser tolerance then gives "not" and the component tolerance an
  // empty key. With Fd 0 every bin lies at 0 Hz.
  const std::vector<Case> cases{{"both peaks in the low group", lowPair, kFd},
                                {"one tone off the table", offTable, kFd},
                                {"silence", std::vector<double>(kBins, -145.0), kFd},
                                {"Fd 0", twoPeaks(770, 10, 1336, 5), 0.0}};
  for (const Case& c : cases) {
    const DtmfDecision d = DecideDtmfKey(c.levels, c.fd, kAnalyserTolerance);
    EXPECT_EQ(d.key, "not") << c.name;
    EXPECT_EQ(DecideDtmfKey(c.levels, c.fd, kComponentTolerance).key, "") << c.name;
  }
}

TEST(DecideDtmfKey, SilenceAndEqualMaxima) {
  const std::vector<double> silence(kBins, -145.0);
  DtmfDecision d = DecideDtmfKey(silence, kFd, kAnalyserTolerance);
  EXPECT_EQ(d.A1, -145.0);
  EXPECT_EQ(d.F1, 0.0);
  // Without a distinct second peak A2 is -1000 and F2 is 0, and the report groups it with the
  // default comma as -1,000.00.
  EXPECT_EQ(d.A2, -1000.0);
  EXPECT_FALSE(d.hasSecondPeak);
  EXPECT_EQ(FormatDtmfReport(d.key, d.A1, d.F1, d.A2, d.F2), "DTMF(not):  A1= -145.00 [0 Hz]  A2= -1,000.00 [0 Hz]");

  // Two equal maxima: the lower frequency is the first peak and the other
  // cannot be the second; the second is the next lower level, highest bin first.
  std::vector<double> levels(16, 0.0);
  levels[3] = 50.0;
  levels[9] = 50.0;
  levels[2] = 7.0;
  levels[12] = 7.0;
  // 16 bins at 1600 Hz are 100 Hz apart: bin 3 is 300 Hz and bin 12 is 1200 Hz.
  d = DecideDtmfKey(levels, 1600.0, kAnalyserTolerance);
  EXPECT_EQ(d.F1, 300.0);
  EXPECT_EQ(d.A2, 7.0);
  EXPECT_EQ(d.F2, 1200.0);

  const DtmfDecision zero = DecideDtmfKey(twoPeaks(770, 10, 1336, 5), 0.0, kAnalyserTolerance);
  EXPECT_EQ(zero.F1, 0.0);
  EXPECT_EQ(zero.F2, 0.0);
}

TEST(MatchDtmfKey, ToleranceEdgesAreStrict) {
  struct Case {
    double f1, f2;
    const char* analyser;
    const char* component;
  };
  const double lo = 697, hi = 1209;
  // The analyser accepts a tone only strictly inside 2% of the table value (0.98 and 1.02 times
  // fail, the next double inward passes); the component still accepts 3% off but not 4%. The order
  // of the two tones does not matter, and 1633 Hz gives the lower-case keys c and d.
  const std::vector<Case> cases{
      {lo, hi, "1", "1"},
      {0.98 * lo, hi, "not", "1"},
      {std::nextafter(0.98 * lo, 1e9), hi, "1", "1"},
      {1.02 * lo, hi, "not", "1"},
      {std::nextafter(1.02 * lo, 0.0), hi, "1", "1"},
      {0.97 * lo, hi, "not", "1"},
      {0.96 * lo, hi, "not", ""},
      {1.04 * lo, hi, "not", ""},
      {hi, 0.97 * lo, "not", "1"},
      {941, 1209, "*", "*"},
      {941, 1477, "#", "#"},
      {1336, 941, "0", "0"},
      {852, 1633, "c", "c"},
      {1633, 941, "d", "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchDtmfKey(c.f1, c.f2, kAnalyserTolerance), c.analyser) << c.f1 << " " << c.f2;
    EXPECT_EQ(MatchDtmfKey(c.f1, c.f2, kComponentTolerance), c.component) << c.f1 << " " << c.f2;
  }
}

TEST(FormatDtmfReport, UsesTheLocaleSeparators) {
  struct Case {
    NumberFormat format;
    double a1, a2;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{".", ","}, 12.5, 9.75, "DTMF(5):  A1= 12.50 [775 Hz]  A2= 9.75 [1335 Hz]"},
      {{",", "\u00a0"}, 12.5, -1234.567, "DTMF(5):  A1= 12,50 [775 Hz]  A2= -1\u00a0234,57 [1335 Hz]"},
      {{",", "."}, 1234567.0, -0.001, "DTMF(5):  A1= 1.234.567,00 [775 Hz]  A2= 0,00 [1335 Hz]"},
      {{".", ","}, -1000.0, 999.999, "DTMF(5):  A1= -1,000.00 [775 Hz]  A2= 1,000.00 [1335 Hz]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDtmfReport("5", c.a1, 775.1953125, c.a2, 1335.05859375, c.format), c.expected);
  // The default separators are a point and a comma; 0.5 Hz rounds up to 1 and 2.5 Hz to 3.
  EXPECT_EQ(FormatDtmfReport("", 1, 0.5, 2, 2.5), "DTMF():  A1= 1.00 [1 Hz]  A2= 2.00 [3 Hz]");
}

}  // namespace
}  // namespace dtmf
