/*
 * Pins what wording::read_table accepts: one flat JSON object whose values are strings, returned
 * as a map in key order, with an error value for the other inputs tried here.
 */
#include "wording/table_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadTable, FlatObjectOfStrings) {
  auto table = wording::read_table(R"({"b": "two", "a": "one", "c": "{n} \u00b7 x"})");
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ(table->begin()->first, "a");  // ordered by key bytes
  EXPECT_EQ(table->at("c"), "{n} \xc2\xb7 x");
}

TEST(ReadTable, EmptyObjectAndSurroundingWhiteSpace) {
  auto table = wording::read_table(" \n{}\n ");
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->empty());
}

TEST(ReadTable, RepeatedKeyKeepsTheLastText) {
  auto table = wording::read_table(R"({"k": "first", "k": "last"})");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("k"), "last");
}

TEST(ReadTable, AnythingElseIsRefused) {
  // Covers empty input, wrong top-level types, wrong value types, text after the object, a missing
  // closing brace, and the byte 0xff, which cannot occur in UTF-8.
  const char* cases[] = {
      "",
      "[]",
      R"(["a"])",
      R"("text")",
      R"({"k": 1})",
      R"({"k": null})",
      R"({"k": {"nested": "x"}})",
      R"({"k": ["x"]})",
      R"({"k": "v"} x)",
      R"({"k": "v"}{})",
      R"({"k": "v")",
      "{\"k\": \"\xff\"}",
  };
  for (const char* input : cases) {
    auto table = wording::read_table(input);
    ASSERT_FALSE(table) << input;
    // The same message is expected whatever the cause.
    EXPECT_EQ(table.error(), "wording/en.json is a flat object of strings");
  }
}

}  // namespace
