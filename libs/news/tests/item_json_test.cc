/*
 * Checks the JSON form in which a list of news items is stored as text: items_json writes it and
 * read_items_json reads it back. The writer has one exact output, while the reader accepts looser
 * input but answers nullopt for the whole text when any part is wrong.
 */
#include "news/item_json.h"

#include <gtest/gtest.h>

namespace news {
namespace {

TEST(ItemsJson, WritesCompactMembersInOrderWithNulls) {
  EXPECT_EQ(items_json({}), "[]");
  // Quotes, backslashes and control characters are escaped, but byte 7F and the UTF-8 letter go
  // out unchanged.
  EXPECT_EQ(items_json({Item{"T \"q\"\\", std::nullopt, "a\tb\x01\x7F\u00E9", "https://x/"},
                        Item{"U", "5 Mar 2025", "", std::nullopt}}),
            "[{\"title\":\"T \\\"q\\\"\\\\\",\"date\":null,\"summary\":\"a\\tb\\u0001\x7F\u00E9\","
            "\"link\":\"https://x/\"},{\"title\":\"U\",\"date\":\"5 Mar 2025\",\"summary\":\"\","
            "\"link\":null}]");
}

TEST(ItemsJson, ReadsWhatItWrites) {
  const std::vector<Item> items = {Item{"A\n", "1 Jan 2025", "s", "https://x/a"},
                                   Item{"B", std::nullopt, "", std::nullopt}};
  EXPECT_EQ(read_items_json(items_json(items)), items);
}

TEST(ItemsJson, ReadsLeniently) {
  // An item may also be an array, read by position as title, date, summary, link. Unknown members
  // are skipped whatever their type, and an absent date or link reads as null.
  EXPECT_EQ(read_items_json(" [ {\"summary\":\"s\", \"x\":[1,{}], \"title\":\"t\"},\n"
                            "[\"u\", null, \"v\", \"w\"] ] \n"),
            (std::vector<Item>{Item{"t", std::nullopt, "s", std::nullopt},
                               Item{"u", std::nullopt, "v", "w"}}));
}

TEST(ItemsJson, RefusesTheWholeCopyForOneBadItem) {
  // Title and summary are required strings, a repeated member is refused, and arrays of three or
  // five entries fail.
  for (std::string_view text : {
           "[] x",
           "{}",
           "",
           "[{\"title\":\"t\"}]",
           "[{\"summary\":\"s\"}]",
           "[{\"title\":\"t\",\"summary\":\"s\",\"title\":\"u\"}]",
           "[{\"title\":1,\"summary\":\"s\"}]",
           "[{\"title\":\"t\",\"summary\":\"s\",\"date\":5}]",
           "[{\"title\":\"t\",\"summary\":\"s\"},[\"a\",null,\"b\"]]",
           "[[\"a\",null,\"b\",null,null]]",
           "[[null,null,\"b\",null]]",
           "[5]",
       }) {
    EXPECT_EQ(read_items_json(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace news
