#pragma once

// What the player sees while an install, update, repair or rollback runs,
// and how each of these jobs ends: the engine's progress reports become the
// main view, and the end is one log line and one closing view.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "launcher/core/app_link.h"
#include "launcher/core/core_room.h"
#include "launcher/page/payloads.h"

namespace launcher {

class PageRoom;

// The engine's progress sink for a job: every report becomes the main view,
// whoever is signed in. The job's thread holds the rooms alive while the
// sink is in use.
engine::ProgressSink progress_sink(AppHandle app, PageRoom& page);

// The job's outcome: the build now current, or why it ended.
using JobResult = base::Result<std::uint64_t, engine::EngineError>;

// The job report: "{job} {channel}: now on build {n}", "{job} {channel}:
// stopped" or "{job} {channel} failed: {message}" in the log, and the
// "ready", "cancelled" or problem view for the caller to show.
View job_report(const CoreRoom& core, const engine::EngineConfig& config, std::string_view channel,
                std::string_view job, const JobResult& result);

}  // namespace launcher
