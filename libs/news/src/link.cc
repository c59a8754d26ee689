#include "news/link.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "site/site.h"
#include "url/url.h"

namespace news {
namespace {

bool begins_with_refused(std::string_view path) {
  const std::string lowered = platform::ascii_lower(path);
  for (std::string_view refused : kRefusedPaths) {
    if (std::string_view(lowered).starts_with(refused)) return true;
  }
  return false;
}

// How a web server may read a path before it routes it: a backslash taken
// as a "/" (as IIS and the servers on Windows do), and the parameters after
// a ";" in a segment dropped (as Tomcat and the other Java servers do, so
// that "/..;/" climbs as "/../" does).
struct PathReading {
  bool backslash_separates = false;
  bool parameters_dropped = false;
};

constexpr PathReading kReadings[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The path a web server routes from a decoded path: its repeated "/"
// merged and its "." and ".." segments resolved, as the common servers do
// by default ("//pair" and "/a%2F..%2Fpair" reach "/pair"). None when no
// such path can be told: a ".." that climbs above the root.
std::optional<std::string> routed_path(std::string_view decoded, PathReading reading) {
  const std::string_view separators = reading.backslash_separates ? "/\\" : "/";
  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(separators);
    std::string_view segment = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (reading.parameters_dropped) segment = segment.substr(0, segment.find(';'));
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string routed;
  for (std::string_view segment : segments) routed.append("/").append(segment);
  return routed.empty() ? "/" : routed;
}

// Whether a character outside ASCII is a separator to a web server that
// folds what it decoded to the compatibility form (the fullwidth solidus
// U+FF0F is "/" there, the small reverse solidus U+FE68 a backslash).
bool folds_to_separator(char32_t code_point) {
  const std::optional<std::string> folded = platform::compatibility_form(code_point);
  return !folded || folded->find_first_of("/\\") != std::string::npos;
}

// Whether the escapes in `text` spell what no path of the site needs and
// some web server may take for a separator: bytes that are no UTF-8 (the
// overlong "%C0%AF" is "/" to old decoders), or a character outside ASCII
// that folds to one. Escapes of ASCII characters, and characters that fold
// to dots or letters, are judged by where they route instead.
bool escapes_a_separator(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end + 2 < text.size() && text[end] == '%' &&
           platform::hex_digit_value(text[end + 1]) >= 0 &&
           platform::hex_digit_value(text[end + 2]) >= 0) {
      end += 3;
    }
    if (end == at) {
      ++at;
      continue;
    }
    const std::string bytes = platform::percent_decode(text.substr(at, end - at));
    if (!platform::is_valid_utf8(bytes)) return true;
    for (std::size_t pos = 0; pos < bytes.size();) {
      const char32_t code_point = platform::next_code_point(bytes, pos);
      if (code_point >= 0x80 && folds_to_separator(code_point)) return true;
    }
    at = end;
  }
  return false;
}

// A decoded path as a server that folds it reads it: each character
// outside ASCII in its compatibility form, so that the fullwidth full
// stops U+FF0E U+FF0E make a ".." segment and U+FF50 a "p". An ellipsis
// (the mark a cut link ends in) gives "...", which is no dot segment.
std::string folded(std::string_view decoded) {
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t pos = 0; pos < decoded.size();) {
    const std::size_t start = pos;
    const char32_t code_point = platform::next_code_point(decoded, pos);
    const std::optional<std::string> form =
        code_point < 0x80 ? std::nullopt : platform::compatibility_form(code_point);
    if (form) {
      out += *form;
    } else {
      out.append(decoded.substr(start, pos - start));
    }
  }
  return out;
}

// Whether a text that a server has decoded once still holds an escape of
// "/" or ".", which a second decoding would turn into a separator or a dot
// segment.
bool escapes_slash_or_dot(std::string_view decoded) {
  const std::string lowered = platform::ascii_lower(decoded);
  return lowered.find("%2f") != std::string::npos || lowered.find("%2e") != std::string::npos;
}

void add_reading(std::vector<std::string>& readings, std::string reading) {
  if (std::find(readings.begin(), readings.end(), reading) == readings.end()) {
    readings.push_back(std::move(reading));
  }
}

// Whether some way a web server may route the path reaches a refused
// page, or none can be told. The path is decoded once, and again, as a
// server behind a proxy that decoded it already may do ("%2570air" is
// "/pair" then). Each decoding is read as it stands and folded, and the
// second decoding reads the folded first one too: a server that folds
// before it decodes takes a fullwidth or small percent sign ("%EF%BC%85",
// U+FF05, and U+FE6A) for "%", so that "%EF%BC%8570air" is "/pair" there.
// An escape of "/" or "." left after the first decoding, folded or not,
// refuses the path outright, as one a second decoding would turn into a
// separator or a dot segment; so do escapes that spell a separator in
// another way (escapes_a_separator).
bool routes_to_refused(std::string_view path) {
  if (escapes_a_separator(path)) return true;
  const std::string once = platform::percent_decode(path);
  const std::string once_folded = folded(once);
  for (const std::string* first : {&once, &once_folded}) {
    if (escapes_a_separator(*first) || escapes_slash_or_dot(*first)) return true;
  }
  std::vector<std::string> readings;
  add_reading(readings, once);
  add_reading(readings, once_folded);
  for (const std::string* first : {&once, &once_folded}) {
    std::string twice = platform::percent_decode(*first);
    std::string twice_folded = folded(twice);
    add_reading(readings, std::move(twice));
    add_reading(readings, std::move(twice_folded));
  }
  for (const std::string& read : readings) {
    for (const PathReading reading : kReadings) {
      const std::optional<std::string> routed = routed_path(read, reading);
      if (!routed || begins_with_refused(*routed)) return true;
    }
  }
  return false;
}

bool is_site_host(const url::Url& address) {
  if (address.host_kind() != url::HostKind::Domain) return false;
  const std::string host = address.hostname();
  const std::string_view site = site::host();
  return host == site || host == "www." + std::string(site);
}

}  // namespace

std::optional<std::string> check_link(std::string_view text) {
  auto parsed = url::parse(platform::trim_white_space(text));
  if (!parsed) return std::nullopt;
  const url::Url& address = *parsed;
  if (address.scheme() != "https") return std::nullopt;
  if (address.port_number()) return std::nullopt;
  if (address.has_credentials()) return std::nullopt;
  if (address.query()) return std::nullopt;
  const std::string path = address.pathname();
  // "%70air" and "//pair" are "/pair" to the common web servers, which
  // decode and merge the path before they route it; so the path is judged
  // in each routed form as well.
  if (begins_with_refused(path) || routes_to_refused(path)) return std::nullopt;
  if (!is_site_host(address)) return std::nullopt;
  std::string serialised = address.href();
  if (platform::contains_white_space(serialised) || serialised.find('"') != std::string::npos) {
    return std::nullopt;
  }
  return serialised;
}

}  // namespace news
