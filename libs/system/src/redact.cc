#include "system/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/identity.h"
#include "platform/text.h"
#include "platform/unicode_classes.h"
#include "text_readings.h"

namespace qn::system {
namespace {

// Pieces of about this size fit the cache beside their second buffer, and
// keep what the redaction holds beyond its result small.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

re2::StringPiece piece_of(std::string_view text) {
  return {text.data(), text.size()};
}

RE2::Options rule_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// The word characters of Unicode, with the ASCII answers looked up once.
class WordCharacters {
 public:
  WordCharacters() : pattern_("[" + std::string(platform::kWordClass) + "]", rule_options()) {
    for (std::size_t c = 0; c < ascii_.size(); ++c) {
      const char byte = static_cast<char>(c);
      ascii_[c] = RE2::FullMatch(re2::StringPiece(&byte, 1), pattern_);
    }
  }

  // Whether the character encoded by `bytes` is a word character.
  bool contains(std::string_view bytes) const {
    const auto first = static_cast<unsigned char>(bytes.front());
    if (first < 0x80) return ascii_[first];
    return RE2::FullMatch(piece_of(bytes), pattern_);
  }

  // Whether the character that ends just before `end` is one; false at the
  // start of the text. `text` is valid UTF-8.
  bool before(std::string_view text, std::size_t end) const {
    if (end == 0) return false;
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    return contains(text.substr(start, end - start));
  }

  // Whether the character that starts at `at` is one; false at the end.
  bool at(std::string_view text, std::size_t at) const {
    if (at >= text.size()) return false;
    std::size_t next = at;
    (void)platform::next_code_point(text, next);
    return contains(text.substr(at, next - at));
  }

