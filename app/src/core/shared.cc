/*
 * Gathers the launcher's starting state in one object: the parts handed in, the built-in trusted
 * keys, and the checking view as the first view.
 */
#include "launcher/core/shared.h"

#include "launcher/install/engine_context.h"
#include "launcher/page/views.h"

namespace launcher {

Shared::Shared(std::filesystem::path data_dir_in, std::unique_ptr<gateway::SessionStore> store,
               std::shared_ptr<engine::BandwidthLimiter> limiter_in,
               std::unique_ptr<qn::system::Computer> computer_in, LauncherSettings settings_in,
               std::shared_ptr<const gateway::Gateway> gateway_in)
    : data_dir(std::move(data_dir_in)),
      trusted_keys(built_in_trusted_keys()),
      session(std::move(store)),
      limiter(std::move(limiter_in)),
      computer(std::move(computer_in)),
      settings(std::move(settings_in)),
      view(checking_view()),
      gateway(std::move(gateway_in)) {}

// engine_config spells out the same "client" folder itself when the settings name no install
// folder, so the two have to change together.
std::filesystem::path default_install_dir(const std::filesystem::path& data_dir) {
  return data_dir / "client";
}

}  // namespace launcher
