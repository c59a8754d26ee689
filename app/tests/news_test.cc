// The news thread's steps against a real data folder and a loopback server:
// the kept copy shown before any fetch, a fetched list kept and shown, and
// every failure leaving what the player sees as it was.

#include "launcher/news/news.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core_fixture.h"
#include "file_wait.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/top/commands.h"
#include "news/item_json.h"
#include "platform/testsupport/map_environment.h"
#include "site/site.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testing::CoreFixture;
using testing::Emitted;

std::string article(std::string_view path) {
  return "https://" + std::string(site::host()) + std::string(path);
}

std::string rss(int items) {
  std::string body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>";
  for (int i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    body.append("<item><title>News ").append(n).append("</title><link>");
    body.append(article("/news/" + n)).append("</link><pubDate>Wed, 0").append(n);
    body.append(" Mar 2025 10:00:00 GMT</pubDate><description>&lt;p&gt;Text ").append(n);
    body.append("&lt;/p&gt;</description></item>");
  }
  return body + "</channel></rss>";
}

std::filesystem::path copy_of(const CoreFixture& f) {
  return f.data_dir() / "news.json";
}

std::string news_event(const std::vector<NewsItem>& items) {
  return news_json(NewsView{items, ""});
}

// The event of an empty list, which says why it is empty: no feed read
// yet, or a feed that holds no items.
std::string no_news_event(const char* why) {
  return news_json(NewsView{{}, wording::text(why)});
}

// The one agent the thread would make, for a server on this machine.
const http::Agent& local_agent() {
  static const http::Agent agent(news_agent_options(true));
  return agent;
}

TEST(OfflineCopy, AFirstStartShowsAnEmptyListAndLogsNothing) {
  CoreFixture f;
  show_offline_copy(f.app(), f.shared());
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"news", no_news_event("news_none")}}));
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));
}

TEST(OfflineCopy, AnUnusableCopyShowsNothingAndLogsNothing) {
  for (std::string_view text : {
           "[] trailing",
           R"([{"title":"t"}])",
           R"([{"title":"t","summary":"s","title":"u"}])",
           R"([{"title":5,"summary":"s"}])",
           "\xFF\xFE",
           "",
       }) {
    CoreFixture f;
    testsupport::write_file(copy_of(f), text);
    show_offline_copy(f.app(), f.shared());
    EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"news", no_news_event("news_none")}}))
        << text;
    EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir()))) << text;
  }
}

// How far the resident memory of a child process grows above what it had
// at its start while it runs `work`, in bytes. The child shares the test's
// pages at the fork, so its peak counts only what `work` adds.
std::uint64_t memory_growth_in_child(const std::function<void()>& work) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::uint64_t at_start = resident_pages * static_cast<std::uint64_t>(page);
  const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  return peak > at_start ? peak - at_start : 0;
}

// A huge news.json cannot be a copy this launcher kept: it shows nothing,
// like any damaged copy, and is never read into memory.
TEST(OfflineCopy, AHugeCopyIsDamagedAndNotRead) {
  CoreFixture f;
  constexpr std::uint64_t kHuge = 100u << 20;
  {
    testsupport::write_file(copy_of(f), R"([{"title":"t","summary":"s"})");
    std::filesystem::resize_file(copy_of(f), kHuge);  // sparse: costs no disk
  }
  EXPECT_FALSE(read_offline_copy(f.data_dir()));
  show_offline_copy(f.app(), f.shared());
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"news", no_news_event("news_none")}}));
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));

  const std::filesystem::path data_dir = f.data_dir();
  const std::uint64_t growth = memory_growth_in_child([&data_dir] {
    if (read_offline_copy(data_dir)) ::_exit(1);
  });
  EXPECT_LT(growth, kHuge / 4);
}

TEST(OfflineCopy, ItemsAreCleanedAndCheckedAgainAndOnlyTheFirstFiveLookedAt) {
  CoreFixture f;
  std::vector<news::Item> kept;
  for (int i = 1; i <= 7; ++i) {
    kept.push_back(news::Item{"Item " + std::to_string(i), "1 Mar 2025", "S",
                              article("/n/" + std::to_string(i))});
  }
  kept[1].title = "<b></b>";  // dropped, and still one of the five
  kept[2].link = "https://elsewhere.example/a";
  kept[3].date = std::nullopt;
  kept[4].title = std::string(300, 't');
  kept[4].summary = "<p>a</p>\u200Bb";
  std::string text = news::items_json(kept);
  // A date key that is missing reads as none.
  const std::string dated = "\"date\":\"1 Mar 2025\",";
  text.erase(text.find(dated), dated.size());
  testsupport::write_file(copy_of(f), text);

  EXPECT_EQ(read_offline_copy(f.data_dir()),
            (std::vector<NewsEntry>{
                {"Item 1", std::nullopt, "S", article("/n/1")},
                {"Item 3", "1 Mar 2025", "S", std::nullopt},
                {"Item 4", std::nullopt, "S", article("/n/4")},
                {std::string(119, 't') + "\u2026", "1 Mar 2025", "a b", article("/n/5")},
            }));
  show_offline_copy(f.app(), f.shared());
  EXPECT_EQ(f.recorder().emitted().back().payload,
            news_event({{"Item 1", "", "S", true},
                        {"Item 3", "1 Mar 2025", "S", false},
                        {"Item 4", "", "S", true},
                        {std::string(119, 't') + "\u2026", "1 Mar 2025", "a b", true}}));
}

