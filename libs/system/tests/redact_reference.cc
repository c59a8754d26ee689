/*
 * Takes secrets, mail addresses and the names of the user and computer out of a text with RE2. The
 * input is first made valid UTF-8, then the fixed rules run in table order, each on the result of
 * the one before, and last come the names read from the environment. Rules and names share one
 * replacement loop, which leaves the text unchanged where nothing matches. The rules are compiled
 * once, at first use, and kept for later calls.
 */
#include "redact_reference.h"

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/identity.h"
#include "platform/text.h"

namespace qn::system::reference {
namespace {

struct RedactionRule {
  std::string pattern;
  std::string replacement;
  // When set, a match counts only if no word character stands before it. The loop checks this
  // itself, as RE2 has no lookbehind and its \b knows only ASCII.
  bool at_word_start = false;
};

const std::vector<RedactionRule>& redaction_rules();

// Unicode White_Space, which "\s" means here; RE2's \s knows only ASCII.
#define QN_WS          \
  "\\t\\n\\x0B\\f\\r " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
// The macro holds the characters without brackets, so the rules can also put them inside negated
// classes.
constexpr std::string_view kSpace = "[" QN_WS "]";

// RE2 objects cannot be copied, so a pointer holds each one and lets the vector grow.
struct CompiledRule {
  std::unique_ptr<RE2> re;
  std::string replacement;
  bool at_word_start = false;
};

RE2::Options rule_options() {
  RE2::Options options;
  // RE2 would otherwise log a pattern that fails to compile, and the patterns built from names
  // contain the name.
  options.set_log_errors(false);
  return options;
}

const std::vector<CompiledRule>& compiled_rules() {
  static const std::vector<CompiledRule> rules = [] {
    std::vector<CompiledRule> made;
    for (const RedactionRule& rule : redaction_rules()) {
      made.push_back(CompiledRule{std::make_unique<RE2>(rule.pattern, rule_options()),
                                  rule.replacement, rule.at_word_start});
    }
    return made;
  }();
  return rules;
}

// A Unicode word character: letters, marks, decimal digits, connector
// punctuation, letter numbers and the two joiners.
bool is_word_character(std::string_view text, std::size_t end) {
  // `end` is the offset just past the character in question; at the start of the text there is
  // none.
  if (end == 0) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for "ö", bytes C3 B6
  // with end 2, start goes from 1 to 0.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  static const RE2 word("[\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}]", rule_options());
  return RE2::FullMatch(re2::StringPiece(text.data() + start, end - start), word);
}

// The caller makes sure that `at` lies before the end of the text. Moving on by this length keeps
// a search from starting in the middle of a character.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  std::size_t next = at;
  (void)platform::next_code_point(text, next);
  return next - at;
}

void expand(std::string& out, std::string_view replacement, const re2::StringPiece* groups,
            int group_count) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '1' &&
        replacement[i + 1] <= '9') {
      const int group = replacement[i + 1] - '0';
      // A reference beyond the pattern's groups adds nothing, but its digit is still skipped.
      if (group <= group_count) out.append(groups[group].data(), groups[group].size());
      ++i;
      continue;
    }
    out += replacement[i];
  }
}

// Every non-overlapping match, left to right, replaced.
std::string replace_all(const std::string& text, const RE2& re, std::string_view replacement,
                        bool at_word_start) {
  const int group_count = re.NumberOfCapturingGroups();
  // One more than the capturing groups, since groups[0] is the whole match.
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group_count) + 1);
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= text.size() &&
         re.Match(text, from, text.size(), RE2::UNANCHORED, groups.data(), group_count + 1)) {
    // The groups point into `text`, so offsets come from pointer differences and `text` must stay
    // unchanged during the loop.
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    // For "xbearer bearer abc" and the bearer rule, the match at 1 follows an x and is refused.
    // Going on from 2 rather than from its end finds the match at 8, which gives "xbearer Bearer
    // [removed]".
    if ((at_word_start && is_word_character(text, start)) || end == start) {
      // Not a match here; the next candidate starts one character on.
      if (start >= text.size()) break;
      from = start + code_point_length(text, start);
      continue;
    }
    out.append(text, copied, start - copied);
    expand(out, replacement, groups.data(), group_count);
    copied = end;
    from = end;
  }
  // An accepted match is never empty, so its end is above 0, and 0 here means that nothing was
  // replaced.
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

