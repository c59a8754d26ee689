#pragma once

// What a room asks of the launcher above it, handed to the room as it is
// made. A room calls its hooks as they stand, never asking whether one is
// there: a hook that nobody filled would otherwise be skipped without a
// word, and the refresh or the look it stands for would never happen.
//
// So a hook has no empty form. A `Hooks` record that leaves one out does
// not build, nullptr is no hook, and an empty function handed in all the
// same ends the launcher where the room is made, at start-up, not later
// where the hook is called.

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/fatal.h"

namespace launcher {

template <typename Signature>
class Hook;

template <typename R, typename... Args>
class Hook<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  template <typename F>
  requires(!std::same_as<F, Hook> && std::is_invocable_r_v<R, F&, Args...>)
      Hook(F f)  // NOLINT(google-explicit-constructor): filled in by its record's designator
      : f_(std::move(f)) {
    if (!f_) platform::fatal_error("internal error: a room was given an empty hook");
  }

  R operator()(Args... args) const { return f_(std::forward<Args>(args)...); }

  // For a caller that hands the hook on as a plain function.
  const Function& function() const { return f_; }

 private:
  Function f_;
};

}  // namespace launcher
