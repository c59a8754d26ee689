// The real launcher asked to stop in its first moments, before its window's
// loop runs, as a desktop session that ends while the launcher starts asks
// it: it ends as it does once its window runs, by its own way out, with 0.
// The display holds its answer, so the window's loop cannot have run when
// the signal comes.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "held_display.h"
#include "owned_process.h"
#include "testsupport/temp_folder.h"
#include "wait_until.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

// A loaded machine may take long to start the launcher; each wait ends as
// soon as its thing holds.
constexpr std::chrono::seconds kBound{60};

// Whether the system says the process catches `signal`: from the line
// "SigCgt:" of its status, a mask in hexadecimal with bit N-1 for signal N.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1) & 1U) != 0;
  }
  return false;
}

enum class Moment {
  // As soon as the launcher has taken the signals: its first step.
  FirstStep,
  // While it waits for its display: every step of its start but the window.
  AtTheDisplay,
};

struct EarlyStop {
  const char* name;
  Moment moment;
  int signal;
};

void PrintTo(const EarlyStop& stop, std::ostream* out) {
  *out << stop.name;
}

class LauncherStoppedEarly : public ::testing::TestWithParam<EarlyStop> {
 protected:
  // A private home and X server for the whole program.
  static void SetUpTestSuite() {
    home = new testsupport::TempFolder("qn-early-stop", "/tmp");
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home->path() / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home->path() / "xdg-data").c_str(), 1);
    server = new xvfb::Server();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete home;
    home = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server->running()) << server->error(); }

  static testsupport::TempFolder* home;
  static xvfb::Server* server;
};

testsupport::TempFolder* LauncherStoppedEarly::home = nullptr;
xvfb::Server* LauncherStoppedEarly::server = nullptr;

TEST_P(LauncherStoppedEarly, EndsAsWhenItsWindowClosesWithZero) {
  const EarlyStop& stop = GetParam();
  xvfb::HeldDisplay display(server->display());
  ASSERT_TRUE(display.listening()) << display.error();
  const fs::path data = home->path() / stop.name;
  setenv("QN_DATA_DIR", data.c_str(), 1);
  setenv("DISPLAY", display.display().c_str(), 1);

  desktop::OwnedProcess launcher(QN_LAUNCHER_PROGRAM, {});
  ASSERT_TRUE(launcher.started()) << launcher.error();
  const pid_t pid = launcher.pid();
  if (stop.moment == Moment::FirstStep) {
    ASSERT_TRUE(desktop::wait_until(
        kBound, [&] { return launcher.ended() || (catches(pid, SIGTERM) && catches(pid, SIGINT)); },
        std::chrono::milliseconds(1)))
        << "the launcher never took SIGTERM and SIGINT while it started";
    ASSERT_FALSE(launcher.ended()) << launcher.error();
    launcher.signal(stop.signal);
  }
  ASSERT_TRUE(desktop::wait_until(kBound, [&] {
    return launcher.ended() || display.holds_a_program();
  })) << "the launcher did not open its display";
  ASSERT_FALSE(launcher.ended()) << launcher.error();
  if (stop.moment == Moment::AtTheDisplay) launcher.signal(stop.signal);
  display.release();

  ASSERT_TRUE(desktop::wait_until(kBound, [&] { return launcher.ended(); }))
      << "the launcher did not end after signal " << stop.signal;
  EXPECT_EQ(launcher.error(), std::string(QN_LAUNCHER_PROGRAM) + " ended: it exited with code 0");
  // Its start's files are whole: the settings it wrote, and the log's lines.
  EXPECT_TRUE(read_file(data / "launcher.json").ends_with("\"launcher_feed\": \"stable\"\n}"));
  EXPECT_FALSE(fs::exists(data / "launcher.json.tmp"));
  const std::string log = read_file(data / "logs" / "launcher.log");
  EXPECT_NE(log.find(" launcher " QN_VERSION " started\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LauncherStoppedEarly,
    ::testing::Values(EarlyStop{"term_first_step", Moment::FirstStep, SIGTERM},
                      EarlyStop{"int_first_step", Moment::FirstStep, SIGINT},
                      EarlyStop{"term_at_the_display", Moment::AtTheDisplay, SIGTERM},
                      EarlyStop{"int_at_the_display", Moment::AtTheDisplay, SIGINT}),
    [](const ::testing::TestParamInfo<EarlyStop>& param) { return std::string(param.param.name); });

}  // namespace
