#pragma once

// A value behind its own lock. Code copies the value out or replaces it,
// holding the lock only for that, and does everything else (emitting
// events, logging, network) after the lock is released.
//
// Poisoning: a lock is poisoned when an exception leaves the code that held
// it (a `with` body, or a copy or assignment of the value that throws). The
// value may then be half-changed, so the next taker treats it as an
// unrecoverable internal error: on the main thread the process ends with a
// message (fatal_error); on any other thread LockPoisoned is thrown, which
// ends that thread (spawn_thread catches it). The `_even_if_poisoned`
// forms are for the few takers that go on with the value as it is, such
// as the log writer.

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Thrown at the taker of a poisoned lock off the main thread. Not derived
// from std::exception, so a `catch (const std::exception&)` in a job does
// not swallow it.
struct LockPoisoned {};

// Called by Locked on a poisoned lock: fatal on the main thread, else
// throws LockPoisoned.
[[noreturn]] void on_poisoned_lock();

template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // A copy of the value.
  T get() const {
    return with([](const T& v) { return v; });
  }

  // Replaces the value; the old one is dropped after the lock is released.
  void set(T value) {
    with([&](T& v) { std::swap(v, value); });
  }

  // Replaces the value only when `still()` holds, asked under the lock, so
  // that a thread overtaken while it worked (a newer job, a sign-out)
  // cannot store its result after the one that overtook it. False when it
  // stored nothing; the old value is dropped after the lock is released.
  template <typename Still>
  bool set_while(T value, Still&& still) {
    return with([&](T& v) {
      if (!still()) return false;
      std::swap(v, value);
      return true;
    });
  }

  // Stores what `change(value)` returns, when it returns a value, under one
  // hold of the lock; returns that value, or none when nothing changed.
  template <typename Change>
  std::optional<T> change(Change&& change) {
    return with([&](T& v) {
      std::optional<T> changed = std::forward<Change>(change)(std::as_const(v));
      if (changed) v = *changed;
      return changed;
    });
  }

  // Runs `f(value)` under the lock and returns what it returns.
  template <typename F>
  decltype(auto) with(F&& f) {
    return run<true>(value_, mutex_, poisoned_, std::forward<F>(f));
  }
  template <typename F>
  decltype(auto) with(F&& f) const {
    return run<true>(value_, mutex_, poisoned_, std::forward<F>(f));
  }

  // The same, going on with the value when the lock is poisoned.
  T get_even_if_poisoned() const {
    return with_even_if_poisoned([](const T& v) { return v; });
  }
  template <typename F>
  decltype(auto) with_even_if_poisoned(F&& f) {
    return run<false>(value_, mutex_, poisoned_, std::forward<F>(f));
  }
  template <typename F>
  decltype(auto) with_even_if_poisoned(F&& f) const {
    return run<false>(value_, mutex_, poisoned_, std::forward<F>(f));
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  // Marks the lock poisoned when destroyed during unwinding from the body.
  class PoisonOnThrow {
   public:
    explicit PoisonOnThrow(bool& poisoned)
        : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonOnThrow() {
      if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
    }
    PoisonOnThrow(const PoisonOnThrow&) = delete;
    PoisonOnThrow& operator=(const PoisonOnThrow&) = delete;

   private:
    bool& poisoned_;
    int exceptions_;
  };

  template <bool kRefusePoisoned, typename V, typename F>
  static decltype(auto) run(V& value, std::mutex& mutex, bool& poisoned, F&& f) {
    std::unique_lock lock(mutex);
    if (kRefusePoisoned && poisoned) {
      lock.unlock();
      on_poisoned_lock();
    }
    PoisonOnThrow guard(poisoned);
    return std::forward<F>(f)(value);
  }

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;
  T value_{};
};

}  // namespace platform
