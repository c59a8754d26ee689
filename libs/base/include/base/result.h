#pragma once

// Errors travel as values. Every fallible operation of a library returns a
// Result; exceptions never cross a library boundary.
//
// This is a small std::expected. We cannot use <expected> itself: the fuzz
// build compiles with clang 14, which libstdc++ 12 does not offer it to.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

// fail(error): the error side of a Result, to return from a function.
template <typename E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <typename G>
  Result(Unexpected<G> error)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return check_value(), std::get<0>(state_); }
  const T& value() const& { return check_value(), std::get<0>(state_); }
  T&& value() && { return check_value(), std::move(std::get<0>(state_)); }
  E& error() & { return check_error(), std::get<1>(state_); }
  const E& error() const& { return check_error(), std::get<1>(state_); }
  E&& error() && { return check_error(), std::move(std::get<1>(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check_value() const { assert(has_value() && "Result holds an error"); }
  void check_error() const { assert(!has_value() && "Result holds a value"); }

  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(Unexpected<G> error)  // NOLINT(google-explicit-constructor)
      : error_(std::in_place, std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value() && "Result holds an error"); }
  E& error() & { return check_error(), *error_; }
  const E& error() const& { return check_error(), *error_; }
  E&& error() && { return check_error(), std::move(*error_); }

 private:
  void check_error() const { assert(!has_value() && "Result holds no error"); }

  // Only a failure holds an error, so an error type needs no empty state.
  std::optional<E> error_;
};

}  // namespace base

// TRY(expr): evaluates a Result; on error returns that error from the
// enclosing function, else yields the value. Uses the GNU statement
// expression, which g++ and clang both have.
#define TRY(expr)                                                                \
  __extension__({                                                                \
    auto&& qn_try_result_ = (expr);                                              \
    if (!qn_try_result_) return ::base::fail(std::move(qn_try_result_).error()); \
    std::move(qn_try_result_).value();                                           \
  })

// TRY_VOID(expr): the same for a Result<void, E>.
#define TRY_VOID(expr)                                                           \
  do {                                                                           \
    auto&& qn_try_result_ = (expr);                                              \
    if (!qn_try_result_) return ::base::fail(std::move(qn_try_result_).error()); \
  } while (false)

// TRY_MAP(expr, map): as TRY, but on error returns map(error) instead, where
// map (a function or a lambda) gives the error its context or its caller's
// type. Works on a Result<void, E> as well.
#define TRY_MAP(expr, ...)                                                       \
  __extension__({                                                                \
    auto&& qn_try_map_result_ = (expr);                                          \
    if (!qn_try_map_result_)                                                     \
      return ::base::fail((__VA_ARGS__)(std::move(qn_try_map_result_).error())); \
    std::move(qn_try_map_result_).value();                                       \
  })
