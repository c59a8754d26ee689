// The emitters' rule: the value is stored, the lock released, and only then
// the page told, so a page that queries on receipt of an event gets at least
// what the event carried.

#include "launcher/page/events.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core_fixture.h"
#include "launcher/top/commands.h"

namespace launcher {
namespace {

using testing::CoreFixture;
using testing::Emitted;

// Queries the record of `event` from inside the emit. Were the emitter still
// holding the record's lock, the query would wait for it forever.
void query_on_emit(CoreFixture& f, std::vector<std::string>& seen) {
  f.recorder().on_emit = [&f, &seen](const Emitted& e) {
    auto reply = invoke_handler(f.app(), f.st(), e.event, "{}");
    seen.push_back(reply ? reply->text : "<none>");
  };
}

TEST(Emitters, TheQueryInsideTheEventSeesTheNewValue) {
  CoreFixture f;
  std::vector<std::string> seen;
  query_on_emit(f, seen);
  Shared& st = f.shared();

  set_view(
      f.app(), st.page,
      View{ViewState::Ready, "Ready", ViewButton::Play, ViewAction::Play, false, std::nullopt});
  set_account(f.app(), st.account,
              AccountView{AccountState::SignedIn, "Signed in", std::nullopt, ""});
  set_world(f.app(), st.account, WorldView{"Year 2", false});
  set_update(f.app(), st.launcher_update,
             UpdateView{UpdateState::Downloading, "", "", false, false, "", 0.25});
  set_news(f.app(), st.news, {NewsEntry{"T", std::nullopt, "S", "https://quennith.example/n"}});
  set_crash(f.app(), st.crash, CrashView{CrashState::Sent, "Thanks"});

  const std::vector<Emitted> emitted = f.recorder().emitted();
  ASSERT_EQ(emitted.size(), 6u);
  const char* names[] = {"view", "account", "world", "update", "news", "crash"};
  for (std::size_t i = 0; i < emitted.size(); ++i) {
    EXPECT_EQ(emitted[i].event, names[i]);
    EXPECT_EQ(seen[i], emitted[i].payload) << names[i];
  }
  EXPECT_EQ(emitted[4].payload,
            R"({"items":[{"title":"T","date":"","summary":"S","opens":true}],"text":""})");
}

class NoPage final : public AppLink {
 public:
  base::Result<void, std::string> emit(std::string_view, std::string_view) const override {
    return base::fail(std::string("no page listens"));
  }
  base::Result<void, std::string> minimize_main() const override { return {}; }
  base::Result<void, std::string> exit(int) const override { return {}; }
};

TEST(Emitters, AViewSetBeforeThePageListensIsKept) {
  CoreFixture f;
  const AppHandle no_page = std::make_shared<NoPage>();
  const View view{ViewState::Offline, "Offline", ViewButton::Retry,
                  ViewAction::Check,  false,     std::nullopt};
  set_view(no_page, f.shared().page, view);
  EXPECT_EQ(f.shared().page.view(), view);
}

TEST(Emitters, TwoThreadsLeaveTheValueStoredLast) {
  CoreFixture f;
  auto worker = [&f](ViewState state) {
    for (int i = 0; i < 200; ++i) {
      set_view(f.app(), f.shared().page,
               View{state, std::to_string(i), ViewButton::Wait, ViewAction::None, false, {}});
    }
  };
  std::thread a(worker, ViewState::Downloading);
  std::thread b(worker, ViewState::Verifying);
  a.join();
  b.join();
  const View last = f.shared().page.view();
  EXPECT_EQ(last.text, "199");
  EXPECT_EQ(f.recorder().emitted().size(), 400u);
}

// Whether a room's record of what the page shows can be stored without its
// setter, which tells the page.
template <typename Room, typename Record>
concept StoresQuietly = requires(Room& room, Record record) {
  room.store_view(record);
};
template <typename Room>
concept StoresEntriesQuietly = requires(Room& room, std::vector<NewsEntry> entries) {
  room.store_entries(entries);
};

TEST(Emitters, OnlyTheSetterStoresWhatThePageIsShown) {
  static_assert(!StoresQuietly<PageRoom, View>);
  static_assert(!StoresQuietly<LauncherUpdateRoom, UpdateView>);
  static_assert(!StoresEntriesQuietly<NewsRoom>);
  // A record set up with no app is stored and tells nobody.
  CoreFixture f;
  set_news(nullptr, f.shared().news, {NewsEntry{"One", std::nullopt, "", std::nullopt}});
  EXPECT_EQ(f.shared().news.entries().size(), 1u);
  EXPECT_TRUE(f.recorder().emitted().empty());
}

}  // namespace
}  // namespace launcher