 private:
  RE2 pattern_;
  std::array<bool, 128> ascii_{};
};

struct CompiledRule {
  std::unique_ptr<RE2> re;
  std::string replacement;
  bool at_word_start = false;
  bool whole_value = false;
};

// Filled member by member: clang's analyser loses the owner of a
// make_unique written inside a returned brace list and reports a leak.
CompiledRule compile(const RedactionRule& rule) {
  CompiledRule compiled;
  compiled.re = std::make_unique<RE2>(rule.pattern, rule_options());
  compiled.replacement = rule.replacement;
  compiled.at_word_start = rule.at_word_start;
  compiled.whole_value = rule.whole_value;
  return compiled;
}

struct TableRules {
  WordCharacters words;
  std::vector<CompiledRule> rules;
};

// Made once and never freed: a crash report's thread may still redact while
// the process ends.
const TableRules& table_rules() {
  static const TableRules* made = [] {
    auto* table = new TableRules;
    for (const RedactionRule& rule : redaction_rules()) table->rules.push_back(compile(rule));
    return table;
  }();
  return *made;
}

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

bool is_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// The two characters outside ASCII that "(?i)" lets stand for "s" and "k".
bool folds_to_key_letter(char32_t c) {
  return c == 0x017F || c == 0x212A;
}

void skip_white_space(std::string_view text, std::size_t end, std::size_t& pos) {
  while (pos < end) {
    std::size_t next = pos;
    const auto c = platform::decode_code_point(text.substr(0, end), next);
    if (!c || !platform::is_white_space(*c)) return;
    pos = next;
  }
}

// The key rule's two groups for its match at `start`: the key is the whole
// run of key characters there (no separator begins with one, so the key
// cannot end inside it), the separator a quote, white space, one "=" or ":",
// white space and a quote, each part taken as far as it goes, as the
// pattern's greedy parts do. Found by hand because RE2's search for groups
// is slow over a long match (a credential after "bearer" and a mile of
// blanks).
void key_groups(std::string_view text, std::size_t start, std::size_t end,
                re2::StringPiece* groups) {
  std::size_t pos = start;
  while (pos < end) {
    if (is_key_byte(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t next = pos;
    const auto c = platform::decode_code_point(text.substr(0, end), next);
    if (!c || !folds_to_key_letter(*c)) break;
    pos = next;
  }
  groups[1] = piece_of(text.substr(start, pos - start));
  const std::size_t separator = pos;
  if (pos < end && text[pos] == '"') ++pos;
  skip_white_space(text, end, pos);
  if (pos < end && (text[pos] == '=' || text[pos] == ':')) ++pos;
  skip_white_space(text, end, pos);
  if (pos < end && text[pos] == '"') ++pos;
  groups[2] = piece_of(text.substr(separator, pos - separator));
}

// How far a value that the key rule found is removed beyond what its
// pattern took. Half a secret left in the clear is no safer than all of it.
enum class ValueEnd : unsigned char {
  AsMatched,
  // A value in double quotes, or in single quotes, to its closing quote or
  // the end of its line.
  DoubleQuote,
  SingleQuote,
  // The value of a Cookie or Set-Cookie header, to the end of its line,
  // and so an authorization's value when more follows its first word on
  // the line: after the scheme word (Basic, Negotiate, Digest, ...) its
  // credential comes in any shape, Digest's with blanks, quotes and commas.
  LineEnd,
};

struct FoundValue {
  ValueEnd end = ValueEnd::AsMatched;
  // The match ended in a backslash that escapes the character after it,
  // which is then no closing quote.
  bool escapes_next = false;
};

// The key rule's matches in the text as it stands: how far each value
// goes, and two offsets for each, where its key begins and where its
// replacement ends, carried through every later pass.
struct KeyMatches {
  std::vector<FoundValue> values;
  std::vector<std::size_t> offsets;

  void clear() {
    values.clear();
    offsets.clear();
  }
  std::size_t key_start(std::size_t i) const { return offsets[2 * i]; }
  std::size_t replacement_end(std::size_t i) const { return offsets[2 * i + 1]; }
};

// Moves the key rule's matches from a pass's input to the same places in
// its output as the pass writes it. A match that a later rule's match
// swallowed up to the end of its replacement is not widened: what follows
// that later replacement is no longer known to be its value.
class MatchCarrier {
 public:
  explicit MatchCarrier(KeyMatches* found) : found_(found) {}

  // The input from `copied` is about to be copied to the output, which
  // holds `written` bytes; moves the offsets up to `limit`.
  void copying(std::size_t copied, std::size_t limit, std::size_t written) {
    if (found_ == nullptr) return;
    std::vector<std::size_t>& offsets = found_->offsets;
    for (; next_ < offsets.size() && offsets[next_] <= limit; ++next_) {
      offsets[next_] = written + (offsets[next_] - copied);
    }
  }

  // The input from `start` up to `end` has been replaced; the output holds
  // `written`.
  void replaced(std::size_t start, std::size_t end, std::size_t written) {
    if (found_ == nullptr) return;
    std::vector<std::size_t>& offsets = found_->offsets;
    for (; next_ < offsets.size() && offsets[next_] <= end; ++next_) {
      if (next_ % 2 == 1 && offsets[next_] > start && offsets[next_] < end) {
        found_->values[next_ / 2].end = ValueEnd::AsMatched;
      }
      offsets[next_] = written;
    }
  }

 private:
  KeyMatches* found_;
  std::size_t next_ = 0;
};

// The length of the character at `at` as a quoted value holds it: two
// bytes for a backslash and the character it escapes.
std::size_t quoted_step(std::string_view text, std::size_t at) {
  return text[at] == '\\' && at + 1 < text.size() && !is_line_end(text[at + 1]) ? 2 : 1;
}

// Where a quoted value ends: at its closing quote, a backslash escaping the
// character after it, or else at the end of its line.
std::size_t closing_quote(std::string_view text, std::size_t at, char quote) {
  while (at < text.size() && text[at] != quote && !is_line_end(text[at])) {
    at += quoted_step(text, at);
  }
  return at;
}

std::size_t line_end(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  return end == std::string_view::npos ? text.size() : end;
}

bool is_cookie_header(std::string_view key, std::string_view separator) {
  return (platform::equals_ignoring_ascii_case(key, "cookie") ||
          platform::equals_ignoring_ascii_case(key, "set-cookie")) &&
         separator.find(':') != std::string_view::npos;
}

// Authorization, Proxy-Authorization and the like.
bool is_authorization_key(std::string_view key) {
  constexpr std::string_view kSuffix = "-authorization";
  return platform::equals_ignoring_ascii_case(key, kSuffix.substr(1)) ||
         (key.size() > kSuffix.size() &&
          platform::equals_ignoring_ascii_case(key.substr(key.size() - kSuffix.size()), kSuffix));
}

// Whether another word follows `at` on its line, past white space: after
// an authorization's scheme word, its credential. Blanks alone that end
// the line are no credential and stay.
bool more_on_the_line(std::string_view text, std::size_t at) {
  bool blank = false;
  while (at < text.size() && !is_line_end(text[at])) {
    std::size_t next = at;
    const auto c = platform::decode_code_point(text, next);
    if (!c || !platform::is_white_space(*c)) return blank;
    blank = true;
    at = next;
  }
  return false;
}

ValueEnd value_end_kind(std::string_view text, const re2::StringPiece* groups, std::size_t end) {
  const std::string_view key(groups[1].data(), groups[1].size());
  const std::string_view separator(groups[2].data(), groups[2].size());
  const auto value_start =
      static_cast<std::size_t>(separator.data() + separator.size() - text.data());
  if (!separator.empty() && separator.back() == '"') return ValueEnd::DoubleQuote;
  if (value_start < text.size() && text[value_start] == '\'') return ValueEnd::SingleQuote;
  if (is_cookie_header(key, separator)) return ValueEnd::LineEnd;
  if (is_authorization_key(key) && more_on_the_line(text, end)) return ValueEnd::LineEnd;
  return ValueEnd::AsMatched;
}

void expand(std::string& out, std::string_view replacement, const re2::StringPiece* groups,
            int group_count) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '1' &&
        replacement[i + 1] <= '9') {
      const int group = replacement[i + 1] - '0';
      if (group <= group_count) out.append(groups[group].data(), groups[group].size());
      ++i;
      continue;
    }
    out += replacement[i];
  }
}

// The key rule's replacement of its match, which ends at `end`, noted in
// `found`. A value in single quotes keeps its quotes around "[removed]", as
// one in double quotes does through the separator.
void replace_key_value(std::string_view text, const CompiledRule& rule, re2::StringPiece* groups,
                       std::size_t end, std::string& out, KeyMatches* found) {
  const std::size_t key_start = out.size();
  std::size_t value_start =
      static_cast<std::size_t>(groups[2].data() + groups[2].size() - text.data());
  FoundValue value{value_end_kind(text, groups, end)};
  bool closed = false;
  if (value.end == ValueEnd::DoubleQuote || value.end == ValueEnd::SingleQuote) {
    const bool single = value.end == ValueEnd::SingleQuote;
    if (single) {
      // The opening quote goes with the separator.
      groups[2] = re2::StringPiece(groups[2].data(), groups[2].size() + 1);
      ++value_start;
    }
    std::size_t at = value_start;
    while (at + 1 < end) at += quoted_step(text, at);
    // A single quote that no backslash escapes at the end of the match
    // closes the value there.
    closed = single && at + 1 == end && text[at] == '\'';
    if (closed) value.end = ValueEnd::AsMatched;
    while (at < end) at += quoted_step(text, at);
    value.escapes_next = at > end;
  }
  expand(out, rule.replacement, groups, 2);
  if (closed) out += '\'';
  if (found != nullptr) {
    found->values.push_back(value);
    found->offsets.push_back(key_start);
    found->offsets.push_back(out.size());
  }
}

void start_output(std::string& out, std::string_view text) {
  out.clear();
  out.reserve(text.size() + text.size() / 8 + 64);
}

// Every non-overlapping match of `rule` in `text`, left to right, replaced
// into `out`, the scan going on where each match ends. The key rule's
// matches are noted in `found`, those of an earlier pass in `carried` moved
// to their places in `out`. False, with `out` untouched, when nothing
// matched.
bool apply_rule(std::string_view text, const CompiledRule& rule, const WordCharacters& words,
                std::string& out, KeyMatches* found, KeyMatches* carried) {
  constexpr int kMaxGroups = 3;
  const int group_count = std::min(rule.re->NumberOfCapturingGroups(), kMaxGroups);
  // The key rule's groups are found by hand; RE2 is asked for the match only.
  const int asked = rule.whole_value ? 1 : group_count + 1;
  std::array<re2::StringPiece, kMaxGroups + 1> groups;
  const re2::StringPiece whole = piece_of(text);
  MatchCarrier carrier(carried);
  bool matched = false;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= text.size() &&
         rule.re->Match(whole, from, text.size(), RE2::UNANCHORED, groups.data(), asked)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    if ((rule.at_word_start && words.before(text, start)) || end == start) {
      // Not a match here; the next candidate starts one character on.
      if (start >= text.size()) break;
      std::size_t next = start;
      (void)platform::next_code_point(text, next);
      from = next;
      continue;
    }
    if (!matched) start_output(out, text);
    matched = true;
    carrier.copying(copied, start, out.size());
    out.append(text.substr(copied, start - copied));
    if (rule.whole_value) {
      key_groups(text, start, end, groups.data());
      replace_key_value(text, rule, groups.data(), end, out, found);
    } else {
      expand(out, rule.replacement, groups.data(), group_count);
    }
    carrier.replaced(start, end, out.size());
    copied = end;
    from = end;
  }
  if (matched) {
    carrier.copying(copied, text.size(), out.size());
    out.append(text.substr(copied));
  }
  return matched;
}

