/*
 * Feeds small hand-built documents to parse_feed and compares the items, or the error text, that
 * come out. The string builders at the top assemble the input, while items_of and failure_of
 * unwrap the result, so a test body mostly names an input and its expected outcome. Two tests go
 * below parse_feed: one drives field_of, which gathers text into a pending item, the other
 * attribute_value, which looks up one attribute of a tag. Expected addresses are built from
 * site::host(), because a link to another host is refused.
 */
#include "news/feed.h"

#include <gtest/gtest.h>

#include <string>

#include "site/site.h"

namespace news {
namespace {

// `path` has to begin with "/", since it is joined straight to the host.
std::string article(std::string_view path) {
  return "https://" + std::string(site::host()) + std::string(path);
}

// `title` goes in unescaped, so a test can pass markup, references or CDATA for the XML reader to
// see. `rest` lands after the title but inside the item, where its elements are direct children.
std::string rss_item(const std::string& title, const std::string& rest = "") {
  return "<item><title>" + title + "</title>" + rest + "</item>";
}

// The channel's own title "Devlog" sits outside the items, so comparing a list of items also shows
// that it does not leak into one.
std::string rss(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Devlog</title>" + items +
         "</channel></rss>";
}

// A refused feed marks the test as failed but does not stop it: the caller gets an empty list.
// Callers therefore check the size or emptiness before they index.
std::vector<Item> items_of(std::string_view body) {
  auto items = parse_feed(body);
  EXPECT_TRUE(items) << body << "\n" << (items ? "" : items.error().text());
  return items ? *items : std::vector<Item>{};
}

// The mirror of items_of: a feed that is read against expectation marks a failure and gives "",
// which equals none of the expected messages.
std::string failure_of(std::string_view body) {
  auto items = parse_feed(body);
  EXPECT_FALSE(items) << body;
  return items ? "" : items.error().text();
}

std::vector<std::string> titles(const std::vector<Item>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const Item& item : items) out.push_back(item.title);
  return out;
}

using Titles = std::vector<std::string>;

// The description takes two steps: the XML references turn "&lt;p&gt;" into "<p>", then the
// cleaning strips that tag and leaves "Hello". The date loses its weekday, time and leading zero.
TEST(ParseFeed, ReadsAnRssItemWhole) {
  const auto items =
      items_of(rss(rss_item("Patch 1", "<link>" + article("/news/patch-1") +
                                           "</link><pubDate>Wed, 05 Mar 2025 10:00:00 GMT</pubDate>"
                                           "<description>&lt;p&gt;Hello&lt;/p&gt;</description>")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (Item{"Patch 1", "5 Mar 2025", "Hello", article("/news/patch-1")}));
}

TEST(ParseFeed, SevenItemsGiveTheFirstFiveAndTheReadingStopsThere) {
  std::string body;
  for (int i = 1; i <= 7; ++i) body += rss_item("T" + std::to_string(i));
  // A fault after the fifth item is never reached.
  body = "<rss><channel>" + body.substr(0, body.find("<item><title>T6")) + "</wrong>" +
         body.substr(body.find("<item><title>T6"));
  // "</wrong>" closes no open element, so reading on past T5 would turn the whole result into an
  // error.
  EXPECT_EQ(titles(items_of(body)), (Titles{"T1", "T2", "T3", "T4", "T5"}));
}

TEST(ParseFeed, ItemsWithoutTitlesCountTowardsFifty) {
  std::string body = "<rss><channel>";
  // Odd rounds put an empty element in the title and even rounds leave it blank, so none of the 60
  // items has title text.
  for (int i = 0; i < 60; ++i) body += i % 2 ? rss_item("<b></b>") : rss_item("");
  body += "</wrong>";
  EXPECT_TRUE(items_of(body).empty());
  // The fiftieth finished item stops the reading, the fifty-first is not read.
  std::string fifty = "<rss>";
  for (int i = 0; i < 50; ++i) fifty += rss_item("");
  EXPECT_TRUE(items_of(fifty + rss_item("late") + "</rss>").empty());
  // 49 untitled items plus "in" make fifty, so "in" is still kept, while "out" would be the
  // fifty-first.
  std::string forty_nine = "<rss>";
  for (int i = 0; i < 49; ++i) forty_nine += rss_item("");
  EXPECT_EQ(titles(items_of(forty_nine + rss_item("in") + rss_item("out") + "</rss>")),
            (Titles{"in"}));
}

TEST(ParseFeed, AcceptsTheThreeRootsAndRefusesOthers) {
  // Letter case and prefixes do not matter: "RSS" passes for rss, and "atom:feed" for feed.
  EXPECT_EQ(titles(items_of("<RSS>" + rss_item("a") + "</RSS>")), (Titles{"a"}));
  EXPECT_EQ(titles(items_of("<rdf:RDF xmlns:rdf=\"x\"><item><title>b</title></item></rdf:RDF>")),
            (Titles{"b"}));
  EXPECT_EQ(titles(items_of("<atom:feed><atom:entry><atom:title>c</atom:title></atom:entry>"
                            "</atom:feed>")),
            (Titles{"c"}));
  EXPECT_EQ(failure_of("<!DOCTYPE html><html><body></body></html>"),
            "not a feed this launcher reads: <html> is not a feed");
  EXPECT_EQ(failure_of(""), "not a feed this launcher reads: empty");
  EXPECT_EQ(failure_of("<?xml version=\"1.0\"?><!-- c -->"),
            "not a feed this launcher reads: empty");
  // A self-closing root counts as empty even though its name is an accepted one.
  EXPECT_EQ(failure_of("<feed/>"), "not a feed this launcher reads: empty");
  // The byte order mark is skipped, and the message gives the name without its prefix and in lower
  // case, so "Html:HTML" is reported as <html>.
  EXPECT_EQ(failure_of("\xEF\xBB\xBF<Html:HTML>"),
            "not a feed this launcher reads: <html> is not a feed");
}

TEST(ParseFeed, SixtyFiveOpenElementsAreTheLimit) {
  // `levels` includes the root, which is why the loop starts at 1: nested(65, "") opens <rss> and
  // 64 <d>. Nothing is closed, and that alone is no fault.
  auto nested = [](int levels, const std::string& inner) {
    std::string body = "<rss>";
    for (int i = 1; i < levels; ++i) body += "<d>";
    return body + inner;
  };
  EXPECT_TRUE(parse_feed(nested(65, "")));
  EXPECT_EQ(failure_of(nested(66, "")), "not a feed this launcher reads: nested too deep");
  // A self-closing tag counts as a level too: 65 open elements plus <e/> make 66 and are refused,
  // 64 plus <e/> make 65 and pass.
  EXPECT_EQ(failure_of(nested(65, "<e/>")), "not a feed this launcher reads: nested too deep");
  EXPECT_TRUE(parse_feed(nested(64, "<e/>")));
}

TEST(ParseFeed, EntitiesInTheXmlAndInCdata) {
  struct Case {
    std::string title;
    std::string cleaned;
  };
  // Text is decoded twice. The XML step drops a reference it does not know, so a bare "&nbsp;"
  // vanishes; inside CDATA, or spelt "&amp;nbsp;", the name survives to the cleaning step and
  // becomes a space. Tags differ likewise: a real <b> is a child element whose text is not the
  // title's, so "world" is lost, while a <b> inside CDATA is merely stripped and "bold" stays. A
  // script loses its content as well as its tags.
  const Case cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"A&#38;B", "A&B"},
      {"A&#x26;B", "A&B"},
      {"A&nbsp;B", "AB"},
      {"A&#xD800;B", "AB"},
      {"<![CDATA[A&nbsp;B]]>", "A B"},
      {"A&amp;nbsp;B", "A B"},
      {"<![CDATA[<b>bold</b> text]]>", "bold text"},
      {"Hello <b>world</b>", "Hello"},
      {"&lt;script&gt;alert(1)&lt;/script&gt;x", "x"},
  };
  for (const Case& c : cases) {
    const auto items = items_of(rss(rss_item(c.title)));
    ASSERT_EQ(items.size(), 1u) << c.title;
    EXPECT_EQ(items[0].title, c.cleaned) << c.title;
  }
}

