// Starting a kept installer: the world's test installer writes down its
// arguments, its folder and the SHA-256 of the bytes it runs from.

#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "feed_fixture.h"
#include "platform/process.h"
#include "platform/testsupport/recording_process_starter.h"
#include "testsupport/other_user.h"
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
    auto downloaded = download_update(pub.config(), *outcome->found, {});
    EXPECT_TRUE(downloaded);
    kept = *downloaded;
  }
  ~StartInstaller() override { ::unsetenv("QN_TEST_INSTALLER_RECORD"); }

  Publisher pub;
  fs::path record;
  std::string program;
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

TEST(StartInstallerScript, IsRefusedBeforeTheChoiceIsRemoved) {
  // A signed installer that is a "#!" script could only seem to start.
  Publisher pub;
  const fs::path record = pub.data_dir() / "record.txt";
  pub.publish("0.2.0", "2026-10-02T08:00:00Z", "#!/bin/sh\necho ran > '" + record.string() + "'\n");
  auto outcome = check_feed(pub.config());
  ASSERT_TRUE(outcome && outcome->found);
  auto kept = download_update(pub.config(), *outcome->found, {});
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_TRUE(set_install_on_start(pub.config().launcher_dir, true));

  auto refused = start_installer(pub.config(), *kept);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "starting " + kept->installer_path.string() +
                ": a script cannot be started from its checked copy, only a program");
  EXPECT_TRUE(install_on_start_chosen(pub.config().launcher_dir));
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(StartInstaller, AKillDuringTheCopyLeavesNothingBehindAndTheNextStartRuns) {
  // Where an older launcher was killed while it copied the installer into a
  // folder of its own beside it.
  const fs::path older = pub.updates() / ".start-Ab12Cd";
  write_file(older / kept.installer_path.filename(), program.substr(0, 4096));
  const std::vector<std::string> kept_names = {kept.installer_path.filename().string(),
                                               "latest.json", "latest.json.sig"};

  // The limit on the size of written files stops the copy halfway, the way
  // a kill would: SIGXFSZ ends the process in the middle of a write.
  const pid_t copier = ::fork();
  ASSERT_GE(copier, 0);
  if (copier == 0) {
    constexpr rlim_t kHalfway = rlim_t{64} * 1024;
    const rlimit limit{kHalfway, kHalfway};
    ::signal(SIGXFSZ, SIG_DFL);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || program.size() <= kHalfway) ::_exit(3);
    platform::RecordingProcessStarter nothing;
    (void)start_installer(pub.config(), kept, nothing);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(copier, &status, 0), copier);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
  // The older copy went at this start, and this one left nothing.
  EXPECT_EQ(testing::names_in(pub.updates()), kept_names);

  auto child = start_installer(pub.config(), kept);
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE((*child)->wait());
  EXPECT_NE(record_of(record).find("sha256 " + kept.release.installer.sha256), std::string::npos);
  EXPECT_EQ(testing::names_in(pub.updates()), kept_names);
}

