#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/launcher.h"
#include "manifest/verify.h"
#include "url/url.h"

namespace manifest {
namespace {

// Texts a relative base or installer address might be: plain paths, and the
// same with the bytes the address reader drops before it reads.
std::vector<std::string> relative_texts(std::string_view tail) {
  std::vector<std::string> out;
  for (std::string_view head : {"", "../", "a/", "/", "//", "///", "/\t/", "\\\\"}) {
    for (std::string_view before :
         {std::string_view(), std::string_view(" "), std::string_view("\t"), std::string_view("\n"),
          std::string_view("\x1f"), std::string_view("\0", 1)}) {
      out.push_back(std::string(before) + std::string(head) + "cdn.example/" + std::string(tail));
    }
  }
  return out;
}

// Whatever relative text passes is resolved on the host it was fetched from,
// with its scheme: over plain http to a loopback host it must not reach
// another host.
TEST(RelativeAddresses, StayOnTheHostTheyAreResolvedAgainst) {
  const url::Url manifest_url = *url::parse("http://127.0.0.1:8000/client/dev/manifest.json");
  for (const std::string& text : relative_texts("")) {
    if (!check_blob_base(text) || url::parse(text)) continue;
    auto joined = manifest_url.join(text);
    ASSERT_TRUE(joined) << text;
    EXPECT_EQ(joined->origin(), manifest_url.origin()) << '"' << text << '"';
  }
  const url::Url feed_url = *url::parse("http://127.0.0.1:8000/launcher/stable/latest.json");
  for (const std::string& text : relative_texts("Setup.exe")) {
    if (!check_installer_url(text) || url::parse(text)) continue;
    auto joined = feed_url.join(text);
    ASSERT_TRUE(joined) << text;
    EXPECT_EQ(joined->origin(), feed_url.origin()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace manifest
