#include "launcher/page/events.h"

#include <utility>

namespace launcher {
namespace {

void emit(const AppHandle& app, std::string_view event, const std::string& payload) {
  if (!app) return;
  (void)app->emit(event, payload);
}

}  // namespace

void set_view(const AppHandle& app, Shared& st, View view) {
  std::string payload = view_json(view);
  st.view.set(std::move(view));
  emit(app, "view", payload);
}

void set_account(const AppHandle& app, Shared& st, AccountView account) {
  std::string payload = account_json(account);
  st.account.set(std::move(account));
  emit(app, "account", payload);
}

void set_world(const AppHandle& app, Shared& st, WorldView world) {
  std::string payload = world_json(world);
  st.world.set(std::move(world));
  emit(app, "world", payload);
}

void set_update(const AppHandle& app, Shared& st, UpdateView update) {
  std::string payload = update_json(update);
  st.update.set(std::move(update));
  emit(app, "update", payload);
}

void set_news(const AppHandle& app, Shared& st, std::vector<NewsEntry> entries) {
  std::string payload = news_json(news_items_view(entries));
  st.news.set(std::move(entries));
  emit(app, "news", payload);
}

void set_crash(const AppHandle& app, Shared& st, CrashView crash) {
  std::string payload = crash_json(crash);
  st.crash.set(std::move(crash));
  emit(app, "crash", payload);
}

}  // namespace launcher
