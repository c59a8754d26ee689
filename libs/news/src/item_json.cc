/*
 * Turns news items into compact JSON and back. Writing gives each item as an object with four
 * keys, while reading also takes a bare array of the four values in a fixed order. Reading is all
 * or nothing: one element that makes no item leaves the caller with no list at all.
 */
#include "news/item_json.h"

#include "json/value.h"
#include "json/writer.h"

namespace news {
namespace {

// A required string; `ok` turns false otherwise.
std::string text_of(const json::Value& value, bool& ok) {
  if (!value.is_string()) {
    ok = false;
    return {};
  }
  return value.get<std::string>();
}

// A string, or null as none.
std::optional<std::string> optional_of(const json::Value& value, bool& ok) {
  if (value.is_null()) return std::nullopt;
  return text_of(value, ok);
}

std::optional<Item> item_of(const json::Value& value) {
  bool ok = true;
  Item item;
  // The short form goes by position, so null must hold the place of an absent date or link: ["T",
  // null, "S", null] is an item, ["T", "S"] is not.
  if (value.is_array()) {
    if (value.size() != 4) return std::nullopt;
    item.title = text_of(value[0], ok);
    item.date = optional_of(value[1], ok);
    item.summary = text_of(value[2], ok);
    item.link = optional_of(value[3], ok);
    if (!ok) return std::nullopt;
    return item;
  }
  if (!value.is_object()) return std::nullopt;
  bool has_title = false;
  bool has_summary = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "title") {
      item.title = text_of(it.value(), ok);
      has_title = true;
    } else if (it.key() == "date") {
      item.date = optional_of(it.value(), ok);
    } else if (it.key() == "summary") {
      item.summary = text_of(it.value(), ok);
      has_summary = true;
    } else if (it.key() == "link") {
      item.link = optional_of(it.value(), ok);
    }
  }
  // A missing date or link stays none, as null would leave it, but {"title": "T"} fails for want
  // of a summary. Keys of other names are passed over.
  if (!ok || !has_title || !has_summary) return std::nullopt;
  return item;
}

}  // namespace

std::string items_json(const std::vector<Item>& items) {
  json::Writer w(json::Style::Compact);
  w.begin_array();
  for (const Item& item : items) {
    w.begin_object();
    w.key("title");
    w.string(item.title);
    w.key("date");
    w.string_or_null(item.date);
    w.key("summary");
    w.string(item.summary);
    w.key("link");
    w.string_or_null(item.link);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::optional<std::vector<Item>> read_items_json(std::string_view text) {
  // A repeated key is refused here, so item_of need not choose between two titles.
  auto tree = json::parse(text, {json::DuplicateKeys::Refuse});
  if (!tree || !tree->is_array()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(tree->size());
  for (const json::Value& element : *tree) {
    std::optional<Item> item = item_of(element);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace news
