/*
 * Reads facts about a Windows machine from the registry: whether WebView2 and a recent enough VC
 * runtime are installed, a one-line system description and the display adapters. The lookups share
 * no state, and windows_prerequisites combines the two version searches. A value that cannot be
 * read leads to the next place, a shorter text or an absent result, not to an error. The
 * description and adapter texts pass through strip_controls, while version strings are only
 * trimmed.
 */
#include "system/windows_facts.h"

#include <algorithm>
#include <array>

#include "platform/text.h"
#include "system/strip_controls.h"

namespace qn::system {
namespace {

constexpr std::string_view kWebView2Client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::uint32_t kVcMinMajor = 14;
constexpr std::uint32_t kVcMinMinor = 40;
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kDisplayClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr std::size_t kMaxGraphics = 4;

std::string_view drop_leading_vs(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

struct MajorMinor {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// "v14.40.33810.00" -> 14, 40; the pieces after the second are not read.
std::optional<MajorMinor> parse_version_text(std::string_view text) {
  text = drop_leading_vs(platform::trim_white_space(text));
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first_dot + 1);
  const std::size_t second_dot = rest.find('.');
  auto major = parse_plain_u32(text.substr(0, first_dot));
  // Without a second dot, second_dot is npos and substr takes all of the rest, so "14.40" reads
  // the same as "14.40.33810".
  auto minor = parse_plain_u32(rest.substr(0, second_dot));
  if (!major || !minor) return std::nullopt;
  return MajorMinor{*major, *minor};
}

std::optional<VcRuntimeVersion> vc_place(const Registry& registry, std::string_view key) {
  constexpr RegistryRoot kRoot = RegistryRoot::LocalMachine;
  // A missing value is unequal to 1 too, so a place without "Installed" is skipped.
  if (registry.read_dword(kRoot, key, "Installed") != 1u) return std::nullopt;
  const std::optional<std::string> text = registry.read_string(kRoot, key, "Version");
  const auto major = registry.read_dword(kRoot, key, "Major");
  const auto minor = registry.read_dword(kRoot, key, "Minor");
  MajorMinor version;
  if (major && minor) {
    version = MajorMinor{*major, *minor};
  } else {
    // Without both numbers the text decides, and without a text that
    // reads, the place is skipped.
    const auto parsed = text ? parse_version_text(*text) : std::nullopt;
    if (!parsed) return std::nullopt;
    version = *parsed;
  }
  // The stored text is preferred for display even when the numbers came from "Major" and "Minor";
  // only without it is "14.40" put together from them.
  const std::string shown =
      text ? *text : std::to_string(version.major) + "." + std::to_string(version.minor);
  return VcRuntimeVersion{version.major, version.minor,
                          std::string(drop_leading_vs(platform::trim_white_space(shown)))};
}

}  // namespace

// Accepts decimal digits after at most one plus sign. An empty text, a lone "+", white space, a
// minus sign or a value above 4294967295 gives none.
std::optional<std::uint32_t> parse_plain_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot overflow however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> webview2_version(const Registry& registry) {
  const std::string client(kWebView2Client);
  const std::array<std::pair<RegistryRoot, std::string>, 3> places = {{
      {RegistryRoot::LocalMachine,
       "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + client},
      {RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + client},
      {RegistryRoot::CurrentUser, "Software\\Microsoft\\EdgeUpdate\\Clients\\" + client},
  }};
  // The first place with a usable version wins, so machine-wide installs come before the user's
  // own.
  for (const auto& [root, key] : places) {
    auto pv = registry.read_string(root, key, "pv");
    if (!pv) continue;
    const std::string_view trimmed = platform::trim_white_space(*pv);
    // An empty or all-zero version counts as not installed, and the search goes on to the next
    // place.
    if (trimmed.empty() || trimmed == "0.0.0.0") continue;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<VcRuntimeVersion> vc_runtime_version(const Registry& registry) {
  constexpr std::array<std::string_view, 2> places = {
      "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
      "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64"};
  std::optional<VcRuntimeVersion> best;
  for (std::string_view key : places) {
    auto place = vc_place(registry, key);
    if (!place) continue;
    // The major number decides first, so 15.0 beats 14.44. On a tie the earlier place stays,
    // because both comparisons are strict.
    if (!best || place->major > best->major ||
        (place->major == best->major && place->minor > best->minor)) {
      best = std::move(place);
    }
  }
  return best;
}

// 14.40 passes and 14.39 does not; a higher major passes whatever its minor.
bool vc_runtime_new_enough(const VcRuntimeVersion& version) {
  return version.major > kVcMinMajor ||
         (version.major == kVcMinMajor && version.minor >= kVcMinMinor);
}

Prerequisites windows_prerequisites(const Registry& registry) {
  Prerequisites found;
  found.web_view.version = webview2_version(registry);
  found.web_view.present = found.web_view.version.has_value();
  // The version is filled in even when it is too old, so a version with present false means an
  // outdated runtime, and no version means none was found.
  if (auto vc = vc_runtime_version(registry)) {
    found.runtime.version = vc->text;
    found.runtime.present = vc_runtime_new_enough(*vc);
  }
  return found;
}

std::string windows_description(const Registry& registry) {
  constexpr RegistryRoot kRoot = RegistryRoot::LocalMachine;
  std::string name =
      registry.read_string(kRoot, kCurrentVersionKey, "ProductName").value_or("Windows");
  const std::string build =
      registry.read_string(kRoot, kCurrentVersionKey, "CurrentBuildNumber").value_or("");
  // Windows 11 still calls itself "Windows 10" in ProductName, and its builds start at 22000.
  // "Windows 10 Pro" with build 22631 therefore becomes "Windows 11 Pro"; a name without "Windows
  // 10" stays as it is.
  if (auto number = parse_plain_u32(build); number && *number >= 22000) {
    if (std::size_t at = name.find("Windows 10"); at != std::string::npos) {
      name.replace(at, 10, "Windows 11");
    }
  }
  std::string text = name;
  if (auto display = registry.read_string(kRoot, kCurrentVersionKey, "DisplayVersion")) {
    text += " " + *display;
  }
  if (!build.empty()) {
    // The revision is added only when it can be read: "(build 22631.3007)" with it, "(build
    // 22631)" without.
    if (auto ubr = registry.read_dword(kRoot, kCurrentVersionKey, "UBR")) {
      text += " (build " + build + "." + std::to_string(*ubr) + ")";
    } else {
      text += " (build " + build + ")";
    }
  }
  return strip_controls(text);
}

std::vector<std::string> windows_graphics(const Registry& registry) {
  constexpr RegistryRoot kRoot = RegistryRoot::LocalMachine;
  std::vector<std::string> entries;
  for (const std::string& name : registry.subkeys(kRoot, kDisplayClassKey)) {
    // The limit counts accepted entries, so skipped subkeys do not use it up.
    if (entries.size() == kMaxGraphics) break;
    // Adapters sit in subkeys numbered like "0000"; others under the class key, such as
    // "Properties", describe no adapter.
    const bool four_digits = name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
                               return c >= '0' && c <= '9';
                             });
    if (!four_digits) continue;
    const std::string key = std::string(kDisplayClassKey) + "\\" + name;
    auto description = registry.read_string(kRoot, key, "DriverDesc");
    if (!description) continue;
    std::string entry = *description;
    if (auto version = registry.read_string(kRoot, key, "DriverVersion")) {
      entry += " (driver " + *version + ")";
    }
    entries.push_back(strip_controls(entry));
  }
  return entries;
}

}  // namespace qn::system
