/*
 * Reads an address byte by byte with a state machine that fills a Url in place. Parser::parse runs
 * it from the start on a new Url, while parse_into enters it at a given state to rewrite one part
 * of an existing one. A state either uses up the byte under pointer_ or steps back, so that the
 * next state sees it again after the loop's increment. buffer_ gathers the current part and must
 * be empty when the next begins, except for a drive letter handed from the file host to the path.
 * Parts that a reference leaves out are copied from the base.
 */
#include "parser.h"

#include "host.h"
#include "percent.h"
#include "platform/text.h"

namespace url {

namespace {

// Lies outside the byte values 0 to 255, so a NUL byte in the input is not taken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Also accepts the "C|" spelling, which the path state stores as "C:"; shorten_path therefore
// needs to know only the normalized form.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool is_single_dot(std::string_view s) {
  return s == "." || platform::equals_ignoring_ascii_case(s, "%2e");
}

// Escaped dots count as dots, so "/a/%2e%2E/b" is shortened to "/b" just like "/a/../b".
bool is_double_dot(std::string_view s) {
  using platform::equals_ignoring_ascii_case;
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

std::string without_tabs_and_newlines(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (!is_tab_or_newline(c)) out += c;
  }
  return out;
}

std::string_view trim_c0_and_space(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  return input;
}

}  // namespace

Parser::Parser(Url& url, std::string input, const Url* base, std::optional<State> state_override)
    : url_(url),
      input_(std::move(input)),
      base_(base),
      override_(state_override),
      state_(state_override.value_or(State::SchemeStart)) {}

base::Result<Url, ParseError> Parser::parse(std::string_view input, const Url* base) {
  if (!platform::is_valid_utf8(input)) return base::fail(ParseError{ErrorKind::NotUtf8});
  Url url;
  Parser parser(url, without_tabs_and_newlines(trim_c0_and_space(input)), base, std::nullopt);
  auto done = parser.run();
  if (!done) return base::fail(ParseError{done.error()});
  return url;
}

// Nothing is trimmed here, so spaces at the ends of a value are kept. The path, query and fragment
// states append to what the Url holds, so the caller has to clear the part being replaced first.
void Parser::parse_into(Url& url, std::string_view input, State state) {
  Parser parser(url, without_tabs_and_newlines(input), nullptr, state);
  // Runs that start in the path, query or fragment states cannot fail.
  (void)parser.run();
}

void Parser::strip_trailing_spaces_from_opaque_path(Url& url) {
  // Trailing spaces survive a new parse only while a query or fragment follows them. Once both are
  // gone they would end the address, and parse would trim them.
  if (!url.opaque_path_ || url.fragment_ || url.query_) return;
  std::string& path = *url.opaque_path_;
  while (!path.empty() && path.back() == ' ') path.pop_back();
}

