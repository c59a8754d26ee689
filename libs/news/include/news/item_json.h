#pragma once

// Items as JSON, the form of the offline copy: an array of objects with the
// keys "title", "date", "summary" and "link" in this order, compact, none as
// null. Reading is more lenient than writing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/item.h"

namespace news {

std::string items_json(const std::vector<Item>& items);

// Any JSON white space; keys in any order, unknown keys skipped, "date" and
// "link" missing or null as none; an item may also be an array of its four
// values in order. None for anything else: not one array, a missing title
// or summary, a repeated key, a value of the wrong type.
std::optional<std::vector<Item>> read_items_json(std::string_view text);

}  // namespace news
