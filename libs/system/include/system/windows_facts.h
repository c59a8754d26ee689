#pragma once

// What the launcher reads about a Windows computer from its registry: the
// two runtimes, the Windows version and the graphics adapters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/prerequisites.h"
#include "system/registry.h"

namespace qn::system {

// The WebView2 runtime's version: the first of its three places whose "pv"
// is set, not blank and not 0.0.0.0, trimmed.
std::optional<std::string> webview2_version(const Registry& registry);

struct VcRuntimeVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string text;
};

// The better of the two places of the x64 Visual C++ runtime that say
// Installed = 1; on equal versions the first place stays.
std::optional<VcRuntimeVersion> vc_runtime_version(const Registry& registry);

// The game needs 14.40 or later.
bool vc_runtime_new_enough(const VcRuntimeVersion& version);

Prerequisites windows_prerequisites(const Registry& registry);

// "Windows 11 Pro 23H2 (build 22631.4460)" and the like, through
// strip_controls.
std::string windows_description(const Registry& registry);

// At most four display adapters: "{description}" or "{description} (driver
// {version})", through strip_controls.
std::vector<std::string> windows_graphics(const Registry& registry);

// An unsigned 32-bit decimal number with an optional leading "+" and
// nothing else.
std::optional<std::uint32_t> parse_plain_u32(std::string_view text);

}  // namespace qn::system