TEST(ParseFeed, ReadsOnlyTheDirectChildrenOfAnItem) {
  const auto items = items_of(
      "<feed><entry><title>First</title><author><name>Ann</name><title>x</title></author>"
      "loose<title>Second</title><summary>S</summary></entry></feed>");
  ASSERT_EQ(items.size(), 1u);
  // The two title elements join with nothing between them. The "x" belongs to the author and
  // "loose" to no field, so neither gets in.
  EXPECT_EQ(items[0].title, "FirstSecond");
  EXPECT_EQ(items[0].summary, "S");
}

TEST(ParseFeed, SummaryFallsBackToTheContent) {
  // The first description holds just a space, a line break and a no-break space, which clean to
  // nothing, so the encoded content takes its place.
  const auto items = items_of(
      rss(rss_item("a",
                   "<description> \n\u00A0</description><content:encoded><![CDATA[<p>Body</p>]]>"
                   "</content:encoded>") +
          rss_item("b", "<description>Own</description><content:encoded>Other</content:encoded>")));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].summary, "Body");
  EXPECT_EQ(items[1].summary, "Own");
}

TEST(ParseFeed, AtomLinksAreChosenByRel) {
  auto link_of = [](const std::string& links) {
    const auto items = items_of("<feed><entry><title>t</title>" + links + "</entry></feed>");
    // "no item" keeps a lost item apart from an item without a link, which gives nullopt.
    return items.empty() ? std::optional<std::string>("no item") : items[0].link;
  };
  const std::string a = article("/a");
  const std::string b = article("/b");
  // A link counts when its rel is missing, empty or exactly "alternate", and the first that counts
  // is kept. "Alternate" is passed over because the comparison minds letter case.
  EXPECT_EQ(link_of("<link rel=\"self\" href=\"" + a + "\"/><link href=\"" + b + "\"/>"), b);
  EXPECT_EQ(link_of("<link rel=\"alternate\" href=\"" + a + "\"/><link href=\"" + b + "\"/>"), a);
  EXPECT_EQ(link_of("<link rel=\"Alternate\" href=\"" + a + "\"/><link rel='' href='" + b + "'/>"),
            b);
  EXPECT_EQ(link_of("<link rel=\"enclosure\" href=\"" + a + "\"/>"), std::nullopt);
  EXPECT_EQ(link_of("<link href=\"" + a + "&amp;x\"></link>"), article("/a&x"));
  EXPECT_EQ(link_of("<link href=\"" + article("/x&#38;y") + "\"/>"), article("/x&y"));
  // Attributes that do not parse cost that one link, not the feed: "bad" directly after the quote
  // is malformed, so the next link is taken.
  EXPECT_EQ(link_of("<link href=\"" + a + "\"bad/><link href=\"" + b + "\"/>"), b);
}

