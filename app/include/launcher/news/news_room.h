#pragma once

// The developers' news as the launcher keeps it.

#include <vector>

#include "launcher/core/app_link.h"
#include "news/item.h"
#include "platform/locked.h"

namespace launcher {

// A kept item; its link passed news::check_link.
using NewsEntry = news::Item;

class NewsRoom {
 public:
  std::vector<NewsEntry> entries() const;
  // Stored only by set_news, which tells the page.
  void store_entries(std::vector<NewsEntry> entries);

 private:
  platform::Locked<std::vector<NewsEntry>> news_;
};

// Stores the list and then tells the page.
void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries);

}  // namespace launcher
