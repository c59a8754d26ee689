// The addresses the launcher meets (download bases, blob bases, installer
// addresses, gateways, pairing pages, news links, browser addresses), each
// with what the WHATWG URL Standard makes of it; and the parts of the API the
// callers lean on: accessors, the setters, references, error kinds.

#include "url/url.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using url::ErrorKind;

struct AddressCase {
  const char* input = nullptr;
  const char* base = nullptr;  // nullptr: parsed alone
  // Expected serialisation, hostname and port text; unused on failure.
  const char* href = nullptr;
  const char* hostname = nullptr;
  const char* port = nullptr;
  std::optional<ErrorKind> error;
};

constexpr std::nullopt_t ok = std::nullopt;

const AddressCase kCases[] = {
    // Download base: an http base on this machine, and the path it gains.
    {"http://127.0.0.1:8080/builds", nullptr, "http://127.0.0.1:8080/builds", "127.0.0.1", "8080",
     ok},
    {"https://dl.example.com/", nullptr, "https://dl.example.com/", "dl.example.com", "", ok},
    {"not an address", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    // Blob bases.
    {"https://dl.example.com/blobs", nullptr, "https://dl.example.com/blobs", "dl.example.com", "",
     ok},
    {"http://127.0.0.2:8080/blobs/", nullptr, "http://127.0.0.2:8080/blobs/", "127.0.0.2", "8080",
     ok},
    {"http://LOCALHOST/blobs/", nullptr, "http://localhost/blobs/", "localhost", "", ok},
    {"http://[::1]/blobs/", nullptr, "http://[::1]/blobs/", "[::1]", "", ok},
    {"http://10.0.0.1/blobs/", nullptr, "http://10.0.0.1/blobs/", "10.0.0.1", "", ok},
    {"https://user@dl.example.com/blobs/", nullptr, "https://user@dl.example.com/blobs/",
     "dl.example.com", "", ok},
    {"https://dl.example.com/blobs/?x/", nullptr, "https://dl.example.com/blobs/?x/",
     "dl.example.com", "", ok},
    {"https://dl.example.com/blobs/#frag/", nullptr, "https://dl.example.com/blobs/#frag/",
     "dl.example.com", "", ok},
    {"blobs/", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"../blobs/", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"/blobs/", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"blobs?x/", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"1:blobs/", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"c:blobs/", nullptr, "c:blobs/", "", "", ok},
    {"https://dl .example.com/blobs/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"blobs/", "https://dl.example.com/client/pre-alpha/manifest.json",
     "https://dl.example.com/client/pre-alpha/blobs/", "dl.example.com", "", ok},
    {"../blobs/", "https://dl.example.com/client/pre-alpha/manifest.json",
     "https://dl.example.com/client/blobs/", "dl.example.com", "", ok},
    {"0f3a", "https://dl.example.com/client/blobs/", "https://dl.example.com/client/blobs/0f3a",
     "dl.example.com", "", ok},
    {"client/test/manifest.json", "http://127.0.0.1:8080/builds/",
     "http://127.0.0.1:8080/builds/client/test/manifest.json", "127.0.0.1", "8080", ok},
    {"notes/1", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    // Installer addresses and the feed they are resolved against.
    {"setup.EXE", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"setup.exe", "https://dl.example.com/launcher/stable/latest.json",
     "https://dl.example.com/launcher/stable/setup.exe", "dl.example.com", "", ok},
    {"launcher/stable/latest.json", "https://dl.example.com/",
     "https://dl.example.com/launcher/stable/latest.json", "dl.example.com", "", ok},
    {"https://dl.example.com/get?x.exe", nullptr, "https://dl.example.com/get?x.exe",
     "dl.example.com", "", ok},
    {"http://127.0.0.1:8080/setup.exe", nullptr, "http://127.0.0.1:8080/setup.exe", "127.0.0.1",
     "8080", ok},
    {"ftp://dl.example.com/setup.exe", nullptr, "ftp://dl.example.com/setup.exe", "dl.example.com",
     "", ok},
    {"https://dl.example.com:443/x", nullptr, "https://dl.example.com/x", "dl.example.com", "", ok},
    {"https://dl.example.com:8443/x", nullptr, "https://dl.example.com:8443/x", "dl.example.com",
     "8443", ok},
    // Gateways.
    {"  HTTP://LOCALHOST:8080  ", nullptr, "http://localhost:8080/", "localhost", "8080", ok},
    {"http://localhost", nullptr, "http://localhost/", "localhost", "", ok},
    {"http://127.0.0.1:80/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", ok},
    {"http://[::1]:8080/", nullptr, "http://[::1]:8080/", "[::1]", "8080", ok},
    {"https://localhost:8443/", nullptr, "https://localhost:8443/", "localhost", "8443", ok},
    {"http://localhost:8080/api", nullptr, "http://localhost:8080/api", "localhost", "8080", ok},
    {"https://gw.example.com///", nullptr, "https://gw.example.com///", "gw.example.com", "", ok},
    {"", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"/api/client/manifest?channel=pre-alpha", "https://gw.example.com/",
     "https://gw.example.com/api/client/manifest?channel=pre-alpha", "gw.example.com", "", ok},
    {"/api/me", "http://[::1]:8080/", "http://[::1]:8080/api/me", "[::1]", "8080", ok},
    {"http://127.0.0.1:9000/files/x", nullptr, "http://127.0.0.1:9000/files/x", "127.0.0.1", "9000",
     ok},
    // News links and browser addresses.
    {"  HTTPS://WWW.EXAMPLE.ORG/News  ", nullptr, "https://www.example.org/News", "www.example.org",
     "", ok},
    {"https://example.org", nullptr, "https://example.org/", "example.org", "", ok},
    {"https://example.org/a b", nullptr, "https://example.org/a%20b", "example.org", "", ok},
    {"https://example.org./a", nullptr, "https://example.org./a", "example.org.", "", ok},
    {"https://example.org/x/../PAIR/1", nullptr, "https://example.org/PAIR/1", "example.org", "",
     ok},
    {"https://example.org/%2e%2E/pair", nullptr, "https://example.org/pair", "example.org", "", ok},
    {"https://example.org\\pair", nullptr, "https://example.org/pair", "example.org", "", ok},
    {"https://bücher.example/", nullptr, "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
     "", ok},
    {"/news/patch-1", nullptr, "", "", "", ErrorKind::RelativeWithoutBase},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)", "", "", ok},
    {"mailto:user@example.com", nullptr, "mailto:user@example.com", "", "", ok},
    {"file:///C:/Windows", nullptr, "file:///C:/Windows", "", "", ok},
    // Hosts in all their forms, and the refusals.
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", ok},
    {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", ok},
    {"http://2130706433/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", ok},
    {"http://127.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", ok},
    {"http://1.2.3.4.5/", nullptr, "", "", "", ErrorKind::InvalidIPv4},
    {"http://256.0.0.1/", nullptr, "", "", "", ErrorKind::InvalidIPv4},
    {"http://foo.09/", nullptr, "", "", "", ErrorKind::InvalidIPv4},
    {"http://[::ffff:127.0.0.1]/", nullptr, "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", "", ok},
    {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/", "[::1]", "", ok},
    {"http://[1::2::3]/", nullptr, "", "", "", ErrorKind::InvalidIPv6},
    {"http://[::1/", nullptr, "", "", "", ErrorKind::InvalidIPv6},
    {"http://ex%41mple.com/", nullptr, "http://example.com/", "example.com", "", ok},
    {"http://ex%00ample.com/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"http://exa|mple.com/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"http://xn--a.com/", nullptr, "", "", "", ErrorKind::InvalidHost},
    // Composition comes before the mapping, and labels may be longer than
    // DNS allows.
    {"http://=\u0338/", nullptr, "http://xn--1ch/", "xn--1ch", "", ok},
    {"http://<\u0338/", nullptr, "http://xn--gdh/", "xn--gdh", "", ok},
    {"http://>\u0338/", nullptr, "http://xn--hdh/", "xn--hdh", "", ok},
    {"http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00e4/", nullptr,
     "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-qye/",
     "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-qye", "", ok},
    {"http://<x/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"http://\u200da/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"http://xn--ss-.com/", nullptr, "", "", "", ErrorKind::InvalidHost},
    {"http://", nullptr, "", "", "", ErrorKind::MissingHost},
    {"https://user@", nullptr, "", "", "", ErrorKind::MissingHost},
    {"http://:80/", nullptr, "", "", "", ErrorKind::MissingHost},
    {"http://example.com:65536/", nullptr, "", "", "", ErrorKind::InvalidPort},
    {"http://example.com:8o/", nullptr, "", "", "", ErrorKind::InvalidPort},
    {"x", "mailto:user@example.com", "", "", "", ErrorKind::OpaqueBase},
    {"http://example.com/\xff", nullptr, "", "", "", ErrorKind::NotUtf8},
};

TEST(UrlAddresses, ParseAsTheStandardGives) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"" +
                 (c.base ? std::string(" base \"") + c.base + "\"" : std::string()));
    std::optional<url::Url> base;
    if (c.base) {
      auto parsed_base = url::parse(c.base);
      ASSERT_TRUE(parsed_base.has_value());
      base = *parsed_base;
    }
    const auto parsed = url::parse(c.input, base ? &*base : nullptr);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value()) << parsed->href();
      EXPECT_EQ(parsed.error().kind, *c.error);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->href(), c.href);
    EXPECT_EQ(parsed->hostname(), c.hostname);
    EXPECT_EQ(parsed->port(), c.port);
  }
}

