#pragma once

// Cleaning a log before it may leave the computer: session tokens, launch
// codes, passwords, bearer credentials, JSON web tokens, e-mail addresses,
// the user's folder in Windows paths, and the user's and the computer's
// names.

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
};

// The six rules, applied in this order.
const std::vector<RedactionRule>& redaction_rules();

// The rules, then the user's name as "[user]" and the computer's name as
// "[computer]" wherever they stand, in any case (names shorter than three
// characters are left alone). The names come from `env` as the platform
// finds them (USERNAME, USER, LOGNAME or the password database; COMPUTERNAME
// or the host name). Text that is not UTF-8 is repaired first.
std::string redact(std::string_view text, const platform::Environment& env);

}  // namespace qn::system
