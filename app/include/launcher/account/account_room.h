#pragma once

// The account: the kept session and the stops of its work, what the
// account strip and the world strip show, the channels the account may use, and the browser sign-in
// under way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/channel_open.h"
#include "gateway/session_keeper.h"
#include "launcher/account/session_stops.h"
#include "launcher/core/app_link.h"
#include "launcher/core/hook.h"
#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

class AccountRoom;

// Each stores the record, then tells the page once the lock is released.
void set_account(const AppHandle& app, AccountRoom& room, AccountView account);
// The same, only when `still` holds, asked under the account's lock; false
// when the account was left as it was.
bool set_account_while(const AppHandle& app, AccountRoom& room, AccountView account,
                       const std::function<bool()>& still);
// What `change` makes of the account shown, asked under the account's lock,
// in its place; none leaves it as it was (false).
bool change_account(const AppHandle& app, AccountRoom& room,
                    const std::function<std::optional<AccountView>(const AccountView&)>& change);
void set_world(const AppHandle& app, AccountRoom& room, WorldView world);

class AccountRoom {
 public:
  // What the sign-ins and the restore ask of the launcher above them.
  struct Hooks {
    // A state refresh as the current session's work; the caller holds the
    // job flag.
    Hook<void(const AppHandle&)> refresh;
    // Waits for the job flag, then refreshes as work of `work`'s session,
    // which gives up once that session ends or while a game runs.
    Hook<void(const AppHandle&, const SessionWork&)> refresh_when_idle_for;
    // After every change of the session (a sign-out, a refusal, a sign-in,
    // the restore): ends the work of the session that is gone.
    Hook<void()> session_changed;
  };

  AccountRoom(std::unique_ptr<gateway::SessionStore> store, Hooks hooks);

  void refresh(const AppHandle& app) const { hooks_.refresh(app); }
  void refresh_when_idle_for(const AppHandle& app, const SessionWork& work) const {
    hooks_.refresh_when_idle_for(app, work);
  }

  // The session keeper's operations (gateway/session_keeper.h), each under
  // the keeper's own lock.
  std::optional<std::string> session_token() const { return session_.session_token(); }
  std::uint64_t session_generation() const { return session_.generation(); }
  gateway::StoreResult load_session() { return session_.load_session(); }
  gateway::StoreResult set_session(std::string token) {
    return session_.set_session(std::move(token));
  }
  std::optional<gateway::StoreResult> set_session_if(std::string token, std::uint64_t generation) {
    return session_.set_session_if(std::move(token), generation);
  }
  gateway::StoreResult forget_session() { return session_.forget_session(); }
  std::optional<gateway::StoreResult> forget_session_if_current(std::string_view token) {
    return session_.forget_session_if_current(token);
  }

  // The stops of each session's work (session_stops.h), raised when the
  // session ends. The work of session `generation`:
  SessionWork work_for(std::uint64_t generation) {
    return session_stops_.work_for(*this, generation);
  }
  // After every change of the session: raises the stop of the session that
  // ended, and calls `stop_check` when the check under way is that
  // session's; under the stops' lock, so `stop_check` takes no lock.
  void session_changed(const std::function<void()>& stop_check) {
    session_stops_.session_changed(*this, stop_check);
  }
  // The check of `work` begins: false, without a mark, when its session has
  // ended already.
  bool mark_check_started(const SessionWork& work) {
    return session_stops_.check_started(*this, work);
  }
  void mark_check_ended() { session_stops_.check_ended(); }

  AccountView account_view() const { return account_.get(); }
  WorldView world_view() const { return world_.get(); }

  gateway::ChannelList channels() const { return channels_.get(); }
  // Whether the last list the gateway gave has `channel` open.
  bool channel_open(std::string_view channel) const;
  void keep_channels(gateway::ChannelList channels) { channels_.set(std::move(channels)); }
  // The same, only when `still` holds, asked under the list's lock; false
  // when the list was left as it was.
  bool keep_channels_while(gateway::ChannelList channels, const std::function<bool()>& still);
  void clear_channels() { channels_.set({}); }

  // A new browser sign-in: its generation, which every older one's thread
  // sees moved on.
  std::uint64_t begin_pairing() { return pairing_generation_.fetch_add(1) + 1; }
  // Ends the browser sign-in under way: its thread ends without a word, and
  // its page is no longer reopened.
  void cancel_pairing();
  std::uint64_t pairing_generation() const { return pairing_generation_.load(); }
  std::optional<std::string> pairing_page() const { return pairing_.get(); }
  // Keeps the page of the sign-in under way when `still` holds, asked under
  // the page's lock; false when it was not kept.
  bool keep_pairing_page_while(std::optional<std::string> page, const std::function<bool()>& still);
  void forget_pairing_page() { pairing_.set(std::nullopt); }

 private:
  // The setters above are the only writers of the two records: each store
  // is followed by the page's event.
  friend void set_account(const AppHandle& app, AccountRoom& room, AccountView account);
  friend bool set_account_while(const AppHandle& app, AccountRoom& room, AccountView account,
                                const std::function<bool()>& still);
  friend bool change_account(
      const AppHandle& app, AccountRoom& room,
      const std::function<std::optional<AccountView>(const AccountView&)>& change);
  friend void set_world(const AppHandle& app, AccountRoom& room, WorldView world);
  void store_account(AccountView account) { account_.set(std::move(account)); }
  bool store_account_while(AccountView account, const std::function<bool()>& still);
  std::optional<AccountView> store_changed_account(
      const std::function<std::optional<AccountView>(const AccountView&)>& change);
  void store_world(WorldView world) { world_.set(std::move(world)); }

  // Before the keeper, which calls the session's hook.
  const Hooks hooks_;
  gateway::SessionKeeper session_;
  SessionStops session_stops_;
  // Changed only through set_account and set_world, which tell the page.
  platform::Locked<AccountView> account_;
  platform::Locked<WorldView> world_;
  // The last list the gateway gave; emptied at sign-out.
  platform::Locked<gateway::ChannelList> channels_;
  // Raised by each browser sign-in and its cancel: a pairing thread of an
  // older value ends without a word.
  std::atomic<std::uint64_t> pairing_generation_{0};
  // The pairing page of the browser sign-in under way.
  platform::Locked<std::optional<std::string>> pairing_;
};

}  // namespace launcher
