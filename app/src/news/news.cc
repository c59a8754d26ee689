#include "launcher/news/news.h"

#include <utility>

#include "launcher/page/events.h"

namespace launcher {

std::vector<NewsEntry> NewsRoom::entries() const {
  return news_.get();
}

void NewsRoom::store_entries(std::vector<NewsEntry> entries) {
  news_.set(std::move(entries));
}

void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries) {
  std::string payload = news_json(news_items_view(entries));
  room.store_entries(std::move(entries));
  tell_page(app, "news", payload);
}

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
