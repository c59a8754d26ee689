// The autostart entry as sessions run by systemd's user manager start it:
// systemd's xdg-autostart generator turns the entry into a unit, whose
// command line systemd-analyze reads as the manager would, and that command
// line is run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "autostart_paths.h"
#include "platform/process.h"
#include "system/autostart.h"
#include "testsupport/temp_folder.h"

namespace qn::system {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

constexpr const char* kGenerator =
    "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// Runs a shell script with `arguments` as "$1"...; its exit code.
int run_script(const std::string& script, const std::vector<std::string>& arguments) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.search_path = true;
  spec.arguments = {"-c", script, "sh"};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  auto child = platform::start_process(spec);
  if (!child) return -1;
  auto status = (*child)->wait();
  return status && status->exited() ? status->exit_code() : -1;
}

// The command line in systemd-analyze's account of the unit (after
// "Command Line: "), as the arguments it stands for. systemd writes each
// argument bare, or in double quotes with `"`, `\`, `` ` `` and `$` after a
// backslash and control characters as C escapes (\t, \n, \xNN).
std::vector<std::string> command_line_in(const std::string& dump) {
  const std::string label = "Command Line: ";
  const std::size_t at = dump.find(label);
  if (at == std::string::npos) return {};
  std::vector<std::string> words(1);
  bool quoted = false;
  for (std::size_t i = at + label.size(); i < dump.size(); ++i) {
    const char c = dump[i];
    if (!quoted && c == '\n') break;
    if (!quoted && c == ' ') {
      words.emplace_back();
    } else if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < dump.size()) {
      const char e = dump[++i];
      const std::string_view controls = "a\ab\bf\fn\nr\rt\tv\v";
      if (const auto known = controls.find(e); known != std::string_view::npos && known % 2 == 0) {
        words.back() += controls[known + 1];
      } else if (e == 'x' && i + 2 < dump.size()) {
        words.back() += static_cast<char>(std::stoi(dump.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        words.back() += e;
      }
    } else {
      words.back() += c;
    }
  }
  return words;
}

class AutostartThroughSystemd : public ::testing::Test {
 protected:
  AutostartThroughSystemd() {
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    ::setenv("QN_AUTOSTART_RECORD", record().c_str(), 1);
  }
  ~AutostartThroughSystemd() override { ::unsetenv("QN_AUTOSTART_RECORD"); }

  fs::path config() const { return temp_.path() / "config"; }
  fs::path folder() const { return config() / "autostart"; }
  fs::path units() const { return temp_.path() / "units"; }
  fs::path runtime() const { return temp_.path() / "runtime"; }
  fs::path record() const { return temp_.path() / "record.txt"; }
  fs::path program_in(const std::string& name) const {
    fs::path program = temp_.path() / "programs" / name / "quennith-launcher";
    write_file(program, testing::kRecordingProgram);
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // What starts at sign-in for the entry in folder(): the program and its
  // arguments, or what went wrong on the way.
  std::vector<std::string> started_by_systemd() const {
    fs::remove_all(units());
    fs::create_directories(units());
    fs::remove(record());
    // Only this test's entries; the system's own are not ours to judge.
    const std::string generate =
        "XDG_CONFIG_HOME=\"$1\" XDG_CONFIG_DIRS=\"$1/none\" \"$2\" \"$3\" \"$3\" \"$3\"";
    if (run_script(generate, {config().string(), kGenerator, units().string()}) != 0) {
      return {"(the generator failed)"};
    }
    const fs::path unit = units() / "app-quennith\\x2dlauncher@autostart.service";
    if (!fs::exists(unit)) return {"(no unit written)"};
    // The unit must load without a complaint; its account at debug level
    // shows the command line as the manager parsed it.
    const std::string verify =
        "XDG_RUNTIME_DIR=\"$1\" systemd-analyze verify --user --man=no \"$2\" > \"$3\" 2>&1 && "
        "XDG_RUNTIME_DIR=\"$1\" SYSTEMD_LOG_LEVEL=debug "
        "systemd-analyze verify --user --man=no \"$2\" > \"$4\" 2>/dev/null";
    const fs::path complaints = temp_.path() / "complaints.txt";
    const fs::path dump = temp_.path() / "dump.txt";
    const int verified =
        run_script(verify, {runtime().string(), unit.string(), complaints.string(), dump.string()});
    const std::string complained = read_file(complaints);
    if (verified != 0 || !complained.empty()) return {"(unit refused: " + complained + ")"};
    const std::vector<std::string> command = command_line_in(read_file(dump));
    if (command.empty()) return {"(no command line in the unit)"};
    platform::ProcessSpec spec;
    spec.program = command.front();
    spec.arguments.assign(command.begin() + 1, command.end());
    auto child = platform::start_process(spec);
    if (!child || !(*child)->wait() || !(*child)->wait()->success()) {
      return {"(failed: " + read_file(dump).substr(read_file(dump).find("Command Line")) + ")"};
    }
    return testing::lines_of(read_file(record()));
  }

  testsupport::TempFolder temp_{"qn-autostart-systemd"};
};

TEST_F(AutostartThroughSystemd, EveryPathTheSettingAcceptsIsStarted) {
  for (const std::string& name : testing::kStartedFolders) {
    const fs::path program = program_in(name);
    ASSERT_TRUE(write_autostart(folder(), program.string(), true)) << name;
    EXPECT_EQ(started_by_systemd(), testing::started_at_sign_in(program.string()))
        << name << "\n"
        << read_file(folder() / kAutostartFileName);
  }
}

TEST_F(AutostartThroughSystemd, APathNoEntryCanStartIsRefusedAndNothingIsWritten) {
  for (const std::string& name : testing::kRefusedFolders) {
    const fs::path program = program_in(name);
    auto written = write_autostart(folder(), program.string(), true);
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().text().rfind("writing " + (folder() / kAutostartFileName).string() +
                                               ": the program's path holds ",
                                           0),
              0u)
        << written.error().text();
    EXPECT_FALSE(fs::exists(folder() / kAutostartFileName)) << name;
    EXPECT_FALSE(autostart_matches(folder(), program.string())) << name;
    // An entry for it written by an older launcher does not count as on.
    write_file(folder() / kAutostartFileName, autostart_entry(program.string()));
    EXPECT_FALSE(autostart_matches(folder(), program.string())) << name;
    EXPECT_TRUE(write_autostart(folder(), program.string(), false));
  }
}

}  // namespace
}  // namespace qn::system
