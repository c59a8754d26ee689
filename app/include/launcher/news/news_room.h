#pragma once

// The developers' news as the launcher keeps it.

#include <vector>

#include "launcher/core/app_link.h"
#include "launcher/page/payloads.h"
#include "news/item.h"
#include "platform/locked.h"

namespace launcher {

// A kept item; its link passed news::check_link.
using NewsEntry = news::Item;

class NewsRoom {
 public:
  std::vector<NewsEntry> entries() const;
  // The page's list of the kept items, or, while there are none, the line
  // that says why.
  NewsView view() const;

 private:
  // Stored only by set_news and set_no_news_read, which tell the page: the
  // items a feed gave, fetched now or kept from an earlier start, or none
  // while no feed has been read.
  friend void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries);
  friend void set_no_news_read(const AppHandle& app, NewsRoom& room);
  void store_entries(std::vector<NewsEntry> entries);
  void store_no_news_read();

  struct Kept {
    std::vector<NewsEntry> entries;
    // A feed gave the list: an empty one then says that it holds no news,
    // not that none could be fetched.
    bool read = false;
  };
  platform::Locked<Kept> news_;
};

// Stores the list a feed gave and then tells the page.
void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries);
// No feed has been read, now or at an earlier start: stores the empty list
// and tells the page.
void set_no_news_read(const AppHandle& app, NewsRoom& room);

}  // namespace launcher
