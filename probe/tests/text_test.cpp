/*
 * Pins down the text helpers that the probes use to read version strings: splitting at blanks,
 * reading and writing decimals, and finding a GL version. Each is called directly with no setup or
 * shared state, and unreadable input must give an empty optional rather than a zero.
 */
#include "probe/GlProbe.h"
#include "probe/TextHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rigscout {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitOnSpaces, CutsAtEverySingleBlank) {
  // Empty text gives no pieces at all, whereas a blank at either end of a text adds an empty piece
  // there.
  EXPECT_EQ(split_on_spaces(""), Pieces{});
  EXPECT_EQ(split_on_spaces("CUDA 12.2"), (Pieces{"CUDA", "12.2"}));
  EXPECT_EQ(split_on_spaces("OPENCL  1.2"), (Pieces{"OPENCL", "", "1.2"}));
  EXPECT_EQ(split_on_spaces(" a "), (Pieces{"", "a", ""}));
  EXPECT_EQ(split_on_spaces("OPENCL\v3.0"), (Pieces{"OPENCL\v3.0"}));
}

TEST(Decimal, ReadsTheLeadingNumberOnly) {
  EXPECT_EQ(parse_leading_decimal("536.23"), 536.23);
  EXPECT_EQ(parse_leading_decimal("527.41"), 527.41);
  // Reading stops at the second dot, so the build number plays no part in a comparison.
  EXPECT_EQ(parse_leading_decimal("12.2.138"), 12.2);
  EXPECT_EQ(parse_leading_decimal(" 31.0.101 (beta)"), 31.0);
  EXPECT_EQ(parse_leading_decimal("3"), 3.0);
  EXPECT_EQ(parse_leading_decimal(""), std::nullopt);
  EXPECT_EQ(parse_leading_decimal("N/A"), std::nullopt);
  EXPECT_EQ(parse_leading_decimal("-"), std::nullopt);
}

TEST(Decimal, WritesSixDigitsForAnyVersion) {
  EXPECT_EQ(format_fixed6(3.0), "3.000000");
  EXPECT_EQ(format_fixed6(1.2), "1.200000");
  // 1e300 has 301 digits before the point, and the point with six decimals adds 7, so the result
  // must not depend on a small fixed buffer.
  EXPECT_EQ(format_fixed6(1e300).size(), 301u + 7u);
}

TEST(GlVersionText, ReadsMajorAndMinorFromTheStart) {
  using V = std::optional<std::pair<int, int>>;
  EXPECT_EQ(parse_gl_version("4.5 (Core Profile) Mesa 22.3.6"), (V{{4, 5}}));
  EXPECT_EQ(parse_gl_version("3.2 Mesa 22.3.6"), (V{{3, 2}}));
  // The "OpenGL ES" prefix is skipped, but other leading words are not, and a major number without
  // a minor one is refused.
  EXPECT_EQ(parse_gl_version("OpenGL ES 3.2 Mesa 22.3.6"), (V{{3, 2}}));
  EXPECT_EQ(parse_gl_version("4.6.0 NVIDIA 536.23"), (V{{4, 6}}));
  EXPECT_EQ(parse_gl_version(""), std::nullopt);
  EXPECT_EQ(parse_gl_version("4"), std::nullopt);
  EXPECT_EQ(parse_gl_version("Mesa 22"), std::nullopt);
}

}  // namespace
}  // namespace rigscout
