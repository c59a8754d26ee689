/*
 * Turns the bytes of one socket into parsed requests, one for each call of next(). That method has
 * fill() append to buffer_ until a blank line ends the head, copies the parsed parts into a Seen,
 * and then takes as many body bytes as Content-Length names. Bytes beyond the body stay in buffer_
 * and begin the following request, so one reader must serve the connection for its whole life.
 */
#include "request_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include "platform/text.h"

namespace testserver {
namespace {

constexpr std::size_t kHeadLimit = 65536;
constexpr std::size_t kBodyLimit = 64u << 20;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The name matches in any ASCII case, and the first of several equal headers wins.
std::optional<std::string> Seen::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (platform::equals_ignoring_ascii_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

bool RequestReader::fill() {
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed or the socket was shut down; both end the reading just as an
    // error does.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<Seen> RequestReader::next() {
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kHeadLimit || !fill()) return std::nullopt;
    // Not a request line (a TLS hello, say): hang up instead of waiting.
    if (buffer_[0] < 'A' || buffer_[0] > 'Z') return std::nullopt;
  }
  // A view into buffer_, valid until the erase below; what must outlast that is copied into
  // `seen`.
  std::string_view head(buffer_.data(), head_end);
  Seen seen;

  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  // Searching from the end keeps spaces inside the target: "GET /a b HTTP/1.1" gives "/a b". With
  // a single space both searches meet and the request is refused.
  std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  seen.method = std::string(request_line.substr(0, sp1));
  seen.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));

  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    seen.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }

  // A proxied request names the whole URL; the path is what scripts key on.
  std::string_view target = seen.target;
  if (std::size_t scheme = target.find("://"); scheme != std::string_view::npos) {
    std::size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::size_t question = target.find('?');
  seen.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) seen.query = std::string(target.substr(question + 1));
  if (seen.method == "CONNECT") seen.path = seen.target;

  std::size_t body_length = 0;
  if (auto length = seen.header("Content-Length")) {
    const std::string_view digits = *length;
    const char* const end = digits.data() + digits.size();
    // The number must fill the whole value: an empty value, "-1" and "5x" all end the connection,
    // as does a number too large for the type.
    auto [ptr, ec] = std::from_chars(digits.data(), end, body_length);
    if (ec != std::errc() || ptr != end || body_length > kBodyLimit) {
      return std::nullopt;
    }
  } else if (seen.header("Transfer-Encoding")) {
    return std::nullopt;  // chunked request bodies are not needed by any test
  }
  buffer_.erase(0, head_end + 4);
  while (buffer_.size() < body_length) {
    if (!fill()) return std::nullopt;
  }
  seen.body = buffer_.substr(0, body_length);
  buffer_.erase(0, body_length);
  return seen;
}

}  // namespace testserver