// Whether removing the text from the end of match `i`'s replacement up to
// `to` would cut a later match of the key rule in two, `to` falling
// between its key and the end of its replacement: then the quote found
// belongs to that later key, and the value has no closing quote of its own.
bool cuts_later_match(const KeyMatches& found, std::size_t i, std::size_t to) {
  // The later matches whose keys begin before `to`, found by halving; their
  // spans follow one another, so only the last can reach past `to`.
  std::size_t low = i + 1;
  std::size_t high = found.values.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (found.key_start(middle) < to) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low > i + 1 && found.replacement_end(low - 1) > to;
}

// The values the key rule found removed beyond what its pattern took, in
// the text after every other rule: whatever a widening takes, the rules
// have already removed all they find.
bool widen_values(std::string_view text, const KeyMatches& found, std::string& out) {
  bool widened = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.values.size(); ++i) {
    const FoundValue value = found.values[i];
    const std::size_t from = found.replacement_end(i);
    if (value.end == ValueEnd::AsMatched || from < copied) continue;
    // The character a removed backslash escaped closes nothing.
    const std::size_t scan =
        value.escapes_next && from < text.size() && !is_line_end(text[from]) ? from + 1 : from;
    std::size_t to = from;
    switch (value.end) {
      case ValueEnd::DoubleQuote:
        to = closing_quote(text, scan, '"');
        break;
      case ValueEnd::SingleQuote:
        to = closing_quote(text, scan, '\'');
        break;
      case ValueEnd::LineEnd:
        to = line_end(text, from);
        break;
      case ValueEnd::AsMatched:
        break;
    }
    if (to == from || cuts_later_match(found, i, to)) continue;
    if (!widened) start_output(out, text);
    widened = true;
    out.append(text.substr(copied, from - copied));
    copied = to;
  }
  if (widened) out.append(text.substr(copied));
  return widened;
}

