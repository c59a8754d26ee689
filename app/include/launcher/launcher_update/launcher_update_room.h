#pragma once

// The launcher's update of itself: the notice, the update kept on disk,
// where the feed lies, the version the channel's build needs, and the
// update thread's request to check now.

#include <atomic>
#include <optional>
#include <string>

#include "launcher/core/app_link.h"
#include "launcher/page/payloads.h"
#include "platform/locked.h"
#include "updater/config.h"
#include "updater/kept.h"

namespace launcher {

class LauncherUpdateRoom {
 public:
  LauncherUpdateRoom();

  // The notice as the page was last told it.
  UpdateView view() const;

  std::optional<updater::KeptUpdate> kept_update() const;
  bool has_kept_update() const;
  void keep_update(updater::KeptUpdate kept);
  // The kept installer is gone or no longer trusted.
  void forget_kept_update();

  updater::BuiltIns built_ins() const;
  // Only tests point the feed at a server and a key of their own.
  void replace_built_ins(updater::BuiltIns built_ins);

  // The launcher version the channel's newest build requires, none once a
  // check found the launcher new enough.
  std::optional<std::string> min_launcher() const;
  void require_launcher(std::string version);
  void drop_launcher_requirement();

  // Asks the update thread to check the feed now.
  void request_check();
  // True once for each request: the update thread acts on it.
  bool take_check_request();
  bool check_requested() const;

 private:
  // Stored only by set_update, which tells the page.
  friend void set_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView update);
  void store_view(UpdateView update);

  platform::Locked<UpdateView> update_;
  platform::Locked<std::optional<updater::KeptUpdate>> kept_update_;
  // Where the launcher's own feed lies and which key signs it: the built-in
  // values, which tests replace with a server and a key of their own.
  platform::Locked<updater::BuiltIns> update_built_ins_;
  platform::Locked<std::optional<std::string>> min_launcher_;
  // Raised to check now; the update thread clears it when it acts on it.
  std::atomic<bool> update_check_now_{false};
};

// Stores the notice and then tells the page.
void set_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView update);

}  // namespace launcher