TEST(FeedAddress, OnlyTheSiteOverHttpsUnlessTheLocalWorldIsAllowed) {
  const std::string site(site::host());
  EXPECT_EQ(built_in_feed_address(), "https://www." + site + "/devlog/rss.xml");
  struct Case {
    std::string address;
    bool allow_local;
    std::string outcome;  // the kept address, or the error's text
  };
  const Case cases[] = {
      {built_in_feed_address(), false, built_in_feed_address()},
      {"https://" + site + ":443/devlog/rss.xml", false, "https://" + site + "/devlog/rss.xml"},
      {"http://www." + site + "/devlog/rss.xml", false,
       "http://www." + site + " is not an address the news may come from"},
      {"https://www." + site + ":8443/devlog/rss.xml", false,
       "https://www." + site + " is not an address the news may come from"},
      {"https://u:p@www." + site + "/devlog/rss.xml", false,
       "https://www." + site + " is not an address the news may come from"},
      {"https://blog." + site + "/rss", false,
       "https://blog." + site + " is not an address the news may come from"},
      {"http://127.0.0.1:8080/devlog/rss.xml", false,
       "http://127.0.0.1 is not an address the news may come from"},
      {"http://127.0.0.1:8080/devlog/rss.xml", true, "http://127.0.0.1:8080/devlog/rss.xml"},
      {"http://feeds.example:8080/rss", true,
       "http://feeds.example is not an address the news may come from"},
      {std::string(70, 'x'), false,
       std::string(64, 'x') + " is not an address the news may come from"},
  };
  for (const Case& c : cases) {
    auto checked = check_feed_address(c.address, c.allow_local);
    EXPECT_EQ(checked ? checked->address : checked.error().text(), c.outcome) << c.address;
  }
}

TEST(FeedAddress, TheLocalWorldsFeedComesFromTheEnvironmentOnlyInBuildsForIt) {
  platform::MapEnvironment environment;
  environment.set("QN_NEWS_FEED", "http://127.0.0.1:1/devlog/rss.xml");
#ifdef QN_LOCAL_NEWS_FEED
  EXPECT_EQ(news_feed_address(environment), "http://127.0.0.1:1/devlog/rss.xml");
#else
  EXPECT_EQ(news_feed_address(environment), built_in_feed_address());
#endif
  EXPECT_EQ(news_feed_address(platform::MapEnvironment()), built_in_feed_address());
}

TEST(FetchCycle, AFetchedListIsKeptAndShown) {
  CoreFixture f;
  testserver::Server site;
  site.serve_bytes("/devlog/rss.xml", rss(7));
  news_fetch_cycle(f.app(), f.shared(), local_agent(), site.url("/devlog/rss.xml"));

  ASSERT_EQ(f.shared().news.entries().size(), 5u);
  EXPECT_EQ(f.shared().news.entries()[0],
            (NewsEntry{"News 1", "1 Mar 2025", "Text 1", article("/news/1")}));
  const std::string kept = testsupport::read_file(copy_of(f));
  const std::string first =
      "[{\"title\":\"News 1\",\"date\":\"1 Mar 2025\",\"summary\":\"Text 1\","
      "\"link\":\"" +
      article("/news/1") + "\"},{";
  EXPECT_EQ(kept.substr(0, first.size()), first);
  EXPECT_EQ(kept, news::items_json(f.shared().news.entries()));
  EXPECT_FALSE(std::filesystem::exists(f.data_dir() / "news.tmp"));
  ASSERT_EQ(f.recorder().emitted().size(), 1u);
  EXPECT_EQ(f.recorder().emitted()[0].payload,
            news_event(news_items_view(f.shared().news.entries())));
  const auto seen = site.last("/devlog/rss.xml");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Accept"),
            "application/rss+xml, application/atom+xml, application/xml, text/xml");
  EXPECT_EQ(seen->header("User-Agent"), "quennith-launcher/0.1.1");
  EXPECT_EQ(seen->header("Accept-Encoding"), std::nullopt);
}

