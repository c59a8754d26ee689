#include "engine/check.h"

#include <algorithm>

#include "engine/accepted.h"
#include "engine/download_file.h"
#include "engine/installed_build.h"
#include "engine/layout.h"
#include "engine/plan.h"
#include "engine/saved_manifest.h"
#include "fetched_manifest.h"
#include "lent_places.h"
#include "manifest/canonical.h"
#include "manifest/streamed.h"
#include "manifest/time.h"
#include "manifest/verify.h"
#include "platform/heap.h"

namespace engine {

namespace {

struct Floor {
  manifest::Instant time;
  std::string text;
};

// A later candidate replaces the floor only when strictly later, so on a tie
// the earlier source keeps its text.
void raise_floor(std::optional<Floor>& floor, const manifest::Instant& time, std::string text) {
  if (!floor || floor->time < time) floor = Floor{time, std::move(text)};
}

}  // namespace

std::string debug_text(const CheckOutcome& outcome) {
  if (const auto* up = std::get_if<UpToDate>(&outcome)) {
    return "UpToDate { build: " + std::to_string(up->build) + " }";
  }
  const auto& update = std::get<UpdateAvailable>(outcome);
  const std::string from =
      update.from ? "Some(" + std::to_string(*update.from) + ")" : std::string("None");
  return "UpdateAvailable { from: " + from + ", to: " + std::to_string(update.to) +
         ", download_bytes: " + std::to_string(update.download_bytes) + " }";
}

bool is_channel_name(std::string_view channel) {
  if (channel.empty() || channel.size() > 32 || channel.front() == '-') return false;
  for (char c : channel) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

base::Result<url::Url, EngineError> manifest_url(const EngineConfig& config,
                                                 std::string_view channel) {
  if (!is_channel_name(channel)) {
    return base::fail(EngineError::manifest_refused(manifest::invalid("bad channel name")));
  }
  auto address = config.download_base.join("client/" + std::string(channel) + "/manifest.json");
  if (!address) {
    return base::fail(
        EngineError::no_answer("bad base URL: " + std::string(address.error().message())));
  }
  return std::move(address).value();
}

namespace {

// The proof by the exact reading of the canonical form, from pieces of the
// text, building the table without the general reader's own structures
// beside it. Nothing when it cannot prove the text:
// verify_manifest then decides, and tells why, proving the same record.
std::optional<manifest::Manifest> proven_in_pieces(const EngineConfig& config,
                                                   const manifest::NextPiece& next,
                                                   std::uint64_t size, std::string_view signature) {
  manifest::FileTable files = table_for_text(size);
  std::optional<manifest::Manifest> proven = manifest::verify_manifest_streamed(
      next, signature, config.trusted_keys, config.version,
      [&](const manifest::FileView& file) { files.add(file.path, file.size, file.digest); });
  if (proven) proven->files = std::move(files);
  return proven;
}

}  // namespace

base::Result<manifest::Manifest, EngineError> verify_fetched(const EngineConfig& config,
                                                             std::string_view bytes,
                                                             std::string_view signature) {
  std::string_view rest = bytes;
  const auto next = [&](std::string& piece) {
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    piece.assign(rest.substr(0, kPiece));
    rest.remove_prefix(piece.size());
    return true;
  };
  if (std::optional<manifest::Manifest> proven =
          proven_in_pieces(config, next, bytes.size(), signature)) {
    return std::move(*proven);
  }
  auto verified = manifest::verify_manifest(bytes, signature, config.trusted_keys, config.version);
  if (!verified) {
    if (verified.error().kind() == manifest::ManifestError::Kind::TooNew) {
      return base::fail(EngineError::launcher_too_old(verified.error().min_launcher()));
    }
    return base::fail(EngineError::manifest_refused(std::move(verified).error()));
  }
  return std::move(verified).value();
}

base::Result<void, EngineError> check_expiry(std::string_view expires_at, platform::Clock& clock) {
  const manifest::Instant now = manifest::Instant::from_system(clock.utc_now());
  auto expires = manifest::parse_time(expires_at);
  if (!expires) return base::fail(EngineError::manifest_refused(std::move(expires).error()));
  if (*expires < now) return base::fail(EngineError::expired(std::string(expires_at)));
  return {};
}

bool same_file(const manifest::FileView& a, const manifest::FileView& b) {
  return a == b;
}

bool same_files(const manifest::FileTable& a, const manifest::FileTable& b) {
  return a == b;
}

std::string CheckedManifest::bytes() const {
  return manifest::canonical_json(manifest);
}

namespace {

// What download_size counts, with what one build lends known already
// (`before`, possibly null).
base::Result<std::uint64_t, EngineError> download_size_after(
    const EngineConfig& config, const std::filesystem::path& root,
    const manifest::Manifest& manifest, const std::vector<std::uint32_t>& first,
    const LentBefore* before) {
  const manifest::FileTable& files = manifest.files;
  // First the plan without lending: the files it leaves to a download are
  // the ones another build may lend instead. Only whether one does counts
  // here, not from where, so the other builds are asked about these
  // contents alone and no place is kept.
  const std::vector<FileAction::Kind> kinds =
      plan_kinds(files, build_dir(root, manifest.build), first, [](std::size_t) { return false; });
  const auto downloaded = [&](std::size_t i) { return kinds[i] == FileAction::Kind::Download; };
  const LentPlaces lent =
      TRY(LentPlaces::find(config, root, manifest.build, files, first, downloaded, false, before));
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (downloaded(i) && !lent.lends(i)) sum += missing_bytes(root, files[i]);
  }
  return sum;
}

}  // namespace

base::Result<std::uint64_t, EngineError> download_size(const EngineConfig& config,
                                                       const std::filesystem::path& root,
                                                       const manifest::Manifest& manifest) {
  return download_size_after(config, root, manifest, first_of_contents(manifest.files), nullptr);
}

namespace {

base::Result<CheckResult, EngineError> check_steps(const EngineConfig& config,
                                                   std::string_view channel,
                                                   const url::Url& manifest_address,
                                                   const url::Url& signature_address,
                                                   platform::Clock& clock) {
  if (!is_channel_name(channel)) {
    return base::fail(EngineError::manifest_refused(manifest::invalid("bad channel name")));
  }
  TRY_VOID(check_download_address(config.address_rule, manifest_address));
  TRY_VOID(check_download_address(config.address_rule, signature_address));

  FetchedManifest fetched = TRY(fetch_proven_manifest(config, manifest_address, signature_address));
  manifest::Manifest& proven = fetched.manifest;
  if (!proven.channel || *proven.channel != channel) {
    return base::fail(EngineError::wrong_channel(proven.channel, std::string(channel)));
  }

  // The installed build's files are compared with the proven ones as its
  // manifest is proven, so that its file list is never held beside them;
  // the same look at each place tells what it could lend to an update, so
  // that the count of what an update downloads neither looks at its files
  // again nor proves its manifest a second time.
  const manifest::FileTable& files = proven.files;
  // The list of each file's first of its content is made after the
  // installed build is proven, from the set the proof looks contents up
  // in, so that the two are never held beside that proof's own tables.
  std::vector<std::uint32_t> first;
  std::vector<bool> lent_by_current(files.size(), false);
  CurrentLends lends;
  std::size_t compared = 0;
  bool same = true;
  std::optional<CurrentBuild> current;
  {
    const FirstContents contents(files);
    const auto start_over = [&] {
      compared = 0;
      same = true;
      lent_by_current.assign(files.size(), false);
      lends.same_path.assign(files.size(), false);
      lends.elsewhere.clear();
    };
    start_over();
    current = TRY(visit_current_build(
        config, channel,
        [&](const manifest::FileView& file, bool plain) {
          same = same && compared < files.size() && same_file(file, files[compared]);
          ++compared;
          if (!plain) return;
          // The first place of a content lends it, as reuse_sources has it.
          const std::optional<std::size_t> lent = contents.find(file.digest);
          if (!lent || lent_by_current[*lent]) return;
          lent_by_current[*lent] = true;
          if (file.path == files.path(*lent)) {
            lends.same_path[*lent] = true;
          } else {
            lends.elsewhere.emplace_back(static_cast<std::uint32_t>(*lent), std::string(file.path));
          }
        },
        start_over));
    first = contents.firsts();
  }
  if (current) {
    lends.build = current->manifest.build;
    std::sort(lends.elsewhere.begin(), lends.elsewhere.end());
  } else {
    lends = {};
  }
  const manifest::Manifest* installed = current && current->complete ? &current->manifest : nullptr;
  const bool installed_has_same_files = same && compared == files.size();
  auto issued = manifest::parse_time(proven.issued_at);
  if (!issued) return base::fail(EngineError::manifest_refused(std::move(issued).error()));

  const std::filesystem::path state = state_dir(config.data_dir, channel);
  std::optional<Floor> floor;
  {
    platform::FileLock lock = TRY(lock_state(state));
    const std::optional<AcceptedMarker> marker = TRY(read_accepted(state));
    if (marker) floor = Floor{marker->time, marker->text};
  }
  if (installed) {
    auto installed_issued = manifest::parse_time(installed->issued_at);
    if (!installed_issued) {
      return base::fail(EngineError::manifest_refused(std::move(installed_issued).error()));
    }
    raise_floor(floor, *installed_issued, installed->issued_at);
  }
  if (config.earliest_issued_at) {
    raise_floor(floor, *config.earliest_issued_at,
                manifest::format_time(*config.earliest_issued_at));
  }
  if (floor && *issued < floor->time) {
    return base::fail(EngineError::stale(proven.issued_at, floor->text));
  }
  TRY_VOID(check_expiry(proven.expires_at, clock));
  TRY_VOID(record_accepted(state, proven.issued_at));

  CheckOutcome outcome;
  if (installed && installed->build == proven.build && installed_has_same_files) {
    outcome = UpToDate{installed->build};
  } else {
    const std::optional<std::uint64_t> from =
        installed ? std::optional<std::uint64_t>(installed->build) : std::nullopt;
    const std::filesystem::path root = channel_root(config.install_dir, channel);
    // The target build itself lends nothing.
    const LentBefore before{current ? current->manifest.build : 0, &lent_by_current};
    const bool lent_known = current && current->manifest.build != proven.build;
    const std::uint64_t bytes_needed =
        TRY(download_size_after(config, root, proven, first, lent_known ? &before : nullptr));
    outcome = UpdateAvailable{from, proven.build, bytes_needed};
  }
  return CheckResult{outcome, CheckedManifest{std::move(proven), manifest_address,
                                              std::move(fetched.signature), std::move(lends)}};
}

}  // namespace

base::Result<CheckResult, EngineError> check_manifest_urls(const EngineConfig& config,
                                                           std::string_view channel,
                                                           const url::Url& manifest_address,
                                                           const url::Url& signature_address,
                                                           platform::Clock& clock) {
  auto checked = check_steps(config, channel, manifest_address, signature_address, clock);
  // What proving the manifest and the builds it may borrow from took is
  // gone; only the result stays, and the launcher goes idle.
  platform::hand_back_free_heap();
  return checked;
}

base::Result<CheckResult, EngineError> check_channel(const EngineConfig& config,
                                                     std::string_view channel,
                                                     platform::Clock& clock) {
  const url::Url manifest_address = TRY(manifest_url(config, channel));
  auto signature_address = url::parse(manifest_address.href() + ".sig");
  if (!signature_address) {
    return base::fail(EngineError::no_answer(std::string(signature_address.error().message())));
  }
  return check_manifest_urls(config, channel, manifest_address, *signature_address, clock);
}

}  // namespace engine
