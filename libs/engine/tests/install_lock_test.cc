/*
 * Exercises the install lock against three rivals: a second call in the same process, a forked
 * child, and a process of another account. Each test locks a channel folder in a temp folder and
 * then asks who else can get in, reading a child's answer from its exit code. The lock lives as
 * long as the object that lock_install returns, so the tests free it by leaving a scope. The
 * cross-account test uses two pipes to fix the order of events between the processes.
 */
#include "engine/install_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/other_user.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::TempFolder;

// Whether another process gets Busy for `root` right now.
int lock_in_child(const std::filesystem::path& root) {
  const pid_t child = ::fork();
  // The child leaves through _exit, so test-framework handlers and buffers copied from the parent
  // don't run twice. Its exit code is the answer: 0 for lock taken, 2 for Busy, 3 for another
  // error.
  if (child == 0) {
    auto lock = lock_install(root);
    ::_exit(lock ? 0 : lock.error().kind() == ErrorKind::Busy ? 2 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which matches none of the expected codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallLock, ASecondHolderIsBusyAtOnceUntilReleased) {
  TempFolder dir;
  const auto root = dir / "client" / "dev";
  {
    auto first = lock_install(root);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->held());
    // Asking twice in one process matters: a lock owned by the process as a whole, as POSIX record
    // locks are, would be granted again here.
    auto second = lock_install(root);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::Busy);
    EXPECT_EQ(second.error().message(), "another launcher is changing this install");
    EXPECT_EQ(lock_in_child(root), 2);
  }
  // `first` went out of scope above, which frees the lock without any explicit call.
  EXPECT_EQ(lock_in_child(root), 0);
  auto again = lock_install(root);
  EXPECT_TRUE(again);
  EXPECT_EQ(std::filesystem::file_size(root / "lock"), 0u);
}

TEST(InstallLock, APlantedLinkIsReplacedNotFollowed) {
  TempFolder dir;
  const auto root = dir / "dev";
  std::filesystem::create_directories(root);
  testsupport::write_file(dir / "elsewhere", "precious");
  std::filesystem::create_symlink(dir / "elsewhere", root / "lock");
  auto lock = lock_install(root);
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_FALSE(std::filesystem::is_symlink(root / "lock"));
  EXPECT_EQ(testsupport::read_file(dir / "elsewhere"), "precious");
  // The replacement must be a working lock too, so another process has to meet it as Busy.
  EXPECT_EQ(lock_in_child(root), 2);
}

TEST(InstallLock, AnotherAccountsHeldLockIsBusyNotReplaced) {
  if (!testsupport::other_user_available()) GTEST_SKIP() << "needs root to be another account";
  TempFolder dir;
  const auto root = dir / "dev";
  std::filesystem::create_directories(root);
  // The other account has to reach `root` and create the lock file there, so both folders are
  // opened to everyone.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(root, std::filesystem::perms::all);
  // The holder writes to `ready` once it has the lock, then blocks on `go`. Without this handshake
  // the parent could try before the lock is taken or after it is gone.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // That account's launcher holds the channel's lock.
    const std::string why = testsupport::as_other_user([&] {
      auto held = platform::lock_file(root / "lock", platform::LockWait::FailAtOnce);
      if (!held) return held.error().text();
      (void)!::write(ready[1], "r", 1);
      char byte;
      (void)!::read(go[0], &byte, 1);
      return std::string();
    });
    ::_exit(why.empty() ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  auto lock = lock_install(root);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), ErrorKind::Busy);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  // Waiting for the holder to exit makes sure its lock is gone before the next attempt.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Released, the other account's file is replaced by one of ours.
  auto mine = lock_install(root);
  ASSERT_TRUE(mine) << mine.error().message();
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST(InstallLock, UncreatableRootNamesIt) {
  TempFolder dir;
  testsupport::write_file(dir / "file", "");
  auto lock = lock_install(dir / "file" / "dev");
  ASSERT_FALSE(lock);
  // The obstacle is the plain file one level up, yet the context names the whole folder that was
  // asked for.
  EXPECT_EQ(lock.error().context(), "creating " + (dir / "file" / "dev").string());
}

}  // namespace
}  // namespace engine
