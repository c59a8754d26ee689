#pragma once

// The account: the kept session, what the account strip and the world
// strip show, the channels the account may use, and the browser sign-in
// under way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gateway/channel_open.h"
#include "gateway/session_keeper.h"
#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

struct AccountRoom {
  explicit AccountRoom(std::unique_ptr<gateway::SessionStore> store) : session(std::move(store)) {}

  gateway::SessionKeeper session;
  // Changed only through set_account and set_world, which tell the page.
  platform::Locked<AccountView> account;
  platform::Locked<WorldView> world;
  // The last list the gateway gave; emptied at sign-out.
  platform::Locked<gateway::ChannelList> channels;
  // Raised by each browser sign-in and its cancel: a pairing thread of an
  // older value ends without a word.
  std::atomic<std::uint64_t> pairing_generation{0};
  // The pairing page of the browser sign-in under way.
  platform::Locked<std::optional<std::string>> pairing;
};

}  // namespace launcher
