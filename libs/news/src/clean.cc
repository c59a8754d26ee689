#include "news/clean.h"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/unicode_classes.h"

namespace news {
namespace {

// RE2's own \s and \b know only ASCII; the cleaning means Unicode's.
using platform::kWhiteSpaceClass;
using platform::kWordClass;

// Room for the DFA on long hostile texts, so the search stays on the fast
// path instead of falling back to the slower (still linear) one.
constexpr std::int64_t kPatternMemory = 64 << 20;

std::unique_ptr<const re2::RE2> compile(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_max_mem(kPatternMemory);
  options.set_log_errors(false);
  return std::make_unique<const re2::RE2>(pattern, options);
}

// A whole element from its start tag to the nearest closing tag of the same
// name. "<name" must end at a word boundary: either the closing tag follows at
// once, or the next character is no word character and the lazy run begins
// with it. The lazy "??" keeps the nearest closing tag first, as "\b.*?" does.
std::string block_pattern(std::string_view tag) {
  const std::string space = "[" + std::string(kWhiteSpaceClass) + "]*";
  return "(?is)<" + std::string(tag) + "(?:[^" + std::string(kWordClass) +
         "].*?)?"
         "?</" +
         space + std::string(tag) + space + ">";
}

// The patterns are made once and never freed: threads that are never joined
// may still clean text while the process ends.
struct BlockPatterns {
  std::vector<std::unique_ptr<const re2::RE2>> owned;
  std::vector<const re2::RE2*> view;
};

const BlockPatterns& blocks() {
  static const BlockPatterns* patterns = [] {
    auto* made = new BlockPatterns;
    for (std::string_view tag : kBlockTags) {
      made->owned.push_back(compile(block_pattern(tag)));
      made->view.push_back(made->owned.back().get());
    }
    return made;
  }();
  return *patterns;
}

struct Entity {
  std::string_view name;
  std::string_view text;
};

constexpr std::array<Entity, 15> kEntities = {{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"copy", "\u00A9"},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"hellip", "\u2026"},
    {"middot", "\u00B7"},
}};

// An unsigned 32-bit number in `base`, with one optional "+" before the
// digits; nothing else may follow.
std::optional<std::uint32_t> read_number(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string_view view_of(const re2::StringPiece& piece) {
  return {piece.data(), piece.size()};
}

void replace_all(std::string& text, const re2::RE2& pattern) {
  re2::RE2::GlobalReplace(&text, pattern, " ");
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The character pass: white space runs become one space between words,
// dropped characters vanish, nothing is written at either end.
std::string squeeze(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = platform::next_code_point(text, pos);
    if (is_white_space(c)) {
      if (!out.empty()) pending_space = true;
      continue;
    }
    if (is_dropped(c)) continue;
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    out.append(text.substr(begin, pos - begin));
  }
  return out;
}

std::string cut(std::string text, std::size_t limit) {
  if (count_characters(text) <= limit) return text;
  std::size_t keep = 0;
  std::size_t characters = 0;
  while (keep < text.size()) {
    if ((static_cast<unsigned char>(text[keep]) & 0xC0) != 0x80) {
      if (characters == limit - 1) break;
      ++characters;
    }
    ++keep;
  }
  text.resize(keep);
  text = std::string(platform::trim_white_space_end(text));
  text += "\u2026";
  return text;
}

}  // namespace

bool is_white_space(char32_t c) {
  return platform::is_white_space(c);
}

bool is_dropped(char32_t c) {
  if (is_white_space(c)) return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

const std::vector<const re2::RE2*>& block_regexes() {
  return blocks().view;
}

const re2::RE2& markup_regex() {
  static const re2::RE2* pattern = compile("(?s)<!--.*?-->|<[^>]*>|<[^>]*$").release();
  return *pattern;
}

const re2::RE2& entity_regex() {
  static const re2::RE2* pattern =
      compile("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});").release();
  return *pattern;
}

std::optional<std::string> decode_entities(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
      digits.remove_prefix(1);
      base = 16;
    }
    const std::optional<std::uint32_t> value = read_number(digits, base);
    if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) {
      return std::nullopt;
    }
    std::string text;
    platform::append_utf8(text, static_cast<char32_t>(*value));
    return text;
  }
  for (const Entity& entity : kEntities) {
    if (entity.name == name) return std::string(entity.text);
  }
  return std::nullopt;
}

std::string decode_entity_matches(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  const re2::RE2& pattern = entity_regex();
  const re2::StringPiece input(text.data(), text.size());
  std::array<re2::StringPiece, 2> match;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size() &&
         pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, match.data(), 2)) {
    const auto start = static_cast<std::size_t>(match[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    if (auto decoded = decode_entities(view_of(match[1]))) out += *decoded;
    pos = start + match[0].size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string current =
      platform::is_valid_utf8(text) ? std::string(text) : platform::utf8_lossy(text);
  if (current.find('<') != std::string::npos) {
    for (const re2::RE2* pattern : block_regexes()) replace_all(current, *pattern);
    replace_all(current, markup_regex());
  }
  current = decode_entity_matches(current);
  return cut(squeeze(current), limit < 1 ? 1 : limit);
}

}  // namespace news
