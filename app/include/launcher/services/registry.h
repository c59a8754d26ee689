#pragma once

// The launcher's only road to the system registry, and what it reads there:
// the runtimes on this computer and the start-at-sign-in entry.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "launcher/payloads.h"

namespace launcher {

enum class RegistryRoot { LocalMachine, CurrentUser };

// Reads answer none rather than fail; writes report the system's message.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::optional<std::string> read_text(RegistryRoot root, std::string_view key,
                                               std::string_view name) const = 0;
  virtual std::optional<std::uint32_t> read_number(RegistryRoot root, std::string_view key,
                                                   std::string_view name) const = 0;
  virtual std::vector<std::string> subkeys(RegistryRoot root, std::string_view key) const = 0;
  virtual base::Result<void, std::string> write_text(RegistryRoot root, std::string_view key,
                                                     std::string_view name,
                                                     std::string_view value) = 0;
  // A missing value counts as deleted.
  virtual base::Result<void, std::string> delete_value(RegistryRoot root, std::string_view key,
                                                       std::string_view name) = 0;
};

// The registry of a system that has none: every read is empty and every
// write fails, so nothing pretends to have been stored.
std::unique_ptr<Registry> system_registry();

// The two runtimes, "webview2" then "vc_runtime", with a notice when the
// Visual C++ runtime is missing or too old. Reads only.
ComputerView check_prerequisites(const Registry& registry);

// Whether the per-user start-at-sign-in entry names `program`.
bool run_value_matches(const Registry& registry, const std::filesystem::path& program);

// Writes (on) or deletes (off) that entry.
base::Result<void, std::string> write_run_value(Registry& registry,
                                                const std::filesystem::path& program, bool on);

}  // namespace launcher
