// Which program a start at sign-in names: the installed program when the
// launcher runs from an install, its own path otherwise.

#include "launcher/core/installed_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledProgram, IsFoundByTheInstallLayoutAroundTheRunningFile) {
  testsupport::TempFolder root("qn-installed");
  const fs::path prefix = root.path() / "prefix";
  const fs::path program = prefix / "bin" / "quennith-launcher";
  const fs::path build = root.path() / "build" / "app" / "quennith-launcher";
  fs::create_directories(program.parent_path());
  fs::create_directories(build.parent_path());
  fs::create_directories(prefix / "share" / "applications");
  fs::create_directories(root.path() / "folder-entry" / "bin");
  fs::create_directories(root.path() / "folder-entry" / "share" / "applications" /
                         "com.quennith.launcher.desktop");
  testsupport::write_file(program, "program");
  testsupport::write_file(build, "program");
  testsupport::write_file(prefix / "bin" / "other-program", "program");
  testsupport::write_file(root.path() / "folder-entry" / "bin" / "quennith-launcher", "program");
  testsupport::write_file(prefix / "share" / "applications" / "com.quennith.launcher.desktop",
                          "[Desktop Entry]\n");

  struct Case {
    std::string running;
    std::optional<fs::path> installed;
  };
  const Case cases[] = {
      {program.string(), program},
      // An update replaced the installed file while this process ran from
      // it: the installed name still starts the launcher.
      {program.string() + " (deleted)", program},
      {(prefix / "bin" / "." / "quennith-launcher").string(), program},
      // A build folder has no desktop entry beside it.
      {build.string(), std::nullopt},
      {build.string() + " (deleted)", std::nullopt},
      {(prefix / "bin" / "other-program").string(), std::nullopt},
      {(root.path() / "folder-entry" / "bin" / "quennith-launcher").string(), std::nullopt},
      {"bin/quennith-launcher", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    const auto found = launcher::installed_program(c.running);
    ASSERT_EQ(found.has_value(), c.installed.has_value());
    if (found) {
      EXPECT_EQ(found->lexically_normal(), c.installed->lexically_normal());
    }
  }

  // Once the replacement is gone too, nothing can be named.
  fs::remove(program);
  EXPECT_FALSE(launcher::installed_program(program.string() + " (deleted)"));
}

TEST(InstalledProgram, OutsideAnInstallTheRunningProgramIsNamed) {
  // This test program runs from the build folder, never from an install.
  auto named = launcher::program_for_start_at_sign_in();
  ASSERT_TRUE(named) << named.error().text();
  EXPECT_EQ(*named, fs::read_symlink("/proc/self/exe"));
}

}  // namespace
