/*
 * Keeps the launcher's news current from the site's feed. The refresh loop first shows the copy
 * kept on disk, then checks the feed address once, and from there on fetches, keeps and shows the
 * news in cycles until it is told to stop. A failed fetch is logged and leaves both the shown news
 * and the kept copy as they were.
 */
#include <chrono>
#include <system_error>

#include "gateway/address.h"
#include "launcher/core/log.h"
#include "launcher/jobs/job_runner.h"
#include "launcher/news/news.h"
#include "launcher/page/events.h"
#include "news/clean.h"
#include "news/feed.h"
#include "news/item_json.h"
#include "news/link.h"
#include "platform/atomic_write.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "site/site.h"
#include "url/url.h"

namespace launcher {
namespace {

constexpr std::string_view kFeedPath = "/devlog/rss.xml";
constexpr std::string_view kAccept =
    "application/rss+xml, application/atom+xml, application/xml, text/xml";
constexpr std::uint64_t kLargestBody = 1048576;
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kExchangeTimeout{20};
// Counted from the end of one cycle to the start of the next, so a slow exchange pushes the later
// ones back.
constexpr std::chrono::seconds kPause{3600};
constexpr std::size_t kShownAddress = 64;

// The largest offline copy read. What this launcher keeps is five cleaned
// items whose links come from one feed of at most kLargestBody bytes, which
// percent-encoding can at most triple: a larger file cannot be one it wrote
// and counts as damaged, unread.
constexpr std::uint64_t kLargestOfflineCopy = 8u << 20;
constexpr std::size_t kKeptItems = 5;
constexpr std::size_t kKeptDateLimit = 32;

#ifdef QN_LOCAL_NEWS_FEED
constexpr bool kLocalFeed = true;
#else
constexpr bool kLocalFeed = false;
#endif

std::filesystem::path offline_copy(const std::filesystem::path& data_dir) {
  return data_dir / "news.json";
}

// The first characters of a text, never cutting one in two.
std::string first_characters(std::string_view text, std::size_t count) {
  // Counts UTF-8 lead bytes and steps over continuation bytes (10xxxxxx). With a count of 1, a
  // two-byte letter followed by "a" gives end = 2: the second byte is not counted, and the loop
  // breaks at "a".
  std::size_t end = 0;
  std::size_t seen = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

// Compares whole names, so only the bare domain and its www form pass; other subdomains, or a
// longer name that merely ends in the domain, do not.
bool is_site_host(const std::string& host) {
  const std::string domain(site::host());
  return host == domain || host == "www." + domain;
}

}  // namespace

std::string built_in_feed_address() {
  return "https://www." + std::string(site::host()) + std::string(kFeedPath);
}

std::string news_feed_address(const platform::Environment& environment) {
  // The variable is looked at only in a build with QN_LOCAL_NEWS_FEED. Its value still goes
  // through check_feed_address, so one that is neither local nor on the site is refused there.
  if (kLocalFeed) {
    if (auto local = environment.get("QN_NEWS_FEED")) return *local;
  }
  return built_in_feed_address();
}

base::Result<FeedAddress, news::NewsError> check_feed_address(std::string_view address,
                                                              bool allow_local) {
  auto parsed = url::parse(address);
  if (!parsed)
    return base::fail(news::NewsError::foreign_address(first_characters(address, kShownAddress)));
  // Comes before the site rules, which would refuse a local address for its http scheme alone. The
  // true marks the address as local, and news_agent_options then leaves out the proxy.
  if (allow_local && gateway::is_local_http_address(*parsed)) {
    return FeedAddress{parsed->href(), true};
  }
  const bool refused = parsed->has_credentials() || parsed->scheme() != "https" ||
                       parsed->port_number().has_value() || !parsed->has_host() ||
                       !is_site_host(parsed->hostname());
  if (refused) {
    // The error ends up in the log, so it names only scheme and host and leaves out credentials,
    // path and query.
    return base::fail(
        news::NewsError::foreign_address(parsed->scheme() + "://" + parsed->hostname()));
  }
  return FeedAddress{parsed->href(), false};
}

http::AgentOptions news_agent_options(bool local) {
  http::AgentOptions options;
  options.timeouts.connect = kConnectTimeout;
  options.timeouts.head = http::Millis{0};
  options.timeouts.body = http::Millis{0};
  options.timeouts.total = kExchangeTimeout;
  options.max_body = kLargestBody;
  options.proxy = local ? http::ProxyUse::None : http::ProxyUse::Environment;
  return options;
}

base::Result<std::vector<NewsEntry>, news::NewsError> fetch_news(const http::Agent& agent,
                                                                 const std::string& address) {
  http::Request request;
  request.url = address;
  request.headers.push_back({"Accept", std::string(kAccept)});
  request.max_body = kLargestBody;
  auto answer = agent.send(request);
  if (!answer) return base::fail(news::NewsError::unreachable(answer.error().message));
  // Anything but 200 is an error, even another success status: only a 200 body is parsed as a
  // feed.
  if (answer->status != 200) {
    return base::fail(news::NewsError::answered(static_cast<std::uint16_t>(answer->status)));
  }
  return news::parse_feed(answer->body);
}

// Returns nullopt when the file is missing, too large or not readable as items. A readable file
// without usable items gives an empty list instead, and show_offline_copy turns the two cases into
// different texts on the page.
std::optional<std::vector<NewsEntry>> read_offline_copy(const std::filesystem::path& data_dir) {
  auto text = platform::read_file_limited(offline_copy(data_dir), kLargestOfflineCopy);
  if (!text) return std::nullopt;
  std::optional<std::vector<news::Item>> kept = news::read_items_json(*text);
  if (!kept) return std::nullopt;
  std::vector<NewsEntry> items;
  // The limit applies to the position in the file, not to the items kept: if the second of six has
  // an empty title, four are returned and the sixth is not looked at.
  for (std::size_t i = 0; i < kept->size() && i < kKeptItems; ++i) {
    const news::Item& item = (*kept)[i];
    std::string title = news::clean_text(item.title, news::kTitleLimit);
    // A dropped item still counts among the five.
    if (title.empty()) continue;
    std::optional<std::string> date;
    // Text and links are cleaned and checked again on reading, since the file may have changed on
    // disk after it was written.
    if (item.date) date = news::clean_text(*item.date, kKeptDateLimit);
    std::optional<std::string> link;
    if (item.link) link = news::check_link(*item.link);
    items.push_back(NewsEntry{std::move(title), std::move(date),
                              news::clean_text(item.summary, news::kSummaryLimit),
                              std::move(link)});
  }
  return items;
}

base::Result<void, platform::OsError> store_offline_copy(const std::filesystem::path& data_dir,
                                                         const std::vector<NewsEntry>& items) {
  std::error_code error;
  // With an error_code this does not throw, and a directory that already exists is not an error.
  std::filesystem::create_directories(data_dir, error);
  if (error) {
    return base::fail(platform::OsError::from_code(error.value(), "creating " + data_dir.string()));
  }
  const std::filesystem::path target = offline_copy(data_dir);
  return platform::write_atomic(target, platform::temp_path_replacing_extension(target),
                                news::items_json(items));
}

void show_offline_copy(const AppHandle& app, NewsRooms rooms) {
  std::optional<std::vector<NewsEntry>> kept = read_offline_copy(rooms.room<CoreRoom>().data_dir);
  if (kept) {
    set_news(app, rooms.room<NewsRoom>(), std::move(*kept));
  } else {
    set_no_news_read(app, rooms.room<NewsRoom>());
  }
}

void news_fetch_cycle(const AppHandle& app, NewsRooms rooms, const http::Agent& agent,
                      const std::string& address) {
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  auto items = fetch_news(agent, address);
  if (!items) {
    log_line(data_dir, "news: " + items.error().text());
    return;
  }
  // Must come before set_news, which moves the items away. A failed write costs only the offline
  // copy: the page still gets the fresh news.
  if (auto kept = store_offline_copy(data_dir, *items); !kept) {
    log_line(data_dir, "news: not kept for an offline start: " + kept.error().text());
  }
  set_news(app, rooms.room<NewsRoom>(), std::move(*items));
}

void news_refresh_thread(const AppHandle& app, NewsRooms rooms, const CycleStop& stop) {
  // Done before any network work, so the page has news, or the text for none, while the first
  // fetch is still running.
  show_offline_copy(app, rooms);
  auto address = check_feed_address(news_feed_address(platform::ProcessEnvironment()), kLocalFeed);
  if (!address) {
    log_line(rooms.room<CoreRoom>().data_dir, "news: " + address.error().text());
    // Ends the refresh for good: the address is not checked again, and the page keeps what the
    // offline copy gave it.
    return;
  }
  const http::Agent agent(news_agent_options(address->local));
  // No flag or command shortens the wait; only the launcher's end does.
  do {
    // The loop tests its condition last, so the first fetch starts at once. The agent and the
    // checked address serve every cycle.
    news_fetch_cycle(app, rooms, agent, address->address);
  } while (!stop.wait(kPause));
}

}  // namespace launcher
