/*
 * Checks the pull reader for XML, which hands out one event for each call of next() until the
 * input ends or a fault stops it. The events helper drains a reader into strings, so a test can
 * compare a whole run at once. Attributes stay raw text on the tag event until parse_attributes
 * splits them, and references are reported by name, leaving their meaning to the caller.
 */
#include "news/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace news::xml {
namespace {

// Each event as "Kind:text", or "fault:message" for the fault that ends it.
std::vector<std::string> events(std::string_view bytes) {
  // Indexed by the numeric value of EventKind, so the order here must follow the order of that
  // enumeration.
  static const char* const kNames[] = {"start",   "end", "empty", "text",    "cdata", "ref",
                                       "comment", "pi",  "decl",  "doctype", "eof"};
  std::vector<std::string> out;
  Reader reader(bytes);
  // The loop leaves on a fault or on the End event, and both are recorded first, so the list is
  // never empty.
  for (;;) {
    auto event = reader.next();
    if (!event) {
      out.push_back("fault:" + event.error().message);
      return out;
    }
    out.push_back(std::string(kNames[static_cast<int>(event->kind)]) + ":" +
                  std::string(event->text));
    if (event->kind == EventKind::End) return out;
  }
}

using Events = std::vector<std::string>;

TEST(XmlReader, ReportsEachPieceInOrder) {
  // The byte order mark yields no event. The ">" in the quoted entity value does not end the
  // document type, text is split around each reference, and "&nbsp;" inside CDATA stays plain
  // text.
  EXPECT_EQ(events("\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"a>b\">]>"
                   "<rss a=\"1\"><!-- c --><t>A &amp; B&#38;</t><e/><![CDATA[<b>&nbsp;]]>"
                   "<?pi x?></rss>"),
            (Events{"decl:xml version=\"1.0\"", "doctype: rss [<!ENTITY x \"a>b\">]", "start:rss",
                    "comment: c ", "start:t", "text:A ", "ref:amp", "text: B", "ref:#38", "end:t",
                    "empty:e", "cdata:<b>&nbsp;", "pi:pi x", "end:rss", "eof:"}));
}

TEST(XmlReader, TagEndsOutsideQuotesAndKeepsItsRawAttributes) {
  // Both ">" and "/>" occur inside quotes here, so a search for the first ">" would cut the tag
  // short.
  Reader reader("<link rel='a>b' href=\"x/>y\"/>");
  auto event = reader.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, EventKind::EmptyTag);
  EXPECT_EQ(event->text, "link");
  auto attributes = parse_attributes(event->attributes);
  ASSERT_TRUE(attributes);
  ASSERT_EQ(attributes->size(), 2u);
  EXPECT_EQ((*attributes)[0].key, "rel");
  EXPECT_EQ((*attributes)[0].value, "a>b");
  EXPECT_EQ((*attributes)[1].value, "x/>y");
}

TEST(XmlReader, AttributesThatDoNotReadAreAFault) {
  // In order: no value, no quotes, a quote left open, no space between two attributes, and no
  // name.
  for (std::string_view raw : {" a", " a=b", " a=\"b", " a=\"1\"b=\"2\"", " =\"1\""}) {
    EXPECT_FALSE(parse_attributes(raw)) << raw;
  }
  // White space around "=" and line breaks between attributes are allowed.
  auto spaced = parse_attributes(" a = \"1\"\n\tb='2' ");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->size(), 2u);
}

TEST(XmlReader, FaultsCarryTheirDescription) {
  struct Case {
    std::string_view bytes;
    std::string fault;
  };
  // The byte is counted from zero and points to where the broken piece begins, not to where the
  // reader gave up: in "<a></a" it is 3, the start of the closing tag. For bad UTF-8 it is the
  // offending byte itself.
  const Case cases[] = {
      {"<a></b>", "closing tag </b> does not match <a> at byte 3"},
      {"</a>", "closing tag </a> with no element open at byte 0"},
      {"<a>AT&T</a>", "an \"&\" that begins no reference closed by \";\" at byte 5"},
      {"<a>&;</a>", "an \"&\" that begins no reference closed by \";\" at byte 3"},
      {"<a>x &amp", "an \"&\" that begins no reference closed by \";\" at byte 5"},
      {"<a", "a tag cut off by the end of input at byte 0"},
      {"<a href=\">\"", "a tag cut off by the end of input at byte 0"},
      {"<a><", "markup cut off by the end of input at byte 3"},
      {"<a></a", "a closing tag cut off by the end of input at byte 3"},
      {"<!-- x", "a comment cut off by the end of input at byte 0"},
      {"<a><![CDATA[x", "a CDATA section cut off by the end of input at byte 3"},
      {"<?xml", "a processing instruction cut off by the end of input at byte 0"},
      {"<!DOCTYPE x [", "a document type declaration cut off by the end of input at byte 0"},
      {"<!ELEMENT x>", "\"<!\" that begins no comment, CDATA section or document type at byte 0"},
      {"< a>", "a tag without a usable name at byte 0"},
      {"<a>\xC3(</a>", "bytes that are not UTF-8 at byte 3"},
      {"<a\xFF>", "bytes that are not UTF-8 at byte 2"},
  };
  for (const Case& c : cases) {
    // Just the last entry is compared; events before the fault, such as "start:a", are not checked
    // here.
    EXPECT_EQ(events(c.bytes).back(), "fault:" + c.fault) << c.bytes;
  }
}

TEST(XmlReader, ReadsNothingPastTheEventAskedFor) {
  // The fault lies after the first event; asking for one event never sees it.
  Reader reader("<rss>\xFF</x>");
  // This would fail if the reader checked the whole input for UTF-8 up front. Stopping early in a
  // feed depends on the same property.
  auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "rss");
  EXPECT_FALSE(reader.next());
}

TEST(XmlReader, LeavesUnclosedElementsToTheCaller) {
  // Two elements are still open, yet the run ends with "eof:" and no fault. A caller that needs
  // them closed has to track that itself.
  EXPECT_EQ(events("<a><b>x"), (Events{"start:a", "start:b", "text:x", "eof:"}));
  EXPECT_EQ(events(""), (Events{"eof:"}));
}

TEST(XmlReader, ExpandsNothingADocumentTypeDeclares) {
  // A billion-laughs declaration is skipped whole; the reference stays a name.
  EXPECT_EQ(events("<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><r>&b;</r>"),
            (Events{"doctype: r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]", "start:r",
                    "ref:b", "end:r", "eof:"}));
}

}  // namespace
}  // namespace news::xml
