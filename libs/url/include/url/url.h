#pragma once

// Web addresses as the WHATWG URL Standard reads and writes them.
//
// Every address the launcher handles (gateway, download base, blob base,
// installer, news links, pages opened in the browser) goes through this one
// reader, so that the form that is checked is exactly the form that is used.
// The special schemes http and https (and ws, wss, ftp, file) are read in
// full; every other scheme is read far enough to be told apart and refused by
// the caller ("mailto:", "javascript:" have an opaque path, "foo://h/p" an
// opaque host).
//
// Input is UTF-8 text; anything else is refused (ErrorKind::NotUtf8).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace url {

enum class ErrorKind {
  RelativeWithoutBase,  // no scheme and no base: "blobs/", "/x", "", "1:x"
  OpaqueBase,           // a relative reference against "mailto:x"-like bases
  MissingHost,          // "http://", "http://user@", "http://:80/"
  InvalidHost,          // forbidden code point, IDNA refusal, "%" that decodes badly
  InvalidIPv4,          // a host ending in a number that is no IPv4 address
  InvalidIPv6,          // "[...]" that is no IPv6 address
  InvalidPort,          // not digits, or above 65535
  NotUtf8,              // the input bytes are not UTF-8
};

struct ParseError {
  ErrorKind kind;

  // A lower-case sentence without final period, e.g. "invalid port".
  std::string_view message() const;
};

enum class HostKind {
  None,    // no host at all ("mailto:x", "sc:/p")
  Empty,   // an empty host ("file:///x", "sc:///p")
  Domain,  // a (lower-cased, ASCII) domain name
  IPv4,
  IPv6,
  Opaque,  // the host of a non-special scheme, kept percent-encoded
};

class Url {
 public:
  // The serialised address, byte for byte as the Standard writes it.
  std::string href() const;
  // "https://host:port" for http(s), ws(s) and ftp (and blob: of those),
  // else "null".
  std::string origin() const;

  // "https" (lower case, no colon).
  const std::string& scheme() const { return scheme_; }
  // "https:".
  std::string protocol() const { return scheme_ + ":"; }
  // Percent-encoded user name and password, "" when absent.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  HostKind host_kind() const { return host_kind_; }
  // True unless the host is null (an empty host counts as a host).
  bool has_host() const { return host_kind_ != HostKind::None; }
  // The serialised host: "example.com", "127.0.0.1", "[::1]"; "" when none.
  std::string hostname() const;
  // hostname, then ":" and the port when there is one.
  std::string host() const;
  // The IPv4 address as a number (127.0.0.1 is 0x7f000001), or none.
  std::optional<std::uint32_t> ipv4() const;
  // The eight 16-bit pieces of an IPv6 address, or none.
  std::optional<std::array<std::uint16_t, 8>> ipv6() const;

  // The explicit port; none when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The explicit port in decimal, "" when none.
  std::string port() const;
  // The explicit port, else the scheme's default port, else none.
  std::optional<std::uint16_t> effective_port() const;

  // The serialised path: "/a/b" (never empty for a special scheme), or the
  // opaque path as is ("alert(1)" for "javascript:alert(1)").
  std::string pathname() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The percent-encoded segments of a hierarchical path ("/a/b/" gives a, b
  // and ""); empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return path_; }

  // Query and fragment without their "?" and "#"; none differs from empty
  // ("http://h/?" has an empty query).
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // "?q" and "#f"; "" when absent or empty, as the Standard's accessors.
  std::string search() const;
  std::string hash() const;

  // Scheme is one of http, https, ws, wss, ftp, file.
  bool is_special() const;

  // The setters never fail; bytes of a value that are not UTF-8 are
  // percent-encoded one by one.
  //
  // The Standard's search setter: one leading "?" is dropped, the rest is
  // percent-encoded as a query ("#" too); an empty value removes the query.
  // set_query("code=" + code) gives a pairing page its query.
  void set_query(std::string_view value);
  // The Standard's hash setter: one leading "#" is dropped; empty removes it.
  void set_fragment(std::string_view value);
  // The Standard's pathname setter; does nothing for an opaque path.
  // set_pathname(pathname() + "/") gives a base its final "/" and keeps the
  // query.
  void set_pathname(std::string_view value);

  // Resolves a reference against this address: parse(reference, this).
  base::Result<Url, ParseError> join(std::string_view reference) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  // Serialised host for Domain and Opaque; unused for the IP kinds.
  std::string host_text_;
  std::uint32_t ipv4_ = 0;
  std::array<std::uint16_t, 8> ipv6_{};
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The basic URL parser of the Standard: reads an absolute address, or a
// reference resolved against `base`. A reference without a scheme and without
// a base fails with ErrorKind::RelativeWithoutBase.
base::Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme (80 for http, 443 for https, ...).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url
