/*
 * Pins how clean_text turns marked-up text into one plain line of limited length, and how
 * decode_entities reads a single reference. Most cases are pairs of input and expected output run
 * under a limit too large to matter; the cutting tests use limits that do.
 */
#include "news/clean.h"

#include <gtest/gtest.h>

#include <string>

namespace news {
namespace {

struct Case {
  std::string text;
  std::string cleaned;
};

// The input is streamed into the failure message, and EXPECT_EQ lets the remaining pairs run after
// a mismatch.
void expect_cleaned(const std::vector<Case>& cases, std::size_t limit) {
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.text, limit), c.cleaned) << c.text;
}

// A script element goes with its content, but "scripts" is another name and loses only its tags,
// as does a style element that is never closed. A "<" with no ">" after it takes the rest of the
// text along: "5 < 6" leaves "5".
TEST(CleanText, RemovesMarkupAndWholeScriptLikeElements) {
  expect_cleaned(
      {
          {"<p>Hello</p><p>World</p>", "Hello World"},
          {"Hello<br>World", "Hello World"},
          {"<script>if (a < b) run();</script>Text", "Text"},
          {"<SCRIPT type=\"x\">a</script >b", "b"},
          {"<script>a</script>b<script>c</script>d", "b d"},
          {"<scripts>x</scripts>", "x"},
          {"<style>p{}", "p{}"},
          {"<svg\n><g/></SVG>after", "after"},
          {"<noscript></noscript>x<template>y</ template >", "x"},
          {"<!-- note -->Text", "Text"},
          {"<!-- a > b -->c", "c"},
          {"5 < 6", "5"},
          {"a < b > c", "a c"},
      },
      120);
}

// The letter ä continues the word, so "scriptä" is an unknown element and its x stays; a no-break
// space ends the word, and the x goes.
TEST(CleanText, ElementNamesEndAtAUnicodeWordBoundary) {
  // RE2's own \b would end "script" before a non-ASCII letter.
  expect_cleaned(
      {
          {"<scriptä>x</script>y", "x y"},
          {"<script\u00A0src=a>x</script>y", "y"},
          {"<script</script>y", "y"},
          {"<ſcript>x</script>y", "y"},  // long s folds to s
          {"<script>x</script\u3000>y", "y"},
          {"<script>x</script\u2003\u00A0>y", "y"},
      },
      120);
}

// Decoding comes last and once: "&lt;b&gt;" ends as a visible "<b>", and "&amp;amp;" as "&amp;".
// Unknown names closed by ";" vanish, while the "&" of "AT&T" stays.
TEST(CleanText, DecodesEntitiesAfterTheMarkupIsGone) {
  expect_cleaned(
      {
          {"Fish &amp; chips", "Fish & chips"},
          {"&lt;b&gt;", "<b>"},
          {"&AMP;", ""},
          {"&foo;", ""},
          {"AT&T", "AT&T"},
          {"Q&A", "Q&A"},
          {"&#65;&#x42;&#X43;", "ABC"},
          {"&#xD800;x", "x"},
          {"&#9999999;x", "x"},
          {"&#0;", ""},
          {"a&nbsp;&nbsp;b", "a b"},
          {"&ldquo;Hi&rdquo; &mdash; &hellip;", "\u201CHi\u201D \u2014 \u2026"},
          {"&amp;amp;", "&amp;"},
      },
      120);
}

TEST(CleanText, MakesOneLineOfUnicodeWhiteSpaceAndDropsInvisibles) {
  expect_cleaned(
      {
          {"a\u00A0b", "a b"},
          {"\t a \r\n\x0B\f b\u2028\u3000c\u0085 ", "a b c"},
          {"a\u200Bb", "ab"},
          {"a \u200B b", "a b"},
          {"\x01x\x7F\u009F\u202Ey\uFEFF\u2066", "xy"},
          {"   ", ""},
          {"<b></b>", ""},
          {"\u200B\u200D", ""},
      },
      120);
}

// The ellipsis counts towards the limit: eleven letters at limit 10 keep nine. In the second case
// the ninth character is a space, which is dropped before the ellipsis, leaving eight digits.
TEST(CleanText, CutsByCharactersWithAnEllipsis) {
  EXPECT_EQ(clean_text("abcdefghijk", 10), "abcdefghi\u2026");
  EXPECT_EQ(clean_text("12345678 9abc", 10), "12345678\u2026");
  EXPECT_EQ(clean_text("abcdefghij", 10), "abcdefghij");
  std::string wide;
  // The euro sign takes three bytes in UTF-8, so 120 of them fit only if characters are counted.
  for (int i = 0; i < 120; ++i) wide += "\u20AC";
  EXPECT_EQ(clean_text(wide, 120), wide);
  EXPECT_EQ(clean_text(std::string(200, 'a'), 120), std::string(119, 'a') + "\u2026");
}

// Neither input decodes to new markup; "&lt;b&gt;" would, and a second pass would remove the "<b>"
// it became.
TEST(CleanText, CleaningTwiceChangesOnlyWhatTheFirstDecoded) {
  for (std::string text : {"<p>Hello</p> World &amp; more", "a\u00A0\u00A0b\u200Bc"}) {
    const std::string once = clean_text(text, 20);
    EXPECT_EQ(clean_text(once, 20), once) << text;
  }
}

TEST(CleanText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(clean_text("a\xFF b", 120), "a\uFFFD b");
}

// Names come without "&" and ";". The numeric cases sit at the edges: 4294967296 is one more than
// 32 bits hold, DFFF is the last surrogate and 10FFFF the last code point.
TEST(DecodeEntities, KnowsTheTableAndCharacterReferences) {
  struct Ref {
    std::string name;
    std::optional<std::string> text;
  };
  const Ref refs[] = {
      {"", std::nullopt},
      {"amp", "&"},
      {"Amp", std::nullopt},
      {"nbsp", " "},
      {"copy", "\u00A9"},
      {"middot", "\u00B7"},
      {"#38", "&"},
      {"#x26", "&"},
      {"#X26", "&"},
      {"#+65", "A"},
      {"#x+41", "A"},
      {"#", std::nullopt},
      {"#x", std::nullopt},
      {"#1a", std::nullopt},
      {"#4294967296", std::nullopt},
      {"#x110000", std::nullopt},
      {"#xDFFF", std::nullopt},
      {"#x10FFFF", "\U0010FFFF"},
      {"#0", std::string(1, '\0')},
  };
  for (const Ref& r : refs) EXPECT_EQ(decode_entities(r.name), r.text) << r.name;
}

}  // namespace
}  // namespace news
