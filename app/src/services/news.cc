#include "launcher/services/news.h"

#include "url/url.h"

namespace launcher {
namespace {

// The developers' web site, where the articles are.
constexpr std::string_view kSiteHost = "quennith.example";

// Any path that begins with the page's text, so "/pair-now" is refused too.
bool starts_with(std::string_view path, std::string_view page) {
  return path.substr(0, page.size()) == page;
}

}  // namespace

std::vector<NewsItem> news_items_view(const std::vector<NewsEntry>& entries) {
  std::vector<NewsItem> items;
  items.reserve(entries.size());
  for (const NewsEntry& entry : entries) {
    items.push_back(
        NewsItem{entry.title, entry.date.value_or(""), entry.summary, entry.link.has_value()});
  }
  return items;
}

std::optional<std::string> check_news_link(std::string_view link) {
  auto address = url::parse(link);
  if (!address) return std::nullopt;
  if (address->scheme() != "https" || address->has_credentials()) return std::nullopt;
  const std::string host = address->hostname();
  if (host != kSiteHost && host != "www." + std::string(kSiteHost)) return std::nullopt;
  const std::string path = address->pathname();
  for (std::string_view page : {"/pair", "/verify", "/reset", "/forgot"}) {
    if (starts_with(path, page)) return std::nullopt;
  }
  return address->href();
}

}  // namespace launcher
