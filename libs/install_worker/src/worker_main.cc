// The install worker: the launcher starts it for each install job, with its
// own version as the one argument, and talks to it over its standard input
// and output (launcher/install/install_worker.h).

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "launcher/install/install_worker.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != QN_VERSION) {
    std::fprintf(stderr,
                 "quennith-install-worker %s: runs the install jobs of quennith-launcher %s only, "
                 "which starts it\n",
                 QN_VERSION, QN_VERSION);
    return 2;
  }
  // One heap, as in the launcher, where the engine's threads were measured
  // fastest; nothing of it is handed back: it all ends with the job, and a
  // hand-back at the end of the job's work would only hold back its answer.
  platform::use_one_heap();
  platform::set_hand_back_runner([](platform::HandBack) {});
  // Threads of a stopped job may still be ending when the answer is out, so
  // the worker ends at once rather than run the static destructors under
  // them.
  const int code = launcher::serve_install_worker(STDIN_FILENO, STDOUT_FILENO);
  std::fflush(stderr);
  ::_exit(code);
}
