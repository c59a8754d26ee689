#pragma once

// The developers' news as the core keeps it and the page sees it, and the
// refresh that keeps it current: the copy kept in news.json is shown first,
// then the feed is fetched at once and an hour after every fetch.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/agent.h"
#include "launcher/core/app_link.h"
#include "launcher/core/core_room.h"
#include "launcher/core/room_set.h"
#include "launcher/news/news_room.h"
#include "launcher/page/payloads.h"
#include "news/error.h"
#include "news/item.h"
#include "platform/environment.h"
#include "platform/os_error.h"

namespace launcher {

class CycleStop;

// The news and the data folder, which holds news.json and the log.
using NewsRooms = RoomSet<CoreRoom, NewsRoom>;

// The page's items in the same order; the links stay here.
std::vector<NewsItem> news_items_view(const std::vector<NewsEntry>& entries);

// "https://www.{site}/devlog/rss.xml".
std::string built_in_feed_address();

// The feed address this launcher fetches: the built-in one, or, in a build
// made to show the local world's news (QN_LOCAL_NEWS_FEED), the value of the
// environment variable QN_NEWS_FEED when it is set.
std::string news_feed_address(const platform::Environment& environment);

struct FeedAddress {
  std::string address;
  bool local = false;  // plain http to this machine: fetched without a proxy
};

// The feed address as the thread will fetch it: https, no port, no user name
// or password, on the site's host or its www. host; with `allow_local`, also
// plain http to this machine. Refused: ForeignAddress with the scheme, "://"
// and the host, or the first 64 characters of an address that does not parse.
base::Result<FeedAddress, news::NewsError> check_feed_address(std::string_view address,
                                                              bool allow_local);

// The one client every fetch cycle uses.
http::AgentOptions news_agent_options(bool local);

// One GET of the feed: status 200 and at most 1,048,576 bytes, read into
// items; anything else is the NewsError that says why.
base::Result<std::vector<NewsEntry>, news::NewsError> fetch_news(const http::Agent& agent,
                                                                 const std::string& address);

// The kept copy: the first five usable items of news.json, cleaned and
// checked again; none at all when the file is missing or unusable (an
// empty list is a copy of a feed that held no items).
std::optional<std::vector<NewsEntry>> read_offline_copy(const std::filesystem::path& data_dir);

// news.json replaced through news.tmp, the data folder made when missing.
base::Result<void, platform::OsError> store_offline_copy(const std::filesystem::path& data_dir,
                                                         const std::vector<NewsEntry>& items);

// The first step of the thread: the kept copy shown before any network use,
// or, without one, that no news could be fetched yet.
void show_offline_copy(const AppHandle& app, NewsRooms rooms);

// One fetch cycle: a fetched list is kept and shown; a failure is logged and
// leaves the list, the page and news.json as they are.
void news_fetch_cycle(const AppHandle& app, NewsRooms rooms, const http::Agent& agent,
                      const std::string& address);

// The news thread: the kept copy first, then a fetch at once and an hour
// after every fetch.
void news_refresh_thread(const AppHandle& app, NewsRooms rooms, const CycleStop& stop);

}  // namespace launcher
