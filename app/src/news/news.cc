/*
 * Holds the news shown to the page and shapes it for sending. A setter builds the payload, stores
 * the entries in the room and then sends the event, so a page that asks the room later gets the
 * same news.
 */
#include "launcher/news/news.h"

#include <utility>

#include "launcher/page/events.h"
#include "wording/wording.h"

namespace launcher {

namespace {

NewsView view_of(const std::vector<NewsEntry>& entries, bool read) {
  NewsView view{news_items_view(entries), ""};
  // Set only for an empty list: news_empty when news was read but had no entries, news_none when
  // none could be read.
  if (view.items.empty()) view.text = wording::text(read ? "news_empty" : "news_none");
  return view;
}

}  // namespace

std::vector<NewsEntry> NewsRoom::entries() const {
  return news_.with([](const Kept& kept) { return kept.entries; });
}

NewsView NewsRoom::view() const {
  const Kept kept = news_.get();
  return view_of(kept.entries, kept.read);
}

void NewsRoom::store_entries(std::vector<NewsEntry> entries) {
  news_.set(Kept{std::move(entries), true});
}

void NewsRoom::store_no_news_read() {
  news_.set(Kept{});
}

void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries) {
  // Built before the store, because the move takes the contents of entries.
  std::string payload = news_json(view_of(entries, true));
  room.store_entries(std::move(entries));
  tell_page(app, "news", payload);
}

void set_no_news_read(const AppHandle& app, NewsRoom& room) {
  std::string payload = news_json(view_of({}, false));
  room.store_no_news_read();
  tell_page(app, "news", payload);
}

std::vector<NewsItem> news_items_view(const std::vector<NewsEntry>& entries) {
  std::vector<NewsItem> items;
  items.reserve(entries.size());
  for (const NewsEntry& entry : entries) {
    // The page learns only whether a link exists, not the link itself; a missing date becomes an
    // empty string.
    items.push_back(
        NewsItem{entry.title, entry.date.value_or(""), entry.summary, entry.link.has_value()});
  }
  return items;
}

}  // namespace launcher
