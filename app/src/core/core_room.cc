/*
 * Builds the room that owns the data folder's path and the computer and shares the gateway, which
 * may be null: its users test it first.
 */
#include "launcher/core/core_room.h"

#include "gateway/gateway.h"
#include "system/computer.h"

namespace launcher {

CoreRoom::CoreRoom(std::filesystem::path data_dir_in,
                   std::unique_ptr<qn::system::Computer> computer_in,
                   std::shared_ptr<const gateway::Gateway> gateway_in)
    : data_dir(std::move(data_dir_in)),
      computer(std::move(computer_in)),
      gateway(std::move(gateway_in)) {}

// Defined here, where Computer is a complete type, as deleting through the unique_ptr needs.
CoreRoom::~CoreRoom() = default;

std::filesystem::path default_install_dir(const std::filesystem::path& data_dir) {
  return data_dir / "client";
}

}  // namespace launcher
