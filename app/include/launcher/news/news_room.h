#pragma once

// The developers' news as the launcher keeps it.

#include <vector>

#include "news/item.h"
#include "platform/locked.h"

namespace launcher {

// A kept item; its link passed news::check_link.
using NewsEntry = news::Item;

struct NewsRoom {
  // Changed only through set_news, which tells the page.
  platform::Locked<std::vector<NewsEntry>> news;
};

}  // namespace launcher
