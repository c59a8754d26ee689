/*
 * Holds the launcher's own update state and turns update results into the views the page shows.
 * The room keeps the current notice, the downloaded release, the least launcher version required
 * and a flag asking for a check. Results become an UpdateView through the view builders, and
 * set_update both stores that view and sends it to the page. When a downloaded release satisfies
 * the required version, offer_launcher_update also changes the main view, provided no game runs
 * and that view is already about the launcher's age.
 */
#include "launcher/launcher_update/updater.h"

#include <utility>

#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "manifest/builtin_key.h"
#include "platform/text.h"
#include "semver/version.h"
#include "wording/wording.h"

namespace launcher {

LauncherUpdateRoom::LauncherUpdateRoom() : update_built_ins_(launcher_update_built_ins()) {}

UpdateView LauncherUpdateRoom::view() const {
  return update_.get();
}

void LauncherUpdateRoom::store_view(UpdateView update) {
  update_.set(std::move(update));
}

std::optional<KeptUpdate> LauncherUpdateRoom::kept_update() const {
  return kept_update_.get();
}

bool LauncherUpdateRoom::has_kept_update() const {
  return kept_update_.with([](const std::optional<KeptUpdate>& k) { return k.has_value(); });
}

void LauncherUpdateRoom::keep_update(KeptUpdate kept) {
  kept_update_.set(std::move(kept));
}

// Clears only the record in memory. The files in the launcher directory and the notice on the page
// are separate, and a caller that drops an update has to deal with those too.
void LauncherUpdateRoom::forget_kept_update() {
  kept_update_.set(std::nullopt);
}

updater::BuiltIns LauncherUpdateRoom::built_ins() const {
  return update_built_ins_.get();
}

// Takes effect at the next load_updater_config, which reads these values from the room each time.
void LauncherUpdateRoom::replace_built_ins(updater::BuiltIns built_ins) {
  update_built_ins_.set(std::move(built_ins));
}

std::optional<std::string> LauncherUpdateRoom::min_launcher() const {
  return min_launcher_.get();
}

// The last call wins, even with a lower version: 1.2.0 after 1.4.0 leaves 1.2.0 as the
// requirement.
void LauncherUpdateRoom::require_launcher(std::string version) {
  min_launcher_.set(std::move(version));
}

void LauncherUpdateRoom::drop_launcher_requirement() {
  min_launcher_.set(std::nullopt);
}

void LauncherUpdateRoom::request_check() {
  update_check_now_.store(true);
}

// Reads and clears in one atomic step, so a request made at the same moment is either taken now or
// left for the next call. Several requests before a take count as one.
bool LauncherUpdateRoom::take_check_request() {
  return update_check_now_.exchange(false);
}

bool LauncherUpdateRoom::check_requested() const {
  return update_check_now_.load();
}

void set_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView update) {
  // The JSON is made first because the next line moves the view away. Storing comes before
  // telling, so whoever reacts to the event finds the new view in the room.
  std::string payload = update_json(update);
  room.store_view(std::move(update));
  tell_page(app, "update", payload);
}

updater::BuiltIns launcher_update_built_ins(const platform::Environment& environment) {
  updater::BuiltIns built_ins{
      built_in_download_base(), {std::string(manifest::kBuiltInPublicKey)}, false};
#ifdef QN_LOCAL_UPDATE_FEED
  // Only a build for the local world: its feed is served on this machine.
  if (auto base = environment.get("QN_UPDATE_BASE"); base && platform::is_valid_utf8(*base)) {
    // Only the address and the plain HTTP permission change; the public key stays the built-in one
    // for a local feed as well.
    built_ins.download_base = *base;
    built_ins.allow_plain_http = true;
  }
#else
  (void)environment;
#endif
  return built_ins;
}

// Starts from fresh built-ins, unlike load_updater_config, which uses the room's and so follows
// replace_built_ins.
base::Result<UpdaterConfig, std::string> updater_config(const std::filesystem::path& data_dir,
                                                        std::string_view launcher_feed) {
  return updater::make_config(launcher_update_built_ins(), data_dir, launcher_feed);
}

// An empty result has already been logged, so callers can simply return or show their own refusal.
std::optional<UpdaterConfig> load_updater_config(UpdateConfigRooms rooms) {
  const SettingsRoom& settings = rooms.room<SettingsRoom>();
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  const std::string channel = settings.settings().launcher_feed;
  auto config =
      updater::make_config(rooms.room<LauncherUpdateRoom>().built_ins(), data_dir, channel);
  if (!config) {
    log_line(data_dir, "launcher update: " + config.error());
    return std::nullopt;
  }
  // Without a limiter in the settings, the downloader keeps what make_config gave it.
  if (settings.limiter()) config->downloader.limiter = settings.limiter();
  return std::move(config).value();
}

