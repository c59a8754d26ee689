// A room is given its hooks as it is made: one left out does not build, and
// an empty one ends the launcher where the room is made, instead of being
// skipped without a word where the hook is called.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

#include "gateway/session_store.h"
#include "launcher/account/account_room.h"
#include "launcher/core/hook.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/play/play_room.h"

namespace launcher {
namespace {

using Refresh = std::function<void(const AppHandle&)>;

// Whether a record can be made with every member left out.
template <typename T>
concept MadeFromNothing = requires {
  T{};
};

// Whether the account's hooks can be made with the last one left out.
template <typename Hooks>
concept MadeWithoutTheLast = requires(decltype(Hooks::refresh) refresh,
                                      decltype(Hooks::refresh_when_idle_for) when_idle) {
  Hooks{refresh, when_idle};
};

TEST(RoomHooks, ARoomIsNotMadeWithAHookLeftOut) {
  static_assert(!MadeFromNothing<Hook<void()>>);
  static_assert(!std::is_constructible_v<Hook<void()>, std::nullptr_t>);
  static_assert(!MadeFromNothing<AccountRoom::Hooks>);
  static_assert(!MadeWithoutTheLast<AccountRoom::Hooks>);
  static_assert(!MadeFromNothing<InstallRoom::Hooks>);
  static_assert(!MadeFromNothing<PlayRoom::Hooks>);
  static_assert(!std::is_constructible_v<AccountRoom, std::unique_ptr<gateway::SessionStore>>);
  static_assert(!std::is_default_constructible_v<InstallRoom>);
  static_assert(!std::is_default_constructible_v<PlayRoom>);
  static_assert(!std::is_default_constructible_v<JobRoom>);
}

TEST(RoomHooks, ARoomCallsTheHookItWasGiven) {
  int refreshes = 0;
  const PlayRoom play({.refresh_when_idle = [&](const AppHandle&) { ++refreshes; }});
  play.refresh_when_idle(nullptr);
  EXPECT_EQ(refreshes, 1);
}

TEST(RoomHooksDeathTest, AnEmptyHookEndsTheLauncherWhereTheRoomIsMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Refresh refresh = [](const AppHandle&) {};
  const Refresh no_refresh;
  const std::function<void()> makings[] = {
      [&] { PlayRoom({.refresh_when_idle = no_refresh}); },
      [&] {
        InstallRoom({.refresh = refresh, .game_runs = std::function<bool(const AppHandle&)>()});
      },
      [&] {
        AccountRoom(std::make_unique<gateway::MemoryStore>(),
                    {.refresh = refresh,
                     .refresh_when_idle_for = [](const AppHandle&, const SessionWork&) {},
                     .session_changed = std::function<void()>()});
      },
      [] { JobRoom(std::function<std::shared_ptr<const void>()>()); },
  };
  for (const std::function<void()>& make : makings) {
    EXPECT_DEATH(make(), "internal error: a room was given an empty hook");
  }
}

}  // namespace
}  // namespace launcher
