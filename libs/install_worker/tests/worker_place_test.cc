// Where the launcher finds its install worker, in real folder trees laid
// out as installs, as build folders and as programs copied by hand.

#include "install_worker/worker_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace install_worker {
namespace {

namespace fs = std::filesystem;

const InstalledLayout kLocal{"/usr/local/bin", "../libexec/quennith"};
// Debian's packaging puts helper programs in the multiarch library folder.
const InstalledLayout kDebian{"/usr/bin", "../lib/x86_64-linux-gnu/quennith"};
const InstalledLayout kDeep{"/opt/games/bin", "../../libexec/quennith"};
// A libexec folder inside the bin folder: the way never leaves it.
const InstalledLayout kInside{"/usr/bin", "quennith"};

TEST(WorkerPlace, AnInstallsWorkerIsFoundWithTheHelperProgramsABuildsBesideTheLauncher) {
  struct Case {
    const char* name;
    InstalledLayout layout;
    std::vector<std::string> files;  // "path" a file, "path -> target" a link
    std::string launcher;
    std::string worker;
  };
  const Case cases[] = {
      {"an install",
       kLocal,
       {"libexec/quennith/quennith-install-worker"},
       "bin/quennith-launcher",
       "libexec/quennith/quennith-install-worker"},
      {"an upgrade left the older worker in the bin folder",
       kLocal,
       {"libexec/quennith/quennith-install-worker", "bin/quennith-install-worker"},
       "bin/quennith-launcher",
       "libexec/quennith/quennith-install-worker"},
      {"an install without its worker names where it belongs",
       kLocal,
       {},
       "bin/quennith-launcher",
       "libexec/quennith/quennith-install-worker"},
      {"a link to nowhere at the installed place is judged, not passed over",
       kLocal,
       {"libexec/quennith/quennith-install-worker -> nowhere", "bin/quennith-install-worker"},
       "bin/quennith-launcher",
       "libexec/quennith/quennith-install-worker"},
      {"the programs copied into a bin folder of their own",
       kLocal,
       {"bin/quennith-install-worker"},
       "bin/quennith-launcher",
       "bin/quennith-install-worker"},
      // What lies above a folder the launcher was merely put in (another
      // account's, in /tmp) is never looked at.
      {"a build folder, with a worker planted above it",
       kLocal,
       {"app/quennith-install-worker", "libexec/quennith/quennith-install-worker"},
       "app/quennith-launcher",
       "app/quennith-install-worker"},
      {"a build folder without its worker",
       kLocal,
       {"libexec/quennith/quennith-install-worker"},
       "app/quennith-launcher",
       "app/quennith-install-worker"},
      {"Debian's layout",
       kDebian,
       {"lib/x86_64-linux-gnu/quennith/quennith-install-worker", "bin/quennith-install-worker"},
       "bin/quennith-launcher",
       "lib/x86_64-linux-gnu/quennith/quennith-install-worker"},
      {"a bin folder two deep",
       kDeep,
       {"libexec/quennith/quennith-install-worker"},
       "games/bin/quennith-launcher",
       "libexec/quennith/quennith-install-worker"},
      {"a bin folder whose parent is not named as the install's",
       kDeep,
       {"libexec/quennith/quennith-install-worker", "other/bin/quennith-install-worker"},
       "other/bin/quennith-launcher",
       "other/bin/quennith-install-worker"},
      {"a libexec folder inside the bin folder, from a build folder too",
       kInside,
       {"app/quennith/quennith-install-worker", "app/quennith-install-worker"},
       "app/quennith-launcher",
       "app/quennith/quennith-install-worker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder root("qn-worker-place");
    testsupport::write_file(root.path() / c.launcher, "launcher");
    for (const std::string& file : c.files) {
      const auto arrow = file.find(" -> ");
      const fs::path path = root.path() / file.substr(0, arrow);
      if (arrow == std::string::npos) {
        testsupport::write_file(path, "worker");
      } else {
        fs::create_directories(path.parent_path());
        fs::create_symlink(file.substr(arrow + 4), path);
      }
    }
    EXPECT_EQ(install_worker_path(root.path() / c.launcher, c.layout), root.path() / c.worker);
  }
}

// The build's own layout leads from the bin folder it installs the
// launcher in to the folder it installs the worker in.
TEST(WorkerPlace, TheBuiltInLayoutIsTheInstallRulesOwn) {
  const InstalledLayout& layout = built_in_layout();
  EXPECT_EQ(layout.bindir, fs::path(QN_TEST_INSTALL_BINDIR));
  EXPECT_EQ((layout.bindir / layout.worker_folder).lexically_normal(),
            fs::path(QN_TEST_WORKER_DIR).lexically_normal());
  EXPECT_TRUE(layout.worker_folder.is_relative()) << layout.worker_folder;
}

}  // namespace
}  // namespace install_worker
