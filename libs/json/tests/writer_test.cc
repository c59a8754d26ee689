// The bytes the launcher writes: escapes, number forms, layout.

#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "json/codec.h"
#include "json/value.h"

namespace {

// Checks the exact text produced for numbers, strings and whole documents, from format_double and
// append_quoted up to the Writer and json::write. Several tests also read the text back to show
// that nothing is lost.
TEST(NumberForm, ShortestRoundTripWithAFractionOrAnExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The pairs around the switch of form matter most: 1e-5 is written out but 9.99e-6 takes an
  // exponent, and 1e15 is written out but 1e16 is not. Whole numbers gain .0 so that they read
  // back as floating point. JSON has no NaN or infinity, so these become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {1.5e-6, "1.5e-6"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {9.99e-6, "9.99e-6"},
      {1e-7, "1e-7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e20, "1e20"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
}

TEST(NumberForm, EveryWrittenDoubleReadsBackTheSame) {
  double values[] = {0.1, 2.0 / 3.0, 1e-300, 4.9e-324, 6.02214076e23, 1e-5, 99999.5, 1e22};
  for (double v : values) {
    auto back = json::read<double>(json::format_double(v));
    ASSERT_TRUE(back.has_value()) << json::format_double(v);
    // Exact equality is intended: a tolerance would hide a lost last digit.
    EXPECT_EQ(*back, v);
  }
}

TEST(Escapes, OnlyTheQuoteTheBackslashAndControlBytes) {
  std::string text = "a\"b\\c\b\f\n\r\t";
  // Appended as a single char, because a string literal would end at its zero byte and add
  // nothing.
  text += '\0';
  text += "\x01\x0b\x1f\x7f/\xC3\xA9\xE2\x80\xA6";
  std::string out;
  json::append_quoted(out, text);
  EXPECT_EQ(out,
            "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0000\\u0001\\u000b\\u001f\x7f/\xC3\xA9\xE2\x80\xA6\"");
  auto back = json::read<std::string>(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, text);
}

// The caller gives only structure and values, with a key before each member's value; the writer
// places commas and colons, also after an empty container.
TEST(Layout, CompactHasNoWhiteSpace) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string("checking");
  w.key("progress");
  w.null();
  w.key("items");
  w.begin_array();
  w.unsigned_integer(18446744073709551615u);
  w.signed_integer(-5);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("can_stop");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\"state\":\"checking\",\"progress\":null,\"items\":[18446744073709551615,-5,{},[]],"
            "\"can_stop\":false}");
}

// write_member joins the key and the value in one call. An empty optional still yields its member,
// as null.
TEST(Layout, MembersOfAnyKnownType) {
  json::Writer w;
  w.begin_object();
  json::write_member(w, "progress", std::optional<double>(0.0));
  json::write_member(w, "code", std::optional<std::string>());
  json::write_member(w, "items", std::vector<std::uint32_t>{1, 2});
  w.end_object();
  EXPECT_EQ(w.text(), "{\"progress\":0.0,\"code\":null,\"items\":[1,2]}");
}

// Empty containers stay on one line at any depth, without a break between their brackets.
TEST(Layout, PrettyIndentsByTwoSpacesWithoutAFinalLineFeed) {
  auto v = json::parse("{\"a\":1,\"b\":[true,{\"c\":null}],\"d\":{},\"e\":[]}").value();
  EXPECT_EQ(json::write(v, json::Style::Pretty),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    {\n"
            "      \"c\": null\n"
            "    }\n"
            "  ],\n"
            "  \"d\": {},\n"
            "  \"e\": []\n"
            "}");
  EXPECT_EQ(json::write(json::Value::array(), json::Style::Pretty), "[]");
}

}  // namespace
