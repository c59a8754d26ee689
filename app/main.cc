#include <string>
#include <vector>

#include "launcher/core/log.h"
#include "launcher/install/install_jobs.h"
#include "launcher/top/shared.h"
#include "launcher/top/startup.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/running_programs.h"
#include "shell/stop_signals.h"
#include "src/top/window.h"

int main(int argc, char** argv) {
  // Before anything else: a desktop session that ends while the launcher
  // starts closes it as it would close its window.
  shell::keep_stop_signals();
  platform::use_one_heap();
  platform::ProcessEnvironment env;
  const std::vector<std::string> args(argv, argv + argc);
  int code = 0;
  if (auto launch = launcher::prepare_launch(args, env, launcher::real_update_on_start_steps())) {
    // The install jobs run in this program's worker (with the helper
    // programs of an install, beside it in a build folder), opened now and
    // started from that file alone.
    auto program = platform::own_program_path();
    launcher::find_install_worker(
        launch->st->core, launch->st->install,
        program ? base::Result<std::filesystem::path, std::string>(*program)
                : base::Result<std::filesystem::path, std::string>(base::fail(
                      "the launcher's own program cannot be found: " + program.error().text())));
    code = launcher::run_window(*launch);
    // The cycles end and nothing new starts; a job still on the network is
    // not waited for.
    launch->st->jobs.request_stop();
  }
  // Threads may still be at work: end at once rather than run the static
  // destructors under them, once no line of the log is half written.
  launcher::end_launcher_now(code);
}
