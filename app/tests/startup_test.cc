// Start-up as the player meets it: the real launcher program, run with its
// data folder in a fresh temporary folder.

#include "launcher/top/startup.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ios>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install_worker/client.h"
#include "launcher/core/data_folder.h"
#include "platform/environment.h"
#include "platform/testsupport/map_environment.h"
#include "testsupport/temp_folder.h"

// POSIX leaves it to the program to declare this variable. It is read below to copy the test's
// environment.
extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;
using Variables = std::map<std::string, std::string>;

// Runs the launcher in `working_dir` with the test's environment, where
// `variables` replace (or, with a null value, remove) the named ones and
// HOME and XDG_DATA_HOME point into `working_dir`, so that a run never
// touches the real user's folders. Its exit status.
int run_launcher_program(const fs::path& working_dir,
                         const std::map<std::string, std::optional<std::string>>& variables) {
  std::map<std::string, std::optional<std::string>> changes = {
      {"HOME", (working_dir / "home").string()},
      {"XDG_DATA_HOME", (working_dir / "xdg").string()},
      {"QN_DATA_DIR", std::nullopt},
      // No display: start-up runs to the window, which cannot open, so the
      // launcher ends there by itself.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"QN_GATEWAY", std::nullopt}};
  // The caller's entries come last and win: {"QN_DATA_DIR", ""} replaces the removal above with a
  // variable that is set but empty.
  for (const auto& [name, value] : variables) changes[name] = value;

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Each inherited name that has a change is dropped here, even if it gets a new value below, so
    // no name appears twice.
    if (!changes.count(text.substr(0, text.find('=')))) env_text.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env_text.push_back(name + "=" + *value);
  }
  // These pointers lead into the strings of env_text, so that list must be complete before this
  // point: growing it could move the strings. posix_spawn needs the null pointer at the end.
  std::vector<char*> env;
  env.reserve(env_text.size() + 1);
  for (auto& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);

  // The folder is changed in the child alone, so the test process keeps its own current folder.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  std::string program = QN_LAUNCHER_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so any value but 0 means that no child was
  // started and there is nothing to wait for.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A death by signal is reported as in a shell, 128 plus the signal: SIGSEGV, 11, gives 139,
  // which cannot be confused with kNoWindow.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the launcher with QN_DATA_DIR set to `data_dir`.
int run_launcher_program(const fs::path& data_dir) {
  // The parent folder becomes the working folder, so "home" and "xdg" would appear beside the data
  // folder, not inside it.
  return run_launcher_program(data_dir.parent_path(), {{"QN_DATA_DIR", data_dir.string()}});
}

// The leading space separates the message from the time, so a line's 20-character time is directly
// followed by this text.
const std::string kStartLine = " launcher 0.1.1 started\n";
const std::string kGatewayLine = " gateway https://api.quennith.example\n";
// The exit code of a launcher whose window cannot open.
constexpr int kNoWindow = 101;

// Checks the shape alone: 'd' stands for any digit and every other character for itself. A month
// of 99 would pass.
bool is_time_text(const std::string& text) {
  const std::string form = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // isdigit is undefined for negative values, which a plain char above 127 may have, hence the
    // cast.
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
      return false;
  }
  return true;
}