// Installing now is possible in both states; scheduling is offered only while the update is not
// yet scheduled.
UpdateView update_ready_view(const manifest::LauncherRelease& release, bool scheduled) {
  UpdateView view;
  view.state = scheduled ? UpdateState::Scheduled : UpdateState::Ready;
  view.text = wording::text_with(scheduled ? "update_scheduled" : "update_ready",
                                 {{"version", release.version}});
  view.notes = release.notes;
  view.can_install = true;
  view.can_schedule = !scheduled;
  return view;
}

// Empty means the player is told nothing. Ignored marks a release that was turned down for its
// signature, form, address or age; Failed marks damaged data or a file error.
std::optional<UpdateView> update_error_view(const UpdaterError& error) {
  const auto notice = [](UpdateState state, std::string_view key) {
    UpdateView view;
    view.state = state;
    view.text = wording::text(key);
    return std::optional<UpdateView>(std::move(view));
  };
  switch (error.kind()) {
    case UpdaterError::Kind::Unreachable:
    case UpdaterError::Kind::NotPublished:
    case UpdaterError::Kind::Cancelled:
      return std::nullopt;
    case UpdaterError::Kind::NoSignature:
    case UpdaterError::Kind::SignatureRefused:
      return notice(UpdateState::Ignored, "update_refused");
    case UpdaterError::Kind::Unreadable:
      return notice(UpdateState::Ignored, "update_malformed");
    case UpdaterError::Kind::ForeignAddress:
      return notice(UpdateState::Ignored, "update_foreign");
    case UpdaterError::Kind::Stale:
      return notice(UpdateState::Ignored, "update_stale");
    case UpdaterError::Kind::Mismatch:
      return notice(UpdateState::Failed, "update_damaged");
    case UpdaterError::Kind::Io:
      return notice(UpdateState::Failed, "update_io");
  }
  return std::nullopt;
}

UpdateView up_to_date_view() {
  UpdateView view;
  view.text = wording::text("settings_update_none");
  return view;
}

UpdateView no_update_view(const UpdaterError& error) {
  // The server answered that no release is published on this feed: there
  // is no newer launcher to get, and the look the player asked for says so.
  if (error.kind() == UpdaterError::Kind::NotPublished) return up_to_date_view();
  UpdateView view;
  // The feed is on the download server: its own words for a server that
  // does not answer.
  if (error.kind() == UpdaterError::Kind::Unreachable) view.text = wording::text("state_offline");
  return view;
}

// Writes only over a notice in state None, so a Ready, Downloading or Failed notice outlives a
// check that found nothing. An equal view is not sent again.
void settle_no_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView view) {
  const UpdateView shown = room.view();
  if (shown.state == UpdateState::None && shown != view) set_update(app, room, std::move(view));
}

std::optional<KeptUpdate> clone_kept_update(const LauncherUpdateRoom& room) {
  return room.kept_update();
}

// Puts back the whole snapshot with the message added, so a notice set after the snapshot was
// taken is replaced by the older one.
void set_update_message(const AppHandle& app, LauncherUpdateRoom& room, UpdateView snapshot,
                        std::string message) {
  snapshot.message = std::move(message);
  set_update(app, room, std::move(snapshot));
}

void publish_ready_update(const AppHandle& app, UpdateOfferRooms rooms,
                          const std::filesystem::path& launcher_dir, KeptUpdate kept) {
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const bool chosen = updater::install_on_start_chosen(launcher_dir);
  // Has to come before kept is moved into the room, since the view is built from its release.
  set_update(app, update, update_ready_view(kept.release, chosen));
  // Must precede the offer, which reads the kept update from the room and returns without one.
  update.keep_update(std::move(kept));
  offer_launcher_update(app, rooms);
}

void offer_launcher_update(const AppHandle& app, UpdateOfferRooms rooms) {
  const LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const std::optional<std::string> required = update.min_launcher();
  const std::optional<KeptUpdate> kept = clone_kept_update(update);
  if (!required || !kept) return;
  auto needed = semver::parse(*required);
  auto offered = semver::parse(kept->release.version);
  // With 1.4.0 required, a kept 1.3.9 changes nothing while 1.4.0 itself is offered. A version
  // that does not parse also leaves the page as it is.
  if (!needed || !offered || *offered < *needed) return;
  if (rooms.room<PlayRoom>().game_running()) return;
  PageRoom& page = rooms.room<PageRoom>();
  const ViewState state = page.view().state;
  // LauncherUpdate is accepted too, so that a newer kept release can replace the version an
  // earlier offer names.
  if (state != ViewState::LauncherOld && state != ViewState::LauncherUpdate) return;
  set_view(app, page, launcher_update_view(kept->release.version));
}

}  // namespace launcher
