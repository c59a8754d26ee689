#include "engine/plan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "base/handle_set.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/verify_files.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace engine {

bool is_plain_file_of_size(const std::filesystem::path& path, std::uint64_t size) {
  auto info = platform::path_info_no_follow(path);
  return info && info->kind == platform::PathKind::File && info->size == size;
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
        [&](const manifest::FileView& file) {
          std::string content = file.sha256();
          if (map.count(content) != 0) return;
          std::filesystem::path place = folder / file.path;
          if (!is_plain_file_of_size(place, file.size)) return;
          added.push_back(&map.emplace(std::move(content), ReuseSource{place.native(), file.size})
                               .first->first);
        },
        take_back));
    if (!proven) take_back();
    added.clear();
  }
  return map;
}

std::vector<std::uint32_t> first_of_contents(const manifest::FileTable& files) {
  // Handles are positions plus one.
  const auto content_of = [&](std::uint64_t handle) -> std::string_view {
    return files.digest(handle - 1).key();
  };
  // Positions fit 32 bits, and the number of files is known: a quarter of
  // the memory of the set's default words and fill.
  base::HandleSet<decltype(content_of), std::uint32_t> seen(content_of, files.size(),
                                                            base::SlotFill::SevenEighths);
  std::vector<std::uint32_t> first(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uint64_t earlier = seen.insert(i + 1);
    first[i] = static_cast<std::uint32_t>(earlier != 0 ? earlier - 1 : i);
  }
  return first;
}

namespace {

// The files one looking thread takes at a time: enough that taking them
// costs nothing beside the looks, few enough that the threads end together.
constexpr std::size_t kLookBatch = 256;

// For each file, whether its place is a plain file of its size. A look is a
// system call that waits on the file system alone, so the looks of a build
// of many files are shared among as many threads as a verification uses;
// each answer depends on its own file only.
std::vector<std::uint8_t> look_at_places(const manifest::FileTable& files,
                                         const std::filesystem::path& build_dir) {
  std::vector<std::uint8_t> found(files.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto look = [&] {
    for (std::size_t start = next.fetch_add(kLookBatch); start < files.size();
         start = next.fetch_add(kLookBatch)) {
      const std::size_t end = std::min(files.size(), start + kLookBatch);
      for (std::size_t i = start; i < end; ++i) {
        found[i] = is_plain_file_of_size(build_dir / files.path(i), files.size_of(i)) ? 1 : 0;
      }
    }
  };
  const std::size_t workers = hash_workers((files.size() + kLookBatch - 1) / kLookBatch);
  std::vector<platform::Thread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t w = 1; w < workers; ++w) {
    helpers.push_back(platform::spawn_thread("plan", platform::kJobThreadStackBytes, look));
  }
  look();
  for (platform::Thread& helper : helpers) helper.join();
  return found;
}

}  // namespace

// The first file of a content is never SameAs (nothing comes before it),
// so it is always the one a later file of that content copies: the rule's
// "earlier file not itself SameAs" is the first file.
std::vector<FileAction::Kind> plan_kinds(const manifest::FileTable& files,
                                         const std::filesystem::path& build_dir,
                                         const std::vector<std::uint32_t>& first,
                                         const std::function<bool(std::size_t)>& lends,
                                         Places places) {
  if (places == Places::Look) {
    auto folder = platform::path_kind_no_follow(build_dir);
    if (folder && *folder == platform::PathKind::Missing) places = Places::AllAbsent;
  }
  const std::vector<std::uint8_t> in_place =
      places == Places::Look ? look_at_places(files, build_dir) : std::vector<std::uint8_t>();
  std::vector<FileAction::Kind> kinds(files.size(), FileAction::Kind::Download);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (places == Places::Look && in_place[i] != 0) {
      kinds[i] = FileAction::Kind::InPlace;
    } else if (first[i] != i) {
      kinds[i] = FileAction::Kind::SameAs;
    } else if (lends(i)) {
      kinds[i] = FileAction::Kind::Reuse;
    }
  }
  return kinds;
}

std::vector<FileAction> plan_files(const manifest::FileTable& files,
                                   const std::filesystem::path& build_dir, ReuseMap reuse,
                                   Places places) {
  const std::vector<std::uint32_t> first = first_of_contents(files);
  const std::vector<FileAction::Kind> kinds = plan_kinds(
      files, build_dir, first, [&](std::size_t i) { return reuse.count(files[i].sha256()) != 0; },
      places);
  std::vector<FileAction> plan;
  plan.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    switch (kinds[i]) {
      case FileAction::Kind::InPlace:
        plan.push_back(FileAction::in_place());
        break;
      case FileAction::Kind::SameAs:
        plan.push_back(FileAction::same(first[i]));
        break;
      case FileAction::Kind::Reuse:
        // A content is lent to its first file only (later ones copy that
        // file), so each source text moves into the plan.
        plan.push_back(FileAction::reuse(std::move(reuse.find(files[i].sha256())->second.path)));
        break;
      case FileAction::Kind::Download:
        plan.push_back(FileAction::download());
        break;
    }
  }
  return plan;
}

std::filesystem::path part_path(const std::filesystem::path& root, std::string_view sha256) {
  return staging_dir(root) / (std::string(sha256) + ".part");
}

std::uint64_t missing_bytes(const std::filesystem::path& root, const manifest::FileView& file) {
  std::uint64_t have = 0;
  if (auto info = platform::path_info(part_path(root, file.sha256()));
      info && info->kind != platform::PathKind::Missing) {
    have = info->size;
  }
  return have < file.size ? file.size - have : 0;
}

namespace {

std::vector<FileAction::Kind> kinds_of(const std::vector<FileAction>& plan) {
  std::vector<FileAction::Kind> kinds;
  kinds.reserve(plan.size());
  for (const FileAction& action : plan) kinds.push_back(action.kind);
  return kinds;
}

}  // namespace

std::uint64_t bytes_to_download(const std::filesystem::path& root, const manifest::FileTable& files,
                                const std::vector<FileAction::Kind>& plan) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < files.size() && i < plan.size(); ++i) {
    if (plan[i] == FileAction::Kind::Download) sum += missing_bytes(root, files[i]);
  }
  return sum;
}

std::uint64_t bytes_to_download(const std::filesystem::path& root, const manifest::FileTable& files,
                                const std::vector<FileAction>& plan) {
  return bytes_to_download(root, files, kinds_of(plan));
}

std::uint64_t link_bytes(const manifest::FileTable& files,
                         const std::vector<FileAction::Kind>& plan) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < files.size() && i < plan.size(); ++i) {
    if (plan[i] == FileAction::Kind::Reuse || plan[i] == FileAction::Kind::SameAs) {
      sum += files.size_of(i);
    }
  }
  return sum;
}

std::uint64_t link_bytes(const manifest::FileTable& files, const std::vector<FileAction>& plan) {
  return link_bytes(files, kinds_of(plan));
}

}  // namespace engine
