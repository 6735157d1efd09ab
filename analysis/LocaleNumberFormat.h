#pragma once
// The separators of report numbers from the user's locale: one rule for every
// program, whichever library tells the locale (QLocale in the windows and the
// component, the C library in dtmf-report). Standard library only.

#include "DtmfKey.h"

#include <clocale>
#include <string_view>

namespace dtmf {

// A locale's decimal point and group separator (UTF-8, either may be more
// than one byte); one the locale leaves empty keeps the default, a point or a
// comma (the C and POSIX locales have no group separator and group with a
// comma). Any thread.
inline NumberFormat LocaleNumberFormat(std::string_view decimalPoint, std::string_view groupSeparator) {
  NumberFormat format;
  if (!decimalPoint.empty()) format.decimal = decimalPoint;
  if (!groupSeparator.empty()) format.thousands = groupSeparator;
  return format;
}

// The same from the C library's current numeric locale, as setlocale left it.
// Call it on the thread that sets the locale, before others may.
inline NumberFormat CLocaleNumberFormat() {
  const std::lconv* lc = std::localeconv();
  return LocaleNumberFormat(lc->decimal_point ? lc->decimal_point : "", lc->thousands_sep ? lc->thousands_sep : "");
}

}  // namespace dtmf
