#include "launcher/install/job_report.h"

#include <algorithm>

#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/install/engine_context.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using engine::ProgressPhase;

std::string downloading_text(const engine::Progress& p) {
  const std::string done = wording::format_size(p.done);
  const std::string total = wording::format_size(p.total);
  if (p.rate == 0)
    return wording::text_with("state_downloading", {{"done", done}, {"total", total}});
  const std::uint64_t remaining = p.done > p.total ? 0 : p.total - p.done;
  const std::string rate =
      wording::text_with("unit_rate", {{"size", wording::format_size(p.rate)}});
  const std::string eta = wording::format_eta(remaining / p.rate);
  return wording::text_with("state_downloading_rate",
                            {{"done", done}, {"total", total}, {"rate", rate}, {"eta", eta}});
}

}  // namespace

View progress_view_of(const engine::Progress& p) {
  View view;
  view.button = ViewButton::Wait;
  view.action = ViewAction::None;
  switch (p.phase) {
    case ProgressPhase::Checking:
      view.state = ViewState::Checking;
      view.text = wording::text("state_checking");
      break;
    case ProgressPhase::Preparing:
      view.state = ViewState::Preparing;
      view.text = wording::text("state_preparing");
      view.can_stop = true;
      break;
    case ProgressPhase::Downloading:
      view.state = ViewState::Downloading;
      view.text = downloading_text(p);
      view.can_stop = true;
      break;
    case ProgressPhase::Verifying:
      view.state = ViewState::Verifying;
      view.text = wording::text_with("state_verifying", {{"done", wording::format_size(p.done)},
                                                         {"total", wording::format_size(p.total)}});
      view.can_stop = true;
      break;
    case ProgressPhase::Switching:
    case ProgressPhase::Finished:
      view.state = ViewState::Switching;
      view.text = wording::text("state_switching");
      break;
  }
  const bool measured =
      p.phase == ProgressPhase::Downloading || p.phase == ProgressPhase::Verifying;
  if (measured && p.total != 0) {
    view.progress = std::min(1.0, static_cast<double>(p.done) / static_cast<double>(p.total));
  }
  return view;
}

void progress_view(const AppHandle& app, Shared& st, const engine::Progress& progress) {
  set_view(app, st, progress_view_of(progress));
}

engine::ProgressSink progress_sink(AppHandle app, SharedRef st, JobSession session) {
  return [app = std::move(app), st = std::move(st), session](const engine::Progress& progress) {
    show_for_session(app, *st, session, progress_view_of(progress));
  };
}

View job_report(Shared& st, const engine::EngineConfig& config, std::string_view channel,
                std::string_view job, const JobResult& result) {
  const std::string subject = std::string(job) + " " + std::string(channel);
  if (result) {
    log_line(st.data_dir, subject + ": now on build " + std::to_string(*result));
    return ready_view(installed_version(config, channel).value_or(""));
  }
  const engine::EngineError& error = result.error();
  if (error.kind() == engine::ErrorKind::Cancelled) {
    log_line(st.data_dir, subject + ": stopped");
    return cancelled_view();
  }
  log_line(st.data_dir, subject + " failed: " + error.message());
  return problem_view(error, installed_version(config, channel));
}

void finish_job_view(const AppHandle& app, Shared& st, const engine::EngineConfig& config,
                     std::string_view channel, std::string_view job, const JobResult& result) {
  set_view(app, st, job_report(st, config, channel, job, result));
}

}  // namespace launcher
