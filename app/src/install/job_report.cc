#include "launcher/install/job_report.h"

#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"

namespace launcher {

engine::ProgressSink progress_sink(AppHandle app, PageRoom& page) {
  return [app = std::move(app), &page](const engine::Progress& progress) {
    set_view(app, page, progress_view_of(progress));
  };
}

View job_report(const CoreRoom& core, const engine::EngineConfig& config, std::string_view channel,
                std::string_view job, const JobResult& result) {
  const std::string subject = std::string(job) + " " + std::string(channel);
  if (result) {
    log_line(core.data_dir, subject + ": now on build " + std::to_string(*result));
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

}  // namespace launcher
