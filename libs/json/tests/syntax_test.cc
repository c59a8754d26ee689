// The grammar of every reader, told by the exact message and position of
// each fault.

#include <gtest/gtest.h>

#include <string>

#include "json/value.h"

namespace {

// Feeds small texts to json::parse and compares the outcome with an exact message and position. A
// table of Case values drives one parameterized test, in which an empty error means the text must
// be accepted. Separate tests cover the nesting limit and truncated input, whose texts are built
// in loops or by repetition.
struct Case {
  std::string input;
  std::string error;  // empty: accepted
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// parameter; it would otherwise print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "input " << testing::PrintToString(c.input);
}

class SyntaxTest : public testing::TestWithParam<Case> {};

TEST_P(SyntaxTest, TreeParseGivesTheExactText) {
  const Case& c = GetParam();
  auto v = json::parse(c.input);
  if (c.error.empty()) {
    EXPECT_TRUE(v.has_value()) << v.error().text();
  } else {
    // Has to stop the test, because the next line asks for the error of a result that must hold
    // one.
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.error);
  }
}

// Columns count bytes from 1 and restart after a line feed. End of input is reported at the last
// byte read, so tru fails at column 3 and trux at 4. Invalid UTF-8 is reported at the closing
// quote: one bad byte gives column 3, two give 4. Too small a number such as 1e-400 is accepted,
// too large a one is not, and zero accepts a huge exponent. 1e99999999999 is refused at column 12,
// before its last digit.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SyntaxTest,
    testing::Values(Case{"", "EOF while parsing a value at line 1 column 0"},
                    Case{"   ", "EOF while parsing a value at line 1 column 3"},
                    Case{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
                    Case{"{} x", "trailing characters at line 1 column 4"}, Case{"{}\n", ""},
                    Case{" \t\r\n[ 1 , 2 ]\r\n", ""},
                    Case{"[1,]", "trailing comma at line 1 column 4"},
                    Case{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                    Case{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                    Case{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                    Case{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                    Case{"{1:2}", "key must be a string at line 1 column 2"},
                    Case{"[", "EOF while parsing a list at line 1 column 1"},
                    Case{"[1,2", "EOF while parsing a list at line 1 column 4"},
                    Case{"[1,", "EOF while parsing a value at line 1 column 3"},
                    Case{"{", "EOF while parsing an object at line 1 column 1"},
                    Case{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                    Case{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
                    Case{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
                    Case{"\"abc", "EOF while parsing a string at line 1 column 4"},
                    Case{"tru", "EOF while parsing a value at line 1 column 3"},
                    Case{"trux", "expected ident at line 1 column 4"},
                    Case{"nulL", "expected ident at line 1 column 4"},
                    Case{"x", "expected value at line 1 column 1"},
                    Case{"[,1]", "expected value at line 1 column 2"},
                    Case{"01", "invalid number at line 1 column 2"},
                    Case{"-", "EOF while parsing a value at line 1 column 1"},
                    Case{"-a", "invalid number at line 1 column 2"},
                    Case{"+1", "expected value at line 1 column 1"},
                    Case{"1.", "EOF while parsing a value at line 1 column 2"},
                    Case{"1.x", "invalid number at line 1 column 3"},
                    Case{"1e", "EOF while parsing a value at line 1 column 2"},
                    Case{"1e+x", "invalid number at line 1 column 4"},
                    Case{".5", "expected value at line 1 column 1"},
                    Case{"1e400", "number out of range at line 1 column 5"},
                    Case{"-1e400", "number out of range at line 1 column 6"}, Case{"1e-400", ""},
                    Case{"0e999999999999", ""},
                    Case{"1e99999999999", "number out of range at line 1 column 12"},
                    Case{"\"\\x\"", "invalid escape at line 1 column 3"},
                    Case{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
                    Case{"\"\\u00", "EOF while parsing a string at line 1 column 5"},
                    Case{"\"\\", "EOF while parsing a string at line 1 column 2"},
                    Case{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
                    Case{"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
                    Case{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
                    Case{"\"\\uD800\\u0041\"",
                         "lone leading surrogate in hex escape at line 1 column 13"},
                    Case{"\"\\uD83D\\uDE00\"", ""},
                    Case{"\"a\x01\"",
                         "control character (\\u0000-\\u001F) found while parsing a string at "
                         "line 1 column 3"},
                    Case{"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
                    Case{"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
                    Case{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
                    Case{"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
                    Case{"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
                    Case{"[\n1,\n\n  x]", "expected value at line 4 column 3"},
                    Case{"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"}));

// The bracket that opens level 128 is itself the fault, hence column 128.
TEST(Nesting, HundredTwentySevenLevelsReadTheNextIsRefused) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = json::parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // The objects are left unclosed, so the limit must be reported ahead of the missing end. Each
  // level takes 5 bytes, and the 128th brace follows 127 of them, at column 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  v = json::parse(objects);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(),
            "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
}

// The column matches that of 128 levels, so the depth of the remaining input has no effect on
// where parsing stops.
TEST(Nesting, TenThousandOpenBracketsStopAtTheLimit) {
  auto v = json::parse(std::string(10000, '['));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 128");
}

// The outer value is an object, so no shorter prefix is complete; a bare number would not do,
// since 1 is a valid prefix of 12. The cuts also fall inside escapes and inside the two-byte
// character.
TEST(Truncation, EveryPrefixOfADocumentIsRefusedWithoutReadingPastIt) {
  const std::string doc =
      "{\"a\":[1,-2,3.5e1,true,false,null],\"b\":{\"c\":\"x\\u00e9\\n\"},\"d\":\"\xC3\xA9\"}";
  ASSERT_TRUE(json::parse(doc).has_value());
  for (std::size_t n = 0; n < doc.size(); ++n) {
    // A copy of exactly n bytes: the sanitizer sees any read past it.
    std::string prefix = doc.substr(0, n);
    auto v = json::parse(std::string_view(prefix.data(), n));
    ASSERT_FALSE(v.has_value()) << n;
    EXPECT_EQ(v.error().line, 1u) << n;
    // An error may sit on the last byte given but not beyond it. For the empty prefix this demands
    // column 0.
    EXPECT_LE(v.error().column, n) << n;
  }
}

}  // namespace
