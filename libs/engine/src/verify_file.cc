#include "engine/verify_file.h"

#include "engine/hash.h"
#include "platform/paths.h"

namespace engine {

namespace {

// The decision of a look at the path's own metadata, for a path that could
// not be opened: what is not a plain file of the size is a mismatch, what
// cannot be looked at is Io "reading {}", and a plain file of the size that
// would not open is the open's error.
base::Result<bool, EngineError> decide_unopened(const std::filesystem::path& path,
                                                std::uint64_t size, platform::OsError open_error) {
  const auto info = TRY_MAP(platform::path_info_no_follow(path), io_error_in("reading", path));
  if (info.kind != platform::PathKind::File || info.size != size) return false;
  return base::fail(io_error("opening", path, std::move(open_error)));
}

}  // namespace

base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress, HashBuffer& buffer) {
  // Opened first and looked at through the handle: a link is refused by the
  // open itself, so a link swapped in at any moment is never followed, and
  // a build of many files costs two calls per file before its reads. Only
  // a path that will not open is looked at by name, which decides as a look
  // before the open would have.
  auto opened = platform::open_entry_for_reading(path);
  if (!opened) return decide_unopened(path, size, std::move(opened).error());
  platform::File& file = *opened;
  const auto info = TRY_MAP(file.info(), io_error_in("reading", path));
  if (info.kind != platform::PathKind::File || info.size != size) return false;
  auto digest = TRY(hash_open_file(file, path, cancel, progress, buffer));
  return digest == sha256;
}

base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress) {
  HashBuffer buffer;
  return verify_file(path, size, sha256, cancel, progress, buffer);
}

}  // namespace engine
