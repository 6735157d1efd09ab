#pragma once
// The DTMF key decision on a dB spectrum and the one-line key report.
// Stateless: may run on any thread.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dtmf {

inline constexpr std::string_view kDtmfKeys = "1234567890*#abcd";
// Keys of a text are sounded one every kKeyPeriodMs (the component and the
// analyser's tone generator alike).
inline constexpr int kKeyPeriodMs = 350;
inline constexpr std::array<int, 16> dtmf_low{697, 697, 697, 770, 770, 770, 852, 852,
                                              852, 941, 941, 941, 697, 770, 852, 941};
inline constexpr std::array<int, 16> dtmf_high{1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336,
                                               1477, 1336, 1209, 1477, 1633, 1633, 1633, 1633};

// Relative tolerance window (strict bounds) and the text used when no key matches.
struct DtmfTolerance {
  double lower;
  double upper;
  std::string_view noKey;
};
inline constexpr DtmfTolerance kAnalyserTolerance{0.98, 1.02, "not"};
inline constexpr DtmfTolerance kComponentTolerance{0.96, 1.04, ""};

struct DtmfDecision {
  double A1 = -1000.0;  // strongest level, dB
  double F1 = 0.0;      // its frequency, Hz
  double A2 = -1000.0;  // second peak level (stays -1000 when every level equals A1)
  double F2 = 0.0;      // its frequency (0 when there is no second peak)
  bool hasSecondPeak = false;
  std::string key;  // one key character, or the no-key text
};

// Frequency of the key tones that match (F1, F2), or the no-key text.
std::string MatchDtmfKey(double f1, double f2, const DtmfTolerance& tolerance);

// Decides the key of a spectrum of levels.size() bins at frame rate fd.
// Bin i lies at i * fd / M Hz. display(f, level) is called for every bin in
// ascending order during the first pass (the caller's display series).
template <class Display>
DtmfDecision DecideDtmfKey(std::span<const double> levels, double fd, const DtmfTolerance& tolerance,
                           Display&& display) {
  DtmfDecision d;
  const std::size_t m = levels.size();
  const double df = fd / static_cast<double>(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double v = levels[i];
    const double f = static_cast<double>(i) * df;
    display(f, v);
    if (v > d.A1) {
      d.A1 = v;
      d.F1 = f;
    }
  }
  for (std::size_t i = m; i-- > 0;) {
    const double v = levels[i];
    if (v > d.A2 && v != d.A1) {
      d.A2 = v;
      d.F2 = static_cast<double>(i) * df;
      d.hasSecondPeak = true;
    }
  }
  d.key = MatchDtmfKey(d.F1, d.F2, tolerance);
  return d;
}

inline DtmfDecision DecideDtmfKey(std::span<const double> levels, double fd, const DtmfTolerance& tolerance) {
  return DecideDtmfKey(levels, fd, tolerance, [](double, double) {});
}

// The locale's separators for report numbers (UTF-8 strings; either may be
// more than one byte, e.g. a no-break space).
struct NumberFormat {
  std::string decimal = ".";
  std::string thousands = ",";
};

// A number with exactly two decimals and thousands grouping: -1000 -> "-1,000.00".
std::string FormatGrouped2(double value, const NumberFormat& format);

// "DTMF(key):  A1= a [f Hz]  A2= a [f Hz]"
std::string FormatDtmfReport(std::string_view key, double A1, double F1, double A2, double F2,
                             const NumberFormat& format = {});

}  // namespace dtmf
