/*
 * Finds which contents of a target manifest are already held by other installed builds, and where.
 * LentPlaces::find walks the builds from the lowest number up, looks each file's digest up in a
 * FirstContents set and records the first build that has it. What a manifest lends is provisional
 * until that manifest is proven, and is undone otherwise. Records go by position in the file
 * table, so place_of needs the same table that find was given.
 */
#include "lent_places.h"

#include "engine/layout.h"
#include "engine/plan.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"

namespace engine {

FirstContents::FirstContents(const manifest::FileTable& files,
                             const std::vector<std::uint32_t>& first,
                             const std::function<bool(std::size_t)>& wanted)
    : files_(&files), set_(ContentOf{&files}, files.size(), base::SlotFill::SevenEighths) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Handles are positions plus one, because find answers 0 for a content that isn't in the set.
    if (first[i] == i && wanted(i)) (void)set_.insert(i + 1);
  }
}

FirstContents::FirstContents(const manifest::FileTable& files)
    : files_(&files), set_(ContentOf{&files}, files.size(), base::SlotFill::SevenEighths) {
  // An equal content in the set already keeps the earlier file.
  for (std::size_t i = 0; i < files.size(); ++i) (void)set_.insert(i + 1);
}

std::vector<std::uint32_t> FirstContents::firsts() const {
  std::vector<std::uint32_t> first(files_->size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Contents A, B, A give 0, 1, 0. Every content must be in the set: the 0 for an absent one
    // would wrap to 0xFFFFFFFF here.
    first[i] = static_cast<std::uint32_t>(set_.find(files_->digest(i).key()) - 1);
  }
  return first;
}

// Slots are never taken out, so those already stored in `lent_` stay valid. A build whose manifest
// isn't proven may leave a slot that no file points to.
std::uint32_t LentPlaces::build_slot(std::uint64_t build) {
  for (std::size_t b = 0; b < builds_.size(); ++b) {
    if (builds_[b] == build) return static_cast<std::uint32_t>(b);
  }
  builds_.push_back(build);
  return static_cast<std::uint32_t>(builds_.size() - 1);
}

void LentPlaces::add_place(std::size_t i, std::uint64_t build, std::string_view path) {
  path_starts_.push_back(static_cast<std::uint32_t>(paths_.size()));
  path_builds_.push_back(build_slot(build));
  paths_ += path;
  lent_[i] = static_cast<std::uint32_t>(path_starts_.size() - 1);
}

base::Result<LentPlaces, EngineError> LentPlaces::find(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t target_build,
    const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
    const std::function<bool(std::size_t)>& wanted, bool keep_places, const LentBefore* before,
    const LentByCurrent* looked) {
  LentPlaces lent;
  lent.lent_.assign(files.size(), kNone);
  if (before != nullptr && !keep_places) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (first[i] == i && wanted(i) && (*before->lends)[i]) lent.lent_[i] = 0;
    }
  }
  // Looks made for a table of another size can't be matched by position. They are passed over, and
  // that build is read like the others.
  const bool use_looked = keep_places && looked != nullptr && looked->build &&
                          *looked->build != target_build &&
                          looked->same_path.size() == files.size();
  const FirstContents contents(files, first, wanted);

  // What the build being read has lent, taken back when its manifest turns
  // out not to be proven.
  std::vector<std::uint32_t> added;
  std::size_t places_before = 0;
  std::size_t paths_before = 0;
  // Runs when a visit starts over and again when it ends unproven, so it must be harmless to
  // repeat. The contents become free for a later build to lend, and the buffers shrink to their
  // lengths at this build's start, so no place is left half recorded.
  const auto take_back = [&] {
    for (std::uint32_t k : added) lent.lent_[k] = kNone;
    added.clear();
    lent.path_starts_.resize(places_before);
    lent.path_builds_.resize(places_before);
    lent.paths_.resize(paths_before);
  };
  const std::vector<std::uint64_t> builds = TRY(list_builds(root));
  for (std::uint64_t build : builds) {
    if (build == target_build || (before != nullptr && !keep_places && build == before->build)) {
      continue;
    }
    if (use_looked && build == *looked->build) {
      // Its turn, from what the check saw: what an earlier build lends
      // already stays that build's.
      const std::uint32_t slot = lent.build_slot(build);
      lent.checked_slot_ = slot;
      for (std::size_t i = 0; i < files.size(); ++i) {
        // These don't go into `added`: no manifest is read in this branch whose proof could still
        // fail.
        if (looked->same_path[i] && first[i] == i && wanted(i) && lent.lent_[i] == kNone) {
          lent.lent_[i] = kSamePath | slot;
        }
      }
      for (const auto& [i, path] : looked->elsewhere) {
        if (i < files.size() && first[i] == i && wanted(i) && lent.lent_[i] == kNone) {
          lent.add_place(i, build, path);
        }
      }
      continue;
    }
    const std::filesystem::path folder = build_dir(root, build);
    places_before = lent.path_starts_.size();
    paths_before = lent.paths_.size();
    const std::optional<manifest::Manifest> proven = TRY(visit_saved_build(
        config, root, build,
        [&](const manifest::FileView& file) {
          const std::optional<std::size_t> wanted_file = contents.find(file.digest);
          // Both lookups come before the look at the disk, so only files that could still lend
          // cost one. A second file of this build with the same content stops here too.
          if (!wanted_file || lent.lent_[*wanted_file] != kNone) return;
          if (!is_plain_file_of_size(folder / file.path, file.size)) return;
          if (!keep_places) {
            lent.lent_[*wanted_file] = 0;
          } else if (file.path == files.path(*wanted_file)) {
            // Slot 2 is stored as 0x80000002, and place_of masks the top bit off to get the 2
            // back.
            lent.lent_[*wanted_file] = kSamePath | lent.build_slot(build);
          } else {
            lent.add_place(*wanted_file, build, file.path);
          }
          added.push_back(static_cast<std::uint32_t>(*wanted_file));
        },
        take_back));
    if (!proven) take_back();
    // Makes a proven build's loans final: left in the list, they would be undone along with those
    // of a later build that fails its proof.
    added.clear();
  }
  lent.paths_.shrink_to_fit();
  return lent;
}

// Ask only for a file that lends() confirms. kNone has the top bit set as well, so it would be
// taken for a slot far outside `builds_`.
std::filesystem::path LentPlaces::place_of(const std::filesystem::path& root,
                                           const manifest::FileTable& files, std::size_t i) const {
  const std::uint32_t place = lent_[i];
  if ((place & kSamePath) != 0) return build_dir(root, builds_[place & ~kSamePath]) / files.path(i);
  const std::size_t begin = path_starts_[place];
  // A path ends where the next begins, and the last one ends with the buffer. With a/b and c
  // stored, the starts are 0 and 3 and the buffer's length is 4.
  const std::size_t end = place + 1 < path_starts_.size() ? path_starts_[place + 1] : paths_.size();
  return build_dir(root, builds_[path_builds_[place]]) /
         std::string_view(paths_).substr(begin, end - begin);
}

bool LentPlaces::seen_by_check(std::size_t i) const {
  if (!checked_slot_ || lent_[i] == kNone) return false;
  const std::uint32_t place = lent_[i];
  // Either form of place leads to a build's slot: in the word itself for the same path, or through
  // `path_builds_` for another.
  const std::uint32_t slot = (place & kSamePath) != 0 ? place & ~kSamePath : path_builds_[place];
  return slot == *checked_slot_;
}

}  // namespace engine
