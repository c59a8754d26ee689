/*
 * Fetches the channel's feed and its signature and decides whether the release in it is newer than
 * the running version. No field of the feed is used until its signature verifies; then come the
 * channel, the issue time against the stored marker, and last the version. The marker keeps an
 * older feed, though properly signed, from being accepted after a later one. A found release
 * carries the feed and signature texts along, because download_update stores them for
 * resume_kept_update to verify again.
 */
#include "updater/feed.h"

#include <optional>

#include "engine/download.h"
#include "manifest/launcher.h"
#include "manifest/time.h"
#include "platform/file.h"
#include "platform/text.h"
#include "semver/version.h"
#include "updater/address.h"
#include "updater/files.h"

namespace updater {
namespace {

constexpr const char* kReadingMarker = "reading what the updater accepted";

// Only a not-found answer becomes when_missing, which lets a missing feed and a missing signature
// be told apart; other failures go through error_from_fetch.
base::Result<std::string, UpdaterError> fetch_or(const UpdaterConfig& config,
                                                 const url::Url& address,
                                                 const UpdaterError& when_missing) {
  auto body = engine::get_small(config.downloader, address.href());
  if (!body) {
    if (body.error().kind() == engine::ErrorKind::NotFound) return base::fail(when_missing);
    return base::fail(error_from_fetch(body.error()));
  }
  return std::move(body).value();
}

// The accepted time and its text; none when there is no marker or it does
// not read as a time.
struct Marker {
  manifest::Instant instant;
  std::string text;
};

base::Result<std::optional<Marker>, UpdaterError> read_marker(const UpdaterConfig& config) {
  auto bytes = platform::read_file(accepted_marker(config.launcher_dir, config.channel));
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<Marker>();
    return base::fail(UpdaterError::io(kReadingMarker, bytes.error()));
  }
  // Bytes that are not UTF-8 fail the check, unlike text that is no time, which counts as no
  // marker.
  if (!platform::is_valid_utf8(*bytes)) {
    return base::fail(UpdaterError::io(kReadingMarker, platform::OsError::invalid_utf8()));
  }
  const std::string text(platform::trim_white_space(*bytes));
  auto instant = manifest::parse_time(text);
  if (!instant) return std::optional<Marker>();
  return std::optional<Marker>(Marker{*instant, text});
}

}  // namespace

base::Result<FeedOutcome, UpdaterError> check_feed(const UpdaterConfig& config) {
  // The suffix is added to the whole address, so .../latest.json gives .../latest.json.sig.
  auto signature_url = url::parse(config.feed.href() + ".sig");
  if (!signature_url) {
    return base::fail(UpdaterError::unreachable("bad download address: " +
                                                std::string(signature_url.error().message())));
  }
  TRY_VOID(check_address(*signature_url, config.download_host, config.allow_plain_http));

  std::string feed = TRY(fetch_or(config, config.feed, UpdaterError::not_published()));
  std::string signature = TRY(fetch_or(config, *signature_url, UpdaterError::no_signature()));
  // A signature that is blank or not text is reported just like one that was not found.
  if (!platform::is_valid_utf8(signature) || platform::trim_white_space(signature).empty()) {
    return base::fail(UpdaterError::no_signature());
  }

  auto verified = manifest::verify_launcher_release(feed, signature, config.trusted_keys);
  if (!verified) {
    const auto kind = verified.error().kind();
    // Only these two kinds speak of the signature itself; the remaining refusals are reported as
    // an unreadable feed.
    if (kind == manifest::ManifestError::Kind::Signature ||
        kind == manifest::ManifestError::Kind::UntrustedKey) {
      return base::fail(UpdaterError::signature_refused(std::move(verified).error()));
    }
    return base::fail(UpdaterError::unreadable(std::move(verified).error()));
  }
  manifest::LauncherRelease release = std::move(verified).value();
  // A signature does not bind the feed to the address it was served from, so a signed feed of
  // another channel has to be turned away here.
  if (release.channel != config.channel) {
    return base::fail(
        UpdaterError::unreadable(manifest::invalid("the feed is for another launcher channel")));
  }
  auto issued = manifest::parse_time(release.issued_at);
  if (!issued) return base::fail(UpdaterError::unreadable(std::move(issued).error()));

  // The marker is read and written only in a launcher folder of ours, never
  // through a link planted at its name.
  TRY_VOID(make_launcher_folder(config.launcher_dir));
  const std::optional<Marker> marker = TRY(read_marker(config));
  // Only a strictly earlier time is stale: a marker of 12:00 refuses a feed issued at 11:59 that
  // day but takes the 12:00 one again, so an unchanged feed can be checked repeatedly.
  if (marker && *issued < marker->instant) {
    return base::fail(UpdaterError::stale(release.issued_at, marker->text));
  }
  // Written before the versions are compared, so a feed that offers nothing newer still moves the
  // marker. If writing fails, the check fails.
  TRY_VOID(write_file_atomically(accepted_marker(config.launcher_dir, config.channel),
                                 release.issued_at));

  auto version = semver::parse(release.version);
  if (!version) return base::fail(UpdaterError::unreadable(manifest::invalid("bad version")));
  FeedOutcome outcome;
  outcome.version = release.version;
  // Versions are compared parsed, not as text: 1.10.0 is newer than 1.9.0.
  if (*version == config.version) {
    outcome.kind = FeedOutcome::Kind::Newest;
    return outcome;
  }
  if (*version < config.version) {
    outcome.kind = FeedOutcome::Kind::Older;
    return outcome;
  }
  // Resolved only for a newer release, so an unusable installer address does not fail a check with
  // nothing to install. It has to come before release is moved from below.
  url::Url installer = TRY(resolve_installer_url(config, release.installer.url));
  outcome.kind = FeedOutcome::Kind::Found;
  outcome.found =
      FoundRelease{std::move(release), std::move(feed), std::move(signature), std::move(installer)};
  return outcome;
}

}  // namespace updater
