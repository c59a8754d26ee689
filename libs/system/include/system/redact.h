#pragma once

// Cleaning a log before it may leave the computer: session tokens, launch
// codes, passwords, bearer credentials, JSON web tokens, e-mail addresses,
// the user's folder in Windows paths and the user's home folder, and the
// user's and the computer's names.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace qn::system {

struct RedactionRule {
  // An RE2 pattern. RE2 runs in time linear in the text, which a
  // backtracking engine does not on these patterns over a large log.
  std::string pattern;
  // "$1" and "$2" stand for the first and second group; every other
  // character is literal.
  std::string replacement;
  // The match must start at a word boundary (the character before it, if
  // any, is not a word character). RE2 has no \b for Unicode words, so the
  // boundary is checked at each candidate start instead.
  bool at_word_start = false;
  // The pattern's groups are a key and its separator, and the value after
  // them is removed whole where the pattern would stop inside it: a value
  // in double or single quotes up to its closing quote (or the end of its
  // line), the value of a Cookie or Set-Cookie header up to the end of its
  // line, and an Authorization's (or Proxy-Authorization's) value, when
  // another word follows its scheme word on its line, up to the end of the
  // line (blanks alone after the scheme word stay). These widenings are
  // made after every rule, so they only ever remove more than the rules
  // do; a quote that a later key's match holds is not the value's own.
  // Half a secret left in the clear is no safer than all of it.
  bool whole_value = false;
};

// The six rules, applied in this order.
const std::vector<RedactionRule>& redaction_rules();

// The rules, then each home folder of the user (platform::home_folders)
// with its own name as "[user]" where a path leads to it ("/srv/ann/x"
// gives "/srv/[user]/x", the way a Windows user folder keeps "C:\Users\"),
// in each way a log spells the path: its slashes escaped in JSON ("\/") or
// percent-encoded ("%2F", "%2f"), doubled, with "." segments between them
// or a folder and ".." ("/srv/x/../ann"), after the host of a file URL
// ("file://localhost/srv/ann"), and "~" before the folder's name ("~ann"
// gives "~[user]"); then the user's name as "[user]" and the computer's
// name as "[computer]" wherever they stand, in any case (names shorter
// than three characters are left alone). The home folders' names and the
// two names are also sought in each reading of the text that undoes an
// escape, as often as escapes are nested (percent escapes, JSON's "\/",
// "\\" and "\u00f6"), and in the composed form (NFC) of the text and of
// each reading, and removed where they are written ("j%C3%B6hn",
// "%252Fsrv%252Fann", "jo\u0308hn" each lose the name whole). The names
// come from `env` as the platform finds them (USERNAME, USER, LOGNAME or
// the password database; COMPUTERNAME or the host name). Bytes that are
// not UTF-8 come out as U+FFFD.
//
// The text is worked through in pieces that end at line feeds no match can
// run over, each piece through every rule in two buffers that are reused,
// so the memory beyond the result stays small however long the log is.
std::string redact(std::string_view text, const platform::Environment& env);

namespace detail {
// The same in pieces of about `piece_bytes`, so a test can put many piece
// ends into a short text.
std::string redact(std::string_view text, const platform::Environment& env,
                   std::size_t piece_bytes);
}  // namespace detail

}  // namespace qn::system
