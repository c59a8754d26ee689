#include "launcher/page/events.h"

#include <utility>

#include "launcher/account/account_room.h"
#include "launcher/page/page_room.h"

namespace launcher {

void tell_page(const AppHandle& app, std::string_view event, const std::string& payload) {
  if (!app) return;
  (void)app->emit(event, payload);
}

void set_view(const AppHandle& app, PageRoom& room, View view) {
  std::string payload = view_json(view);
  room.store_view(std::move(view));
  tell_page(app, "view", payload);
}

bool set_view_while(const AppHandle& app, PageRoom& room, View view,
                    const std::function<bool()>& still) {
  std::string payload = view_json(view);
  const bool stored = room.store_view_while(std::move(view), still);
  if (stored) tell_page(app, "view", payload);
  return stored;
}

void set_account(const AppHandle& app, AccountRoom& room, AccountView account) {
  std::string payload = account_json(account);
  room.account.set(std::move(account));
  tell_page(app, "account", payload);
}

bool set_account_while(const AppHandle& app, AccountRoom& room, AccountView account,
                       const std::function<bool()>& still) {
  std::string payload = account_json(account);
  const bool stored = room.account.with([&](AccountView& kept) {
    if (!still()) return false;
    std::swap(kept, account);
    return true;
  });
  if (stored) tell_page(app, "account", payload);
  return stored;
}

void set_world(const AppHandle& app, AccountRoom& room, WorldView world) {
  std::string payload = world_json(world);
  room.world.set(std::move(world));
  tell_page(app, "world", payload);
}

}  // namespace launcher
