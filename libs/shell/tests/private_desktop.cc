/*
 * Builds a window test's surroundings in order of dependence: folder and environment variables,
 * then the display, then the driver, which is created only if the display runs. error() checks the
 * stages in that order and names the first that failed.
 */
#include "private_desktop.h"

#include <stdlib.h>

namespace webdriver {

PrivateDesktop::PrivateDesktop(
    const std::function<void(const std::filesystem::path& home)>& prepare) {
  // Under /tmp whatever TMPDIR says: sockets live below the runtime folder,
  // and their paths must stay short.
  home_.emplace("qn-window-test", "/tmp");
  const std::filesystem::path& home = home_->path();
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "xdg-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // Runs after the variables above are set, so it can still override them, and before either
  // process starts.
  if (prepare) prepare(home);
  display_ = std::make_unique<xvfb::Server>();
  if (display_->running()) driver_ = std::make_unique<Driver>();
}

std::string PrivateDesktop::error() const {
  // Must come first: driver_ is null when the display failed.
  if (!display_->running()) return "the private display did not start: " + display_->error();
  if (!driver_->running()) return "the driver did not start: " + driver_->error();
  return "";
}

PrivateDesktop::~PrivateDesktop() {
  driver_.reset();
  display_.reset();
  home_.reset();
}

}  // namespace webdriver
