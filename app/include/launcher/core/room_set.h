#pragma once

// A named handful of rooms, for the work that truly spans several (the
// state refresh, the play job): a function says exactly which rooms it
// reaches by the set it takes, and nothing else of the launcher's state is
// within its reach.
//
// Only the top holds the whole state, and a set is made from it there: a
// whole that hands out each of the set's rooms by type (`Shared::room`)
// converts. A set also
// converts to any smaller set of its own rooms, so a flow hands on to the
// next no more than that one needs. The rooms outlive every set: the state
// lives until the process ends, and the runner keeps it alive for each
// thread it starts.

#include <concepts>
#include <tuple>

namespace launcher {

template <typename Room, typename... Rooms>
concept OneOf = (std::same_as<Room, Rooms> || ...);

// A whole that holds `Room` and hands it out by type.
template <typename Whole, typename Room>
concept HandsOut = requires(Whole& whole) {
  { whole.template room<Room>() } -> std::same_as<Room&>;
};

template <typename... Rooms>
class RoomSet {
 public:
  // From the whole state, which holds each room as a member.
  template <typename Whole>
  requires(HandsOut<Whole, Rooms>&&...)
      RoomSet(Whole& whole)  // NOLINT(google-explicit-constructor): a set stands in for the whole
      : rooms_(whole.template room<Rooms>()...) {}

  // From a set that holds every one of these rooms, and maybe more.
  template <typename... Others>
  requires(OneOf<Rooms, Others...>&&...)
      RoomSet(const RoomSet<Others...>& wider)  // NOLINT(google-explicit-constructor)
      : rooms_(wider.template room<Rooms>()...) {}

  template <typename Room>
  requires OneOf<Room, Rooms...> Room& room() const { return std::get<Room&>(rooms_); }

 private:
  std::tuple<Rooms&...> rooms_;
};

}  // namespace launcher
