#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/log.h"
#include "launcher/install/install_worker.h"
#include "launcher/top/shared.h"
#include "launcher/top/startup.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "src/top/window.h"

int main(int argc, char** argv) {
  // The install worker the launcher starts for each install job: no
  // window, no settings, and the heap's usual arenas, since the whole heap
  // ends with the job.
  if (argc == 2 && std::string_view(argv[1]) == launcher::kInstallWorkerFlag) {
    const int code = launcher::serve_install_worker(STDIN_FILENO, STDOUT_FILENO);
    // As below: threads of a stopped job may still be ending.
    ::_exit(code);
  }
  platform::use_one_heap();
  platform::ProcessEnvironment env;
  const std::vector<std::string> args(argv, argv + argc);
  int code = 0;
  if (auto launch = launcher::prepare_launch(args, env, launcher::real_update_on_start_steps())) {
    // This very program, even once an update has replaced its file: the
    // worker must speak the launcher's own wire.
    launch->st->run_jobs_in_worker("/proc/self/exe");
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
