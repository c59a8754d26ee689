// The jobs that change the installed game: install or update, repair and
// rollback. Each turns the launcher's state into the install engine's
// arguments, runs it with the page's progress sink and the stop flag, and
// ends with the job report. The `busy` guard each receives is released when
// the job returns, whatever way it ends. They are build work: a sign-out
// meanwhile changes the account strip, never what they show.

#include "engine/apply.h"
#include "engine/check.h"
#include "engine/repair.h"
#include "engine/rollback.h"
#include "engine/stage.h"
#include "launcher/top/shared.h"
#include "launcher/install/engine_context.h"
#include "launcher/install/job_report.h"
#include "launcher/jobs/jobs.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"

namespace launcher {
namespace {

// A job's engine configuration; when it cannot be made (the download base
// does not read as an address) the player sees the offline view, as for a
// server that does not answer.
std::optional<engine::EngineConfig> config_or_show_problem(const AppHandle& app, Shared& st) {
  auto config = engine_context(st);
  if (config) return std::move(config).value();
  set_view(app, st, problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
  return std::nullopt;
}

// The kept check, when it is of `channel`. A check of another channel was
// kept by a refresh that ran before the channel changed: applying it would
// install that channel's build under this channel's folder.
engine::KeptCheck kept_check_of(const InstallRoom& room, const std::string& channel) {
  engine::KeptCheck kept = room.last_check();
  if (!kept || kept->manifest.channel != channel) return std::nullopt;
  return kept;
}

JobResult apply_kept(const engine::EngineConfig& config, const std::string& channel,
                     const engine::CheckedManifest& kept, engine::JobContext& job) {
  TRY_VOID(engine::check_expiry(kept.manifest.expires_at));
  return engine::apply_build(config, channel, kept, job);
}

}  // namespace

void apply_thread(const AppHandle& app, const SharedRef& st, BuildWork /*work*/) {
  const std::string channel = current_channel(*st);
  const engine::KeptCheck kept = kept_check_of(*st, channel);
  if (!kept) {
    // Nothing to install yet: the refresh is the current session's work.
    st->refresh(app);
    return;
  }
  const std::optional<engine::EngineConfig> config = config_or_show_problem(app, *st);
  if (!config) return;
  st->clear_stop_request();
  engine::NeverStop never;
  engine::JobContext job{st->engine_stop_flag(), progress_sink(app, st), never};
  const JobResult result = apply_kept(*config, channel, *kept, job);
  set_view(app, *st, job_report(*st, *config, channel, "apply", result));
}

namespace {

// Repair and rollback work on the current channel's build as it stands and
// differ only in the engine operation and the name their report carries.
template <typename Operation>
void run_on_current_build(const AppHandle& app, const SharedRef& st, std::string_view name,
                          Operation operation) {
  const std::optional<engine::EngineConfig> config = config_or_show_problem(app, *st);
  if (!config) return;
  const std::string channel = current_channel(*st);
  st->clear_stop_request();
  engine::NeverStop never;
  engine::JobContext job{st->engine_stop_flag(), progress_sink(app, st), never};
  const JobResult result = operation(*config, channel, job);
  set_view(app, *st, job_report(*st, *config, channel, name, result));
}

}  // namespace

void repair_thread(const AppHandle& app, const SharedRef& st, BuildWork /*work*/) {
  run_on_current_build(app, st, "repair", engine::repair_current);
}

void rollback_thread(const AppHandle& app, const SharedRef& st, BuildWork /*work*/) {
  run_on_current_build(app, st, "rollback", engine::roll_back);
}

}  // namespace launcher
