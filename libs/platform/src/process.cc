#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/thread.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace platform {

bool ExitStatus::exited() const {
  return WIFEXITED(wait_status);
}
int ExitStatus::exit_code() const {
  return exited() ? WEXITSTATUS(wait_status) : 0;
}
bool ExitStatus::signaled() const {
  return WIFSIGNALED(wait_status);
}
int ExitStatus::signal() const {
  return signaled() ? WTERMSIG(wait_status) : 0;
}

std::uint32_t ExitStatus::code() const {
  if (signaled()) return 128u + static_cast<std::uint32_t>(signal());
  return static_cast<std::uint32_t>(exit_code());
}

namespace {

base::Result<ExitStatus, OsError> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return base::fail(OsError::last("waiting for process " + std::to_string(pid)));
    }
  }
  return ExitStatus{status};
}

class SpawnedChild final : public ChildProcess {
 public:
  explicit SpawnedChild(pid_t pid) : pid_(pid) {}
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  ~SpawnedChild() override {
    if (status_) return;
    // Let go: someone must still collect the exit status, or the child
    // stays a zombie until the launcher ends.
    const pid_t pid = pid_;
    spawn_thread("reaper", kJobThreadStackBytes, [pid] { (void)wait_for(pid); });
  }

  pid_t id() const override { return pid_; }

  base::Result<ExitStatus, OsError> wait() override {
    if (status_) return *status_;
    ExitStatus status = TRY(wait_for(pid_));
    status_ = status;
    return status;
  }

 private:
  pid_t pid_;
  std::optional<ExitStatus> status_;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool have_actions = false;
  bool have_attr = false;
  ~SpawnSetup() {
    if (have_actions) ::posix_spawn_file_actions_destroy(&actions);
    if (have_attr) ::posix_spawnattr_destroy(&attr);
  }
};

// Whether the open program is a script ("#!"). The kernel hands a script's
// interpreter the name the program was started by, /proc/self/fd/N, and
// closes that close-on-exec descriptor before the interpreter opens the
// name: the exec succeeds and the script never runs.
bool is_script(int program_fd) {
  char head[2] = {};
  ssize_t got = 0;
  do {
    got = ::pread(program_fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  return got == 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace

base::Result<std::unique_ptr<ChildProcess>, OsError> SystemProcessStarter::start(
    const ProcessSpec& spec) {
  const std::string context = "starting " + spec.program.string();
  // Refused before anything starts, so that no caller takes a start that
  // can never run for a success.
  if (spec.program_fd >= 0 && is_script(spec.program_fd)) {
    return base::fail(OsError::custom(
        "a script cannot be started from its checked copy, only a program", context));
  }
  SpawnSetup setup;
  int rc = ::posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return base::fail(OsError::from_code(rc, context));
  setup.have_actions = true;
  if (spec.working_folder) {
    rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_folder->c_str());
    if (rc != 0) return base::fail(OsError::from_code(rc, context));
  }
  // dup2 clears close-on-exec on the copy, so the given ends reach the
  // program as its standard handles; the originals go with the rest below.
  const std::pair<int, int> standard[] = {{spec.input_fd, STDIN_FILENO},
                                          {spec.output_fd, STDOUT_FILENO}};
  for (const auto& [from, to] : standard) {
    if (from < 0) continue;
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions, from, to);
    if (rc != 0) return base::fail(OsError::from_code(rc, context));
  }
  // Only the standard handles reach the program. Close-on-exec on our own
  // descriptors is not enough: libraries the launcher links (libcurl's
  // sockets, for one) open theirs without it, and the game must not keep a
  // connection of the launcher or a lock of the install open. The checked
  // program's own descriptor stays until the exec, which closes it.
  constexpr int kFirstAfterStandard = 3;
  if (spec.program_fd >= kFirstAfterStandard) {
    for (int fd = kFirstAfterStandard; fd < spec.program_fd; ++fd) {
      rc = ::posix_spawn_file_actions_addclose(&setup.actions, fd);
      if (rc != 0) return base::fail(OsError::from_code(rc, context));
    }
    rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, spec.program_fd + 1);
  } else {
    rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, kFirstAfterStandard);
  }
  if (rc != 0) return base::fail(OsError::from_code(rc, context));
  rc = ::posix_spawnattr_init(&setup.attr);
  if (rc != 0) return base::fail(OsError::from_code(rc, context));
  setup.have_attr = true;
  // The child starts with every signal at its default and none blocked,
  // whatever the launcher ignores or blocks for itself (SIGPIPE, say).
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&setup.attr, &all);
  ::posix_spawnattr_setsigmask(&setup.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.own_session) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<std::string> texts;
  texts.reserve(spec.arguments.size() + 1);
  texts.push_back(spec.program.string());
  texts.insert(texts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  // The descriptor is close-on-exec, but the kernel opens the program
  // before it closes those, so the exec sees it.
  const std::string exec_path =
      spec.program_fd >= 0 ? "/proc/self/fd/" + std::to_string(spec.program_fd) : texts[0];
  const bool search = spec.search_path && spec.program_fd < 0;
  pid_t pid = 0;
  // glibc reports a failed chdir or exec here, from the child, before it
  // returns; nothing of the child remains then.
  rc = search ? ::posix_spawnp(&pid, exec_path.c_str(), &setup.actions, &setup.attr, argv.data(),
                               environ)
              : ::posix_spawn(&pid, exec_path.c_str(), &setup.actions, &setup.attr, argv.data(),
                              environ);
  if (rc != 0) return base::fail(OsError::from_code(rc, context));
  return std::unique_ptr<ChildProcess>(std::make_unique<SpawnedChild>(pid));
}

base::Result<std::unique_ptr<ChildProcess>, OsError> start_process(const ProcessSpec& spec) {
  SystemProcessStarter starter;
  return starter.start(spec);
}

}  // namespace platform