TEST(Startup, FirstRunLogsTheStartAndWritesTheSettings) {
  TempFolder temp;
  // This folder does not exist yet, so the launcher has to create it.
  const fs::path data_dir = temp.path() / "data";
  ASSERT_EQ(run_launcher_program(data_dir), kNoWindow);

  const std::string log = read_file(data_dir / "logs" / "launcher.log");
  // Two lines with a 20-character time each make the 40, so any further log line fails here,
  // before the offsets below are used.
  ASSERT_EQ(log.size(), 40u + kStartLine.size() + kGatewayLine.size()) << log;
  EXPECT_TRUE(is_time_text(log.substr(0, 20))) << log;
  EXPECT_EQ(log.substr(20, kStartLine.size()), kStartLine);
  // The second message starts after two times and the first message, 20 + 20 + kStartLine.size().
  // Without a length the comparison runs to the end of the log.
  EXPECT_EQ(log.substr(40 + kStartLine.size()), kGatewayLine);

  const std::string settings = read_file(data_dir / "launcher.json");
  const std::string id_key = "  \"install_id\": \"";
  const auto id_at = settings.find(id_key);
  ASSERT_NE(id_at, std::string::npos) << settings;
  // The id differs from run to run, so it is cut out, checked for lowercase hex digits and put
  // into the expected text. As a quote must follow it there, the id is exactly 32 characters long.
  const std::string id = settings.substr(id_at + id_key.size(), 32);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(settings,
            "{\n  \"channel\": \"pre-alpha\",\n  \"install_id\": \"" + id +
                "\",\n  \"install_dir\": null,\n  \"dl_base\": null,\n  \"gateway\": null,\n"
                "  \"pair_page\": null,\n  \"bandwidth_limit\": 0,\n"
                "  \"close_on_play\": false,\n  \"crash_reports\": false,\n"
                "  \"launcher_feed\": \"stable\"\n}");
}

// The launcher refuses an install worker that other accounts may change.
// The build's own programs, which ./dev/run and the window tests start,
// pass that check whatever umask the build ran under.
TEST(Startup, TheBuiltLauncherAndItsWorkerMayBeChangedByTheirOwnerAlone) {
  const fs::path launcher = QN_LAUNCHER_PROGRAM;
  // The worker is looked for in the launcher's own folder.
  for (const fs::path& program :
       {launcher, launcher.parent_path() / install_worker::kInstallWorkerProgram}) {
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0) << program;
    // Neither the group nor others may have the write bit: 0755 passes, 0775 does not.
    EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u)
        << program << " has the mode " << std::showbase << std::oct << (info.st_mode & 07777);
  }
}

TEST(Startup, LaterRunsKeepTheSettingsAndAddToTheLog) {
  TempFolder temp;
  ASSERT_EQ(run_launcher_program(temp.path()), kNoWindow);
  const std::string settings = read_file(temp.path() / "launcher.json");
  ASSERT_EQ(run_launcher_program(temp.path()), kNoWindow);
  // The whole file must match byte for byte, so the second run may not make a new install_id.
  EXPECT_EQ(read_file(temp.path() / "launcher.json"), settings);
  const std::string log = read_file(temp.path() / "logs" / "launcher.log");
  EXPECT_EQ(log.size(), 2 * (40u + kStartLine.size() + kGatewayLine.size())) << log;
}

TEST(Startup, BrokenSettingsDoNotStopTheLauncher) {
  TempFolder temp;
  // The text is valid JSON apart from the byte order mark in front, which is enough to have it
  // refused. The old file is expected unchanged under the .bad name, and a new one with the
  // default channel in its place.
  write_file(temp.path() / "launcher.json", "\xef\xbb\xbf{\"channel\": \"dev\"}");
  ASSERT_EQ(run_launcher_program(temp.path()), kNoWindow);
  EXPECT_EQ(read_file(temp.path() / "launcher.json.bad"), "\xef\xbb\xbf{\"channel\": \"dev\"}");
  EXPECT_NE(read_file(temp.path() / "launcher.json").find("\"pre-alpha\""), std::string::npos);
  EXPECT_TRUE(fs::exists(temp.path() / "logs" / "launcher.log"));
}

TEST(Startup, TheDataFolderVariableKeepsTheUsersFoldersUntouched) {
  TempFolder temp;
  // The working folder is temp here, so a launcher that ignored the variable would leave "xdg" or
  // "home" there, which the checks below would find.
  ASSERT_EQ(run_launcher_program(temp.path() / "data"), kNoWindow);
  EXPECT_TRUE(fs::exists(temp.path() / "data" / "launcher.json"));
  EXPECT_FALSE(fs::exists(temp.path() / "xdg"));
  EXPECT_FALSE(fs::exists(temp.path() / "home"));
}

