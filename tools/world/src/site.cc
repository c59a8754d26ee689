/*
 * Builds the devlog as an RSS and an Atom document from one list of articles, so both carry the
 * same items in the same order. The documents are put together by plain joining with no escaping
 * on the way, so the list itself must hold text that is already fit for XML. World::start serves
 * the two results as fixed bytes.
 */
#include "world/site.h"

#include <vector>

#include "site/site.h"

namespace world {
namespace {

// Each article has its date twice, since RSS and Atom write dates differently; both must name the
// same moment.
struct Article {
  const char* title;
  const char* path;  // on the site's www. host, or a whole address
  const char* rss_date;
  const char* atom_date;
  const char* summary;  // markup, escaped as a feed carries it
};

const std::vector<Article>& articles() {
  // Newest first, and the order matters: the last entry is there to be the sixth. Summaries are
  // escaped once for XML and may hold HTML beneath: "&amp;amp;" is read from the feed as "&amp;",
  // which HTML then shows as a plain ampersand. Several entries are there for one case, such as a
  // script element, a link to another site or an account page.
  static const std::vector<Article> list = {
      {"Patch 0.1.1: the northern pass reopens", "/news/patch-0-1-1",
       "Mon, 07 Dec 2026 10:00:00 GMT", "2026-12-07T10:00:00Z",
       "&lt;p&gt;The &lt;b&gt;northern pass&lt;/b&gt; is open again &amp;amp; the ferry runs "
       "twice as often.&lt;/p&gt;"},
      {"Houses &amp; their banners", "/news/house-banners", "Tue, 01 Dec 2026 09:30:00 GMT",
       "2026-12-01T09:30:00Z",
       "&lt;p&gt;Every house may now raise a banner over its hall.&lt;/p&gt;&lt;script&gt;"
       "alert(1)&lt;/script&gt;"},
      {"Maintenance on Thursday", "/news/maintenance-thursday", "Thu, 26 Nov 2026 08:00:00 GMT",
       "2026-11-26T08:00:00Z", "The world rests for two hours while the servers move."},
      {"A word from the forge", "https://forum.example/forge", "Fri, 20 Nov 2026 12:00:00 GMT",
       "2026-11-20T12:00:00Z", "Links to another site stay in the feed but do not open."},
      {"Confirm your address", "/verify/welcome", "Sat, 14 Nov 2026 18:00:00 GMT",
       "2026-11-14T18:00:00Z", "A link to an account page is never opened from the news."},
      {"The first test weekend", "/news/first-test-weekend", "Sun, 08 Nov 2026 16:00:00 GMT",
       "2026-11-08T16:00:00Z", "Beyond the fifth article: the launcher never shows this one."},
  };
  return list;
}

std::string address_of(const Article& article) {
  if (article.path[0] != '/') return article.path;
  return "https://www." + std::string(site::host()) + article.path;
}

}  // namespace

std::string devlog_rss() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n"
      "<title>Quennith devlog</title>\n<link>https://www." +
      std::string(site::host()) + "/devlog</link>\n";
  // Title and summary go in as they stand, so a bare "<" or "&" in the list would break the
  // document for an XML reader.
  for (const Article& article : articles()) {
    body += "<item>\n<title>" + std::string(article.title) + "</title>\n<link>" +
            address_of(article) + "</link>\n<pubDate>" + article.rss_date +
            "</pubDate>\n<description>" + article.summary + "</description>\n</item>\n";
  }
  return body + "</channel>\n</rss>\n";
}

std::string devlog_atom() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Quennith devlog</title>\n";
  for (const Article& article : articles()) {
    // The "self" link comes before the "alternate" one and is the same in each entry. A reader
    // must choose by rel: one that takes the first link gets the feed's own address and not the
    // article's.
    body += "<entry>\n<title type=\"html\">" + std::string(article.title) +
            "</title>\n<link rel=\"self\" href=\"https://www." + std::string(site::host()) +
            "/devlog/atom.xml\"/>\n<link rel=\"alternate\" href=\"" + address_of(article) +
            "\"/>\n<author><name>The developers</name></author>\n<updated>" + article.atom_date +
            "</updated>\n<summary type=\"html\">" + article.summary + "</summary>\n</entry>\n";
  }
  return body + "</feed>\n";
}

}  // namespace world
