// What a started program inherits from the launcher: the standard handles
// only. Libraries the launcher links (libcurl's sockets, for one) open
// descriptors without close-on-exec, and the game must not keep a
// connection of the launcher or a lock file of the install open.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Descriptors opened the way a library that knows nothing of exec opens
// them, placed at low and high numbers.
struct InheritableDescriptors {
  InheritableDescriptors() {
    socket_fd.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    file_fd.reset(::open("/dev/null", O_RDONLY));
    high_fd.reset(::fcntl(file_fd.get(), F_DUPFD, 200));
  }
  bool ready() const { return socket_fd && file_fd && high_fd; }
  UniqueFd socket_fd;
  UniqueFd file_fd;
  UniqueFd high_fd;
};

TEST(StartProcess, TheChildGetsOnlyTheStandardHandles) {
  InheritableDescriptors leaky;
  ASSERT_TRUE(leaky.ready());
  ProcessSpec spec;
  spec.program = QN_TEST_FD_PROBE;
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  // The exit code is the lowest descriptor above 2 the program found open.
  EXPECT_EQ((*child)->wait().value().exit_code(), 0);
}

TEST(StartProcess, AProgramRunFromItsOpenFileGetsOnlyTheStandardHandles) {
  testsupport::TempFolder dir;
  const auto game = dir / "game";
  fs::copy_file(QN_TEST_FD_PROBE, game);
  InheritableDescriptors leaky;
  ASSERT_TRUE(leaky.ready());
  auto checked = open_denying_writers(game);
  ASSERT_TRUE(checked) << checked.error().text();
  // A descriptor above the program's own is closed too.
  UniqueFd above(::fcntl(leaky.file_fd.get(), F_DUPFD, checked->fd() + 1));
  ASSERT_TRUE(above);
  ProcessSpec spec;
  spec.program = game;
  spec.program_fd = checked->fd();
  spec.working_folder = dir.path();
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_EQ((*child)->wait().value().exit_code(), 0);
}

}  // namespace
}  // namespace platform
