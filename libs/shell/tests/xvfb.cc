#include "xvfb.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xvfb {

Server::Server() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  std::string fd = std::to_string(pipe_fds[1]);
  std::string binary = "Xvfb";
  std::string args[] = {"-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
  char* argv[] = {binary.data(),  args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                  args[4].data(), args[5].data(), args[6].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  if (posix_spawnp(&pid_, binary.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  while (pid_ > 0 && poll(&ready, 1, 10000) == 1) {
    char c;
    if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipe_fds[0]);
  if (number.empty()) return;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

Server::~Server() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace xvfb
