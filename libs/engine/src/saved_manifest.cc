/*
 * Reads back the manifest and signature saved for a build and proves them before their content is
 * used. read_saved_manifest only fetches the pair; load_build verifies it and returns the whole
 * manifest, while visit_saved_build hands out the files one by one and falls back to load_build
 * when the streamed proof fails. An empty result means there is no usable build, an error that the
 * reading failed.
 */
#include "engine/saved_manifest.h"

#include "engine/layout.h"
#include "manifest/streamed.h"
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
  // A missing half wins over an unreadable one: with no signature, the answer is empty even if the
  // manifest could not be read.
  if ((!bytes && bytes.error().is_not_found()) ||
      (!signature && signature.error().is_not_found())) {
    return std::optional<SavedManifest>();
  }
  const std::string context = "reading manifest of build " + std::to_string(build);
  if (!bytes) return base::fail(EngineError::io(context, bytes.error()));
  if (!signature) return base::fail(EngineError::io(context, signature.error()));
  // Both files were read, so only a signature that is not UTF-8 is left.
  return base::fail(EngineError::io(context, platform::OsError::invalid_utf8()));
}

base::Result<std::optional<InstalledBuild>, EngineError> load_build(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t build) {
  auto saved = TRY(read_saved_manifest(root, build));
  if (!saved) return std::optional<InstalledBuild>();
  auto proven = manifest::verify_manifest(saved->bytes, saved->signature, config.trusted_keys,
                                          config.version);
  // A valid signature is not enough: a proven manifest of build 8 saved under build 7 counts as no
  // build 7.
  if (!proven || proven->build != build) return std::optional<InstalledBuild>();
  return std::optional<InstalledBuild>(
      InstalledBuild{std::move(*proven), build_dir(root, build), build});
}

base::Result<std::optional<manifest::Manifest>, EngineError> visit_saved_build(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t build,
    const manifest::EachFile& each, const std::function<void()>& restart) {
  auto signature = platform::read_file(saved_signature_path(root, build));
  if (signature && platform::is_valid_utf8(*signature)) {
    if (auto file = platform::open_plain_file_for_reading(saved_manifest_path(root, build))) {
      constexpr std::size_t kBlock = std::size_t{64} << 10;
      const auto next = [&](std::string& piece) {
        // The piece is grown to a full block for the read, then cut to what arrived. False means a
        // failed read; a read of 0 bytes still returns true, with an empty piece.
        piece.resize(kBlock);
        auto got = file->read_some(std::span(piece.data(), piece.size()));
        if (!got) return false;
        piece.resize(*got);
        return true;
      };
      std::optional<manifest::Manifest> proven = manifest::verify_manifest_streamed(
          next, *signature, config.trusted_keys, config.version, each);
      if (proven) {
        // The proof held, so load_build would reach the same answer; restart is not called, and
        // files already given to `each` belong to no result.
        if (proven->build != build) return std::optional<manifest::Manifest>();
        return proven;
      }
    }
  }
  // Anything the proof in pieces does not prove is decided, and its errors
  // told, exactly as load_build does it.
  restart();
  std::optional<InstalledBuild> loaded = TRY(load_build(config, root, build));
  if (!loaded) return std::optional<manifest::Manifest>();
  for (const manifest::FileView file : loaded->manifest.files) each(file);
  // `each` has had every file, so the manifest is returned without its table.
  loaded->manifest.files.clear();
  return std::optional<manifest::Manifest>(std::move(loaded->manifest));
}

}  // namespace engine
