#pragma once

// What every window test needs before its first window: a home of its own
// (so the run leaves nothing in the real one), an X server and a WebDriver
// session. Made once per test program and torn down in reverse order.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "testsupport/temp_folder.h"
#include "webdriver.h"
#include "xvfb.h"

namespace webdriver {

class PrivateDesktop {
 public:
  // Points HOME and the XDG folders at a fresh folder, starts Xvfb and the
  // driver. The driver starts the program under test with its own
  // environment, so `prepare` (given the home) sets what the program must
  // see before the driver starts. Check running() before use. Everything it
  // starts is the test program's for its whole life and ends with it.
  explicit PrivateDesktop(
      const std::function<void(const std::filesystem::path& home)>& prepare = {});
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  bool running() const { return display_ && display_->running() && driver_ && driver_->running(); }
  // What did not start, and why.
  std::string error() const;
  const std::filesystem::path& home() const { return home_->path(); }
  Driver& driver() { return *driver_; }

 private:
  std::optional<testsupport::TempFolder> home_;
  std::unique_ptr<xvfb::Server> display_;
  std::unique_ptr<Driver> driver_;
};

// The desktop as a test program's global environment: `slot` names the
// program's driver while the tests run.
class DesktopEnvironment : public ::testing::Environment {
 public:
  using Prepare = std::function<void(const std::filesystem::path& home)>;
  explicit DesktopEnvironment(Driver*& slot, Prepare prepare = {})
      : slot_(slot), prepare_(std::move(prepare)) {}

  void SetUp() override {
    desktop_ = std::make_unique<PrivateDesktop>(prepare_);
    ASSERT_TRUE(desktop_->running()) << desktop_->error();
    slot_ = &desktop_->driver();
  }
  void TearDown() override {
    slot_ = nullptr;
    desktop_.reset();
  }

 private:
  Driver*& slot_;
  Prepare prepare_;
  std::unique_ptr<PrivateDesktop> desktop_;
};

}  // namespace webdriver
