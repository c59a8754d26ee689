#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "install_worker/client.h"
#include "launcher/core/log.h"
#include "launcher/top/shared.h"
#include "launcher/top/startup.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/running_programs.h"
#include "src/top/window.h"

int main(int argc, char** argv) {
  platform::use_one_heap();
  platform::ProcessEnvironment env;
  const std::vector<std::string> args(argv, argv + argc);
  int code = 0;
  if (auto launch = launcher::prepare_launch(args, env, launcher::real_update_on_start_steps())) {
    // The install jobs run in the worker beside this program; a launcher
    // installed without one runs them on its own job threads.
    if (auto program = platform::own_program_path()) {
      if (auto worker = install_worker::install_worker_beside(*program)) {
        launch->st->run_jobs_in_worker(*worker);
      }
    }
    code = launcher::run_window(*launch);
    // The cycles end and nothing new starts; a job still on the network is
    // not waited for.
    launch->st->runner().request_stop();
  }
  // Threads may still be at work: end at once rather than run the static
  // destructors under them, once no line of the log is half written.
  std::fflush(stdout);
  std::fflush(stderr);
  launcher::hold_log_for_exit();
  ::_exit(code);
}