// A home folder as it stands in paths: the folders on the way to it, each
// after a slash, the last one its name. Kept as given and, when that
// differs, composed (NFC), for text that is written composed.
struct HomeFolder {
  std::vector<std::vector<std::string>> spellings;
};

// A part of the text to be replaced, and by what.
struct Removal {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view replacement;
};

// The length of a slash at `at` as logs write one: as it is, escaped in
// JSON ("\/") or percent-encoded ("%2F", "%2f"); 0 when none stands there.
std::size_t slash_at(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(std::min(at, text.size()));
  if (rest.starts_with('/')) return 1;
  if (rest.starts_with("\\/")) return 2;
  if (rest.size() >= 3 && rest[0] == '%' && rest[1] == '2' && (rest[2] == 'F' || rest[2] == 'f')) {
    return 3;
  }
  return 0;
}

// The length of a "." segment's dot at `at`, as it is or percent-encoded.
std::size_t dot_at(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(std::min(at, text.size()));
  if (rest.starts_with('.')) return 1;
  if (rest.size() >= 3 && rest[0] == '%' && rest[1] == '2' && (rest[2] == 'E' || rest[2] == 'e')) {
    return 3;
  }
  return 0;
}

// The length of the separator at `at`: a slash, then any more slashes and
// "." segments, which name the same folder ("/home//ann", "/home/./ann").
// Every start inside one separator ends where it does.
std::size_t separator_at(std::string_view text, std::size_t at) {
  std::size_t pos = at + slash_at(text, at);
  if (pos == at) return 0;
  for (;;) {
    if (const std::size_t slash = slash_at(text, pos); slash != 0) {
      pos += slash;
      continue;
    }
    const std::size_t dot = dot_at(text, pos);
    const std::size_t slash = dot == 0 ? 0 : slash_at(text, pos + dot);
    if (slash == 0) break;
    pos += dot + slash;
  }
  return pos - at;
}

// The length of a ".." segment at `at` that a separator follows; else 0.
std::size_t climb_at(std::string_view text, std::size_t at) {
  const std::size_t first = dot_at(text, at);
  const std::size_t second = first == 0 ? 0 : dot_at(text, at + first);
  if (second == 0 || separator_at(text, at + first + second) == 0) return 0;
  return first + second;
}

// Whether the slash at `at` follows the host of a file URL
// ("file://localhost/home/ann"), where the path on that computer begins.
bool ends_file_url_host(std::string_view text, std::size_t at) {
  std::size_t host = at;
  while (host > 0 && is_key_byte(text[host - 1])) --host;
  constexpr std::string_view kScheme = "file://";
  return host >= kScheme.size() && platform::equals_ignoring_ascii_case(
                                       text.substr(host - kScheme.size(), kScheme.size()), kScheme);
}

// A path that holds the home folder begins at it: "/srv/ann" in
// "x/srv/ann" or "/mnt/srv/ann" names another folder, as it does after the
// host of a web address; after the host of a file URL it is the folder.
bool begins_path(std::string_view text, std::size_t at, const WordCharacters& words) {
  if (at == 0) return true;
  const char before = text[at - 1];
  if (before != '.' && before != '-' && !words.before(text, at)) return true;
  return text[at] != '~' && ends_file_url_host(text, at);
}

// After "/home/ann", "na" or ".bak" go on naming another folder
// ("/home/anna", "/home/ann.bak"); a slash, the end, or anything else (a
// quote, a blank, a full stop that ends a sentence) ends the home folder.
bool continues_name(std::string_view text, std::size_t at, const WordCharacters& words) {
  while (at < text.size() && (text[at] == '.' || text[at] == '-')) ++at;
  return words.at(text, at);
}

