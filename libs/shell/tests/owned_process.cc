#include "owned_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "wait_until.h"

namespace desktop {

namespace {

std::string find_in_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    const std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : std::string(folder)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return "";
}

void close_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (long fd = first, last = sysconf(_SC_OPEN_MAX); fd < last; ++fd) close(static_cast<int>(fd));
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "it exited with code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "it stopped";
}

}  // namespace

OwnedProcess::OwnedProcess(const std::string& program, const std::vector<std::string>& args,
                           int pass_fd)
    : program_(program) {
  const std::string path = find_in_path(program);
  if (path.empty()) {
    error_ = program + " is not installed (not found in PATH)";
    return;
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // What this program's helpers start and leave behind comes back to it, so
  // stop() can reap a whole group even after its leader has gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Closed in the child once it has a session of its own (at the latest by
  // the exec): when it reads as ended, stop() finds the child's group.
  int started[2] = {-1, -1};
  if (pipe2(started, O_CLOEXEC) != 0) {
    error_ = "cannot start " + program + ": " + std::strerror(errno);
    return;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = "cannot start " + program + ": " + std::strerror(errno);
    close(started[0]);
    close(started[1]);
    return;
  }
  if (pid == 0) {
    close(started[0]);
    // A session of its own, as a desktop's X server and the programs
    // started from the desktop have: the scheduler weighs each session as
    // one program, and none of these is one program with the test's
    // servers.
    setsid();
    // Should the test program die without stopping it (a crash, a kill at
    // its time limit), the helper is stopped as well.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (pass_fd >= 0) {
      if (pass_fd == 3) {
        fcntl(3, F_SETFD, 0);
      } else if (dup2(pass_fd, 3) != 3) {
        _exit(126);
      }
      close_from(4);
    } else {
      close_from(3);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(started[1]);
  char ignored = 0;
  while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  close(started[0]);
  pid_ = pid;
}

OwnedProcess::OwnedProcess(OwnedProcess&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      error_(std::move(other.error_)) {}

OwnedProcess& OwnedProcess::operator=(OwnedProcess&& other) noexcept {
  if (this != &other) {
    stop();
    program_ = std::move(other.program_);
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool OwnedProcess::ended() {
  if (pid_ <= 0 || reaped_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  reaped_ = true;
  error_ = program_ + " ended: " + describe(status);
  return true;
}

void OwnedProcess::signal(int signal) const {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

void OwnedProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  const pid_t group = std::exchange(pid_, -1);
  kill(-group, SIGTERM);
  // Every child of this program in the group, the leader and whatever it
  // left behind, is reaped here; ECHILD says none is left.
  const auto reap_all = [group](int flags) {
    int status = 0;
    for (;;) {
      const pid_t reaped = waitpid(-group, &status, flags);
      if (reaped > 0) continue;
      return reaped < 0 && errno == ECHILD;
    }
  };
  if (!wait_until(
          grace, [&] { return reap_all(WNOHANG); }, std::chrono::milliseconds(20))) {
    kill(-group, SIGKILL);
    reap_all(0);
  }
}

}  // namespace desktop
