#include "manifest/reading.h"

#include "json/codec.h"
#include "json_records.h"

namespace manifest {

namespace {

template <typename T>
base::Result<T, std::string> read_strict(std::string_view bytes) {
  auto record = json::read<T>(bytes);
  if (!record) return base::fail(record.error().text());
  return std::move(*record);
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
  auto head = json::read<Head>(bytes, lenient_head_record());
  if (!head) return std::nullopt;
  return std::move(*head);
}

}  // namespace manifest
