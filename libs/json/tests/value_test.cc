// Trees: what the tree parse keeps, and that text goes out as it came in.

#include "json/value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses text into trees, inspects what they hold and writes them out again. The tests cover the
// three kinds of number, member order, the two ways to treat repeated keys, and a round trip
// through text. Here -0, 1e2 and 18446744073709551616 all become floating point, which is why 1e2
// comes out as 100.0.
TEST(Tree, NumbersKeepTheirThreeKinds) {
  auto v = json::parse(
               "[0,18446744073709551615,-1,-9223372036854775808,-0,1.5,1e2,"
               "18446744073709551616]")
               .value();
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[1].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(v[2].is_number_integer() && !v[2].is_number_unsigned());
  EXPECT_EQ(v[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(v[4].is_number_float());
  EXPECT_TRUE(std::signbit(v[4].get<double>()));
  EXPECT_TRUE(v[5].is_number_float());
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_TRUE(v[7].is_number_float());
  EXPECT_EQ(json::write(v),
            "[0,18446744073709551615,-1,-9223372036854775808,-0.0,1.5,100.0,"
            "1.8446744073709552e19]");
}

// Sorting reaches nested objects and works on a copy. With KeepLast the repeated a takes the new
// value 3 but keeps its first place, ahead of b.
TEST(Tree, MembersKeepTheirOrderAndRepeatsAreAChoice) {
  auto v = json::parse("{\"b\":1,\"a\":{\"z\":[],\"y\":\"\\u00e9\"}}").value();
  EXPECT_EQ(json::write(v), "{\"b\":1,\"a\":{\"z\":[],\"y\":\"\xC3\xA9\"}}");
  EXPECT_EQ(json::write(json::sorted_copy(v)), "{\"a\":{\"y\":\"\xC3\xA9\",\"z\":[]},\"b\":1}");

  const std::string repeated = "{\"a\":1,\"b\":2,\"a\":3}";
  EXPECT_EQ(json::parse(repeated).error().text(), "duplicate field `a` at line 1 column 16");
  auto last = json::parse(repeated, {json::DuplicateKeys::KeepLast}).value();
  EXPECT_EQ(json::write(last), "{\"a\":3,\"b\":2}");
}

TEST(Tree, ManyMembersAndManyRepeats) {
  std::string text = "{";
  for (int i = 0; i < 5000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // One repeat after 5000 distinct keys: KeepLast must replace k17 and leave the count at 5000.
  text += "\"k17\":0}";
  EXPECT_EQ(json::parse(text).error().message, "duplicate field `k17`");
  auto last = json::parse(text, {json::DuplicateKeys::KeepLast}).value();
  EXPECT_EQ(last.size(), 5000u);
  EXPECT_EQ(last["k17"], 0);
}

TEST(Tree, ATreeInsideARecordField) {
  auto v = json::read<std::vector<json::Value>>("[{\"status\":\"busy\"},3]").value();
  EXPECT_EQ(v[0]["status"], "busy");
  EXPECT_EQ(v[1], 3);
}

// The first writing may differ from the input, as with 1E3 or loose spacing, so the second writing
// is compared with the first. The trees are compared as well.
TEST(RoundTrip, WrittenTextReadsToTheSameTree) {
  const char* texts[] = {
      "{\"a\":[1,-2,3.25,true,false,null,\"\\u0000\\ud83d\\ude00/\"],\"\":{}}",
      " [ [ ] , { } , \"\\t\" , 1E3 , -0.0 , 5e-324 ] ",
  };
  for (const char* text : texts) {
    auto first = json::parse(text);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    std::string written = json::write(*first);
    auto second = json::parse(written);
    ASSERT_TRUE(second.has_value()) << written;
    EXPECT_EQ(json::write(*second), written);
    EXPECT_EQ(*second, *first);
  }
}

}  // namespace