// Another process of the same user, without privileges, that adds its own
// bytes to the launcher's copy of the installer the moment the launcher's
// last check of it has read it to its end: it watches the launcher's
// descriptors in /proc/PID/fd and their read positions in /proc/PID/fdinfo,
// and appends to any file of the updates folder (other than the kept
// installer) that is open read-only and read to its end. It runs until told
// to stop and answers how often it wrote.
class Racer {
 public:
  Racer(const fs::path& updates, const fs::path& installer, const std::string& bytes) {
    int stop[2];
    int told[2];
    if (::pipe(stop) != 0 || ::pipe(told) != 0) return;
    const pid_t launcher = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(stop[1]);
      ::close(told[0]);
      // The same user, and no capability that would pass the kernel's guard
      // on another process's descriptors.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct none[2] = {};
      if (::syscall(SYS_capset, &header, none) != 0) ::_exit(2);
      long writes = -1;
      try {
        writes = race(launcher, updates, installer, bytes, stop[0]);
      } catch (...) {
      }
      (void)!::write(told[1], &writes, sizeof writes);
      ::_exit(0);
    }
    ::close(stop[0]);
    ::close(told[1]);
    stop_ = stop[1];
    told_ = told[0];
  }
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;

  // Stops it and waits for it: how many times it wrote its bytes, or -1.
  long finish() {
    if (pid_ <= 0) return -1;
    ::close(stop_);
    long writes = -1;
    if (::read(told_, &writes, sizeof writes) != sizeof writes) writes = -1;
    ::close(told_);
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return writes;
  }
  ~Racer() {
    if (pid_ > 0) (void)finish();
  }

 private:
  // Plain system calls only: files come and go under the racer, and the
  // forked copy of the test must never throw back into it.
  static std::string read_small(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
  }

  static long long field(const std::string& info, const std::string& name, int base) {
    const std::size_t at = info.find(name + ":");
    if (at == std::string::npos) return -1;
    return std::strtoll(info.c_str() + at + name.size() + 1, nullptr, base);
  }

  static long append_to_checked_copies(pid_t launcher, const std::string& updates,
                                       const std::string& installer, const std::string& bytes) {
    const std::string proc = "/proc/" + std::to_string(launcher);
    DIR* dir = ::opendir((proc + "/fd").c_str());
    if (dir == nullptr) return 0;
    long writes = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string fd = proc + "/fd/" + entry->d_name;
      char target[4096];
      const ssize_t got = ::readlink(fd.c_str(), target, sizeof target);
      if (got <= 0) continue;
      const std::string named(target, static_cast<std::size_t>(got));
      if (named == installer || !named.starts_with(updates)) continue;
      const std::string info = read_small(proc + "/fdinfo/" + entry->d_name);
      struct stat st {};
      if (info.empty() || (field(info, "flags", 8) & O_ACCMODE) != O_RDONLY ||
          ::stat(fd.c_str(), &st) != 0 || st.st_size == 0 || field(info, "pos", 10) < st.st_size) {
        continue;
      }
      const int out = ::open(fd.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (out < 0) continue;
      if (::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) ++writes;
      ::close(out);
    }
    ::closedir(dir);
    return writes;
  }

  static long race(pid_t launcher, const fs::path& updates, const fs::path& installer,
                   const std::string& bytes, int stop) {
    long writes = 0;
    for (;;) {
      pollfd told{stop, POLLIN, 0};
      if (::poll(&told, 1, 0) != 0) return writes;
      writes += append_to_checked_copies(launcher, updates.string(), installer.string(), bytes);
    }
  }

  pid_t pid_ = -1;
  int stop_ = -1;
  int told_ = -1;
};

TEST_F(StartInstaller, ARacerOfTheSameUserNeverStartsItsOwnBytes) {
  // Root's rights would hide what one account's processes may do to each
  // other, so the launcher and the racer both run as another user, whose
  // the data folder becomes.
  if (testsupport::other_user_available()) {
    ASSERT_EQ(::lchown(pub.data_dir().c_str(), testsupport::kOtherUser, testsupport::kOtherUser),
              0);
    for (const auto& entry : fs::recursive_directory_iterator(pub.data_dir())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), testsupport::kOtherUser, testsupport::kOtherUser),
                0);
    }
  }
  const fs::path installer = fs::canonical(kept.installer_path);
  const fs::path updates = fs::canonical(pub.updates());
  const std::string verified = "sha256 " + kept.release.installer.sha256;
  const std::string why = testsupport::as_other_user([&]() -> std::string {
    // A process of the user as a session starts it; becoming the user made
    // this one undumpable.
    (void)::prctl(PR_SET_DUMPABLE, 1);
    constexpr int kTries = 6;
    for (int i = 0; i < kTries; ++i) {
      std::error_code ignored;
      fs::remove(record, ignored);
      Racer racer(updates, installer, "the racer's own bytes");
      auto child = start_installer(pub.config(), kept);
      std::string seen;
      if (child && (*child)->wait()) seen = record_of(record);
      const long writes = racer.finish();
      if (writes < 0) return "the racer did not run";
      // A start the racer spoiled may fail; one that runs runs the verified
      // bytes.
      if (child && seen.find(verified) == std::string::npos) {
        return "try " + std::to_string(i) + ", after the racer wrote " + std::to_string(writes) +
               " times:\n" + seen;
      }
    }
    return "";
  });
  EXPECT_EQ(why, "");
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
