#include "launcher/install/job_report.h"

#include "launcher/account/account_room.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"

namespace launcher {

engine::ProgressSink progress_sink(AppHandle app, PageRoom& page, const std::atomic<bool>& stop) {
  return [app = std::move(app), &page, &stop](const engine::Progress& progress) {
    // Asked under the view's lock, which Stop takes after raising the flag
    // to show that the job is stopping: a report either comes before that
    // view or is not shown.
    set_view_while(app, page, progress_view_of(progress), [&stop] { return !stop.load(); });
  };
}

namespace {

View closing_view(const CoreRoom& core, const engine::EngineConfig& config,
                  std::string_view channel, std::string_view job, const JobResult& result,
                  const manifest::Manifest* applied) {
  const std::string subject = std::string(job) + " " + std::string(channel);
  if (result) {
    log_line(core.data_dir, subject + ": now on build " + std::to_string(*result));
    // The build the job just verified and made current under the install
    // lock is the installed build: reading it again would prove its whole
    // saved manifest and look at every file, a quarter of a second for a
    // large build between the job's end and the player's Ready.
    if (applied != nullptr && applied->build == *result) return ready_view(applied->version);
    return ready_view(installed_version(config, channel).value_or(""));
  }
  const engine::EngineError& error = result.error();
  if (error.kind() == engine::ErrorKind::Cancelled) {
    log_line(core.data_dir, subject + ": stopped");
    return cancelled_view();
  }
  log_line(core.data_dir, subject + " failed: " + error.message());
  return problem_view(error, installed_version(config, channel));
}

// Build work shows its closing view whoever is signed in, but with a
// gateway and no session that view's Play or Try again could only ask to
// sign in: the closing view is then the one the refresh shows a signed-out
// player (the build stays installed).
View as_the_session_allows(const JobReportRooms& rooms, View view) {
  if (rooms.room<CoreRoom>().gateway && !rooms.room<AccountRoom>().session_token()) {
    return signed_out_view();
  }
  return view;
}

}  // namespace

View job_report(const JobReportRooms& rooms, const engine::EngineConfig& config,
                std::string_view channel, std::string_view job, const JobResult& result,
                const manifest::Manifest* applied) {
  return as_the_session_allows(
      rooms, closing_view(rooms.room<CoreRoom>(), config, channel, job, result, applied));
}

View worker_job_report(const JobReportRooms& rooms, std::string_view channel, std::string_view job,
                       const JobResult& result, View view) {
  const std::string why = result ? std::string("no answer") : result.error().message();
  log_line(rooms.room<CoreRoom>().data_dir,
           std::string(job) + " " + std::string(channel) + " failed: " + why);
  return as_the_session_allows(rooms, std::move(view));
}

void show_job_report(const AppHandle& app, const RoomSet<CoreRoom, PageRoom, AccountRoom>& rooms,
                     const std::function<View()>& report) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  // Read before the session is looked at, so that a change in between is
  // seen below.
  const std::uint64_t generation = account.session_generation();
  set_view_while(app, rooms.room<PageRoom>(), report(),
                 [&] { return account.session_generation() == generation; });
}

}  // namespace launcher
