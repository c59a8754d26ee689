// The install worker of an installed launcher: in a real tree laid out as
// this build installs, the launcher takes the worker from the helper
// programs' folder and runs its jobs there.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "install_worker/client.h"
#include "install_worker/worker_place.h"
#include "testsupport/temp_folder.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::WorldJobs;

// A tree under `root` laid out as this build's install: its bin folder, and
// where the launcher there looks for its worker.
struct InstallTree {
  explicit InstallTree(const fs::path& root)
      : bindir(root / install_worker::built_in_layout().bindir.relative_path()),
        worker((bindir / install_worker::built_in_layout().worker_folder /
                install_worker::kInstallWorkerProgram)
                   .lexically_normal()) {
    fs::create_directories(bindir);
  }
  fs::path bindir;
  fs::path worker;
};

void put_program(const fs::path& program, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::copy_file(program, at);
  ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
}

// An upgrade from an install that kept the worker in the bin folder leaves
// the older worker there; the launcher runs the one its install put with
// the helper programs.
TEST(InstalledWorker, AnInstallsJobsRunInTheWorkerOfTheHelperProgramsNotOneLeftBesideIt) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  testsupport::TempFolder root("qn-installed-worker");
  const InstallTree tree(root.path());
  ASSERT_NE(tree.worker.parent_path(), tree.bindir);
  put_program(QN_INSTALL_WORKER, tree.worker);
  put_program(QN_OTHER_VERSION_WORKER, tree.bindir / install_worker::kInstallWorkerProgram);

  w.core().use_worker_beside(tree.bindir);
  const FoundWorker found = w.st().install.job_worker();
  ASSERT_TRUE(found.program) << found.refusal;
  EXPECT_EQ(found.program->path(), tree.worker);
  EXPECT_FALSE(w.logged_starting("install jobs cannot run: "));
  ASSERT_TRUE(w.install());
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));
}

TEST(InstalledWorker, AnInstallWithoutItsWorkerSaysWhereTheWorkerBelongs) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  testsupport::TempFolder root("qn-installed-worker");
  const InstallTree tree(root.path());
  w.core().use_worker_beside(tree.bindir);
  EXPECT_FALSE(w.st().install.job_worker().program);
  EXPECT_TRUE(w.logged_starting("install jobs cannot run: the install worker " +
                                tree.worker.string() + " cannot be opened: "))
      << ::testing::PrintToString(w.core().log_messages());
}

}  // namespace
}  // namespace launcher