// Where the name of a folder that a path goes into, to climb out of it
// again ("x" in "/home/x/../ann"), ends: read as folders are mostly named,
// of word characters, "." and "-". No slash after such a name begins a
// path of its own, so no start reads again what an earlier one read.
std::size_t folder_end(std::string_view text, std::size_t at, const WordCharacters& words) {
  std::size_t pos = at;
  while (pos < text.size()) {
    if (text[pos] == '.' || text[pos] == '-') {
      ++pos;
      continue;
    }
    if (!words.at(text, pos)) break;
    (void)platform::next_code_point(text, pos);
  }
  return pos;
}

// How many segments of a path one start reads: more than any home with
// its climbs, and a bound on the work from one start.
constexpr std::size_t kPathSegments = 64;

// Each place where the home folder's name ends a path that begins at `at`
// and, resolved, names the home folder: "/home/ann", "/home//ann",
// "/home/./ann", "/home/x/../ann", "/x/../home/ann", and each of the three
// in "/home/ann/../ann/x/../../ann". A ".." above the root stays there, as
// it does in a path. Returns where the first separator ends: a later start
// inside it reads the same path.
std::size_t home_names_at(std::string_view text, std::size_t at,
                          const std::vector<std::string>& folders, const WordCharacters& words,
                          std::vector<Removal>& found) {
  std::size_t pos = at;
  std::size_t first_separator = at;
  // The home's folders the path is in, and the other folders below them.
  std::size_t matched = 0;
  std::size_t below = 0;
  for (std::size_t segment = 0; segment < kPathSegments; ++segment) {
    const std::size_t separator = separator_at(text, pos);
    if (separator == 0) break;
    pos += separator;
    if (segment == 0) first_separator = pos;
    if (const std::size_t climb = climb_at(text, pos); climb != 0) {
      if (below > 0) {
        --below;
      } else if (matched > 0) {
        --matched;
      }
      pos += climb;
      continue;
    }
    if (below == 0 && matched < folders.size() && text.substr(pos).starts_with(folders[matched])) {
      const std::size_t end = pos + folders[matched].size();
      const bool name = matched + 1 == folders.size();
      if (name ? !continues_name(text, end, words) : separator_at(text, end) != 0) {
        if (name) found.push_back({pos, end, "[user]"});
        ++matched;
        pos = end;
        continue;
      }
    }
    const std::size_t end = folder_end(text, pos, words);
    if (end == pos) break;
    ++below;
    pos = end;
  }
  return first_separator;
}

// Where the next character stands that may begin a path: a slash, a
// backslash ("\/"), a percent sign ("%2F") or "~". A plain loop: the
// library's search for one of a set asks after each character in turn.
std::size_t path_start_candidate(std::string_view text, std::size_t from) {
  for (; from < text.size(); ++from) {
    const char c = text[from];
    if (c == '/' || c == '\\' || c == '%' || c == '~') return from;
  }
  return std::string_view::npos;
}

// The home folder's name in every path of `text` that leads to the home,
// and after "~", the shell's way of writing the home of the account named
// like the home folder ("~ann").
void find_home(std::string_view text, const std::vector<std::string>& folders,
               const WordCharacters& words, std::vector<Removal>& found) {
  // Most texts never hold the name: they are passed by at once.
  const std::string& name = folders.back();
  if (::memmem(text.data(), text.size(), name.data(), name.size()) == nullptr) return;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = path_start_candidate(text, from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    if (at > 0 && text[at] == '/' && text[at - 1] == '\\') {
      // The slash of an escaped one, whose path was sought from its
      // backslash.
      continue;
    }
    // Asked first, so that a long run of slashes and dots after a word is
    // passed by a character at a time, not read again from each of them.
    if (!begins_path(text, at, words)) continue;
    if (text[at] == '~') {
      const std::size_t end = at + 1 + name.size();
      if (text.substr(at + 1).starts_with(name) && !continues_name(text, end, words)) {
        found.push_back({at + 1, end, "[user]"});
      }
      continue;
    }
    // A start inside the first separator reads the same path.
    from = std::max(from, home_names_at(text, at, folders, words, found));
  }
}