TEST(ParseFeed, AnHrefWinsOverTheLinkElement) {
  // The href comes second here and still replaces the text of <link>, so position does not decide
  // between the two forms.
  const auto items = items_of(rss(rss_item(
      "t", "<link>" + article("/text") + "</link><atom:link href=\"" + article("/href") + "\"/>")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].link, article("/href"));
}

TEST(ParseFeed, ARefusedLinkKeepsTheItemWithoutALink) {
  // One item for each reason to refuse: another host, a query string, an account page.
  const auto items = items_of(rss(rss_item("off", "<link>https://elsewhere.example/a</link>") +
                                  rss_item("pair", "<link>" + article("/pair?code=X") + "</link>") +
                                  rss_item("account", "<link>" + article("/pair/1") + "</link>")));
  ASSERT_EQ(items.size(), 3u);
  for (const Item& item : items) EXPECT_EQ(item.link, std::nullopt) << item.title;
}

TEST(ParseFeed, ALongLinkIsCutBeforeTheRule) {
  const std::string path = "/" + std::string(600, 'a');
  const auto items = items_of(rss(rss_item("t", "<link>" + article(path) + "</link>")));
  ASSERT_EQ(items.size(), 1u);
  // 511 bytes plus the ellipsis make 512 characters. The ellipsis is already in the path when the
  // address is parsed, so it comes back percent-escaped.
  const std::string cut = article(path).substr(0, 511);
  EXPECT_EQ(items[0].link, cut + "%E2%80%A6");
}

TEST(ParseFeed, DatesComeFromTheFirstDateField) {
  auto date_of = [](const std::string& fields) {
    const auto items = items_of("<feed><entry><title>t</title>" + fields + "</entry></feed>");
    return items.empty() ? std::optional<std::string>("no item") : items[0].date;
  };
  // Document order decides, not the kind of field: <updated> stands first here and beats
  // <published>, and the next case is the reverse.
  EXPECT_EQ(date_of("<updated>2025-01-02T00:00:00Z</updated><published>2024-05-06</published>"),
            "2 Jan 2025");
  EXPECT_EQ(date_of("<published>2024-05-06</published><updated>2025-01-02</updated>"),
            "6 May 2024");
  EXPECT_EQ(
      date_of("<pubDate>Wed, 05 Mar 2025 10:00:00 GMT</pubDate><dc:date>2024-01-01</dc:date>"),
      "5 Mar 2025");
  // An unreadable date leaves the item without one instead of failing the feed.
  EXPECT_EQ(date_of("<published>soon</published>"), std::nullopt);
  EXPECT_EQ(date_of(""), std::nullopt);
}

