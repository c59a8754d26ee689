#include "engine/install_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::TempFolder;

// Whether another process gets Busy for `root` right now.
int lock_in_child(const std::filesystem::path& root) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = lock_install(root);
    ::_exit(lock ? 0 : lock.error().kind() == ErrorKind::Busy ? 2 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallLock, ASecondHolderIsBusyAtOnceUntilReleased) {
  TempFolder dir;
  const auto root = dir / "client" / "dev";
  {
    auto first = lock_install(root);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->held());
    auto second = lock_install(root);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::Busy);
    EXPECT_EQ(second.error().message(), "another launcher is changing this install");
    EXPECT_EQ(lock_in_child(root), 2);
  }
  EXPECT_EQ(lock_in_child(root), 0);
  auto again = lock_install(root);
  EXPECT_TRUE(again);
  EXPECT_EQ(std::filesystem::file_size(root / "lock"), 0u);
}

TEST(InstallLock, APlantedLinkIsRefused) {
  TempFolder dir;
  const auto root = dir / "dev";
  std::filesystem::create_directories(root);
  testsupport::write_file(dir / "elsewhere", "precious");
  std::filesystem::create_symlink(dir / "elsewhere", root / "lock");
  auto lock = lock_install(root);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), ErrorKind::Io);
  EXPECT_EQ(lock.error().context(), "opening " + (root / "lock").string());
  EXPECT_EQ(testsupport::read_file(dir / "elsewhere"), "precious");
}

TEST(InstallLock, UncreatableRootNamesIt) {
  TempFolder dir;
  testsupport::write_file(dir / "file", "");
  auto lock = lock_install(dir / "file" / "dev");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().context(), "creating " + (dir / "file" / "dev").string());
}

}  // namespace
}  // namespace engine