// Every non-overlapping match of a name's rule, left to right.
void find_name(std::string_view text, const CompiledRule& rule, std::vector<Removal>& found) {
  re2::StringPiece match;
  std::size_t from = 0;
  while (from < text.size() &&
         rule.re->Match(piece_of(text), from, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    if (end == start) {
      std::size_t next = start;
      if (next >= text.size()) break;
      (void)platform::next_code_point(text, next);
      from = next;
      continue;
    }
    found.push_back({start, end, rule.replacement});
    from = end;
  }
}

// `text` with each removal made; where removals overlap, their union goes,
// replaced by what replaces the first. False, with `out` untouched, when
// there is none.
bool apply_removals(std::string_view text, std::vector<Removal>& removals, std::string& out,
                    KeyMatches* carried) {
  if (removals.empty()) return false;
  std::sort(removals.begin(), removals.end(), [](const Removal& a, const Removal& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  start_output(out, text);
  MatchCarrier carrier(carried);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < removals.size();) {
    const Removal& first = removals[i];
    std::size_t end = first.end;
    for (++i; i < removals.size() && removals[i].start < end; ++i) {
      end = std::max(end, removals[i].end);
    }
    carrier.copying(copied, first.start, out.size());
    out.append(text.substr(copied, first.start - copied));
    out.append(first.replacement);
    carrier.replaced(first.start, end, out.size());
    copied = end;
  }
  carrier.copying(copied, text.size(), out.size());
  out.append(text.substr(copied));
  return true;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) (void)platform::next_code_point(text, pos);
  return count;
}

// What each call finds afresh in the environment: the home folders and the
// two names.
struct CallRules {
  std::vector<HomeFolder> homes;
  std::vector<CompiledRule> names;
  // The names composed (NFC), where that differs from how they are given.
  std::vector<CompiledRule> composed_names;
  // A home or a name that holds a line feed could be matched across one;
  // then the text is worked through as one piece.
  bool across_lines = false;
};

std::vector<std::string> folders_of(std::string_view path) {
  std::vector<std::string> folders;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view folder = path.substr(start, end - start);
    if (!folder.empty() && folder != ".") folders.emplace_back(folder);
    start = end + 1;
  }
  return folders;
}

CallRules call_rules(const platform::Environment& env) {
  CallRules made;
  // Every home is sought in the same text and all are replaced at once, so
  // a home inside another loses its name as the outer one does.
  for (const std::string& path : platform::home_folders(env)) {
    if (!platform::is_valid_utf8(path)) continue;
    HomeFolder home;
    home.spellings.push_back(folders_of(path));
    if (home.spellings.front().empty()) continue;
    if (const std::string composed = detail::composed(path); composed != path) {
      home.spellings.push_back(folders_of(composed));
    }
    made.across_lines |= path.find('\n') != std::string::npos;
    made.homes.push_back(std::move(home));
  }

  std::vector<std::pair<std::string, std::string_view>> names;
  if (auto user = platform::user_name(env); user && platform::is_valid_utf8(*user)) {
    names.emplace_back(std::move(*user), "[user]");
  }
  if (auto host = platform::computer_name(env); host && platform::is_valid_utf8(*host)) {
    names.emplace_back(std::move(*host), "[computer]");
  }
  for (const auto& [value, replacement] : names) {
    const std::string_view trimmed = platform::trim_white_space(value);
    if (code_point_count(trimmed) < 3) continue;
    CompiledRule rule = compile(
        {"(?i)" + RE2::QuoteMeta(piece_of(trimmed)), std::string(replacement), false, false});
    if (!rule.re->ok()) continue;
    made.across_lines |= trimmed.find('\n') != std::string_view::npos;
    made.names.push_back(std::move(rule));
    if (const std::string composed = detail::composed(trimmed); composed != trimmed) {
      CompiledRule composed_rule = compile(
          {"(?i)" + RE2::QuoteMeta(piece_of(composed)), std::string(replacement), false, false});
      if (composed_rule.re->ok()) made.composed_names.push_back(std::move(composed_rule));
    }
  }
  return made;
}

// How many times a reading is decoded again: a JSON string inside a JSON
// string in a percent-encoded query is undone in three.
constexpr int kDecodings = 4;

// Whether the text holds what one of its readings could spell otherwise:
// an escape, or a character outside ASCII that may be written decomposed.
bool may_read_otherwise(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == '%' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
  });
}

// The homes' and the names' places in the readings of `text` other than
// the text as written: what each reading finds is removed where it is
// written. No escape reaches over a line feed, and the readings are
// composed line by line, so a text read in pieces that end at line feeds
// gives the same places.
void find_in_readings(std::string_view text, const CallRules& call, const WordCharacters& words,
                      std::vector<Removal>& found) {
  std::vector<Removal> in_reading;
  const auto search = [&](const detail::TextReading& reading) {
    in_reading.clear();
    for (const HomeFolder& home : call.homes) {
      for (const auto& folders : home.spellings) {
        find_home(reading.text, folders, words, in_reading);
      }
    }
    for (const auto* names : {&call.names, &call.composed_names}) {
      for (const CompiledRule& name : *names) find_name(reading.text, name, in_reading);
    }
    for (const Removal& removal : in_reading) {
      // A reading joins the lines it changed: a name that holds a line
      // feed, found over one, may join two lines far apart. It is found
      // where it is written as it is.
      if (call.across_lines &&
          reading.text.substr(removal.start, removal.end - removal.start).find('\n') !=
              std::string::npos) {
        continue;
      }
      found.push_back({reading.source_start(removal.start), reading.source_end(removal.end),
                       removal.replacement});
    }
  };
  if (auto composed = detail::read_composed(text)) search(*composed);
  std::optional<detail::TextReading> decoded = detail::read_decoded(text);
  for (int round = 1; decoded; ++round) {
    search(*decoded);
    if (auto composed = detail::read_composed(*decoded)) search(*composed);
    if (round == kDecodings) break;
    decoded = detail::read_decoded(*decoded);
  }
}

