/*
 * Lists the manifests folder, reduces each file name to a build number, and gathers the builds
 * whose folder is missing before deleting both files of each.
 */
#include "orphan_manifests.h"

#include <set>
#include <string>
#include <string_view>

#include "engine/layout.h"
#include "platform/paths.h"

namespace engine {
namespace {

// The build a saved manifest file belongs to, when its name is exactly one
// the engine writes.
std::optional<std::uint64_t> build_of_saved_name(std::string_view name) {
  for (std::string_view suffix : {std::string_view(".json.sig"), std::string_view(".json")}) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    const std::optional<std::uint64_t> build = parse_build_number(stem);
    // Printing the number back must give the same text, so a stem such as 007, even if it parses,
    // is not taken for build 7.
    if (build && std::to_string(*build) == stem) return build;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void remove_orphan_manifests(const std::filesystem::path& root,
                             std::optional<std::uint64_t> current,
                             std::optional<std::uint64_t> previous) {
  auto names = platform::list_folder(manifests_dir(root));
  if (!names) return;
  std::set<std::uint64_t> orphans;
  for (const std::string& name : *names) {
    const std::optional<std::uint64_t> build = build_of_saved_name(name);
    // An absent pointer equals no build, so it protects nothing.
    if (!build || build == current || build == previous) continue;
    auto folder = platform::path_info_no_follow(build_dir(root, *build));
    // A failed look does not prove the folder is gone, so the manifest stays.
    if (folder && folder->kind == platform::PathKind::Missing) orphans.insert(*build);
  }
  // The set holds a build once though both its files may be listed, and both removals are tried
  // even if only one file exists.
  for (std::uint64_t build : orphans) {
    (void)platform::remove_entry(saved_manifest_path(root, build));
    (void)platform::remove_entry(saved_signature_path(root, build));
  }
}

}  // namespace engine
