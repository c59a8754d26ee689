#include "launcher/page/events.h"

#include <utility>

#include "launcher/crash/crash_room.h"
#include "launcher/launcher_update/launcher_update_room.h"
#include "launcher/news/news.h"
#include "launcher/page/page_room.h"

namespace launcher {

void tell_page(const AppHandle& app, std::string_view event, const std::string& payload) {
  if (!app) return;
  (void)app->emit(event, payload);
}

void set_view(const AppHandle& app, PageRoom& room, View view) {
  std::string payload = view_json(view);
  room.view.set(std::move(view));
  tell_page(app, "view", payload);
}

bool set_view_while(const AppHandle& app, PageRoom& room, View view,
                    const std::function<bool()>& still) {
  std::string payload = view_json(view);
  const bool stored = room.view.with([&](View& kept) {
    if (!still()) return false;
    std::swap(kept, view);
    return true;
  });
  if (stored) tell_page(app, "view", payload);
  return stored;
}

void set_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView update) {
  std::string payload = update_json(update);
  room.update.set(std::move(update));
  tell_page(app, "update", payload);
}

void set_news(const AppHandle& app, NewsRoom& room, std::vector<NewsEntry> entries) {
  std::string payload = news_json(news_items_view(entries));
  room.news.set(std::move(entries));
  tell_page(app, "news", payload);
}

void set_crash(const AppHandle& app, CrashRoom& room, CrashView crash) {
  std::string payload = crash_json(crash);
  room.crash.set(std::move(crash));
  tell_page(app, "crash", payload);
}

}  // namespace launcher
