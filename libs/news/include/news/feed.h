#pragma once

// The developers' feed, RSS 2.0, RSS 1.0 or Atom, read in one pass into at
// most five items ready for the page. Elements are known by their local
// names in lower case, so every dialect reads alike, and the reading stops
// as soon as it has what it needs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "news/error.h"
#include "news/item.h"
#include "news/xml_reader.h"

namespace news {

inline constexpr std::size_t kItemsReturned = 5;
inline constexpr std::size_t kItemsFinished = 50;
inline constexpr std::size_t kOpenElements = 65;
// A piece of text joins a field only while the field holds fewer bytes.
inline constexpr std::size_t kFieldBytes = 65536;
inline constexpr std::size_t kTitleLimit = 120;
inline constexpr std::size_t kSummaryLimit = 280;
inline constexpr std::size_t kLinkLimit = 512;

// The item being collected while its `item` or `entry` element is open.
struct PendingItem {
  std::string title;
  std::string link;
  std::string date;
  std::string summary;
  std::string content;
  std::optional<std::string> href;
};

// The lower-case local names of the open elements, outermost first.
using ElementStack = std::vector<std::string>;

// The whole body → 0 to 5 items, or NotAFeed with the reason.
base::Result<std::vector<Item>, NewsError> parse_feed(std::string_view bytes);

// Appends `text` to the field that the current element selects, when that
// element is a direct child of the pending item.
void field_of(std::optional<PendingItem>& pending, const ElementStack& stack,
              std::string_view text);

// For a `link` tag directly inside the pending item: its href, when its rel
// is absent, empty or "alternate", and no earlier link gave one.
void atom_link(const xml::Event& tag, std::optional<PendingItem>& pending,
               const ElementStack& stack);

// The value of the tag's first attribute whose key is `name`, prefix and
// letter case as written, with its entities decoded.
std::optional<std::string> attribute_value(const xml::Event& tag, std::string_view name);

// A tag's local name: after the first ":", ASCII letters lowered.
std::string local_name(std::string_view qualified);

}  // namespace news
