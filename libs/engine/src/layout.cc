/*
 * Fixes where a channel's builds, staging area and saved manifests lie, and reads build numbers
 * back from folder names. The path functions only join names and touch no disk; list_builds is the
 * one that reads a folder. Builds are written in plain decimal, which parse_build_number has to
 * keep accepting for list_builds to find them.
 */
#include "engine/layout.h"

#include <algorithm>
#include <string>

#include "platform/paths.h"
#include "platform/text.h"

namespace engine {

std::filesystem::path channel_root(const std::filesystem::path& install_dir,
                                   std::string_view channel) {
  return install_dir / std::string(channel);
}

std::filesystem::path builds_dir(const std::filesystem::path& root) {
  return root / "builds";
}
std::filesystem::path staging_dir(const std::filesystem::path& root) {
  return root / "staging";
}
std::filesystem::path manifests_dir(const std::filesystem::path& root) {
  return root / "manifests";
}

std::filesystem::path build_dir(const std::filesystem::path& root, std::uint64_t build) {
  return builds_dir(root) / std::to_string(build);
}

std::filesystem::path saved_manifest_path(const std::filesystem::path& root, std::uint64_t build) {
  return manifests_dir(root) / (std::to_string(build) + ".json");
}

std::filesystem::path saved_signature_path(const std::filesystem::path& root, std::uint64_t build) {
  return manifests_dir(root) / (std::to_string(build) + ".json.sig");
}

// Gives nothing for empty text, a lone plus, any other character or a number beyond 64 bits. Both
// +7 and 007 read as 7.
std::optional<std::uint64_t> parse_build_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product would wrap. After 1844674407370955161 a 5 still
    // fits and gives the largest value, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

base::Result<std::vector<std::uint64_t>, EngineError> list_builds(
    const std::filesystem::path& root) {
  auto names = platform::list_folder(builds_dir(root));
  if (!names) {
    // A channel without a builds folder simply has no builds.
    if (names.error().is_not_found()) return std::vector<std::uint64_t>{};
    return base::fail(EngineError::io("listing builds", names.error()));
  }
  std::vector<std::uint64_t> builds;
  for (const std::string& name : *names) {
    if (!platform::is_valid_utf8(name)) continue;
    if (auto build = parse_build_number(name)) builds.push_back(*build);
  }
  // By number, so 9 comes before 10. LentPlaces::find relies on this order to let the lowest build
  // lend first.
  std::sort(builds.begin(), builds.end());
  return builds;
}

}  // namespace engine
