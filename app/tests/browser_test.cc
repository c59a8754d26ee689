// Which addresses the launcher hands to the player's browser.

#include "launcher/core/browser.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(BrowserAddress, OnlyPlainWebAddressesOpen) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://quennith.example/apply", true},
      {"http://quennith.example/apply", false},
      {"http://localhost:8080/pair?code=1", true},
      {"http://localhost/pair", false},
      {"http://127.0.0.1:8080/", true},
      {"https://player@quennith.example/", false},
      {"https://:secret@quennith.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:player@quennith.example", false},
      {"not an address", false},
      {"https://quennith.example/a b", false},
      {"https://quennith.example/a\tb", false},
      {"https://quennith.example/a\"b", false},
      {"https://quennith.example/a\x0b"
       "b",
       false},
      // White space beyond ASCII: no-break space, next line, em space, line
      // separator, ideographic space.
      {"https://quennith.example/a\xc2\xa0"
       "b",
       false},
      {"https://quennith.example/a\xc2\x85"
       "b",
       false},
      {"https://quennith.example/a\xe2\x80\x83"
       "b",
       false},
      {"https://quennith.example/a\xe2\x80\xa8"
       "b",
       false},
      {"https://quennith.example/a\xe3\x80\x80"
       "b",
       false},
      // Letters of other scripts are not white space.
      {"https://quennith.example/\xc3\xa9t\xc3\xa9", true},
  };
  for (const auto& [address, opens] : cases) {
    EXPECT_EQ(may_open_in_browser(address), opens) << address;
  }
}

}  // namespace
}  // namespace launcher
