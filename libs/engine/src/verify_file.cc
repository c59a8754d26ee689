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
                                            const manifest::FileDigest& digest,
                                            const CancelFlag& cancel,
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
  const std::string found = TRY(hash_open_file(file, path, cancel, progress, buffer));
  return manifest::FileDigest::from_hex(found) == digest;
}

base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress, HashBuffer& buffer) {
  // A text that is no digest matches no file; it is not one a hash gives.
  const std::optional<manifest::FileDigest> digest = manifest::FileDigest::from_hex(sha256);
  if (!digest) {
    auto found = verify_file(path, size, manifest::FileDigest{}, cancel, progress, buffer);
    if (!found) return found;
    return false;
  }
  return verify_file(path, size, *digest, cancel, progress, buffer);
}

base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress) {
  HashBuffer buffer;
  return verify_file(path, size, sha256, cancel, progress, buffer);
}

}  // namespace engine
