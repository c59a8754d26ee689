#include "lent_places.h"

#include "engine/layout.h"
#include "engine/plan.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"

namespace engine {

FirstContents::FirstContents(const manifest::FileTable& files,
                             const std::vector<std::uint32_t>& first,
                             const std::function<bool(std::size_t)>& wanted)
    : set_(ContentOf{&files}, files.size()) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (first[i] == i && wanted(i)) (void)set_.insert(i + 1);
  }
}

base::Result<LentPlaces, EngineError> LentPlaces::find(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t target_build,
    const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
    const std::function<bool(std::size_t)>& wanted, bool keep_places, const LentBefore* before) {
  LentPlaces lent;
  lent.lent_.assign(files.size(), kNone);
  const FirstContents contents(files, first, wanted);
  if (before != nullptr && !keep_places) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (first[i] == i && wanted(i) && (*before->lends)[i]) lent.lent_[i] = 0;
    }
  }

  // What the build being read has lent, taken back when its manifest turns
  // out not to be proven.
  std::vector<std::uint32_t> added;
  std::size_t places_before = 0;
  std::size_t paths_before = 0;
  const auto take_back = [&] {
    for (std::uint32_t k : added) lent.lent_[k] = kNone;
    added.clear();
    lent.path_starts_.resize(places_before);
    lent.builds_.resize(places_before);
    lent.paths_.resize(paths_before);
  };
  const std::vector<std::uint64_t> builds = TRY(list_builds(root));
  for (std::uint64_t build : builds) {
    if (build == target_build || (before != nullptr && !keep_places && build == before->build)) {
      continue;
    }
    const std::filesystem::path folder = build_dir(root, build);
    places_before = lent.path_starts_.size();
    paths_before = lent.paths_.size();
    const std::optional<manifest::Manifest> proven = TRY(visit_saved_build(
        config, root, build,
        [&](const manifest::FileView& file) {
          const std::optional<std::size_t> wanted_file = contents.find(file.digest);
          if (!wanted_file || lent.lent_[*wanted_file] != kNone) return;
          if (!is_plain_file_of_size(folder / file.path, file.size)) return;
          std::uint32_t place = 0;
          if (keep_places) {
            place = static_cast<std::uint32_t>(lent.path_starts_.size());
            lent.path_starts_.push_back(static_cast<std::uint32_t>(lent.paths_.size()));
            lent.builds_.push_back(build);
            lent.paths_ += file.path;
          }
          lent.lent_[*wanted_file] = place;
          added.push_back(static_cast<std::uint32_t>(*wanted_file));
        },
        take_back));
    if (!proven) take_back();
    added.clear();
  }
  lent.paths_.shrink_to_fit();
  return lent;
}

std::filesystem::path LentPlaces::place_of(const std::filesystem::path& root, std::size_t i) const {
  const std::uint32_t place = lent_[i];
  const std::size_t begin = path_starts_[place];
  const std::size_t end = place + 1 < path_starts_.size() ? path_starts_[place + 1] : paths_.size();
  return build_dir(root, builds_[place]) / std::string_view(paths_).substr(begin, end - begin);
}

}  // namespace engine