url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? *parsed : url::Url();
}

TEST(UrlAccessors, SplitEveryComponent) {
  const auto u = must_parse("HTTPS://us%65r:p@ss@Example.COM:8443/a/./b/../c?q=1 2#frag ment");
  EXPECT_EQ(u.href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1%202#frag%20ment");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.protocol(), "https:");
  EXPECT_EQ(u.username(), "us%65r");
  EXPECT_EQ(u.password(), "p%40ss");
  EXPECT_TRUE(u.has_credentials());
  EXPECT_EQ(u.host(), "example.com:8443");
  EXPECT_EQ(u.hostname(), "example.com");
  EXPECT_EQ(u.host_kind(), url::HostKind::Domain);
  EXPECT_EQ(u.port(), "8443");
  EXPECT_EQ(u.port_number(), 8443);
  EXPECT_EQ(u.effective_port(), 8443);
  EXPECT_EQ(u.pathname(), "/a/c");
  EXPECT_EQ(u.path_segments(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(u.search(), "?q=1%202");
  EXPECT_EQ(u.query(), "q=1%202");
  EXPECT_EQ(u.hash(), "#frag%20ment");
  EXPECT_EQ(u.fragment(), "frag%20ment");
  EXPECT_EQ(u.origin(), "https://example.com:8443");
  EXPECT_TRUE(u.is_special());
  EXPECT_FALSE(u.has_opaque_path());
}

TEST(UrlAccessors, EmptyQueryAndFragmentDifferFromNone) {
  const auto empty = must_parse("https://h/news?#");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.href(), "https://h/news?#");
  const auto none = must_parse("https://h/news");
  EXPECT_FALSE(none.query().has_value());
  EXPECT_FALSE(none.fragment().has_value());
}

TEST(UrlAccessors, DefaultPortsCountAsNone) {
  EXPECT_FALSE(must_parse("http://h:80/").port_number().has_value());
  EXPECT_FALSE(must_parse("https://h:443/").port_number().has_value());
  EXPECT_FALSE(must_parse("ws://h:80/").port_number().has_value());
  EXPECT_FALSE(must_parse("wss://h:443/").port_number().has_value());
  EXPECT_FALSE(must_parse("ftp://h:21/").port_number().has_value());
  EXPECT_EQ(must_parse("http://h:443/").port_number(), 443);
  EXPECT_EQ(must_parse("https://h/").effective_port(), 443);
  EXPECT_EQ(must_parse("foo://h:80/").port_number(), 80);
  EXPECT_FALSE(must_parse("foo://h/").effective_port().has_value());
  EXPECT_EQ(url::default_port("http"), 80);
  EXPECT_FALSE(url::default_port("file").has_value());
}

TEST(UrlAccessors, HostKindsAndAddresses) {
  const auto v4 = must_parse("http://127.0.0.9/");
  EXPECT_EQ(v4.host_kind(), url::HostKind::IPv4);
  EXPECT_EQ(v4.ipv4(), 0x7f000009u);
  EXPECT_FALSE(v4.ipv6().has_value());

  const auto v6 = must_parse("http://[::1]:8080/");
  EXPECT_EQ(v6.host_kind(), url::HostKind::IPv6);
  EXPECT_EQ(v6.ipv6(), (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(v6.hostname(), "[::1]");
  EXPECT_EQ(v6.host(), "[::1]:8080");

  EXPECT_EQ(must_parse("foo://Ex%41mple/").host_kind(), url::HostKind::Opaque);
  EXPECT_EQ(must_parse("foo://Ex%41mple/").hostname(), "Ex%41mple");
  EXPECT_EQ(must_parse("file:///x").host_kind(), url::HostKind::Empty);
  EXPECT_EQ(must_parse("file://localhost/x").host_kind(), url::HostKind::Empty);
  EXPECT_EQ(must_parse("mailto:x@y").host_kind(), url::HostKind::None);
  EXPECT_FALSE(must_parse("mailto:x@y").has_host());
  EXPECT_TRUE(must_parse("mailto:x@y").has_opaque_path());
  EXPECT_EQ(must_parse("mailto:x@y").pathname(), "x@y");
}

TEST(UrlAccessors, OriginOfEachKind) {
  EXPECT_EQ(must_parse("https://h:443/x").origin(), "https://h");
  EXPECT_EQ(must_parse("http://[::1]:8080/").origin(), "http://[::1]:8080");
  EXPECT_EQ(must_parse("blob:https://h/uuid").origin(), "https://h");
  EXPECT_EQ(must_parse("blob:ftp://h/x").origin(), "null");
  EXPECT_EQ(must_parse("file:///x").origin(), "null");
  EXPECT_EQ(must_parse("javascript:x").origin(), "null");
}

TEST(UrlSetters, SetQueryAsTheSearchSetter) {
  struct Case {
    const char* href;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"https://www.example.org/pair", "code=ABCD-1234",
       "https://www.example.org/pair?code=ABCD-1234"},
      {"https://www.example.org/pair?x=1#f", "code=AB CD",
       "https://www.example.org/pair?code=AB%20CD#f"},
      {"https://h/p?x", "", "https://h/p"},
      {"https://h/p", "?", "https://h/p?"},
      {"https://h/p", "??a", "https://h/p??a"},
      {"https://h/p", "a#b'c\"d<>\xC3\xA9", "https://h/p?a%23b%27c%22d%3C%3E%C3%A9"},
      {"sc://h/p", "a#b'c", "sc://h/p?a%23b'c"},
      {"https://h/p", "a\tb\nc", "https://h/p?abc"},
      {"sc:a ?q", "", "sc:a"},
      {"sc:a ?q#f", "", "sc:a #f"},
  };
  for (const auto& c : cases) {
    auto u = must_parse(c.href);
    u.set_query(c.value);
    EXPECT_EQ(u.href(), c.expected) << c.href << " with " << c.value;
  }
}

TEST(UrlSetters, SetFragmentAndPathname) {
  auto u = must_parse("https://h/p#x");
  u.set_fragment("");
  EXPECT_EQ(u.href(), "https://h/p");
  u.set_fragment("#a b#c");
  EXPECT_EQ(u.href(), "https://h/p#a%20b#c");

  // A download base gains its final "/" and keeps its query.
  auto base = must_parse("http://127.0.0.1:8080/builds?x=1");
  base.set_pathname(base.pathname() + "/");
  EXPECT_EQ(base.href(), "http://127.0.0.1:8080/builds/?x=1");
  EXPECT_EQ(base.join("client/test/manifest.json")->href(),
            "http://127.0.0.1:8080/builds/client/test/manifest.json");

  const struct {
    const char* href;
    const char* value;
    const char* expected;
  } cases[] = {
      {"http://h/a", "b/../c?d#e", "http://h/c%3Fd%23e"},
      {"http://h/a", "", "http://h/"},
      {"sc://h/a", "", "sc://h"},
      {"sc:/a", "", "sc:/"},
      {"mailto:x", "/y", "mailto:x"},
      {"sc:/a", "//p", "sc:/.//p"},
      {"http://h/a", "\\x\\y", "http://h/x/y"},
  };
  for (const auto& c : cases) {
    auto v = must_parse(c.href);
    v.set_pathname(c.value);
    EXPECT_EQ(v.href(), c.expected) << c.href << " with " << c.value;
  }
}

TEST(UrlReferences, ResolveAgainstTheBase) {
  const auto feed = must_parse("https://dl.example.com/launcher/stable/latest.json");
  EXPECT_EQ(feed.join("setup.exe")->href(), "https://dl.example.com/launcher/stable/setup.exe");
  EXPECT_EQ(feed.join("../../x")->href(), "https://dl.example.com/x");
  EXPECT_EQ(feed.join("//other.example/x")->href(), "https://other.example/x");
  EXPECT_EQ(feed.join("?q")->href(), "https://dl.example.com/launcher/stable/latest.json?q");
  EXPECT_EQ(feed.join("")->href(), "https://dl.example.com/launcher/stable/latest.json");
  EXPECT_EQ(feed.join("https://h/")->href(), "https://h/");
  EXPECT_EQ(feed.join("http://[::1").error().kind, ErrorKind::InvalidIPv6);
  // A manifest address with ".sig" appended reads again.
  const auto manifest = feed.join("../../client/dev/manifest.json");
  EXPECT_EQ(must_parse(manifest->href() + ".sig").pathname(), "/client/dev/manifest.json.sig");
}

TEST(UrlErrors, EveryKindHasItsOwnMessage) {
  const ErrorKind kinds[] = {ErrorKind::RelativeWithoutBase, ErrorKind::OpaqueBase,
                             ErrorKind::MissingHost,         ErrorKind::InvalidHost,
                             ErrorKind::InvalidIPv4,         ErrorKind::InvalidIPv6,
                             ErrorKind::InvalidPort,         ErrorKind::NotUtf8};
  std::set<std::string_view> seen;
  for (const auto kind : kinds) {
    const auto message = url::ParseError{kind}.message();
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(seen.insert(message).second) << message;
    EXPECT_NE(message.back(), '.');
  }
  EXPECT_EQ(url::parse("blobs/").error().message(), "relative address without a base");
}

TEST(UrlSerialisation, HrefReadsBackToItself) {
  const char* inputs[] = {"sc:/.//p",           "sc:/..//p",           "foo://h/.//p",
                          "file:///C|/a/../..", "http://[::1.2.3.4]/", "HTTP://a%2Eb/",
                          "sc:a b ?q",          "http://h/%2e/x?#"};
  for (const char* input : inputs) {
    const auto first = must_parse(input);
    EXPECT_EQ(must_parse(first.href()).href(), first.href()) << input;
  }
  EXPECT_EQ(must_parse("sc:/.//p").pathname(), "//p");
}

}  // namespace
