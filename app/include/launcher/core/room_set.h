#pragma once

// A named handful of rooms, for the work that truly spans several (the
// state refresh, the play job): a function says exactly which rooms it
// reaches by the set it takes, and nothing else of the launcher's state is
// within its reach.
//
// Only the top holds the whole state, and a set is made from it there:
// anything that is every one of the set's rooms converts. A set also
// converts to any smaller set of its own rooms, so a flow hands on to the
// next no more than that one needs. The rooms outlive every set: the state
// lives until the process ends, and the runner keeps it alive for each
// thread it starts.

#include <concepts>
#include <tuple>

namespace launcher {

template <typename Room, typename... Rooms>
concept OneOf = (std::same_as<Room, Rooms> || ...);

template <typename... Rooms>
class RoomSet {
 public:
  // From the whole state (or anything that is each of the rooms).
  template <typename Whole>
  requires(std::derived_from<Whole, Rooms>&&...)
      RoomSet(Whole& whole)  // NOLINT(google-explicit-constructor): a set stands in for the whole
      : rooms_(static_cast<Rooms&>(whole)...) {}

  // From a set that holds every one of these rooms, and maybe more.
  template <typename... Others>
  requires(OneOf<Rooms, Others...>&&...)
      RoomSet(const RoomSet<Others...>& wider)  // NOLINT(google-explicit-constructor)
      : rooms_(wider.template room<Rooms>()...) {}

  template <typename Room>
  Room& room() const {
    return std::get<Room&>(rooms_);
  }

 private:
  std::tuple<Rooms&...> rooms_;
};

}  // namespace launcher