// A feed read fine that holds no items has no news: the page says that,
// not that none could be fetched, and so does a copy kept of such a feed
// at the next start, also when that start's fetch fails.
TEST(FetchCycle, AnEmptyFeedEmptiesTheListAndTheCopyAndSaysItHasNoNews) {
  CoreFixture f;
  set_news(nullptr, f.shared().news, {NewsEntry{"Old", std::nullopt, "", std::nullopt}});
  testserver::Server site;
  site.serve_bytes("/devlog/rss.xml", "<rss><channel></channel></rss>");
  news_fetch_cycle(f.app(), f.shared(), local_agent(), site.url("/devlog/rss.xml"));
  EXPECT_TRUE(f.shared().news.entries().empty());
  EXPECT_EQ(testsupport::read_file(copy_of(f)), "[]");
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"news", no_news_event("news_empty")}}));
  EXPECT_EQ(run(f, "news").text, no_news_event("news_empty"));

  CoreFixture next;
  testsupport::write_file(copy_of(next), "[]");
  show_offline_copy(next.app(), next.shared());
  // Nothing listens on port 9 of this machine.
  news_fetch_cycle(next.app(), next.shared(), local_agent(), "http://127.0.0.1:9/devlog/rss.xml");
  EXPECT_EQ(next.recorder().emitted(),
            (std::vector<Emitted>{{"news", no_news_event("news_empty")}}));
  EXPECT_EQ(run(next, "news").text, no_news_event("news_empty"));
}

// Before any feed was read, and while every fetch fails, the list is empty
// because nothing could be fetched yet.
TEST(FetchCycle, WithNoFeedReadYetTheEmptyListSaysNoneCouldBeFetched) {
  CoreFixture f;
  EXPECT_EQ(run(f, "news").text, no_news_event("news_none"));
  show_offline_copy(f.app(), f.shared());
  news_fetch_cycle(f.app(), f.shared(), local_agent(), "http://127.0.0.1:9/devlog/rss.xml");
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"news", no_news_event("news_none")}}));
  EXPECT_EQ(run(f, "news").text, no_news_event("news_none"));
}

// Each failure is logged once and changes nothing the player sees.
TEST(FetchCycle, AFailedFetchKeepsTheKeptCopyShown) {
  struct Case {
    const char* name;
    testserver::Script script;
    std::string logged;  // the start of the one log line
  };
  testserver::Script moved;
  moved.status = 301;
  moved.headers = {{"Location", "/elsewhere.xml"}};
  testserver::Script unavailable;
  unavailable.status = 503;
  testserver::Script html;
  html.body = "<!DOCTYPE html><html></html>";
  testserver::Script over_cap;
  over_cap.body = std::string(1048577, 'x');
  testserver::Script huge_announced;
  huge_announced.body = rss(1);
  huge_announced.announced_length = 100'000'000;
  testserver::Script endless;
  endless.body = "<item><title>again</title></item>";
  endless.endless = true;
  testserver::Script cut;
  cut.body = rss(3);
  cut.close_after = 100;
  const Case cases[] = {
      {"redirect", moved, "news: the site answered 301"},
      {"status", unavailable, "news: the site answered 503"},
      {"not a feed", html, "news: not a feed this launcher reads: <html> is not a feed"},
      {"over the cap", over_cap, "news: the site did not answer: "},
      {"100 MB announced", huge_announced, "news: the site did not answer: "},
      {"never ends", endless, "news: the site did not answer: "},
      {"cut short", cut, "news: the site did not answer: "},
  };
  for (const Case& c : cases) {
    CoreFixture f;
    const std::vector<NewsEntry> kept = {NewsEntry{"Kept", "1 Jan 2025", "S", article("/k")}};
    testsupport::write_file(copy_of(f), news::items_json(kept));
    show_offline_copy(f.app(), f.shared());
    testserver::Server site;
    site.script("/devlog/rss.xml", c.script);
    site.serve_bytes("/elsewhere.xml", rss(1));

    news_fetch_cycle(f.app(), f.shared(), local_agent(), site.url("/devlog/rss.xml"));

    EXPECT_EQ(f.shared().news.entries(), kept) << c.name;
    EXPECT_EQ(f.recorder().emitted().size(), 1u) << c.name;  // only the start's
    EXPECT_EQ(testsupport::read_file(copy_of(f)), news::items_json(kept)) << c.name;
    EXPECT_EQ(site.requests("/elsewhere.xml"), 0u) << c.name;
    const auto lines = f.log_messages();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].substr(0, c.logged.size()), c.logged) << c.name << ": " << lines[0];
    // The cap stops the transfer instead of reading all of it.
    EXPECT_LT(site.bytes_sent("/devlog/rss.xml"), 64u << 20) << c.name;
  }
}

