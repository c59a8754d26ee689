/*
 * Keeps the account, channel, pairing-page and world values behind their locks and tells the page
 * when the account or world changes. The room's methods store or test one value; the free
 * functions after them store through the room first and emit the event once that call has
 * returned. A `still` test is handed down to the locked value, so work that has been overtaken can
 * be turned away at the moment of storing.
 */
#include "launcher/account/account_room.h"

#include <algorithm>
#include <utility>

#include "launcher/page/events.h"

namespace launcher {

// The notice captures `this`, so the room must stay where it was made.
AccountRoom::AccountRoom(std::unique_ptr<gateway::SessionStore> store, Hooks hooks)
    : hooks_(std::move(hooks)), session_(std::move(store)) {
  session_.set_change_notice([this] { hooks_.session_changed(); });
}

// One open entry is enough among duplicates; an empty list or an unlisted channel gives false.
bool AccountRoom::channel_open(std::string_view channel) const {
  return channels_.with([&](const gateway::ChannelList& kept) {
    return std::any_of(kept.begin(), kept.end(), [&](const gateway::ChannelOpen& entry) {
      return entry.channel == channel && entry.open;
    });
  });
}

bool AccountRoom::keep_channels_while(gateway::ChannelList channels,
                                      const std::function<bool()>& still) {
  return channels_.set_while(std::move(channels), still);
}

// A pairing thread started with generation 4 finds 5 after this and returns at its next look.
void AccountRoom::cancel_pairing() {
  // The generation moves before the page is cleared: a pairing thread that
  // stores its page under the page's lock, looking at the generation there,
  // either stored it before this clears it or never stores it.
  pairing_generation_.fetch_add(1);
  pairing_.set(std::nullopt);
}

bool AccountRoom::keep_pairing_page_while(std::optional<std::string> page,
                                          const std::function<bool()>& still) {
  return pairing_.set_while(std::move(page), still);
}

bool AccountRoom::store_account_while(AccountView account, const std::function<bool()>& still) {
  return account_.set_while(std::move(account), still);
}

std::optional<AccountView> AccountRoom::store_changed_account(
    const std::function<std::optional<AccountView>(const AccountView&)>& change) {
  return account_.change(change);
}

void set_account(const AppHandle& app, AccountRoom& room, AccountView account) {
  std::string payload = account_json(account);
  room.store_account(std::move(account));
  tell_page(app, "account", payload);
}

bool set_account_while(const AppHandle& app, AccountRoom& room, AccountView account,
                       const std::function<bool()>& still) {
  // Made before the move below empties `account`.
  std::string payload = account_json(account);
  const bool stored = room.store_account_while(std::move(account), still);
  // A refused store sends nothing, so the page keeps showing the account that overtook this one.
  if (stored) tell_page(app, "account", payload);
  return stored;
}

bool change_account(const AppHandle& app, AccountRoom& room,
                    const std::function<std::optional<AccountView>(const AccountView&)>& change) {
  const std::optional<AccountView> stored = room.store_changed_account(change);
  // Built from the value the change returned, not from a second read that another thread could
  // have altered.
  if (stored) tell_page(app, "account", account_json(*stored));
  return stored.has_value();
}

void set_world(const AppHandle& app, AccountRoom& room, WorldView world) {
  std::string payload = world_json(world);
  room.store_world(std::move(world));
  tell_page(app, "world", payload);
}

}  // namespace launcher
