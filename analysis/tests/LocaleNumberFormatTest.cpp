/*
 * Checks how locale separators become a NumberFormat. LocaleNumberFormat takes the decimal point
 * and group separator strings and keeps "." or "," for each one that is empty. The C locale gives
 * "." and ",", with which FormatGrouped2 writes two decimals and comma groups.
 */
#include "LocaleNumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace dtmf {
namespace {

TEST(LocaleNumberFormat, TakesTheLocaleSeparatorsAndKeepsDefaultsForMissingOnes) {
  struct Case {
    const char* decimalPoint;
    const char* groupSeparator;
    const char* decimal;
    const char* thousands;
  };
  // The last row keeps the default comma as group separator even though it equals the decimal
  // point.
  const std::vector<Case> cases{
      {".", ",", ".", ","},
      {",", ".", ",", "."},
      {",", "\u202f", ",", "\u202f"},  // a narrow no-break space: three bytes
      {"", "", ".", ","},              // the C and POSIX locales have no group separator
      {",", "", ",", ","},
  };
  for (const Case& c : cases) {
    const NumberFormat format = LocaleNumberFormat(c.decimalPoint, c.groupSeparator);
    EXPECT_EQ(format.decimal, c.decimal) << c.decimalPoint << "|" << c.groupSeparator;
    EXPECT_EQ(format.thousands, c.thousands) << c.decimalPoint << "|" << c.groupSeparator;
  }
}

TEST(LocaleNumberFormat, TheCLocaleGroupsWithAComma) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  const NumberFormat format = CLocaleNumberFormat();
  EXPECT_EQ(format.decimal, ".");
  EXPECT_EQ(format.thousands, ",");
  EXPECT_EQ(FormatGrouped2(-1000.0, format), "-1,000.00");
}

}  // namespace
}  // namespace dtmf
