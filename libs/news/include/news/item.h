#pragma once

// One news item as the page shows it and the offline copy keeps it.

#include <optional>
#include <string>

namespace news {

struct Item {
  std::string title;                // cleaned, 1 to 120 characters
  std::optional<std::string> date;  // "5 Mar 2025"; none when the feed gave none that reads
  std::string summary;              // cleaned, 0 to 280 characters
  std::optional<std::string> link;  // only an address that check_link accepted

  bool operator==(const Item&) const = default;
};

}  // namespace news
