#pragma once

// What start-up makes once and nothing replaces: the data folder, the
// computer the launcher runs on and the gateway. No locks: none of it
// changes after start-up.

#include <filesystem>
#include <memory>

namespace gateway {
class Gateway;
}
namespace qn::system {
class Computer;
}

namespace launcher {

struct CoreRoom {
  CoreRoom(std::filesystem::path data_dir, std::unique_ptr<qn::system::Computer> computer,
           std::shared_ptr<const gateway::Gateway> gateway);
  CoreRoom(const CoreRoom&) = delete;
  CoreRoom& operator=(const CoreRoom&) = delete;
  ~CoreRoom();

  const std::filesystem::path data_dir;
  // Start at sign-in, the runtimes and the description of the system.
  const std::unique_ptr<qn::system::Computer> computer;
  // Absent when not even the production gateway could be set up.
  const std::shared_ptr<const gateway::Gateway> gateway;
};

// The default install folder: "client" in the data folder.
std::filesystem::path default_install_dir(const std::filesystem::path& data_dir);

}  // namespace launcher