TEST(Startup, AnEmptyDataFolderVariableMeansTheCurrentFolder) {
  TempFolder temp;
  ASSERT_EQ(run_launcher_program(temp.path(), {{"QN_DATA_DIR", ""}}), kNoWindow);
  EXPECT_TRUE(fs::exists(temp.path() / "launcher.json"));
  EXPECT_EQ(read_file(temp.path() / "logs" / "launcher.log").substr(20, kStartLine.size()),
            kStartLine);
}

TEST(Startup, WithoutTheVariableTheDataLiesInTheLocalDataFolder) {
  TempFolder temp;
  // The empty second argument selects the overload that removes QN_DATA_DIR.
  ASSERT_EQ(run_launcher_program(temp.path(), {}), kNoWindow);
  EXPECT_TRUE(fs::exists(temp.path() / "xdg" / "Quennith" / "launcher.json"));
  EXPECT_EQ(read_file(temp.path() / "xdg" / "Quennith" / "logs" / "launcher.log")
                .substr(20, kStartLine.size()),
            kStartLine);
}

TEST(Startup, ADataFolderThatCannotBeWrittenDoesNotStopTheLauncher) {
  TempFolder temp;
  // A plain file in the folder's place makes creating it fail for root too, whom permission bits
  // would not stop.
  write_file(temp.path() / "data", "a file where the folder should be");
  EXPECT_EQ(run_launcher_program(temp.path() / "data"), kNoWindow);
  EXPECT_EQ(read_file(temp.path() / "data"), "a file where the folder should be");
}

// A user with no entry in the password database; only root can become one.
constexpr uid_t kNobodyKnown = 54321;
// Start of the skip message; the path of the folder is added to it.
constexpr const char* kUnreachable =
    "another user cannot reach the temporary folder (set TMPDIR to one it can): ";

