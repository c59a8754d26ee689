#include "url/url.h"

#include "host.h"
#include "parser.h"

namespace url {

std::string_view ParseError::message() const {
  switch (kind) {
    case ErrorKind::RelativeWithoutBase:
      return "relative address without a base";
    case ErrorKind::OpaqueBase:
      return "relative address against a base that cannot hold one";
    case ErrorKind::MissingHost:
      return "missing host";
    case ErrorKind::InvalidHost:
      return "invalid host";
    case ErrorKind::InvalidIPv4:
      return "invalid IPv4 address";
    case ErrorKind::InvalidIPv6:
      return "invalid IPv6 address";
    case ErrorKind::InvalidPort:
      return "invalid port";
    case ErrorKind::NotUtf8:
      return "not UTF-8 text";
  }
  return "invalid address";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

base::Result<Url, ParseError> parse(std::string_view input, const Url* base) {
  return Parser::parse(input, base);
}

base::Result<Url, ParseError> Url::join(std::string_view reference) const {
  return Parser::parse(reference, this);
}

bool Url::is_special() const {
  return scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
         scheme_ == "ftp" || scheme_ == "file";
}

std::string Url::hostname() const {
  switch (host_kind_) {
    case HostKind::None:
    case HostKind::Empty:
      return "";
    case HostKind::Domain:
    case HostKind::Opaque:
      return host_text_;
    case HostKind::IPv4:
      return detail::serialize_ipv4(ipv4_);
    case HostKind::IPv6:
      return detail::serialize_ipv6(ipv6_);
  }
  return "";
}

std::string Url::host() const {
  if (host_kind_ == HostKind::None) return "";
  std::string out = hostname();
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::optional<std::uint32_t> Url::ipv4() const {
  if (host_kind_ != HostKind::IPv4) return std::nullopt;
  return ipv4_;
}

std::optional<std::array<std::uint16_t, 8>> Url::ipv6() const {
  if (host_kind_ != HostKind::IPv6) return std::nullopt;
  return ipv6_;
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_kind_ != HostKind::None) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without "/." the path "//x" would read back as the host x.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

void Url::set_query(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    Parser::strip_trailing_spaces_from_opaque_path(*this);
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query_ = std::string();
  Parser::parse_into(*this, value, Parser::State::Query);
}

void Url::set_fragment(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    Parser::strip_trailing_spaces_from_opaque_path(*this);
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment_ = std::string();
  Parser::parse_into(*this, value, Parser::State::Fragment);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  path_.clear();
  Parser::parse_into(*this, value, Parser::State::PathStart);
}

}  // namespace url
