// The page keeps the policy narrow by what it does not contain: one module
// script, one style sheet, nothing inline, nothing remote, no timers, no
// storage, no markup built from text. Checked on the files as served.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "embedded/launcher_page.h"
#include "shell/asset_server.h"
#include "shell/context.h"

namespace shell {
namespace {

// A file that cannot be served fails the test here. The empty text returned would otherwise
// satisfy each check that expects a count of 0.
std::string served(const char* key) {
  auto file = serve_asset(embedded::launcher_page(), launcher_content_security_policy(), key);
  EXPECT_TRUE(file) << key;
  return file ? file->bytes : "";
}

// Counts matches that do not overlap, whatever their case. The added parentheses keep a pattern
// with alternatives together as one group.
size_t count(const std::string& text, const std::string& pattern) {
  RE2 re("(?i)(" + pattern + ")");
  // A pattern that does not compile matches nothing, which would read as a clean 0.
  EXPECT_TRUE(re.ok()) << pattern;
  re2::StringPiece rest(text);
  size_t found = 0;
  while (RE2::FindAndConsume(&rest, re)) ++found;
  return found;
}

TEST(PageInvariants, OneModuleScriptAndOneStyleSheetAndNothingInline) {
  const std::string html = served("/index.html");
  // The loose count and the exact count belong together: one script tag in all, and one of exactly
  // this form, means there is no other.
  EXPECT_EQ(count(html, "<script"), 1u);
  EXPECT_EQ(count(html, R"(<script type="module" src="main\.js"></script>)"), 1u);
  EXPECT_EQ(count(html, "<link"), 1u);
  EXPECT_EQ(count(html, R"(<link rel="stylesheet" href="style\.css">)"), 1u);
  EXPECT_EQ(count(html, "<style"), 0u);
  // The blank before the word is part of the pattern, so it finds an attribute and not the file
  // name in the link's address.
  EXPECT_EQ(count(html, R"(\sstyle\s*=)"), 0u) << "a style attribute";
  EXPECT_EQ(count(html, R"(\son[a-z]+\s*=)"), 0u) << "an inline event handler";
  EXPECT_EQ(count(html, "<(img|iframe|object|embed|form|base)\\b"), 0u);
}

TEST(PageInvariants, NothingRemoteAndNoTimersStorageOrMarkupFromText) {
  for (const char* key : {"/index.html", "/main.js", "/style.css"}) {
    const std::string text = served(key);
    // Catches http and https addresses, addresses that begin with // and a host name, and any url(
    // in a style.
    EXPECT_EQ(count(text, "(https?:|//[a-z0-9.-]+\\.[a-z]{2,}/|url\\()"), 0u) << key;
  }
  const std::string script = served("/main.js");
  // The entries are regular expressions, hence the escaped dots and brackets; the word bounds
  // around eval keep longer words that contain it from counting.
  for (const char* banned :
       {"setTimeout", "setInterval", "localStorage", "sessionStorage", "indexedDB",
        "document\\.cookie", "innerHTML", "outerHTML", "insertAdjacentHTML", "document\\.write",
        "\\beval\\b", "new Function", "fetch\\(", "XMLHttpRequest", "WebSocket", "window\\.open",
        "location\\."}) {
    EXPECT_EQ(count(script, banned), 0u) << banned;
  }
  EXPECT_EQ(count(served("/style.css"), "@(import|font-face)"), 0u);
}

}  // namespace
}  // namespace shell
