#pragma once

// Runs a piece of a test as another local user, the way a second account on
// a shared machine would plant files in the launcher's folders. Tests run as
// root, whose rights would hide what an ordinary account may and may not do,
// so the piece runs in a child process that has become the unprivileged user
// "nobody" (uid and gid 65534). Run as anyone else, the piece runs in the
// child as that same user.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testsupport {

inline constexpr uid_t kOtherUser = 65534;

// True when the pieces run as a user other than the test's own.
inline bool other_user_available() {
  return ::geteuid() == 0;
}

// Runs `piece` in a child process as the other user (when the test runs as
// root) and returns what it returned: the empty text for success, else what
// went wrong. Plain values rather than gtest assertions, since the piece
// runs in another process.
inline std::string as_other_user(const std::function<std::string()>& piece) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe to the child";
  const pid_t child = ::fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string why;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) {
      why = "could not become an unprivileged user";
    } else {
      why = piece();
    }
    (void)!::write(pipe_fds[1], why.data(), why.size());
    ::_exit(why.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    why.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "the child was lost";
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child failed";
  return why;
}

}  // namespace testsupport
