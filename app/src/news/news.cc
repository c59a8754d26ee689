#include "launcher/news/news.h"

namespace launcher {

std::vector<NewsItem> news_items_view(const std::vector<NewsEntry>& entries) {
  std::vector<NewsItem> items;
  items.reserve(entries.size());
  for (const NewsEntry& entry : entries) {
    items.push_back(
        NewsItem{entry.title, entry.date.value_or(""), entry.summary, entry.link.has_value()});
  }
  return items;
}

}  // namespace launcher
