// qn-world: the local world of the demo and the end-to-end tests, on
// 127.0.0.1: a gateway, a download server and the builds a publisher signed
// with the world's test key.
//
//   qn-world --root DIR [--ready FILE] [--seconds N] [--polls N | --confirm-by-hand]
//            [--client FILE] [--installer FILE]
//
// Publishes into DIR/published (emptied first), proves what it published,
// starts its servers (downloads, gateway, the web site's news), then writes
// the shell assignments QN_GATEWAY, QN_DL_BASE, QN_UPDATE_BASE, QN_NEWS_FEED and the world's
// own facts to FILE (or standard output). Serves until SIGINT or SIGTERM, or
// for N seconds (0: stop right after the ready file). A browser sign-in is
// granted after N "pending" polls, or with --confirm-by-hand only once a
// person confirmed its code on the gateway's pairing page.

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "world/game_build.h"
#include "world/publish.h"
#include "world/ready_file.h"
#include "world/world.h"

namespace {

int usage() {
  std::cerr << "usage: qn-world --root DIR [--ready FILE] [--seconds N] "
               "[--polls N | --confirm-by-hand] [--client FILE] [--installer FILE]\n";
  return 2;
}

std::optional<long> number(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stol(text);
}

}  // namespace

int main(int argc, char** argv) {
  world::WorldOptions options;
  options.client_program = QN_WORLD_CLIENT;
  options.installer_program = QN_WORLD_INSTALLER;
  std::string ready;
  std::optional<long> seconds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--confirm-by-hand") {
      options.grant_when_confirmed = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--root") {
      options.root = value;
    } else if (arg == "--ready") {
      ready = value;
    } else if (arg == "--client") {
      options.client_program = value;
    } else if (arg == "--installer") {
      options.installer_program = value;
    } else if (arg == "--seconds") {
      seconds = number(value);
      if (!seconds) return usage();
    } else if (arg == "--polls") {
      const auto polls = number(value);
      if (!polls) return usage();
      options.polls_before_grant = static_cast<int>(*polls);
    } else {
      return usage();
    }
  }
  if (options.root.empty()) return usage();

  // Blocked before any server thread exists, so the signals reach only the
  // wait below and no handler ever runs inside a server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto started = world::World::start(options);
  if (!started) {
    std::cerr << "qn-world: " << started.error() << "\n";
    return 1;
  }
  const world::World& running = **started;
  const std::string text = world::ready_text(running.assignments());
  if (ready.empty()) {
    std::cout << text << std::flush;
  } else {
    auto written = world::write_ready_file(ready, text);
    if (!written) {
      std::cerr << "qn-world: " << written.error() << "\n";
      return 1;
    }
  }
  std::cerr << "qn-world: gateway " << running.gateway_address() << ", downloads "
            << running.download_base() << ", sign in as " << world::kDemoEmail << " / "
            << world::kDemoPassword << "\n";
  for (const world::ChannelBuild& build : world::channel_builds()) {
    std::cerr << "qn-world: " << build.channel << " build " << build.build << " (" << build.version
              << ") at " << running.download_base() << world::manifest_path(build.channel) << "\n";
  }

  if (seconds) {
    const timespec limit{static_cast<std::time_t>(*seconds), 0};
    sigtimedwait(&signals, nullptr, &limit);
  } else {
    int received = 0;
    sigwait(&signals, &received);
  }
  return 0;
}
