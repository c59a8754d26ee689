#pragma once

// Feed text, which arrives as fragments of HTML, made into one line of plain
// text that is safe to show as text: whole script-like elements, markup and
// comments go, entities are decoded, control and invisible formatting
// characters are dropped, white space runs become one space, and the result
// is cut to a number of characters with "…".
//
// The patterns run on RE2, whose time is linear in the text: these texts come
// from outside, and a backtracking engine can be made to take for ever.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace news {

// The elements removed whole, with their content, in this order.
inline constexpr std::string_view kBlockTags[] = {"script", "style", "iframe",   "object",
                                                  "svg",    "math",  "template", "noscript"};

// At most `limit` characters (at least 1), no line breaks, no white space at
// either end or twice in a row. Bytes that are not UTF-8 count as U+FFFD.
std::string clean_text(std::string_view text, std::size_t limit);

// The text of one entity or character reference by its name ("amp", "#38",
// "#x26"), or none for a name it does not know.
std::optional<std::string> decode_entities(std::string_view name);

// Every match of the entity pattern replaced by its decoded text, or removed
// when it has none; nothing else. Attribute values get this much cleaning.
std::string decode_entity_matches(std::string_view text);

// The compiled patterns, built once per process on first use.
const std::vector<const re2::RE2*>& block_regexes();
const re2::RE2& markup_regex();
const re2::RE2& entity_regex();

// The White_Space characters, and the characters the cleaning drops.
bool is_white_space(char32_t c);
bool is_dropped(char32_t c);

}  // namespace news
