// The autostart entry as GNOME's session starts it: loaded by GLib's own
// desktop entry loader and launched by it.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "autostart_paths.h"
#include "system/autostart.h"
#include "testsupport/temp_folder.h"

namespace qn::system {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

// Hands the started process's id back through `data`, which must point at a GPid that outlives the
// launch call.
void remember_pid(GDesktopAppInfo* /*info*/, GPid pid, gpointer data) {
  *static_cast<GPid*>(data) = pid;
}

// What GLib starts for the entry at `entry`: the program and its arguments,
// or "(not loaded)" / "(not launched: ...)".
std::vector<std::string> started_by_glib(const fs::path& entry, const fs::path& record) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (info == nullptr) return {"(not loaded)"};
  GPid pid = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the program a child of this process, which waitpid below
  // relies on.
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      remember_pid, &pid, &error);
  // Released before the result is looked at, so both the failed and the successful path are
  // covered.
  g_object_unref(info);
  if (!launched) {
    std::string why = error != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return {"(not launched: " + why + ")"};
  }
  // The record is read only once the program has exited; earlier it could be missing or half
  // written.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return testing::lines_of(read_file(record));
}

// Puts the record's path into the environment before each test, so that the program GLib launches
// inherits it, and takes it out again afterwards.
class AutostartThroughGLib : public ::testing::Test {
 protected:
  AutostartThroughGLib() { ::setenv("QN_AUTOSTART_RECORD", record().c_str(), 1); }
  ~AutostartThroughGLib() override { ::unsetenv("QN_AUTOSTART_RECORD"); }

  fs::path folder() const { return temp_.path() / "autostart"; }
  fs::path entry() const { return folder() / kAutostartFileName; }
  fs::path record() const { return temp_.path() / "record.txt"; }
  // The launcher's program in a folder named `name`.
  fs::path program_in(const std::string& name) const {
    fs::path program = temp_.path() / "programs" / name / "quennith-launcher";
    write_file(program, testing::kRecordingProgram);
    // The program has to be executable, or the launch would fail whatever the entry says.
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // Members are initialised before the constructor's body runs, so record() can already use this
  // folder there.
  testsupport::TempFolder temp_{"qn-autostart-glib"};
};

TEST_F(AutostartThroughGLib, EveryPathTheLauncherCanRunFromIsStarted) {
  for (const std::string& name : testing::kStartedFolders) {
    const fs::path program = program_in(name);
    // Without this, a launch that records nothing would be judged by the previous folder's record.
    fs::remove(record());
    ASSERT_TRUE(write_autostart(folder(), program.string(), true)) << name;
    EXPECT_TRUE(autostart_matches(folder(), program.string())) << name;
    EXPECT_EQ(started_by_glib(entry(), record()), testing::started_at_sign_in(program.string()))
        << name << "\n"
        << read_file(entry());
  }
}

TEST_F(AutostartThroughGLib, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so this path cannot be valid whatever
  // surrounds them.
  const fs::path program = program_in("bytes \xFF\xFE");
  auto written = write_autostart(folder(), program.string(), true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(),
            "writing " + entry().string() +
                ": the program's path is not UTF-8, which no autostart entry can name");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(autostart_matches(folder(), program.string()));
  // Switching autostart off succeeds for the same path, even though no entry file exists to
  // remove.
  EXPECT_TRUE(write_autostart(folder(), program.string(), false));
}

}  // namespace
}  // namespace qn::system
