/*
 * Checks the text helpers against snprintf and against fixed strings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace vornix {
namespace {

TEST(Text, DecimalIsWhatPrintfsPercentDWrites) {
  for (const std::int32_t v : {0, 7, -1, 10, -10, 99999, 100000, 2445, INT_MAX, INT_MIN, INT_MIN + 1}) {
    char ours[kDecimalCapacity + 4];
    char theirs[32];
    // The fill leaves no zero byte behind, so a terminator that FormatDecimal failed to write
    // could not go unnoticed.
    std::memset(ours, 'x', sizeof ours);
    FormatDecimal(v, ours);
    std::snprintf(theirs, sizeof theirs, "%d", static_cast<int>(v));
    EXPECT_STREQ(ours, theirs);
  }
}

TEST(Text, CopiesAndComparesWholeTexts) {
  EXPECT_TRUE(TextEqual("Intel", "Intel"));
  EXPECT_FALSE(TextEqual("Intel", "Intel "));
  EXPECT_FALSE(TextEqual("Intel", "intel"));
  EXPECT_FALSE(TextEqual("", "Intel"));
  char out[8];
  std::memset(out, 'x', sizeof out);
  CopyText(out, "Intel");
  EXPECT_STREQ(out, "Intel");
  EXPECT_EQ(out[6], 'x') << "nothing past the terminator";
  // The capacity counts the terminator: with 4, three characters of the text are kept and the
  // result is "Int".
  CopyText(out, 4, "Intel");
  EXPECT_STREQ(out, "Int");
  EXPECT_EQ(TextLength(""), 0u);
}

}  // namespace
}  // namespace vornix
