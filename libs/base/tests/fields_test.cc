#include "base/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace base {
namespace {

struct Entry {
  std::string path;
  std::optional<std::uint64_t> size;

  static constexpr auto fields() {
    return base::fields(base::field("path", &Entry::path),
                        base::field<Absent::KeepsPlace>("size", &Entry::size));
  }
};

// A list as long as the record that names one member twice and leaves the
// other out.
struct Twice {
  int first = 0;
  int second = 0;

  static constexpr auto fields() {
    return base::fields(base::field("first", &Twice::first), base::field("again", &Twice::first));
  }
};

static_assert(field_count<Entry> == 2);
static_assert(lists_every_member<Entry>);
static_assert(!FieldListGuard::each_member_once<Twice>());

TEST(Fields, EachFieldWalksTheListInOrderThroughEveryRecordGiven) {
  Entry a{"bin/quennith", 5};
  const Entry b{"data/core.pak", std::nullopt};
  std::vector<std::string> seen;
  each_field(
      [&](const auto& field, auto& in_a, const auto& in_b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(in_a)>, std::string>) {
          seen.push_back(std::string(field.name) + " " + in_a + " " + in_b);
          in_a += "!";
        } else {
          static_assert(std::decay_t<decltype(field)>::kWhenAbsent == Absent::KeepsPlace);
          seen.push_back(std::string(field.name) + " " + std::to_string(*in_a) + " " +
                         (in_b ? "some" : "none"));
        }
      },
      a, b);
  EXPECT_EQ(seen, (std::vector<std::string>{"path bin/quennith data/core.pak", "size 5 none"}));
  // The first record is walked as it is given: not const here, so changed.
  EXPECT_EQ(a.path, "bin/quennith!");
}

}  // namespace
}  // namespace base
