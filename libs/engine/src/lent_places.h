#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle_set.h"
#include "base/result.h"
#include "engine/check.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"

namespace engine {

// The contents of a manifest's first files (first_of_contents), those
// `wanted`, to find which of them a file of another build holds.
class FirstContents {
 public:
  FirstContents(const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
                const std::function<bool(std::size_t)>& wanted);
  // Every content's first file, found as first_of_contents finds them,
  // without its list beside the set.
  explicit FirstContents(const manifest::FileTable& files);

  // What first_of_contents gives, from the set (every first file in it).
  std::vector<std::uint32_t> firsts() const;

  // The first file with this content, when it is wanted.
  std::optional<std::size_t> find(const manifest::FileDigest& digest) const {
    const std::uint64_t handle = set_.find(digest.key());
    return handle == 0 ? std::nullopt : std::optional<std::size_t>(handle - 1);
  }

 private:
  // A file's content, by its position plus one.
  const manifest::FileTable* files_;
  struct ContentOf {
    const manifest::FileTable* files;
    std::string_view operator()(std::uint64_t handle) const {
      return files->digest(handle - 1).key();
    }
  };

  // Positions fit 32 bits: half the set's memory of a 64-bit word.
  base::HandleSet<ContentOf, std::uint32_t> set_;
};

// Which first files one build was found to lend, by the check's looks.
using LentByCurrent = CurrentLends;

// Which first files one build was found to lend before, without the
// places: the check learns it of the current build while it proves that
// build, which is then not read again.
struct LentBefore {
  std::uint64_t build = 0;
  const std::vector<bool>* lends = nullptr;  // per file of the manifest
};

// What the other installed builds of a channel lend to one manifest: the
// rule of reuse_sources (lowest build first, the first build with a content
// wins, only proven builds and only their plain files of the manifest
// size), asked only for the contents this manifest has. A place at the
// same path as the file it lends to, which is nearly every place of an
// update, is kept as its build alone; another as its build and its path in
// one buffer.
class LentPlaces {
 public:
  // `first` as first_of_contents gives it; `wanted` tells which first files
  // of a content are looked for. With `keep_places` false only whether a
  // content is lent is kept, not where, and `before` may give what one
  // build lends already, which is then not read (with only a yes or no
  // kept, which build lends a content does not count). With `keep_places`,
  // `looked` may give what the update check saw one build lend, which is
  // then taken in that build's turn instead of reading its manifest and
  // looking at its places again. Errors as reuse_sources.
  static base::Result<LentPlaces, EngineError> find(
      const EngineConfig& config, const std::filesystem::path& root, std::uint64_t target_build,
      const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
      const std::function<bool(std::size_t)>& wanted, bool keep_places,
      const LentBefore* before = nullptr, const LentByCurrent* looked = nullptr);

  // Whether the content of file `i`, the first of its content, is lent.
  bool lends(std::size_t i) const { return lent_[i] != kNone; }

  // Where it is lent from, below the channel root; only with keep_places.
  std::filesystem::path place_of(const std::filesystem::path& root,
                                 const manifest::FileTable& files, std::size_t i) const;

  // Whether that place was taken from what the update check saw, not
  // looked at now: it may have changed since.
  bool seen_by_check(std::size_t i) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // With this bit, the place is at the file's own path in the build
  // builds_[the rest]; without it, the rest is a place of `path_starts_`.
  static constexpr std::uint32_t kSamePath = 0x80000000;

  std::uint32_t build_slot(std::uint64_t build);
  void add_place(std::size_t i, std::uint64_t build, std::string_view path);

  // Per file: as above (with keep_places), 0 when lent without a place
  // kept, or kNone.
  std::vector<std::uint32_t> lent_;
  // The builds that lend, and the one the check's looks came from.
  std::vector<std::uint64_t> builds_;
  std::optional<std::uint32_t> checked_slot_;
  // Per place at another path: where its path begins in `paths_`, and its
  // build's slot.
  std::vector<std::uint32_t> path_starts_;
  std::vector<std::uint32_t> path_builds_;
  std::string paths_;
};

}  // namespace engine
