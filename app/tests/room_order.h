#pragma once

// The order the launcher's rooms import in, as app/README.md declares it,
// and the includes of app/ that break it: an include of a room above the
// includer's own runs back up, and with it any cycle.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::testing {

// The rooms, lowest first, read from the README's line that begins
// "Import order, lowest first:" and names them in backquotes.
std::vector<std::string> room_order_from_readme(std::string_view readme);

// One file of app/ with the room it belongs to.
struct RoomSource {
  std::string path;  // for the report
  std::string room;
  std::string text;
};

struct BackInclude {
  std::string path;
  std::size_t line = 0;
  std::string from_room;
  std::string to_room;  // a room above `from_room`, or one the order does not name
};

// The room an include names: "launcher/<room>/..." from the public headers,
// or one of `private_headers` (paths below app/src, "<room>/name.h"), which
// lie beside a room's sources; none for anything else (the libraries, whose
// folders may share a room's name, and the standard library).
std::optional<std::string> included_room(std::string_view include_path,
                                         const std::vector<std::string>& private_headers);

// Every include of `sources` that names a room above the file's own, or a
// room the order does not know.
std::vector<BackInclude> back_includes(const std::vector<RoomSource>& sources,
                                       const std::vector<std::string>& order,
                                       const std::vector<std::string>& private_headers);

// The headers below app/src, as "<room>/name.h".
std::vector<std::string> private_headers(const std::filesystem::path& app_dir);

// app/'s sources and headers with their rooms: app/src/<room>/...,
// app/include/launcher/<room>/... and main.cc, which is the top's.
std::vector<RoomSource> app_sources(const std::filesystem::path& app_dir);

}  // namespace launcher::testing
