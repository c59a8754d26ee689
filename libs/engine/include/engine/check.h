#pragma once

// The update check of a channel: fetch the signed manifest, prove it, refuse
// anything older than what this launcher has accepted before (or than its
// built-in floor) and anything expired, raise the anti-rollback marker, and
// tell whether the installed build is current and how much an install would
// still download. The proven manifest is what a later install applies,
// unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/fields.h"
#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"
#include "platform/clock.h"
#include "url/url.h"

namespace engine {

// What the channel's current build could lend to the checked manifest, as
// the check saw its places while proving it: for each file of the manifest
// that is the first of its content, whether the current build holds that
// content in a plain file of its size at the same path, and the few it
// holds at another path. An install of the checked manifest takes these
// looks instead of looking at every place of the current build again;
// what changed there since is found by its verification.
struct CurrentLends {
  std::optional<std::uint64_t> build;  // none: nothing was seen
  std::vector<bool> same_path;         // per file of the manifest
  // (file, the path in the current build), by file ascending.
  std::vector<std::pair<std::uint32_t, std::string>> elsewhere;

  // On the install worker's wire the build takes its place even when none
  // was seen, as it always has.
  static constexpr auto fields() {
    return base::fields(base::field<base::Absent::KeepsPlace>("build", &CurrentLends::build),
                        base::field("same_path", &CurrentLends::same_path),
                        base::field("elsewhere", &CurrentLends::elsewhere));
  }
};

// The signed bytes are not kept: a proven manifest's bytes are exactly its
// canonical form, which bytes() writes from the record and an apply writes
// to the saved copy in pieces. The text would cost as much memory again as
// the record for as long as the launcher keeps the check.
struct CheckedManifest {
  manifest::Manifest manifest;
  url::Url manifest_url;  // blob_base resolves against it
  std::string signature;  // the signature text exactly as fetched
  CurrentLends lent_by_current;

  // The signed JSON exactly as fetched.
  std::string bytes() const;

  static constexpr auto fields() {
    return base::fields(base::field("manifest", &CheckedManifest::manifest),
                        base::field("manifest_url", &CheckedManifest::manifest_url),
                        base::field("signature", &CheckedManifest::signature),
                        base::field("lent_by_current", &CheckedManifest::lent_by_current));
  }
};

// A proven manifest kept for a later install, shared by whoever holds it:
// the launcher keeps one for as long as it may install it, and the install
// job takes it from there without a copy of a manifest that may hold a
// hundred thousand files. It reads like an optional.
class KeptCheck {
 public:
  KeptCheck() = default;
  KeptCheck(std::nullopt_t) {}        // NOLINT(google-explicit-constructor)
  KeptCheck(CheckedManifest checked)  // NOLINT(google-explicit-constructor)
      : shared_(std::make_shared<const CheckedManifest>(std::move(checked))) {}

  bool has_value() const { return shared_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const CheckedManifest& operator*() const { return *shared_; }
  const CheckedManifest* operator->() const { return shared_.get(); }

 private:
  std::shared_ptr<const CheckedManifest> shared_;
};

struct UpToDate {
  std::uint64_t build = 0;
  bool operator==(const UpToDate&) const = default;
};

struct UpdateAvailable {
  std::optional<std::uint64_t> from;  // the complete current build, if any
  std::uint64_t to = 0;
  std::uint64_t download_bytes = 0;
  bool operator==(const UpdateAvailable&) const = default;
};

using CheckOutcome = std::variant<UpToDate, UpdateAvailable>;

// "UpToDate { build: 41 }", "UpdateAvailable { from: Some(41), to: 42,
// download_bytes: 1000 }".
std::string debug_text(const CheckOutcome& outcome);

struct CheckResult {
  CheckOutcome outcome;
  CheckedManifest checked;
};

// 1 to 32 of a-z, 0-9 and "-", not starting with "-".
bool is_channel_name(std::string_view channel);

// download_base / client/<channel>/manifest.json. ManifestRefused (Invalid
// "bad channel name"), NoAnswer "bad base URL: {}".
base::Result<url::Url, EngineError> manifest_url(const EngineConfig& config,
                                                 std::string_view channel);

// The manifest proven with the configuration's keys and version;
// LauncherTooOld when it needs a newer launcher, else ManifestRefused.
base::Result<manifest::Manifest, EngineError> verify_fetched(const EngineConfig& config,
                                                             std::string_view bytes,
                                                             std::string_view signature);

// Expired when `now` is strictly after `expires_at`; ManifestRefused when it
// is not a time text.
base::Result<void, EngineError> check_expiry(std::string_view expires_at,
                                             platform::Clock& clock = platform::system_clock());

// Same path, size and SHA-256.
bool same_file(const manifest::FileView& a, const manifest::FileView& b);

// Same path, size and SHA-256 at every position.
bool same_files(const manifest::FileTable& a, const manifest::FileTable& b);

// What an apply of `manifest` would download now, counting off what the other
// builds can lend and what staging holds already.
base::Result<std::uint64_t, EngineError> download_size(const EngineConfig& config,
                                                       const std::filesystem::path& root,
                                                       const manifest::Manifest& manifest);

// The check against the addresses a gateway gave (or the derived ones).
// Nothing the manifest names is fetched here.
base::Result<CheckResult, EngineError> check_manifest_urls(
    const EngineConfig& config, std::string_view channel, const url::Url& manifest_address,
    const url::Url& signature_address, platform::Clock& clock = platform::system_clock());

// The check without a gateway: both addresses derived from the download base.
base::Result<CheckResult, EngineError> check_channel(
    const EngineConfig& config, std::string_view channel,
    platform::Clock& clock = platform::system_clock());

}  // namespace engine
