#include "gateway/address.h"

#include <gtest/gtest.h>

#include "gateway/gateway.h"
#include "platform/text.h"
#include "test_hosts.h"

namespace gateway {
namespace {

GatewayOptions test_options() {
  GatewayOptions options;
  options.hosts = test::hosts();
  return options;
}

url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

TEST(NewGatewayTest, AcceptsProductionAndLocalAddressesOnly) {
  struct Case {
    const char* address;
    const char* accepted_as;  // the normalised address, or nullptr
    const char* refusal;      // the BadAddress detail when refused
  };
  const Case cases[] = {
      {" \tHTTP://LOCALHOST:8080 \n", "http://localhost:8080/", nullptr},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", nullptr},
      {"http://[::1]:8080/", "http://[::1]:8080/", nullptr},
      {"http://127.1:9000/", "http://127.0.0.1:9000/", nullptr},
      {"\xE3\x80\x80http://localhost:1/\xE3\x80\x80", "http://localhost:1/", nullptr},
      {"https://api.gw.test", "https://api.gw.test/", nullptr},
      {"https://api.gw.test///", "https://api.gw.test///", nullptr},
      {"HTTPS://API.GW.TEST:443/", "https://api.gw.test/", nullptr},
      {"http://localhost", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://127.0.0.1:80/", nullptr,
       "http://127.0.0.1 is neither the production gateway nor one on this machine with a port"},
      {"http://127.0.0.2:8080/", nullptr,
       "http://127.0.0.2 is neither the production gateway nor one on this machine with a port"},
      {"http://127.0.0.1.evil.example:8080/", nullptr,
       "http://127.0.0.1.evil.example is neither the production gateway nor one on this machine "
       "with a port"},
      {"http://localhost:8080@evil.example:8080/", nullptr,
       "http://evil.example is neither the production gateway nor one on this machine with a "
       "port"},
      {"https://localhost:8443/", nullptr,
       "https://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://[::2]:8080/", nullptr,
       "http://[::2] is neither the production gateway nor one on this machine with a port"},
      {"http://localhost:8080/api", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://localhost:8080/?x=1", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://localhost:8080/#top", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://player@localhost:8080/", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"http://:secret@localhost:8080/", nullptr,
       "http://localhost is neither the production gateway nor one on this machine with a port"},
      {"https://api.gw.test/api", nullptr,
       "https://api.gw.test is neither the production gateway nor one on this machine with a "
       "port"},
      {"https://api.gw.test:8443/", nullptr,
       "https://api.gw.test is neither the production gateway nor one on this machine with a "
       "port"},
      {"https://api.gw.test/?q", nullptr,
       "https://api.gw.test is neither the production gateway nor one on this machine with a "
       "port"},
      {"file:///etc/passwd", nullptr,
       "file:// is neither the production gateway nor one on this machine with a port"},
      {"", nullptr, nullptr},
      {"localhost:8080", nullptr,
       "localhost:// is neither the production gateway nor one on this machine with a port"},
      {"http://local host:8080/", nullptr, nullptr},
      {"http://localhost:99999/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto gateway = new_gateway(c.address, test_options());
    if (c.accepted_as) {
      ASSERT_TRUE(gateway) << gateway.error().message();
      EXPECT_EQ(gateway->address_text(), c.accepted_as);
      EXPECT_FALSE(gateway->pair_page().has_value());
      continue;
    }
    ASSERT_FALSE(gateway);
    EXPECT_EQ(gateway.error().kind(), GatewayError::Kind::BadAddress);
    if (c.refusal) {
      EXPECT_EQ(gateway.error().detail(), c.refusal);
    } else {
      // The parser's own description.
      auto parse_error = url::parse(platform::trim_white_space(c.address));
      ASSERT_FALSE(parse_error);
      EXPECT_EQ(gateway.error().detail(), parse_error.error().message());
    }
  }
}

TEST(NewGatewayTest, TellsLocalFromProduction) {
  auto local = new_gateway("http://localhost:8080", test_options());
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->is_local());
  EXPECT_FALSE(local->is_production());
  auto production = new_gateway("https://api.gw.test//", test_options());
  ASSERT_TRUE(production);
  EXPECT_FALSE(production->is_local());
  EXPECT_TRUE(production->is_production());
}

TEST(NewGatewayTest, BuiltInProductionAddressIsAccepted) {
  auto gateway = new_gateway(production_address());
  ASSERT_TRUE(gateway) << gateway.error().message();
  EXPECT_TRUE(gateway->is_production());
  EXPECT_EQ(trim_trailing_slashes(gateway->address_text()), production_address());
}

TEST(AddressRulesTest, LocalHttpAddress) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"http://localhost:1/any/path?q#f", true},
      {"http://LocalHost:8080", true},
      {"http://127.0.0.1:65535", true},
      {"http://[0:0::1]:5", true},
      {"http://localhost:80", false},  // the default port counts as none
      {"http://localhost", false},
      {"http://localhost.:8080", false},
      {"http://127.0.0.2:8080", false},
      {"http://[::ffff:127.0.0.1]:8080", false},
      {"http://user@127.0.0.1:8080", false},
      {"http://:pw@127.0.0.1:8080", false},
      {"https://127.0.0.1:8443", false},
      {"ws://localhost:8080", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_local_http_address(parsed(c.address)), c.local);
  }
}

TEST(AddressRulesTest, TrailingSlashesAndProductionText) {
  EXPECT_EQ(trim_trailing_slashes("http://localhost:8080///"), "http://localhost:8080");
  EXPECT_EQ(trim_trailing_slashes("a//b//"), "a//b");
  EXPECT_EQ(trim_trailing_slashes("///"), "");
  EXPECT_EQ(trim_trailing_slashes(""), "");
  const auto hosts = test::hosts();
  EXPECT_TRUE(is_production_gateway("https://api.gw.test", hosts));
  EXPECT_TRUE(is_production_gateway("https://api.gw.test////", hosts));
  EXPECT_FALSE(is_production_gateway("https://api.gw.test/api", hosts));
  // Not parsed: only the normalised text counts.
  EXPECT_FALSE(is_production_gateway("HTTPS://api.gw.test", hosts));
  EXPECT_FALSE(is_production_gateway("http://localhost:8080/", hosts));
}

TEST(AddressRulesTest, DownloadAddresses) {
  const auto hosts = test::hosts();
  const url::Url local = parsed("http://127.0.0.1:8080/");
  const url::Url production = parsed("https://api.gw.test/");
  struct Case {
    const char* address;
    bool from_local;
    bool from_production;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000/files/x", true, false},
      {"http://localhost:9000/client/dev/manifest.json", true, false},
      {"https://dl.gw.test/client/dev/manifest.json", false, true},
      {"https://DL.GW.TEST:443/x?y#z", false, true},
      {"https://dl.gw.test:8443/x", false, false},
      {"http://dl.gw.test/x", false, false},
      {"https://user@dl.gw.test/x", false, false},
      {"https://dl.gw.test.evil.test/x", false, false},
      {"https://api.gw.test/x", false, false},
      {"http://127.0.0.1/x", false, false},
      {"https://127.0.0.1:9000/x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_download_address(local, parsed(c.address), hosts), c.from_local);
    EXPECT_EQ(is_download_address(production, parsed(c.address), hosts), c.from_production);
  }
}

TEST(AddressRulesTest, ProductionPairingPage) {
  EXPECT_EQ(production_pairing_page(test::hosts()), "https://web.gw.test/pair");
}

}  // namespace
}  // namespace gateway
