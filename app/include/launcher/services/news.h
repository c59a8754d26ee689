#pragma once

// The developers' news as the core keeps it and the page sees it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/payloads.h"

namespace launcher {

struct NewsEntry {
  std::string title;
  std::optional<std::string> date;
  std::string summary;
  std::optional<std::string> link;  // only a link that passed check_link
};

// The page's items in the same order; the links stay here.
std::vector<NewsItem> news_items_view(const std::vector<NewsEntry>& entries);

// The address to open for an article link: https on the developers' site
// (or its www. host), no user name or password, and not one of the account
// pages, which must never be reached from a link the feed chose.
std::optional<std::string> check_news_link(std::string_view link);

}  // namespace launcher