TEST(FetchCycle, NoAnswerIsLoggedAsUnreachable) {
  CoreFixture f;
  // Nothing listens on port 9 of this machine.
  news_fetch_cycle(f.app(), f.shared(), local_agent(), "http://127.0.0.1:9/devlog/rss.xml");
  const auto lines = f.log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 31), "news: the site did not answer: ");
  EXPECT_TRUE(f.recorder().emitted().empty());
}

TEST(FetchCycle, ADamagedCopyIsReplacedByTheNextGoodFetch) {
  CoreFixture f;
  testsupport::write_file(copy_of(f), "[{\"title\":\"half");
  show_offline_copy(f.app(), f.shared());
  testserver::Server site;
  site.serve_bytes("/devlog/rss.xml", rss(2));
  news_fetch_cycle(f.app(), f.shared(), local_agent(), site.url("/devlog/rss.xml"));
  EXPECT_EQ(read_offline_copy(f.data_dir()), f.shared().news.entries());
  EXPECT_EQ(f.shared().news.entries().size(), 2u);
  EXPECT_EQ(f.recorder().emitted().size(), 2u);
}

TEST(FetchCycle, ACopyThatCannotBeKeptIsLoggedAndTheListStillShown) {
  CoreFixture f;
  // A folder where the copy would go: the rename over it fails for any user.
  std::filesystem::create_directories(copy_of(f) / "in-the-way");
  testserver::Server site;
  site.serve_bytes("/devlog/rss.xml", rss(1));
  news_fetch_cycle(f.app(), f.shared(), local_agent(), site.url("/devlog/rss.xml"));
  EXPECT_EQ(f.shared().news.entries().size(), 1u);
  EXPECT_EQ(f.recorder().emitted().size(), 1u);
  const auto lines = f.log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 38), "news: not kept for an offline start: r");
  EXPECT_TRUE(std::filesystem::is_directory(copy_of(f)));
}

// The thread as start-up runs it: the kept copy first, then the fetch.
TEST(NewsThread, ShowsTheKeptCopyThenTheFetchedFeed) {
#ifndef QN_LOCAL_NEWS_FEED
  GTEST_SKIP() << "this build fetches only the built-in feed";
#else
  CoreFixture f;
  testsupport::write_file(copy_of(f),
                          news::items_json({NewsEntry{"Kept", std::nullopt, "", std::nullopt}}));
  testserver::Server site;
  site.serve_bytes("/devlog/rss.xml", rss(3));
  ASSERT_EQ(::setenv("QN_NEWS_FEED", site.url("/devlog/rss.xml").c_str(), 1), 0);
  f.shared().jobs.start_cycle("news",
                              [app = f.app(), st = f.st(), stop = f.shared().jobs.cycle_stop()] {
                                news_refresh_thread(app, *st, stop);
                              });
  ASSERT_TRUE(f.recorder().wait_for_events(2));
  ::unsetenv("QN_NEWS_FEED");
  const auto emitted = f.recorder().emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].payload, news_event({{"Kept", "", "", false}}));
  EXPECT_EQ(emitted[1].payload, news_event(news_items_view(f.shared().news.entries())));
  EXPECT_EQ(f.shared().news.entries().size(), 3u);
  EXPECT_EQ(site.requests("/devlog/rss.xml"), 1u);
#endif
}

// open_news hands the kept link to the browser opener, a recording stand-in
// for xdg-open found first on PATH.
class OpenNews : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path opener = bin_.path() / "xdg-open";
    testsupport::write_file(
        opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened_file().string() + "\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = ::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  std::filesystem::path opened_file() const { return bin_.path() / "opened"; }

  // What the opener was given, once it has been given `count` addresses: it
  // runs on its own, and tells the launcher nothing.
  std::string opened(std::size_t count) const {
    return testing::file_once(opened_file(), [count](const std::string& text) {
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    });
  }

 private:
  testsupport::TempFolder bin_;
  std::string old_path_;
};

TEST_F(OpenNews, OpensOnlyAKeptLinkThatStillPassesTheRule) {
  CoreFixture f;
  set_news(nullptr, f.shared().news,
           {
               NewsEntry{"Site", std::nullopt, "", article("/news/1")},
               NewsEntry{"No link", std::nullopt, "", std::nullopt},
               // Never kept by the reader, but the rule is applied again at opening.
               NewsEntry{"Foreign", std::nullopt, "", "https://elsewhere.example/a"},
               NewsEntry{"Account", std::nullopt, "", article("/%70air/1")},
           });
  for (int index : {3, 2, 1, 4, 0}) {
    const std::string args = "{\"index\":" + std::to_string(index) + "}";
    auto reply = invoke_handler(f.app(), f.st(), "open_news", args);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "null");
  }
  EXPECT_EQ(opened(1), article("/news/1") + "\n");
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));
}

}  // namespace
}  // namespace launcher
