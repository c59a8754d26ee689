#pragma once

// What the player sees while an install, update, repair or rollback runs,
// and how each of these jobs ends: the engine's progress reports become the
// main view, and the end is one log line and one closing view.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "launcher/core/app_link.h"
#include "launcher/core/core_room.h"
#include "launcher/core/room_set.h"
#include "launcher/page/payloads.h"
#include "manifest/records.h"

namespace launcher {

class AccountRoom;
class PageRoom;

// The engine's progress sink for a job: every report becomes the main view,
// whoever is signed in, until `stop` is raised: the view then says that the
// job is stopping, and a report still on its way must not bring back the
// amounts and Stop. The job's thread holds the rooms alive while the sink
// is in use.
engine::ProgressSink progress_sink(AppHandle app, PageRoom& page, const std::atomic<bool>& stop);

// The job's outcome: the build now current, or why it ended.
using JobResult = base::Result<std::uint64_t, engine::EngineError>;

// What the report reads: the log's folder, and the account, whose session
// decides what the closing view may offer.
using JobReportRooms = RoomSet<CoreRoom, AccountRoom>;

// The job report: "{job} {channel}: now on build {n}", "{job} {channel}:
// stopped" or "{job} {channel} failed: {message}" in the log, and the
// "ready", "cancelled" or problem view for the caller to show. With a
// gateway and no session the closing view is the signed-out one, as the
// refresh would show: its Play or Try again could only ask to sign in.
// `applied`, when the job installed a manifest of its own (an apply), names
// the build whose version a "ready" view shows without reading the
// installed build again.
View job_report(const JobReportRooms& rooms, const engine::EngineConfig& config,
                std::string_view channel, std::string_view job, const JobResult& result,
                const manifest::Manifest* applied = nullptr);

// The end of a job whose install worker failed it (it would not start,
// refused this launcher, or ended before it answered): the job's failure
// line, "{job} {channel} failed: {message}", and `view`, or the signed-out
// view as job_report gives it.
View worker_job_report(const JobReportRooms& rooms, std::string_view channel, std::string_view job,
                       const JobResult& result, View view);

// The closing view `report` makes (job_report or worker_job_report), shown
// unless the session changed while it was made: that change shows its own
// view (a sign-out the signed-out one, a sign-in its refresh), which the
// report must not cover.
void show_job_report(const AppHandle& app, const RoomSet<CoreRoom, PageRoom, AccountRoom>& rooms,
                     const std::function<View()>& report);

}  // namespace launcher