// Whether a user other than the owner may pass through every folder down
// to `folder`.
bool reachable_by_others(const fs::path& folder) {
  // Walks from the folder up to the root and wants the execute bit for others on each step, since
  // one closed folder blocks the whole path. The parent of the root is the root itself, so the
  // loop must stop there by name.
  for (fs::path at = fs::absolute(folder); !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

// Runs the launcher in `temp` as kNobodyKnown, with no home folder and only
// TMPDIR set; its exit status (127: it could not be started). The build
// folder may lie where that user cannot go (a checkout in root's home), so
// the user runs a copy in `temp`, which it must reach anyway.
int run_as_user_without_home(const fs::path& temp) {
  // Built before the fork, so that the child only has to make system calls with them.
  std::string tmpdir = "TMPDIR=" + temp.string();
  char* env[] = {tmpdir.data(), nullptr};
  const fs::path copy = temp / "quennith-launcher";
  fs::copy_file(QN_LAUNCHER_PROGRAM, copy, fs::copy_options::overwrite_existing);
  // This is mode 0755: the other user can read and run the copy but not change it.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  std::string program = copy.string();
  char* argv[] = {program.data(), nullptr};
  // A fork is used here instead of posix_spawn because the child must change its user before it
  // runs the program.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The order matters: dropping the groups and setting the group id need root's rights, which
    // are gone after setuid. If any step fails the launcher is not run, and the child ends with
    // 127.
    if (::chdir(temp.c_str()) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(kNobodyKnown) == 0 &&
        ::setuid(kNobodyKnown) == 0) {
      ::execve(program.c_str(), argv, env);
    }
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Startup, WithoutAnyHomeTheDataLiesInAPrivateTemporaryFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as a user without a home";
  TempFolder temp;
  // Like a usual /tmp, mode 1777: everyone may create entries, but the sticky bit lets users
  // remove or rename only their own.
  fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
  if (!reachable_by_others(temp.path())) GTEST_SKIP() << kUnreachable << temp.path();

  ASSERT_EQ(run_as_user_without_home(temp.path()), kNoWindow);

  // The launcher names the folder after the user id, here "quennith-54321".
  const fs::path private_folder = temp.path() / ("quennith-" + std::to_string(kNobodyKnown));
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder would fail the check below.
  ASSERT_EQ(::lstat(private_folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Nobody but the owner may enter, and the owner must be the user who ran the launcher.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, kNobodyKnown);
  EXPECT_TRUE(fs::exists(private_folder / "Quennith" / "launcher.json"));
  EXPECT_EQ(read_file(private_folder / "Quennith" / "logs" / "launcher.log")
                .substr(20, kStartLine.size()),
            kStartLine);
}

TEST(Startup, APlantedTemporaryFolderIsNotUsed) {
  // Another user made the private folder's name first: the launcher must
  // not keep its settings where that user can change them.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TempFolder temp;
  fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
  if (!reachable_by_others(temp.path())) GTEST_SKIP() << kUnreachable << temp.path();
  const fs::path planted = temp.path() / ("quennith-" + std::to_string(kNobodyKnown));
  // The test runs as root, so root owns this folder, not the launcher's user. Mode 0777 would let
  // that user write into it, so it stays empty only if the launcher declines to use it.
  fs::create_directories(planted);
  fs::permissions(planted, fs::perms::all);

  const int status = run_as_user_without_home(temp.path());
  // Which exit status the refusal gives is left open, but 127 would mean that the launcher never
  // ran and the empty folder proved nothing.
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 127) << "the launcher did not start";
  EXPECT_TRUE(fs::is_empty(planted));
}

TEST(BeginStartup, NamesTheThreadFindsTheFolderReadsTheSettingsAndLogs) {
  TempFolder temp;
  write_file(temp.path() / "launcher.json", R"({"install_id": "kept", "channel": "dev"})");
  platform::MapEnvironment env(Variables{{"QN_DATA_DIR", temp.path().string()}});
  // Runs inside the test process, so it is the test's own thread that receives the name checked
  // below.
  const StartupState state = begin_startup(env);

  // Linux limits thread names to 16 bytes, the final null included.
  char name[16] = {};
  ASSERT_EQ(::pthread_getname_np(::pthread_self(), name, sizeof name), 0);
  EXPECT_STREQ(name, "main");
  EXPECT_EQ(state.data_dir, temp.path());
  EXPECT_EQ(state.settings.install_id, "kept");
  EXPECT_EQ(state.settings.channel, "dev");
  EXPECT_EQ(read_file(temp.path() / "logs" / "launcher.log").substr(20, kStartLine.size()),
            kStartLine);
}

TEST(DataFolder, TheVariableIsUsedUnchanged) {
  // Blanks are not trimmed, a relative path stays relative, and an empty value gives an empty
  // path, not the local data folder. XDG_DATA_HOME is set in every case to show that the variable
  // wins over it.
  const std::pair<const char*, fs::path> cases[] = {
      {"/srv/quennith", "/srv/quennith"},
      {" spaced /x ", " spaced /x "},
      {"relative/dir", "relative/dir"},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    platform::MapEnvironment env(Variables{{"QN_DATA_DIR", value}, {"XDG_DATA_HOME", "/xdg"}});
    auto folder = find_data_folder(env);
    ASSERT_TRUE(folder) << value;
    EXPECT_EQ(*folder, expected) << value;
  }
}

TEST(DataFolder, WithoutTheVariableTheLocalDataFolderHoldsIt) {
  // Both variables are set, and XDG_DATA_HOME is preferred to HOME.
  platform::MapEnvironment env(Variables{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/p"}});
  auto folder = find_data_folder(env);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, fs::path("/xdg/data/Quennith"));

  // With HOME alone, the folder falls back to .local/share below it.
  platform::MapEnvironment home_only(Variables{{"HOME", "/home/p"}});
  folder = find_data_folder(home_only);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, fs::path("/home/p/.local/share/Quennith"));
}

}  // namespace
}  // namespace launcher
