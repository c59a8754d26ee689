#include "engine/plan.h"

#include "base/handle_set.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "platform/paths.h"

namespace engine {

bool is_plain_file_of_size(const std::filesystem::path& path, std::uint64_t size) {
  auto info = platform::path_info_no_follow(path);
  return info && info->kind == platform::PathKind::kFile && info->size == size;
}

base::Result<ReuseMap, EngineError> reuse_sources(const EngineConfig& config,
                                                  const std::filesystem::path& root,
                                                  std::uint64_t target_build) {
  const std::vector<std::uint64_t> builds = TRY(list_builds(root));
  ReuseMap map;
  // What the build being read has added, taken back when its manifest turns
  // out not to be proven. Keys stay where they are while the map grows.
  std::vector<const std::string*> added;
  const auto take_back = [&] {
    for (const std::string* key : added) {
      const std::string content = *key;
      map.erase(content);
    }
    added.clear();
  };
  for (std::uint64_t build : builds) {
    if (build == target_build) continue;
    const std::filesystem::path folder = build_dir(root, build);
    const std::optional<manifest::Manifest> proven = TRY(visit_saved_build(
        config, root, build,
        [&](const manifest::FileEntry& file) {
          if (map.count(file.sha256) != 0) return;
          std::filesystem::path place = folder / file.path;
          if (!is_plain_file_of_size(place, file.size)) return;
          added.push_back(
              &map.emplace(file.sha256, ReuseSource{place.native(), file.size}).first->first);
        },
        take_back));
    if (!proven) take_back();
    added.clear();
  }
  return map;
}

void plan_each(const std::vector<manifest::FileEntry>& files,
               const std::filesystem::path& build_dir, const LendSource& lend,
               const std::function<void(std::size_t, FileAction&&)>& each) {
  // The first file of each content; handles are positions plus one.
  const auto content_of = [&](std::uint64_t handle) -> std::string_view {
    return files[handle - 1].sha256;
  };
  base::HandleSet seen(content_of, files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const manifest::FileEntry& file = files[i];
    if (is_plain_file_of_size(build_dir / file.path, file.size)) {
      (void)seen.insert(i + 1);
      each(i, FileAction::in_place());
      continue;
    }
    if (const std::uint64_t earlier = seen.find(file.sha256); earlier != 0) {
      each(i, FileAction::same(earlier - 1));
      continue;
    }
    (void)seen.insert(i + 1);
    if (std::optional<std::string> source = lend(file.sha256)) {
      each(i, FileAction::reuse(std::move(*source)));
    } else {
      each(i, FileAction::download());
    }
  }
}

std::vector<FileAction> plan_files(const std::vector<manifest::FileEntry>& files,
                                   const std::filesystem::path& build_dir, ReuseMap reuse) {
  std::vector<FileAction> plan;
  plan.reserve(files.size());
  // A content is lent to its first file only (later ones copy that file),
  // so each source text moves into the plan instead of being copied.
  plan_each(
      files, build_dir,
      [&](const std::string& sha256) -> std::optional<std::string> {
        auto lent = reuse.find(sha256);
        if (lent == reuse.end()) return std::nullopt;
        return std::move(lent->second.path);
      },
      [&](std::size_t, FileAction&& action) { plan.push_back(std::move(action)); });
  return plan;
}

std::filesystem::path part_path(const std::filesystem::path& root, std::string_view sha256) {
  return staging_dir(root) / (std::string(sha256) + ".part");
}

std::uint64_t missing_bytes(const std::filesystem::path& root, const manifest::FileEntry& file) {
  std::uint64_t have = 0;
  if (auto info = platform::path_info(part_path(root, file.sha256));
      info && info->kind != platform::PathKind::kMissing) {
    have = info->size;
  }
  return have < file.size ? file.size - have : 0;
}

std::uint64_t bytes_to_download(const std::filesystem::path& root,
                                const std::vector<manifest::FileEntry>& files,
                                const std::vector<FileAction>& plan) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < files.size() && i < plan.size(); ++i) {
    if (plan[i].kind == FileAction::Kind::Download) sum += missing_bytes(root, files[i]);
  }
  return sum;
}

std::uint64_t link_bytes(const std::vector<manifest::FileEntry>& files,
                         const std::vector<FileAction>& plan) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < files.size() && i < plan.size(); ++i) {
    if (plan[i].kind == FileAction::Kind::Reuse || plan[i].kind == FileAction::Kind::SameAs) {
      sum += files[i].size;
    }
  }
  return sum;
}

}  // namespace engine
