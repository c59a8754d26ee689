// The rooms of app/ import one way: each file includes only its own room
// and the rooms below it, in the order app/README.md shows, so no include
// runs back up and no cycle can close.

#include "room_order.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace launcher::testing {
namespace {

// Ranks run from core at 0 to top at 3.
const std::vector<std::string> kOrder = {"core", "page", "account", "top"};

TEST(RoomOrder, AnIncludeOfAHigherRoomIsReportedWithItsLine) {
  const std::vector<std::string> private_headers = {"page/page_part.h"};
  const std::vector<RoomSource> sources = {
      {"src/account/a.cc", "account",
       "#include \"launcher/account/a.h\"\n"
       "#include \"launcher/core/log.h\"\n"
       "#include \"launcher/top/shared.h\"\n"},
      {"src/core/log.cc", "core",
       "#include \"launcher/core/log.h\"\n  #  include \"page/page_part.h\"\n"},
      {"src/page/p.cc", "page", "#include <launcher/top/shared.h>\n"},
  };
  const std::vector<BackInclude> found = back_includes(sources, kOrder, private_headers);
  // Fatal, because the lines below index into `found`.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "src/account/a.cc");
  EXPECT_EQ(found[0].line, 3u);
  EXPECT_EQ(found[0].to_room, "top");
  EXPECT_EQ(found[1].path, "src/core/log.cc");
  EXPECT_EQ(found[1].line, 2u);
  EXPECT_EQ(found[1].to_room, "page");
}

// Covers both ways to name a room, and the paths that look close to one but must give none.
TEST(RoomOrder, WhatAnIncludeNames) {
  const std::vector<std::string> private_headers = {"page/page_part.h"};
  struct Case {
    std::string_view include;
    std::optional<std::string> room;
  };
  const Case cases[] = {
      {"launcher/page/views.h", "page"},
      {"page/page_part.h", "page"},
      // A library folder that shares a room's name is not the room.
      {"news/item.h", std::nullopt},
      {"engine/check.h", std::nullopt},
      {"launcher/version.h", std::nullopt},
      {"core_fixture.h", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(included_room(c.include, private_headers), c.room) << c.include;
  }
}

// "extra" has no rank, so even its include of core, the lowest room, is reported. An unranked room
// cannot slip through by being unknown.
TEST(RoomOrder, AFileOfARoomTheOrderDoesNotNameIsReported) {
  const std::vector<RoomSource> sources = {
      {"src/extra/x.cc", "extra", "#include \"launcher/core/log.h\"\n"},
  };
  const std::vector<BackInclude> found = back_includes(sources, kOrder, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].from_room, "extra");
}

// The list wraps after `page`, and `x` stands after the full stop, so it must not join the order.
TEST(RoomOrder, TheReadmeNamesTheOrderAcrossLines) {
  const std::string readme =
      "Some text.\n\nImport order, lowest first: `core`, `page`,\n`account` and `top`. More `x`.\n";
  EXPECT_EQ(room_order_from_readme(readme), kOrder);
}

// The same helper in room_order.cc sits in an unnamed namespace and cannot be reached from here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the check on the real tree under QN_APP_SOURCE_DIR. The order and the folders are compared
// first, in both directions, so that a renamed or new room shows up as such and not only through
// its includes.
TEST(RoomOrder, TheLaunchersRoomsImportDownwardOnly) {
  const std::filesystem::path app_dir = QN_APP_SOURCE_DIR;
  const std::vector<std::string> order = room_order_from_readme(read_file(app_dir / "README.md"));
  // Stops here, since with no order each include of another room would be reported. An unreadable
  // README ends here too, as its text is empty.
  ASSERT_FALSE(order.empty()) << "app/README.md names no import order";

  // Every room folder is in the order, and the order names only folders.
  std::set<std::string> folders;
  // A room may have a folder in both roots or in just one; the set merges them. Files lying
  // directly in a root are passed over.
  for (const auto& root : {app_dir / "src", app_dir / "include" / "launcher"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      if (entry.is_directory()) folders.insert(entry.path().filename().string());
    }
  }
  for (const std::string& folder : folders) {
    EXPECT_NE(std::find(order.begin(), order.end(), folder), order.end())
        << "app/README.md's import order does not name the room " << folder;
  }
  // The reverse check catches a name left in the README after its folder has gone.
  for (const std::string& room : order) {
    EXPECT_TRUE(folders.contains(room)) << "the import order names " << room << ", no folder";
  }

  // ADD_FAILURE does not end the test, so one run lists each offending include with its file and
  // line.
  for (const BackInclude& back :
       back_includes(app_sources(app_dir), order, private_headers(app_dir))) {
    ADD_FAILURE() << back.path << ":" << back.line << ": the room " << back.from_room
                  << " includes " << back.to_room << ", which is not below it";
  }
}

}  // namespace
}  // namespace launcher::testing
