#include "base/handle_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// Texts held in a list, their handles positions plus one; far more than the
// set expected at first, so it grows many times on the way.
TEST(HandleSet, FindsEachTextByItsHandleAcrossGrowth) {
  std::vector<std::string> texts;
  texts.reserve(20000);
  for (int i = 0; i < 20000; ++i) texts.push_back("text " + std::to_string(i % 15000));
  const auto text_of = [&](std::uint64_t handle) -> std::string_view { return texts[handle - 1]; };
  HandleSet set(text_of);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::uint64_t earlier = set.insert(i + 1);
    // The second 5,000 repeat the first, and are not taken.
    EXPECT_EQ(earlier, i < 15000 ? 0 : i - 15000 + 1) << i;
  }
  for (std::size_t i = 0; i < 15000; ++i) EXPECT_EQ(set.find(texts[i]), i + 1);
  EXPECT_EQ(set.find("text 15000"), 0u);
  EXPECT_EQ(set.find(""), 0u);
  EXPECT_EQ(set.find("text 1 "), 0u);
}

}  // namespace
}  // namespace base
