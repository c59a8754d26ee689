// qn-gateway: the local gateway of the demo world, on 127.0.0.1.
//
//   qn-gateway [--ready FILE] [--download-base URL] [--polls N]
//              [--account EMAIL:PASSWORD[:DISPLAY NAME]]...
//
// Writes QN_GATEWAY=http://127.0.0.1:PORT to FILE (or standard output) once
// it listens, and serves until it receives SIGINT or SIGTERM. Without
// --account it knows one account, player@quennith.example with the password
// "demo". A pairing is granted after N "pending" polls (default 2).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fakegateway/fake_gateway.h"

namespace {

int usage() {
  std::cerr << "usage: qn-gateway [--ready FILE] [--download-base URL] [--polls N] "
               "[--account EMAIL:PASSWORD[:DISPLAY NAME]]...\n";
  return 2;
}

bool parse_account(const std::string& text, fakegateway::Account& out) {
  const auto first = text.find(':');
  if (first == std::string::npos || first == 0) return false;
  const auto second = text.find(':', first + 1);
  out.email = text.substr(0, first);
  out.account = out.email;
  out.password =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) out.display_name = text.substr(second + 1);
  return !out.password.empty();
}

}  // namespace

int main(int argc, char** argv) {
  fakegateway::Options options;
  std::string ready;
  std::vector<fakegateway::Account> accounts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--ready") {
      ready = value;
    } else if (arg == "--download-base") {
      options.download_base = value;
    } else if (arg == "--polls") {
      options.polls_before_grant = std::atoi(value.c_str());
    } else if (arg == "--account") {
      fakegateway::Account account;
      if (!parse_account(value, account)) return usage();
      accounts.push_back(std::move(account));
    } else {
      return usage();
    }
  }
  if (accounts.empty()) {
    fakegateway::Account account;
    account.account = "player";
    account.email = "player@quennith.example";
    account.password = "demo";
    account.display_name = "Demo Player";
    account.house = 7;
    accounts.push_back(std::move(account));
  }

  // Wait for the signal synchronously: no handler runs inside the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  options.server.handler_bound = std::chrono::milliseconds(60000);
  fakegateway::FakeGateway gateway(options);
  for (auto& account : accounts) gateway.add_account(std::move(account));

  const std::string line = "QN_GATEWAY=" + gateway.address() + "\n";
  if (ready.empty()) {
    std::cout << line << std::flush;
  } else {
    const std::string partial = ready + ".tmp";
    {
      std::ofstream out(partial, std::ios::trunc);
      out << line;
      if (!out) {
        std::cerr << "qn-gateway: cannot write " << partial << "\n";
        return 1;
      }
    }
    if (std::rename(partial.c_str(), ready.c_str()) != 0) {
      std::cerr << "qn-gateway: cannot write " << ready << "\n";
      return 1;
    }
  }

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
