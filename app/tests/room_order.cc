/*
 * Finds includes that run against the declared room order by scanning source text line by line,
 * with no preprocessor, so an include in an inactive `#if` branch counts too. The order comes from
 * the README text, and a room's index in that list is its rank. The folder walks supply the
 * sources and the private headers, and back_includes compares the rank of each included room with
 * the includer's own. Only the walks and read_file touch the disk; the rest works on strings, so
 * it can be tried on made-up sources.
 */
#include "room_order.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace launcher::testing {
namespace {

// Matched to the letter in the README: a reworded line there gives an empty order.
constexpr std::string_view kOrderLine = "Import order, lowest first:";

// Read in binary so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path of an `#include "..."` line, with nothing but blanks before the
// hash; none for any other line (a system include names no room).
std::optional<std::string_view> quoted_include(std::string_view line) {
  const std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  std::string_view rest = line.substr(hash + 1);
  // With nothing but blanks left the search gives npos; the min turns that into the whole length,
  // which empties the view where remove_prefix(npos) would be undefined.
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  constexpr std::string_view kInclude = "include";
  if (!rest.starts_with(kInclude)) return std::nullopt;
  rest.remove_prefix(kInclude.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  if (!rest.starts_with('"')) return std::nullopt;
  const std::size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  // The result is a view into `line`, good only as long as the caller's buffer is unchanged.
  return rest.substr(1, close - 1);
}

// A path without a slash comes back whole, since substr up to npos takes everything; app_sources
// therefore looks for the slash first.
std::string first_folder(std::string_view path) {
  return std::string(path.substr(0, path.find('/')));
}

std::optional<std::size_t> rank_of(const std::vector<std::string>& order, std::string_view room) {
  const auto at = std::find(order.begin(), order.end(), room);
  if (at == order.end()) return std::nullopt;
  return static_cast<std::size_t>(at - order.begin());
}

// Purely lexical, so links are not followed. The generic form has forward slashes on every
// platform, as include lines do, which lets the two be compared as text.
std::string path_below(const std::filesystem::path& path, const std::filesystem::path& base) {
  return path.lexically_relative(base).generic_string();
}

}  // namespace

std::vector<std::string> room_order_from_readme(std::string_view readme) {
  std::vector<std::string> order;
  const std::size_t start = readme.find(kOrderLine);
  if (start == std::string_view::npos) return order;
  // The list may wrap over several lines; it ends at the first full stop.
  const std::size_t end = readme.find('.', start + kOrderLine.size());
  // Without a full stop `end` is npos, and the huge length is cut by substr to the rest of the
  // text.
  std::string_view list = readme.substr(start + kOrderLine.size(), end - start - kOrderLine.size());
  for (std::size_t open = list.find('`'); open != std::string_view::npos;
       open = list.find('`', open)) {
    const std::size_t close = list.find('`', open + 1);
    if (close == std::string_view::npos) break;
    order.emplace_back(list.substr(open + 1, close - open - 1));
    // Steps past the closing backquote; otherwise it would be taken as the opening of the next
    // name.
    open = close + 1;
  }
  return order;
}

std::optional<std::string> included_room(std::string_view include_path,
                                         const std::vector<std::string>& private_headers) {
  constexpr std::string_view kPublic = "launcher/";
  if (include_path.starts_with(kPublic)) {
    std::string_view rest = include_path.substr(kPublic.size());
    // "launcher/page/views.h" leaves "page/views.h" and gives "page"; "launcher/version.h" leaves
    // no slash and belongs to no room.
    if (rest.find('/') != std::string_view::npos) return first_folder(rest);
    return std::nullopt;
  }
  // The whole path must match a known header, not just its first folder.
  if (std::find(private_headers.begin(), private_headers.end(), include_path) !=
      private_headers.end()) {
    return first_folder(include_path);
  }
  return std::nullopt;
}

std::vector<BackInclude> back_includes(const std::vector<RoomSource>& sources,
                                       const std::vector<std::string>& order,
                                       const std::vector<std::string>& private_headers) {
  std::vector<BackInclude> found;
  for (const RoomSource& source : sources) {
    const std::optional<std::size_t> own = rank_of(order, source.room);
    std::istringstream lines(source.text);
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
      ++number;
      const std::optional<std::string_view> path = quoted_include(line);
      if (!path) continue;
      const std::optional<std::string> room = included_room(*path, private_headers);
      if (!room || *room == source.room) continue;
      const std::optional<std::size_t> theirs = rank_of(order, *room);
      // Passes only when both rooms are ranked and the target is strictly lower. With core 0 and
      // account 2, account may include core, but core including account is reported, as is any
      // other room where either rank is unknown.
      if (own && theirs && *theirs < *own) continue;
      found.push_back({source.path, number, source.room, *room});
    }
  }
  return found;
}

std::vector<std::string> private_headers(const std::filesystem::path& app_dir) {
  std::vector<std::string> headers;
  const std::filesystem::path src = app_dir / "src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.is_regular_file() && entry.path().extension() == ".h") {
      headers.push_back(path_below(entry.path(), src));
    }
  }
  // Directory iteration has no fixed order; sorting makes the result the same on each run.
  std::sort(headers.begin(), headers.end());
  return headers;
}

std::vector<RoomSource> app_sources(const std::filesystem::path& app_dir) {
  std::vector<RoomSource> sources;
  const auto add_tree = [&](const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cc") continue;
      const std::string inside = path_below(entry.path(), root);
      // A file directly in the root belongs to no room: reported as the
      // room "" that no order names.
      const std::string room = inside.find('/') == std::string::npos ? "" : first_folder(inside);
      sources.push_back({path_below(entry.path(), app_dir), room, read_file(entry.path())});
    }
  };
  add_tree(app_dir / "src");
  add_tree(app_dir / "include" / "launcher");
  // The program's entry is the top's: it holds the whole state.
  sources.push_back({"main.cc", "top", read_file(app_dir / "main.cc")});
  // Sorted by path so that reports come out in a stable order, whichever tree a file came from.
  std::sort(sources.begin(), sources.end(),
            [](const RoomSource& a, const RoomSource& b) { return a.path < b.path; });
  return sources;
}

}  // namespace launcher::testing
