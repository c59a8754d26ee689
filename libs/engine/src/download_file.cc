/*
 * Puts one manifest file in its place in a build. The blob address comes from the manifest's base
 * and the file's digest and must pass the address rule; the bytes then go to a part file, are
 * hashed there, and are renamed to the destination only when the digest matches. Callers with many
 * files can pass one hash buffer to all the calls.
 */
#include "engine/download_file.h"

#include "engine/download.h"
#include "engine/hash.h"
#include "engine/place.h"
#include "engine/plan.h"
#include "platform/paths.h"

namespace engine {

// A null rule allows every address. The error carries only the scheme and host, not the path.
base::Result<void, EngineError> check_download_address(
    const std::shared_ptr<const DownloadAddressRule>& rule, const url::Url& address) {
  if (!rule || rule->allows(address)) return {};
  return base::fail(EngineError::foreign_address(address.scheme() + "://" + address.hostname()));
}

// The index must be within manifest.files; it is not checked here.
base::Result<url::Url, EngineError> blob_url(const url::Url& manifest_url,
                                             const manifest::Manifest& manifest,
                                             std::size_t index) {
  auto base = manifest_url.join(manifest.blob_base);
  if (!base) {
    return base::fail(
        EngineError::no_answer("bad blob_base: " + std::string(base.error().message())));
  }
  auto address = base->join(manifest.files[index].sha256());
  if (!address) {
    return base::fail(
        EngineError::no_answer("bad blob URL: " + std::string(address.error().message())));
  }
  return std::move(address).value();
}

base::Result<void, EngineError> download_file(
    const EngineConfig& config, const std::filesystem::path& root, const url::Url& manifest_url,
    const manifest::Manifest& manifest, std::size_t index, const std::filesystem::path& destination,
    const CancelFlag& cancel, const ProgressCallback& progress, HashBuffer& buffer) {
  const manifest::FileView file = manifest.files[index];
  const std::string sha256 = file.sha256();
  const std::string path(file.path);
  const url::Url address = TRY(blob_url(manifest_url, manifest, index));
  // The manifest's blob_base may lead to another host, so the rule is asked before any request
  // goes out.
  TRY_VOID(check_download_address(config.address_rule, address));
  const std::filesystem::path part = part_path(root, sha256);
  const std::string href = address.href();
  // A mismatch may come from bytes resumed from an earlier run, so a second, fresh fetch is worth
  // making. An error from fetch itself returns at once, since fetch has its own retries.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TRY_VOID(fetch(config.downloader, href, part, file.size, path, cancel, progress));
    // The whole part is read back, because a resumed fetch saw only the tail, and a part already
    // at full size is not fetched at all.
    const std::string digest = TRY(hash_file(part, cancel, {}, buffer));
    if (digest == sha256) {
      const std::filesystem::path parent = destination.parent_path();
      if (auto made = platform::create_folders(parent); !made) {
        return base::fail(io_error("creating", parent, std::move(made).error()));
      }
      // What stood at the destination goes only after the digest has matched, so a failed download
      // leaves it alone.
      TRY_VOID(remove_path(destination));
      if (auto moved = platform::rename_replacing(part, destination); !moved) {
        return base::fail(
            EngineError::io("moving " + path + " into the build", std::move(moved).error()));
      }
      return {};
    }
    // A wrong content must not be resumed: the next fetch starts from zero.
    if (auto removed = platform::remove_entry(part); !removed) {
      return base::fail(io_error("removing", part, std::move(removed).error()));
    }
  }
  return base::fail(EngineError::hash_mismatch(path));
}

base::Result<void, EngineError> download_file(
    const EngineConfig& config, const std::filesystem::path& root, const url::Url& manifest_url,
    const manifest::Manifest& manifest, std::size_t index, const std::filesystem::path& destination,
    const CancelFlag& cancel, const ProgressCallback& progress) {
  HashBuffer buffer;
  return download_file(config, root, manifest_url, manifest, index, destination, cancel, progress,
                       buffer);
}

}  // namespace engine
