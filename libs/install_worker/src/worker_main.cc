// The install worker: the launcher starts it for each install job, with its
// own version and its process id as the arguments, and talks to it over its
// standard input and output (install_worker/client.h).

#include "install_worker/serve.h"

int main(int argc, char** argv) {
  install_worker::worker_main(argc, argv, QN_VERSION);
}