int Parser::at(std::ptrdiff_t i) const {
  if (i < 0 || i >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
  // The cast keeps bytes from 0x80 up positive; a plain signed char of 0xFF would equal kEof.
  return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
}

bool Parser::starts_with_windows_drive_letter(std::ptrdiff_t from) const {
  if (at(from) == kEof || at(from + 1) == kEof) return false;
  if (!is_alpha(at(from)) || (at(from + 1) != ':' && at(from + 1) != '|')) return false;
  // The letter must be a whole segment: "C:/x" and "C:" match, "C:x" does not.
  const int third = at(from + 2);
  return third == kEof || third == '/' || third == '\\' || third == '?' || third == '#';
}

bool Parser::special() const {
  return is_special_scheme(url_.scheme_);
}

void Parser::shorten_path() {
  auto& path = url_.path_;
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

void Parser::copy_host_from_base() {
  url_.host_kind_ = base_->host_kind_;
  url_.host_text_ = base_->host_text_;
  url_.ipv4_ = base_->ipv4_;
  url_.ipv6_ = base_->ipv6_;
}

void Parser::copy_authority_from_base() {
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  copy_host_from_base();
  url_.port_ = base_->port_;
}

bool Parser::continue_from_base(int ch) {
  copy_authority_from_base();
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  if (ch == '?') {
    url_.query_ = std::string();
    state_ = State::Query;
    return false;
  }
  if (ch == '#') {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
    return false;
  }
  if (ch == kEof) return false;
  url_.query_.reset();
  return true;
}

base::Result<void, ErrorKind> Parser::run() {
  using detail::EncodeSet;
  const auto set_host = [this](const detail::Host& host) {
    url_.host_kind_ = host.kind;
    url_.host_text_ = host.text;
    url_.ipv4_ = host.ipv4;
    url_.ipv6_ = host.ipv6;
  };
  const auto len = static_cast<std::ptrdiff_t>(input_.size());
  for (;; ++pointer_) {
    const int ch = c();
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(ch)) {
          buffer_ += lower(ch);
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += lower(ch);
        } else if (ch == ':') {
          url_.scheme_ = buffer_;
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            // With an http base "http:b" is a relative reference; with no base, or one of another
            // scheme, the same text names the host b.
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = std::string();
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // The word did not end in a colon and so was no scheme. "foo/bar" is read again from its
          // first byte as a reference, the loop's increment turning -1 into 0.
          pointer_ = -1;
        }
        break;

      case State::NoScheme:
        if (base_ == nullptr) return base::fail(ErrorKind::RelativeWithoutBase);
        if (base_->opaque_path_ && ch != '#') return base::fail(ErrorKind::OpaqueBase);
        // Against "mailto:x" only a fragment can be resolved: "#f" gives "mailto:x#f".
        if (base_->opaque_path_) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          --pointer_;
        } else {
          state_ = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (ch == '/' && remaining_starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (ch == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        // This must come first, because special() looks at the scheme of url_ and not at that of
        // the base.
        url_.scheme_ = base_->scheme_;
        if (ch == '/' || (special() && ch == '\\')) {
          state_ = State::RelativeSlash;
        } else if (continue_from_base(ch)) {
          // The last segment of the base gives way to the reference: "c" against "/a/b" gives
          // "/a/c".
          shorten_path();
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::RelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::Authority;
        } else {
          // A reference such as "/p" keeps the host and port of the base but neither its path nor
          // its query.
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (ch == '/' && remaining_starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (ch == '@') {
          // A further "@" shows that the one before it belonged to the credentials, so "u@v@h"
          // gives the user name "u%40v" and the host h.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // Only the first colon divides name from password; later ones are encoded into the
            // password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
            detail::append_encoded(target, static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return base::fail(ErrorKind::MissingHost);
          // What was gathered since the last "@" is host and port, not credentials, so it is read
          // again. The buffer holds one byte for each input byte here, which makes its size the
          // distance to go back; the extra one offsets the loop's increment.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Host:
        // Colons between brackets belong to an IPv6 address and do not start a port.
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return base::fail(ErrorKind::MissingHost);
          set_host(TRY(detail::parse_host(buffer_, !special())));
          buffer_.clear();
          state_ = State::Port;
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return base::fail(ErrorKind::MissingHost);
          if (buffer_.empty()) {
            url_.host_kind_ = HostKind::Empty;
            url_.host_text_.clear();
          } else {
            set_host(TRY(detail::parse_host(buffer_, !special())));
          }
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Port:
        if (is_digit(ch)) {
          buffer_ += static_cast<char>(ch);
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (!buffer_.empty()) {
            unsigned long port = 0;
            for (const char d : buffer_) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              // Checked after each digit, so a long run of digits cannot overflow, while leading
              // zeros do no harm: "00080" is 80.
              if (port > 65535) return base::fail(ErrorKind::InvalidPort);
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url_.scheme_) == value) {
              url_.port_.reset();
            } else {
              url_.port_ = value;
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --pointer_;
        } else {
          return base::fail(ErrorKind::InvalidPort);
        }
        break;

      case State::File:
        // This state is also reached by references without a scheme against a file base, so the
        // scheme is set here. The host starts out empty rather than absent.
        url_.scheme_ = "file";
        url_.host_kind_ = HostKind::Empty;
        url_.host_text_.clear();
        if (ch == '/' || ch == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          if (continue_from_base(ch)) {
            if (!starts_with_windows_drive_letter(pointer_)) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            copy_host_from_base();
            if (!starts_with_windows_drive_letter(pointer_) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --pointer_;
          if (!override_ && is_windows_drive_letter(buffer_)) {
            // The buffer stays: the path state takes it as the first segment.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_kind_ = HostKind::Empty;
            url_.host_text_.clear();
            state_ = State::PathStart;
          } else {
            auto host = TRY(detail::parse_host(buffer_, false));
            if (host.kind == HostKind::Domain && host.text == "localhost") {
              host.kind = HostKind::Empty;
              host.text.clear();
            }
            set_host(host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (ch != '/' && ch != '\\') --pointer_;
        } else if (!override_ && ch == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!override_ && ch == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (ch != kEof) {
          state_ = State::Path;
          if (ch != '/') --pointer_;
        } else if (override_ && url_.host_kind_ == HostKind::None) {
          // Without a host, an empty path would be written as a bare "sc:", which reads back as an
          // opaque path; one empty segment keeps it hierarchical.
          url_.path_.emplace_back();
        }
        break;

      case State::Path: {
        const bool slash = ch == '/' || (special() && ch == '\\');
        // With an override "?" and "#" are plain data and are encoded, so a path set to "/a?b"
        // becomes "/a%3Fb".
        if (ch == kEof || slash || (!override_ && (ch == '?' || ch == '#'))) {
          if (is_double_dot(buffer_)) {
            shorten_path();
            // Dots that end the path leave a directory, marked by an empty last segment: "/a/b/.."
            // and "/a/." both give "/a/". When a slash follows, the next segment takes that place.
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (ch == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          detail::append_encoded(buffer_, static_cast<unsigned char>(ch), EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (ch == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (ch != kEof) {
          detail::append_encoded(*url_.opaque_path_, static_cast<unsigned char>(ch),
                                 EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if ((!override_ && ch == '#') || ch == kEof) {
          // The encoding depends on the scheme: a special one also escapes the apostrophe, so
          // "a'b" becomes "a%27b" under http but stays as it is under "sc".
          const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          // The other states set an empty query before coming here, so this serves runs that start
          // in this state.
          if (!url_.query_) url_.query_ = std::string();
          for (const char b : buffer_) {
            detail::append_encoded(*url_.query_, static_cast<unsigned char>(b), set);
          }
          buffer_.clear();
          if (ch == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Fragment:
        // Only the end of the input closes a fragment; in "#a#b" the second "#" is part of it.
        if (ch != kEof) {
          if (!url_.fragment_) url_.fragment_ = std::string();
          detail::append_encoded(*url_.fragment_, static_cast<unsigned char>(ch),
                                 EncodeSet::Fragment);
        }
        break;
    }
    // Tested after the switch so that the states get a turn with kEof, in which they store what
    // they have gathered. A state that steps back at the end brings pointer_ below len, which
    // gives its successor a turn with kEof as well.
    if (pointer_ >= len) break;
  }
  return {};
}

}  // namespace url
