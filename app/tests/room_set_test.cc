// A set of rooms reaches exactly the rooms it names, of the one whole it
// was made from.

#include "launcher/core/room_set.h"

#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>

namespace launcher {
namespace {

struct First {
  int value = 1;
};
struct Second {
  int value = 2;
};
struct Third {
  int value = 3;
};
struct Fourth {
  int value = 4;
};

// A whole as the launcher's state is one: its rooms are members, handed out
// by type.
struct Members {
  First first;
  Second second;
  Third third;
  template <typename Room>
  requires OneOf<Room, First, Second, Third> Room& room() {
    return std::get<Room&>(std::tie(first, second, third));
  }
};

int sum(const RoomSet<First, Third>& rooms) {
  return rooms.room<First>().value + rooms.room<Third>().value;
}

TEST(RoomSet, ASetReachesTheMembersOfAWholeThatHandsThemOut) {
  Members whole;
  const RoomSet<First, Second, Third> all(whole);
  all.room<Second>().value = 20;
  EXPECT_EQ(whole.second.value, 20);
  // The whole and a wider set both stand in for a smaller set.
  EXPECT_EQ(sum(whole), 4);
  EXPECT_EQ(sum(all), 4);
  const RoomSet<Third> one = all;
  EXPECT_EQ(&one.room<Third>(), &whole.third);
}

TEST(RoomSet, OnlyWhatHoldsEveryRoomConverts) {
  static_assert(std::is_convertible_v<Members&, RoomSet<First, Third>>);
  static_assert(!std::is_convertible_v<Members&, RoomSet<First, Fourth>>);
  static_assert(!std::is_convertible_v<RoomSet<First, Second>, RoomSet<First, Fourth>>);
  static_assert(!std::is_convertible_v<First&, RoomSet<First, Third>>);
  static_assert(std::is_convertible_v<RoomSet<First, Second, Third>, RoomSet<Second>>);
  static_assert(!std::is_constructible_v<RoomSet<First, Third>, const RoomSet<First>&>);
}

}  // namespace
}  // namespace launcher
