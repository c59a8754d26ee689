#include "manifest/reading.h"

#include <algorithm>

#include "json/codec.h"
#include "json_records.h"

namespace manifest {

namespace {

// The deepest nesting of arrays and objects in a text, strings skipped.
// The head is read with the same limit of 127 levels as every record, and
// that limit holds for the values it skips too; the reader walks skipped
// values without counting them, so the limit is applied here.
std::size_t deepest_nesting(std::string_view bytes) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

constexpr std::size_t kMaxNesting = 127;

template <typename T>
base::Result<T, std::string> read_strict(std::string_view bytes) {
  return TRY_MAP(json::read<T>(bytes), [](const auto& error) { return error.text(); });
}

}  // namespace

base::Result<Manifest, std::string> read_manifest_json(std::string_view bytes) {
  return read_strict<Manifest>(bytes);
}

base::Result<FileEntry, std::string> read_file_entry_json(std::string_view bytes) {
  return read_strict<FileEntry>(bytes);
}

base::Result<LauncherRelease, std::string> read_launcher_release_json(std::string_view bytes) {
  return read_strict<LauncherRelease>(bytes);
}

std::optional<Head> read_head(std::string_view bytes) {
  if (deepest_nesting(bytes) > kMaxNesting) return std::nullopt;
  auto head = json::read<Head>(bytes, lenient_head_record());
  if (!head) return std::nullopt;
  return std::move(*head);
}

}  // namespace manifest