struct NameEntry {
  std::string value;
  // A view, so it must refer to text that outlives the entry, such as a string literal.
  std::string_view replacement;
};

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) (void)platform::next_code_point(text, pos);
  return count;
}

// The two user folder rules work as a pair. The first needs a separator after the name and so
// allows blanks in it: C:\Users\Jo Ann\x becomes C:\Users\[user]\x. The second takes a name that
// ends the path, up to white space, and refuses a leading "[" so that it passes over what the
// first has written.
const std::vector<RedactionRule>& redaction_rules() {
  // The first rule keeps the key and separator as $1 and $2: token="abc123" becomes
  // token="[removed]". The optional "bearer" makes the value of "Authorization: Bearer abc" go as
  // a whole; otherwise the match would end after the word and leave abc standing.
  static const std::vector<RedactionRule> rules = {
      {"(?i)([a-z0-9_.-]*(?:session|token|launchcode|launch_code|device_code|password|passwd|"
       "secret|authorization|cookie)[a-z0-9_]*)(\"?" +
           std::string(kSpace) + "*[=:]" + std::string(kSpace) + "*\"?)(?:bearer" +
           std::string(kSpace) + "+)?[^" QN_WS "\"&,;]+",
       "$1$2[removed]", false},
      {"(?i)bearer" + std::string(kSpace) + "+[A-Za-z0-9._~+/=-]+", "Bearer [removed]", true},
      {"eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+", "[token removed]", false},
      {"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}", "[address removed]", false},
      {"(?i)([a-z]:[\\\\/]users[\\\\/])[^\\\\/\\r\\n]+([\\\\/])", "$1[user]$2", true},
      {"(?i)([a-z]:[\\\\/]users[\\\\/])[^\\\\/" QN_WS "\\[][^\\\\/" QN_WS "]*", "$1[user]", true},
  };
  return rules;
}

}  // namespace

std::string redact(std::string_view input, const platform::Environment& env) {
  std::vector<NameEntry> names;
  if (auto user = platform::user_name(env); user && platform::is_valid_utf8(*user)) {
    names.push_back({std::move(*user), "[user]"});
  }
  if (auto host = platform::computer_name(env); host && platform::is_valid_utf8(*host)) {
    names.push_back({std::move(*host), "[computer]"});
  }

  std::string text = platform::utf8_lossy(input);
  // These run before the names. With a user called "token", replacing names first would turn
  // token=abc into [user]=abc, and the key would no longer be recognised.
  for (const CompiledRule& rule : compiled_rules()) {
    text = replace_all(text, *rule.re, rule.replacement, rule.at_word_start);
  }
  for (const NameEntry& name : names) {
    const std::string_view trimmed = platform::trim_white_space(name.value);
    // A very short name would hit ordinary words, as "al" does in "also". Code points are counted,
    // not bytes, so accented letters do not make a name seem longer.
    if (code_point_count(trimmed) < 3) continue;
    // Quoting makes a dot in a name match just a dot. The name goes in either case and inside
    // longer words too: with the user "anna", "Joanna" becomes "Jo[user]".
    const RE2 literal("(?i)" + RE2::QuoteMeta(re2::StringPiece(trimmed.data(), trimmed.size())),
                      rule_options());
    if (!literal.ok()) continue;
    text = replace_all(text, literal, name.replacement, false);
  }
  return text;
}

}  // namespace qn::system::reference
