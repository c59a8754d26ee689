#pragma once

// The basic URL parser of the Standard, as a state machine over the bytes of
// UTF-8 input (every state decision is about ASCII, and non-ASCII bytes are
// only copied or percent-encoded, so bytes stand in for code points).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url {

class Parser {
 public:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // A full parse of `input` (leading and trailing C0 controls and spaces,
  // and every tab and newline, are dropped first).
  static base::Result<Url, ParseError> parse(std::string_view input, const Url* base);

  // The setters' run: `url` is changed in place, starting in `state`
  // (PathStart, Query or Fragment); only tabs and newlines are dropped.
  static void parse_into(Url& url, std::string_view input, State state);

  static void strip_trailing_spaces_from_opaque_path(Url& url);

 private:
  Parser(Url& url, std::string input, const Url* base, std::optional<State> state_override);
  base::Result<void, ErrorKind> run();

  int at(std::ptrdiff_t i) const;
  int c() const { return at(pointer_); }
  bool remaining_starts_with(char ch) const { return at(pointer_ + 1) == ch; }
  bool starts_with_windows_drive_letter(std::ptrdiff_t from) const;
  bool special() const;
  void shorten_path();
  void copy_host_from_base();
  void copy_authority_from_base();
  // A reference that goes on from the base's path (relative, or file against
  // a file base): takes the base's authority, path and query, and starts the
  // query or fragment when `ch` opens one. True when a path follows instead,
  // for the caller to trim the base's path its own way.
  bool continue_from_base(int ch);

  Url& url_;
  std::string input_;
  const Url* base_;
  std::optional<State> override_;
  State state_;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace url