// The homes' names and the two names in every spelling that a reading of
// the text undoes, and the homes' names in the text as written, replaced,
// every place found at once; the names as written are left to their own
// rules, which come after.
bool apply_spelt_names(std::string_view text, const CallRules& call, const WordCharacters& words,
                       std::string& out, KeyMatches* carried) {
  std::vector<Removal> found;
  for (const HomeFolder& home : call.homes) {
    for (const auto& folders : home.spellings) find_home(text, folders, words, found);
  }
  for (const CompiledRule& name : call.composed_names) find_name(text, name, found);
  if ((!call.homes.empty() || !call.names.empty()) && may_read_otherwise(text)) {
    find_in_readings(text, call, words, found);
  }
  return apply_removals(text, found, out, carried);
}

// The character that ends just before `end` and where it starts, or
// nothing when those bytes are not one whole UTF-8 character.
std::optional<char32_t> character_before(std::string_view text, std::size_t end,
                                         std::size_t& start) {
  start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t next = start;
  const auto c = platform::decode_code_point(text, next);
  if (!c || next != end) {
    start = end - 1;
    return std::nullopt;
  }
  return c;
}

bool holds_key_word(std::string_view run) {
  static constexpr std::array<std::string_view, 10> kWords = {
      "session",  "token",  "launchcode", "launch_code",   "device_code",
      "password", "passwd", "secret",     "authorization", "cookie"};
  const std::string lowered = platform::ascii_lower(run);
  return std::any_of(kWords.begin(), kWords.end(), [&lowered](std::string_view word) {
    return lowered.find(word) != std::string::npos;
  });
}

// Moves `pos` back over white space, not below `floor`. False when the white
// space may go on before `floor`.
bool skip_white_space_back(std::string_view text, std::size_t floor, std::size_t& pos) {
  while (pos > floor) {
    std::size_t start = 0;
    const auto c = character_before(text, pos, start);
    if (!c || !platform::is_white_space(*c)) return true;
    if (start < floor) return false;
    pos = start;
  }
  return floor == 0;
}

// Whether a piece may end just after the line feed at `newline`, `floor`
// being 0 or just after an earlier line feed. Only the white space of the
// key rule and of the bearer rule can reach over a line feed, after a key
// or the word bearer; every replacement ends in "]" or a slash, which none
// of these reach over, so what holds for the text holds after each rule.
bool may_end_after(std::string_view text, std::size_t floor, std::size_t newline) {
  std::size_t pos = newline;
  if (!skip_white_space_back(text, floor, pos)) return false;
  const std::string_view before = text.substr(floor, pos - floor);
  if (before.size() >= 6 &&
      platform::equals_ignoring_ascii_case(before.substr(before.size() - 6), "bearer")) {
    return false;
  }
  bool separator = false;
  if (pos > floor && (text[pos - 1] == '=' || text[pos - 1] == ':')) {
    separator = true;
    --pos;
    if (!skip_white_space_back(text, floor, pos)) return false;
  }
  if (pos > floor && text[pos - 1] == '"') --pos;
  std::size_t key_start = pos;
  while (key_start > floor) {
    if (is_key_byte(text[key_start - 1])) {
      --key_start;
      continue;
    }
    std::size_t start = 0;
    const auto c = character_before(text, key_start, start);
    if (c && folds_to_key_letter(*c)) return false;
    break;
  }
  if (!holds_key_word(text.substr(key_start, pos - key_start))) return true;
  if (separator) return false;
  // A key and white space: only a "=" or ":" after more white space on the
  // next line makes a match of it.
  std::size_t next = newline + 1;
  while (next < text.size()) {
    if (text[next] == '\n') return false;
    std::size_t after = next;
    const auto c = platform::decode_code_point(text, after);
    if (!c || !platform::is_white_space(*c)) break;
    next = after;
  }
  return next >= text.size() || (text[next] != '=' && text[next] != ':');
}

// Where the piece that starts at `start` ends: after the first line feed past
// the piece size at which it may end, else at the end of the text.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t piece_bytes) {
  if (text.size() - start <= piece_bytes) return text.size();
  std::size_t floor = start;
  for (std::size_t newline = text.find('\n', start + piece_bytes);
       newline != std::string_view::npos; newline = text.find('\n', newline + 1)) {
    if (may_end_after(text, floor, newline)) return newline + 1;
    floor = newline + 1;
  }
  return text.size();
}

