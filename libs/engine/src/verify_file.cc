#include "engine/verify_file.h"

#include "engine/hash.h"
#include "platform/paths.h"

namespace engine {

base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress, HashBuffer& buffer) {
  const auto info = TRY_MAP(platform::path_info_no_follow(path), io_error_in("reading", path));
  if (info.kind != platform::PathKind::kFile || info.size != size) return false;
  // Hash through an open that refuses a link, so a link swapped in after the
  // look above is not followed either.
  platform::OpenOptions options = platform::read_only();
  options.follow_last_link = false;
  auto file = TRY_MAP(platform::open_file(path, options), io_error_in("opening", path));
  if (TRY_MAP(file.size(), io_error_in("reading", path)) != size) return false;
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
