// The install worker of another version, 0.0.1: it refuses every launcher
// of this build as a worker left by an upgrade would.

#include "install_worker/serve.h"

int main(int argc, char** argv) {
  install_worker::worker_main(argc, argv, "0.0.1");
}
