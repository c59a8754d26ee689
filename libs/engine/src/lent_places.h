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

  // The first file with this content, when it is wanted.
  std::optional<std::size_t> find(const manifest::FileDigest& digest) const {
    const std::uint64_t handle = set_.find(digest.key());
    return handle == 0 ? std::nullopt : std::optional<std::size_t>(handle - 1);
  }

 private:
  // A file's content, by its position plus one.
  struct ContentOf {
    const manifest::FileTable* files;
    std::string_view operator()(std::uint64_t handle) const {
      return files->digest(handle - 1).key();
    }
  };

  base::HandleSet<ContentOf> set_;
};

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
// size), asked only for the contents this manifest has. Each place is kept
// as its build and its manifest path in one buffer, a few dozen bytes
// where a map of path texts took a few hundred, since an update of a large
// build borrows nearly every file.
class LentPlaces {
 public:
  // `first` as first_of_contents gives it; `wanted` tells which first files
  // of a content are looked for. With `keep_places` false only whether a
  // content is lent is kept, not where, and `before` may give what one
  // build lends already, which is then not read (with only a yes or no
  // kept, which build lends a content does not count). Errors as
  // reuse_sources.
  static base::Result<LentPlaces, EngineError> find(
      const EngineConfig& config, const std::filesystem::path& root, std::uint64_t target_build,
      const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
      const std::function<bool(std::size_t)>& wanted, bool keep_places,
      const LentBefore* before = nullptr);

  // Whether the content of file `i`, the first of its content, is lent.
  bool lends(std::size_t i) const { return lent_[i] != kNone; }

  // Where it is lent from, below the channel root; only with keep_places.
  std::filesystem::path place_of(const std::filesystem::path& root, std::size_t i) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // Per file: the place it is lent from (with keep_places), 0 when lent
  // without a place kept, or kNone.
  std::vector<std::uint32_t> lent_;
  // Per place: where its path begins in `paths_`, and its build.
  std::vector<std::uint32_t> path_starts_;
  std::vector<std::uint64_t> builds_;
  std::string paths_;
};

}  // namespace engine
