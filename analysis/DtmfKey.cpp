#include "DtmfKey.h"

#include <charconv>
#include <cmath>

namespace dtmf {
namespace {

// Strict window around one table tone; the bound is the integer tone times the factor.
bool within(double f, int tone, const DtmfTolerance& t) {
  return t.lower * tone < f && f < t.upper * tone;
}

// A whole number, rounded half away from zero, no grouping.
std::string wholeNumber(double value) {
  char buffer[400];
  const double rounded = std::round(value);
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, rounded == 0.0 ? 0.0 : rounded, std::chars_format::fixed, 0).ptr;
  return std::string(buffer, end);
}

}  // namespace

std::string MatchDtmfKey(double f1, double f2, const DtmfTolerance& tolerance) {
  for (std::size_t k = 0; k < kDtmfKeys.size(); ++k) {
    const int lo = dtmf_low[k];
    const int hi = dtmf_high[k];
    if ((within(f1, hi, tolerance) && within(f2, lo, tolerance)) ||
        (within(f1, lo, tolerance) && within(f2, hi, tolerance)))
      return std::string(1, kDtmfKeys[k]);
  }
  return std::string(tolerance.noKey);
}

std::string FormatGrouped2(double value, const NumberFormat& format) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  // Digits and point in the C form whatever the process's locale (snprintf
  // would take the locale's decimal mark, which the loop below would not find).
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 2).ptr;
  const std::string digits(buffer, end);
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  const std::string fraction = digits.substr(point + 1);

  std::string out;
  if (value < 0 && digits.find_first_not_of("0.") != std::string::npos) out += '-';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += format.thousands;
    out += whole[i];
  }
  out += format.decimal;
  out += fraction;
  return out;
}

std::string FormatDtmfReport(std::string_view key, double A1, double F1, double A2, double F2,
                             const NumberFormat& format) {
  std::string report = "DTMF(";
  report += key;
  report += "):  A1= ";
  report += FormatGrouped2(A1, format);
  report += " [" + wholeNumber(F1) + " Hz]  A2= ";
  report += FormatGrouped2(A2, format);
  report += " [" + wholeNumber(F2) + " Hz]";
  return report;
}

}  // namespace dtmf
