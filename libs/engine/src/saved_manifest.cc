#include "engine/saved_manifest.h"

#include "engine/layout.h"
#include "manifest/verify.h"
#include "platform/file.h"
#include "platform/text.h"

namespace engine {

base::Result<std::optional<SavedManifest>, EngineError> read_saved_manifest(
    const std::filesystem::path& root, std::uint64_t build) {
  // Both reads are always made, so a missing half is told apart from an
  // unreadable one whichever half it is.
  auto bytes = platform::read_file(saved_manifest_path(root, build));
  auto signature = platform::read_file(saved_signature_path(root, build));
  if (bytes && signature && platform::is_valid_utf8(*signature)) {
    return std::optional<SavedManifest>(SavedManifest{std::move(*bytes), std::move(*signature)});
  }
  if ((!bytes && bytes.error().is_not_found()) ||
      (!signature && signature.error().is_not_found())) {
    return std::optional<SavedManifest>();
  }
  const std::string context = "reading manifest of build " + std::to_string(build);
  if (!bytes) return base::fail(EngineError::io(context, bytes.error()));
  if (!signature) return base::fail(EngineError::io(context, signature.error()));
  return base::fail(EngineError::io(context, platform::OsError::invalid_utf8()));
}

base::Result<std::optional<InstalledBuild>, EngineError> load_build(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t build) {
  auto saved = TRY(read_saved_manifest(root, build));
  if (!saved) return std::optional<InstalledBuild>();
  auto proven = manifest::verify_manifest(saved->bytes, saved->signature, config.trusted_keys,
                                          config.version);
  if (!proven || proven->build != build) return std::optional<InstalledBuild>();
  return std::optional<InstalledBuild>(
      InstalledBuild{std::move(*proven), build_dir(root, build), build});
}

}  // namespace engine
