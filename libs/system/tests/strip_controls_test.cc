#include "system/strip_controls.h"

#include <gtest/gtest.h>

namespace qn::system {
namespace {

TEST(StripControls, ControlsGoLengthIsCutBlanksAreTrimmed) {
  EXPECT_EQ(strip_controls("Radeon\tRX\n6800"), "RadeonRX6800");
  EXPECT_EQ(strip_controls("a\x7f"
                           "b\xC2\x85"
                           "c\xC2\x9F"
                           "d\xC2\xA0"),
            "abcd");
  EXPECT_EQ(strip_controls(std::string(200, 'x')), std::string(120, 'x'));
  // Code points are counted, not bytes.
  std::string umlauts;
  for (int i = 0; i < 130; ++i) umlauts += "\xC3\xA4";
  std::string kept;
  for (int i = 0; i < 120; ++i) kept += "\xC3\xA4";
  EXPECT_EQ(strip_controls(umlauts), kept);
  EXPECT_EQ(strip_controls("  card  "), "card");
  EXPECT_EQ(strip_controls("\n\t"), "");
  // The trim comes after the cut: blanks at the cut end are dropped too.
  EXPECT_EQ(strip_controls(std::string(119, 'x') + "  y"), std::string(119, 'x'));
}

}  // namespace
}  // namespace qn::system
