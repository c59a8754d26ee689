#include "news/link.h"

#include <gtest/gtest.h>

#include "news/error.h"
#include "site/site.h"

namespace news {
namespace {

TEST(CheckLink, KeepsOnlyHttpsAddressesOnTheSiteOutsideTheAccountPages) {
  const std::string site(site::host());
  struct Case {
    std::string text;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"https://SITE/news/patch-1", "https://SITE/news/patch-1"},
      {"  HTTPS://WWW.SITE/News  ", "https://www.SITE/News"},
      {"\u00A0https://SITE/a\u3000", "https://SITE/a"},
      {"https://SITE", "https://SITE/"},
      {"https://SITE:443/a", "https://SITE/a"},
      {"https://SITE/news#comments", "https://SITE/news#comments"},
      {"https://SITE/a b", "https://SITE/a%20b"},
      {"https://SITE/news/pair", "https://SITE/news/pair"},
      {"https://SITE/repair", "https://SITE/repair"},
      {"https://SITE/a/../news", "https://SITE/news"},
      {"https://SITE:8443/a", std::nullopt},
      {"http://SITE/a", std::nullopt},
      {"ftp://SITE/a", std::nullopt},
      {"https://user@SITE/a", std::nullopt},
      {"https://user:pw@SITE/a", std::nullopt},
      {"https://:pw@SITE/a", std::nullopt},
      {"https://blog.SITE/a", std::nullopt},
      {"https://SITE.example/a", std::nullopt},
      {"https://SITE./a", std::nullopt},
      {"https://evilSITE/a", std::nullopt},
      {"https://127.0.0.1/a", std::nullopt},
      {"https://SITE/news?id=5", std::nullopt},
      {"https://SITE/news?", std::nullopt},
      {"https://SITE/pair", std::nullopt},
      {"https://SITE/pairing", std::nullopt},
      {"https://SITE/PAIR/123", std::nullopt},
      {"https://SITE/Pair/42", std::nullopt},
      {"https://SITE/verify/abc", std::nullopt},
      {"https://SITE/verify-email", std::nullopt},
      {"https://SITE/reset-password", std::nullopt},
      {"https://SITE/forgot", std::nullopt},
      {"https://SITE/forgotten", std::nullopt},
      {"https://SITE/news/../pair", std::nullopt},
      {"https://SITE/%2e/pair", std::nullopt},
      // A web server decodes the path before it routes it.
      {"https://SITE/%70air/1", std::nullopt},
      {"https://SITE/%50AIR", std::nullopt},
      {"https://SITE/v%65rify", std::nullopt},
      {"https://SITE/%70", "https://SITE/%70"},
      // The common web servers merge repeated "/" and resolve dot segments,
      // also those spelt with escapes, before they route a path.
      {"https://SITE//pair#code", std::nullopt},
      {"https://SITE///PAIR", std::nullopt},
      {"https://SITE/.//pair", std::nullopt},
      {"https://SITE/./pair", std::nullopt},
      {"https://SITE//./verify", std::nullopt},
      {"https://SITE/%2Fpair", std::nullopt},
      {"https://SITE/%2freset", std::nullopt},
      {"https://SITE/.%2Fpair", std::nullopt},
      {"https://SITE/%2E%2Fforgot", std::nullopt},
      {"https://SITE/news/..%2Fpair", std::nullopt},
      {"https://SITE/news%2F..%2F%2E%2Fpair", std::nullopt},
      // No path can be told: above the root, or escapes a second decoding
      // would make "/" or ".".
      {"https://SITE/..%2Fnews", std::nullopt},
      {"https://SITE/news/..%2F..%2Fnews", std::nullopt},
      {"https://SITE/%252Fpair", std::nullopt},
      {"https://SITE/%252e/news", std::nullopt},
      // A backslash is a "/" to some servers, "..;" a ".." to others, and
      // a server behind a proxy may decode the path a second time.
      {"https://SITE/news/..%5cpair", std::nullopt},
      {"https://SITE/news/..%5C..%5Cverify/1", std::nullopt},
      {"https://SITE/%5cpair", std::nullopt},
      {"https://SITE/news/..;/pair", std::nullopt},
      {"https://SITE/;x/reset", std::nullopt},
      {"https://SITE/news;v=1/..;/..;/news", std::nullopt},
      {"https://SITE/%2570air", std::nullopt},
      {"https://SITE/%2556erify", std::nullopt},
      {"https://SITE/%255cpair", std::nullopt},
      {"https://SITE/news/%253B/..;/forgot", std::nullopt},
      {"https://SITE/news/a%5cb", "https://SITE/news/a%5cb"},
      {"https://SITE/news;jsessionid=7", "https://SITE/news;jsessionid=7"},
      {"https://SITE/news/50%2525off", "https://SITE/news/50%2525off"},
      // Judged merged, kept as written.
      {"https://SITE//news", "https://SITE//news"},
      {"https://SITE/news//pair", "https://SITE/news//pair"},
      // The parser resolves ".." first, against the empty segment; the
      // address opened is "/news//pair".
      {"https://SITE/news//..//pair", "https://SITE/news//pair"},
      {"https://SITE/news/%2Fpair", "https://SITE/news/%2Fpair"},
      {"https://SITE/news/...", "https://SITE/news/..."},
      {"https://SITE/a%2F..%2Fnews", "https://SITE/a%2F..%2Fnews"},
      // Escapes that some web server takes for a separator: bytes that are
      // no UTF-8 (overlong forms, a surrogate, a cut sequence) and
      // characters that fold to "/" or a backslash, wherever they stand.
      {"https://SITE/%C0%AFpair", std::nullopt},
      {"https://SITE/news/%C0%AE%C0%AE/pair", std::nullopt},
      {"https://SITE/news/%E0%80%AFpair", std::nullopt},
      {"https://SITE/news/%ED%A0%80", std::nullopt},
      {"https://SITE/news/%FF", std::nullopt},
      {"https://SITE/news/caf%C3", std::nullopt},
      {"https://SITE/news/%EF%BC%8Fx", std::nullopt},
      {"https://SITE/news/%EF%BC%BCx", std::nullopt},
      {"https://SITE/news/%EF%B9%A8x", std::nullopt},
      // Characters that fold to dots or letters, where the folded path
      // reaches a refused page, also after a second decoding.
      {"https://SITE/news/%EF%BC%8E%EF%BC%8E/pair", std::nullopt},
      {"https://SITE/news/%ef%bc%8e%ef%bc%8e/pair", std::nullopt},
      {"https://SITE/news/\uFF0E\uFF0E/pair", std::nullopt},
      {"https://SITE/news/%25EF%25BC%258E%25EF%25BC%258E/pair", std::nullopt},
      {"https://SITE/news/%E2%80%A4%E2%80%A4/pair", std::nullopt},
      {"https://SITE/news/%EF%B9%92%EF%B9%92/pair", std::nullopt},
      {"https://SITE/news/%E2%80%A5/pair", std::nullopt},
      {"https://SITE/%EF%BC%8E%EF%BC%8E/news", std::nullopt},
      {"https://SITE/%EF%BD%90air", std::nullopt},
      // Their neighbours: letters and signs outside ASCII, spaces, a folded
      // dot that makes no ".." segment, the ellipsis a cut link ends in,
      // and the ASCII escapes judged by where they route.
      {"https://SITE/news/caf%C3%A9", "https://SITE/news/caf%C3%A9"},
      {"https://SITE/news/caf\u00E9", "https://SITE/news/caf%C3%A9"},
      {"https://SITE/news/%E6%97%A5%E6%9C%AC", "https://SITE/news/%E6%97%A5%E6%9C%AC"},
      {"https://SITE/news/%F0%9F%8E%AE", "https://SITE/news/%F0%9F%8E%AE"},
      {"https://SITE/news/%EF%BC%A1", "https://SITE/news/%EF%BC%A1"},
      {"https://SITE/news/a%20b%C2%A0c", "https://SITE/news/a%20b%C2%A0c"},
      {"https://SITE/news/v1%EF%BC%8E2", "https://SITE/news/v1%EF%BC%8E2"},
      {"https://SITE/news/%EF%BC%8E/pair", "https://SITE/news/%EF%BC%8E/pair"},
      {"https://SITE/news/more%E2%80%A6", "https://SITE/news/more%E2%80%A6"},
      {"https://SITE/news/%E2%80%A6/pair", "https://SITE/news/%E2%80%A6/pair"},
      {"https://SITE/news/caf%C3%A9%2Fmenu", "https://SITE/news/caf%C3%A9%2Fmenu"},
      {"", std::nullopt},
      {"not a link", std::nullopt},
      {"/news/patch-1", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
  };
  auto on_site = [&](std::string text) {
    for (std::size_t at = text.find("SITE"); at != std::string::npos; at = text.find("SITE")) {
      text.replace(at, 4, site);
    }
    return text;
  };
  for (const Case& c : cases) {
    std::optional<std::string> expected;
    if (c.kept) expected = on_site(*c.kept);
    EXPECT_EQ(check_link(on_site(c.text)), expected) << c.text;
  }
}

// A server that folds a path to the compatibility form before it decodes
// it reads a fullwidth or small percent sign as "%".
TEST(CheckLink, APercentSignOutsideAsciiIsReadAsAnEscape) {
  const std::string site(site::host());
  struct Case {
    std::string path;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"/news/\uFF052e\uFF052e/pair", std::nullopt},
      {"/news/\uFE6A2e\uFE6A2e/pair", std::nullopt},
      {"/%EF%BC%8570air", std::nullopt},
      {"/%ef%bc%8570air", std::nullopt},
      {"/%EF%B9%AA70air", std::nullopt},
      {"/news/%EF%BC%852e%EF%BC%852e/pair", std::nullopt},
      {"/\uFF0570air/1", std::nullopt},
      {"/news/..\uFF052Fpair", std::nullopt},
      {"/\uFF05C0\uFF05AFpair", std::nullopt},
      // Signs that spell no escape of a refused path stay.
      {"/news/100\uFF05", "/news/100%EF%BC%85"},
      {"/news/50\uFE6A-off", "/news/50%EF%B9%AA-off"},
      {"/news/\uFF0541", "/news/%EF%BC%8541"},
      {"/news/\uFF0570air", "/news/%EF%BC%8570air"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> expected;
    if (c.kept) expected = "https://" + site + *c.kept;
    EXPECT_EQ(check_link("https://" + site + c.path), expected) << c.path;
  }
}

TEST(NewsError, TextsSayWhatFailed) {
  EXPECT_EQ(NewsError::answered(503).text(), "the site answered 503");
  EXPECT_EQ(NewsError::not_a_feed("empty").text(), "not a feed this launcher reads: empty");
  EXPECT_EQ(NewsError::unreachable("timed out").text(), "the site did not answer: timed out");
  EXPECT_EQ(NewsError::foreign_address("http://x").text(),
            "http://x is not an address the news may come from");
}

}  // namespace
}  // namespace news
