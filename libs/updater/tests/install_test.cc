// Starting a kept installer: the world's test installer writes down its
// arguments, its folder and the SHA-256 of the bytes it runs from.

#include "updater/install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "feed_fixture.h"
#include "platform/process.h"
#include "platform/testsupport/recording_process_starter.h"
#include "updater/feed.h"
#include "updater/files.h"
#include "updater/kept.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::Publisher;
using testsupport::read_file;
using testsupport::write_file;

// Waits for the installer's record, for as long as a loaded machine needs.
std::string record_of(const fs::path& file) {
  for (int i = 0; i < 1200 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return read_file(file);
}

// Starts through the system, after `before` ran: something that happens
// between the check and the start.
class StarterAfter final : public platform::ProcessStarter {
 public:
  explicit StarterAfter(std::function<void()> before) : before_(std::move(before)) {}
  base::Result<std::unique_ptr<platform::ChildProcess>, platform::OsError> start(
      const platform::ProcessSpec& spec) override {
    before_();
    spec_ = spec;
    return system_.start(spec);
  }
  platform::ProcessSpec spec_;

 private:
  std::function<void()> before_;
  platform::SystemProcessStarter system_;
};

class StartInstaller : public ::testing::Test {
 protected:
  StartInstaller() {
    record = pub.data_dir() / "record.txt";
    ::setenv("QN_TEST_INSTALLER_RECORD", record.c_str(), 1);
    program = read_file(QN_TEST_INSTALLER);
    pub.publish("0.2.0", "2026-10-02T08:00:00Z", program);
    auto outcome = check_feed(pub.config());
    EXPECT_TRUE(outcome && outcome->found);
    cancel = false;
    auto downloaded = download_update(pub.config(), *outcome->found, {}, cancel);
    EXPECT_TRUE(downloaded);
    kept = *downloaded;
  }
  ~StartInstaller() override { ::unsetenv("QN_TEST_INSTALLER_RECORD"); }

  Publisher pub;
  fs::path record;
  std::string program;
  engine::CancelFlag cancel{false};
  KeptUpdate kept;
};

TEST_F(StartInstaller, StartsTheVerifiedBytesWithTheArgumentsInTheirFolder) {
  ASSERT_TRUE(set_install_on_start(pub.config().launcher_dir, true));
  auto child = start_installer(pub.config(), kept);
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE((*child)->wait());
  EXPECT_EQ(record_of(record), "arg /P\narg /UPDATE\narg /R\nfolder " +
                                   fs::canonical(pub.updates()).string() + "\nsha256 " +
                                   kept.release.installer.sha256 + "\n");
  EXPECT_FALSE(install_on_start_chosen(pub.config().launcher_dir));
  // Whatever the copy that ran was, nothing of it stays beside the installer.
  EXPECT_EQ(testing::names_in(pub.updates()),
            (std::vector<std::string>{kept.installer_path.filename().string(), "latest.json",
                                      "latest.json.sig"}));
}

TEST_F(StartInstaller, AnInstallerReplacedAfterTheCheckDoesNotChangeWhatStarts) {
  // Another program put in its place between the verification and the
  // start: the sealed copy of the verified bytes runs all the same.
  const fs::path path = kept.installer_path;
  StarterAfter starter([&] {
    const fs::path other = path.string() + ".new";
    std::string changed = program;
    changed += "appended after the check";
    write_file(other, changed);
    fs::permissions(other, fs::perms::owner_all);
    fs::rename(other, path);
  });
  auto child = start_installer(pub.config(), kept, starter);
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE((*child)->wait());
  EXPECT_NE(read_file(path), program);
  const std::string line = "sha256 " + kept.release.installer.sha256 + "\n";
  const std::string seen = record_of(record);
  EXPECT_NE(seen.find(line), std::string::npos) << seen;
  EXPECT_EQ(starter.spec_.program, path);
  EXPECT_EQ(starter.spec_.arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R"}));
  EXPECT_GE(starter.spec_.program_fd, 0);
}

TEST_F(StartInstaller, AnAlteredInstallerIsRefusedAndNothingStarts) {
  write_file(kept.installer_path, program + "x");
  platform::RecordingProcessStarter starter;
  auto child = start_installer(pub.config(), kept, starter);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message(), "the installer does not match the signed feed (size)");
  EXPECT_TRUE(starter.started().empty());

  std::string flipped = program;
  flipped[flipped.size() / 2] ^= 1;
  write_file(kept.installer_path, flipped);
  auto refused = start_installer(pub.config(), kept, starter);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the installer does not match the signed feed (sha256)");
  EXPECT_TRUE(starter.started().empty());
}

TEST_F(StartInstaller, AMissingInstallerOrAFailedStartIsAnIoErrorAndKeepsTheChoice) {
  ASSERT_TRUE(set_install_on_start(pub.config().launcher_dir, true));
  platform::RecordingProcessStarter starter;
  starter.fail_with(platform::OsError::from_code(8));
  auto failed = start_installer(pub.config(), kept, starter);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "starting " + kept.installer_path.string() + ": " + platform::os_error_text(8));
  EXPECT_TRUE(install_on_start_chosen(pub.config().launcher_dir));

  fs::remove(kept.installer_path);
  auto missing = start_installer(pub.config(), kept, starter);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "opening " + kept.installer_path.string() + ": " + platform::os_error_text(2));
}

// Kernels from 6.3 have vm.memfd_noexec, one value per pid namespace: 1
// makes memory files non-executable unless asked for, 2 forbids executable
// ones. Each value is set in a private pid namespace, where the start tests
// above run again.
class StartInstallerUnderMemfdNoexec : public ::testing::TestWithParam<int> {};

std::optional<platform::ExitStatus> run_unshared(std::vector<std::string> arguments) {
  platform::ProcessSpec spec;
  spec.program = "unshare";
  spec.search_path = true;
  spec.arguments = {"--pid", "--fork", "--mount-proc"};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  auto child = platform::start_process(spec);
  if (!child) return std::nullopt;
  auto status = (*child)->wait();
  if (!status) return std::nullopt;
  return *status;
}

TEST_P(StartInstallerUnderMemfdNoexec, StartsTheVerifiedBytes) {
  constexpr int kCannotSet = 77;
  if (::geteuid() != 0) GTEST_SKIP() << "setting vm.memfd_noexec in a pid namespace needs root";
  if (!fs::exists("/proc/sys/vm/memfd_noexec")) {
    GTEST_SKIP() << "this kernel has no vm.memfd_noexec (before 6.3)";
  }
  const auto probe = run_unshared({"true"});
  if (!probe || !probe->success()) GTEST_SKIP() << "private pid namespaces are not allowed here";

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto status = run_unshared({"sh", "-c",
                                    "echo \"$1\" > /proc/sys/vm/memfd_noexec || exit " +
                                        std::to_string(kCannotSet) +
                                        "; exec \"$2\" --gtest_filter='StartInstaller.*'",
                                    "sh", std::to_string(GetParam()), self});
  ASSERT_TRUE(status);
  if (status->exited() && status->exit_code() == kCannotSet) {
    GTEST_SKIP() << "vm.memfd_noexec cannot be set in a private pid namespace here";
  }
  EXPECT_TRUE(status->success()) << "exit " << status->code();
}

INSTANTIATE_TEST_SUITE_P(Settings, StartInstallerUnderMemfdNoexec, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace updater