// Runs one piece through every rule, each reading what the one before wrote:
// the piece itself (or its repaired copy) first, then the two buffers in
// turn.
class PieceRedactor {
 public:
  PieceRedactor(const TableRules& table, const CallRules& call) : table_(table), call_(call) {}

  // The redacted piece: a view of `piece` itself when nothing changed, else
  // of one of the buffers, valid until the next call.
  std::string_view run(std::string_view piece) {
    current_ = piece;
    holder_ = kPieceItself;
    if (!platform::is_valid_utf8(piece)) {
      std::string& out = spare();
      start_output(out, piece);
      platform::append_utf8_lossy(out, piece);
      took(out);
    }
    key_matches_.clear();
    for (const CompiledRule& rule : table_.rules) {
      std::string& out = spare();
      const bool noted = rule.whole_value;
      if (apply_rule(current_, rule, table_.words, out, noted ? &key_matches_ : nullptr,
                     noted ? nullptr : carried())) {
        took(out);
      }
    }
    {
      std::string& out = spare();
      if (apply_spelt_names(current_, call_, table_.words, out, carried())) took(out);
    }
    for (const CompiledRule& name : call_.names) {
      std::string& out = spare();
      if (apply_rule(current_, name, table_.words, out, nullptr, carried())) took(out);
    }
    if (!key_matches_.values.empty()) {
      std::string& out = spare();
      if (widen_values(current_, key_matches_, out)) took(out);
    }
    return current_;
  }

  // The buffer that holds the last result, for a text that was one piece.
  std::optional<std::string> take_result() {
    if (holder_ == kPieceItself) return std::nullopt;
    return std::move(buffers_[static_cast<std::size_t>(holder_)]);
  }

 private:
  static constexpr int kPieceItself = -1;

  std::string& spare() { return buffers_[holder_ == 0 ? 1 : 0]; }

  KeyMatches* carried() { return key_matches_.values.empty() ? nullptr : &key_matches_; }

  void took(std::string& out) {
    holder_ = &out == buffers_.data() ? 0 : 1;
    current_ = out;
  }

  const TableRules& table_;
  const CallRules& call_;
  std::array<std::string, 2> buffers_;
  KeyMatches key_matches_;
  std::string_view current_;
  int holder_ = kPieceItself;
};

void append_growing(std::string& out, std::string_view piece) {
  if (out.size() + piece.size() > out.capacity()) {
    // A quarter more at a time: a result that outgrows the text is rare, and
    // doubling would hold twice what it needs.
    out.reserve(std::max(out.size() + piece.size(), out.capacity() + out.capacity() / 4));
  }
  out.append(piece);
}

}  // namespace

const std::vector<RedactionRule>& redaction_rules() {
  static const std::vector<RedactionRule> rules = [] {
    // "\s" is Unicode's White_Space; RE2's own \s knows only ASCII.
    const std::string ws(platform::kWhiteSpaceClass);
    const std::string space = "[" + ws + "]";
    return std::vector<RedactionRule>{
        {"(?i)([a-z0-9_.-]*(?:session|token|launchcode|launch_code|device_code|password|passwd|"
         "secret|authorization|cookie)[a-z0-9_]*)(\"?" +
             space + "*[=:]" + space + "*\"?)(?:bearer" + space + "+)?[^" + ws + "\"&,;]+",
         "$1$2[removed]", false, true},
        {"(?i)bearer" + space + "+[A-Za-z0-9._~+/=-]+", "Bearer [removed]", true, false},
        {"eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+", "[token removed]", false, false},
        {"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}", "[address removed]", false, false},
        {"(?i)([a-z]:[\\\\/]users[\\\\/])[^\\\\/\\r\\n]+([\\\\/])", "$1[user]$2", true, false},
        {"(?i)([a-z]:[\\\\/]users[\\\\/])[^\\\\/" + ws + "\\[][^\\\\/" + ws + "]*", "$1[user]",
         true, false},
    };
  }();
  return rules;
}

std::string redact(std::string_view input, const platform::Environment& env) {
  return detail::redact(input, env, kPieceBytes);
}

std::string detail::redact(std::string_view input, const platform::Environment& env,
                           std::size_t piece_bytes) {
  const TableRules& table = table_rules();
  const CallRules call = call_rules(env);
  PieceRedactor redactor(table, call);

  std::string out;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = call.across_lines
                                ? input.size()
                                : piece_end(input, start, std::max<std::size_t>(piece_bytes, 1));
    const std::string_view piece = input.substr(start, end - start);
    const std::string_view redacted = redactor.run(piece);
    if (start == 0 && end == input.size()) {
      // One piece: its buffer is the result, without a copy.
      if (auto result = redactor.take_result()) return std::move(*result);
      return std::string(input);
    }
    if (start == 0) out.reserve(input.size() + input.size() / 64 + 64);
    append_growing(out, redacted);
    start = end;
  }
  return out;
}

}  // namespace qn::system