TEST(ParseFeed, TitlesAndSummariesAreCut) {
  const auto items = items_of(rss(
      rss_item(std::string(200, 'x'), "<description>" + std::string(300, 'y') + "</description>")));
  ASSERT_EQ(items.size(), 1u);
  // The limits include the ellipsis: 119 + 1 = 120 characters for a title, 279 + 1 = 280 for a
  // summary.
  EXPECT_EQ(items[0].title, std::string(119, 'x') + "\u2026");
  EXPECT_EQ(items[0].summary, std::string(279, 'y') + "\u2026");
}

TEST(FieldOf, APieceJoinsOnlyWhileTheFieldHoldsLessThanTheCap) {
  std::optional<PendingItem> pending = PendingItem{};
  // The stack runs from the root to the innermost open element: the last entry names the field,
  // the one before it must be the item.
  const ElementStack title = {"rss", "item", "title"};
  field_of(pending, title, std::string(kFieldBytes - 1, 'a'));
  field_of(pending, title, "bc");  // joins whole: the field held less than the cap
  field_of(pending, title, "d");   // dropped
  // A field can therefore outgrow the cap by part of its last piece; here it ends at kFieldBytes +
  // 1 bytes.
  EXPECT_EQ(pending->title, std::string(kFieldBytes - 1, 'a') + "bc");
  // Only direct children of the item, and only while one is pending.
  field_of(pending, {"rss", "item", "author", "title"}, "x");
  field_of(pending, {"rss", "item"}, "x");
  field_of(pending, {"title"}, "x");
  EXPECT_TRUE(pending->summary.empty() && pending->link.empty() && pending->date.empty());
  // Unlike title text, a second date piece is not joined to the one already held.
  field_of(pending, {"rss", "entry", "updated"}, "u");
  field_of(pending, {"rss", "entry", "updated"}, "v");
  EXPECT_EQ(pending->date, "u");
  // Without a pending item the text is dropped, and the call must not create an item.
  std::optional<PendingItem> none;
  field_of(none, title, "x");
  EXPECT_FALSE(none);
}

TEST(ParseFeed, AnUnclosedItemIsDroppedAndAFaultDropsEverything) {
  EXPECT_EQ(titles(items_of("<rss>" + rss_item("a") + rss_item("b") + "<item><title>c</title>")),
            (Titles{"a", "b"}));
  // The byte is that of the closing tag: <rss> takes 5, three items of 29 bytes take 87 and <x>
  // takes 3, which makes 95.
  EXPECT_EQ(failure_of("<rss>" + rss_item("a") + rss_item("b") + rss_item("c") + "<x></y></rss>"),
            "not a feed this launcher reads: closing tag </y> does not match <x> at byte 95");
  EXPECT_EQ(failure_of("<rss><item><title>a & b</title></item></rss>"),
            "not a feed this launcher reads: an \"&\" that begins no reference closed by \";\" at "
            "byte 20");
}

TEST(ParseFeed, NestedItemsJoinTheOneThatIsPending) {
  const auto items = items_of(
      "<rss><item><title>a</title><item><title>b</title></item>"
      "<title>c</title></item>" +
      rss_item("d") + "</rss>");
  // The inner item's title is a direct child of an item, so it joins; the
  // inner closing tag finishes the pending item, and "c" belongs to none.
  EXPECT_EQ(titles(items), (Titles{"ab", "d"}));
}

TEST(ParseFeed, AnEmptyItemYieldsNothing) {
  EXPECT_TRUE(items_of("<rss><item/><entry/></rss>").empty());
}

TEST(AttributeValue, FirstMatchingKeyAsWritten) {
  // The lookup returns the first key that matches in case and prefix, so rel="2" is not reached.
  // "&nbsp;" is resolved here, although element text drops it, and the unknown "&bogus;"
  // disappears.
  xml::Reader reader("<link REL=\"x\" rel=\"a&amp;b&nbsp;&bogus;\" rel=\"2\" atom:rel='3'/>");
  auto tag = reader.next();
  ASSERT_TRUE(tag);
  EXPECT_EQ(attribute_value(*tag, "rel"), "a&b ");
  EXPECT_EQ(attribute_value(*tag, "REL"), "x");
  EXPECT_EQ(attribute_value(*tag, "atom:rel"), "3");
  EXPECT_EQ(attribute_value(*tag, "href"), std::nullopt);
}

}  // namespace
}  // namespace news
