#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"

namespace engine {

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
  // content is lent is kept, not where. Errors as reuse_sources.
  static base::Result<LentPlaces, EngineError> find(
      const EngineConfig& config, const std::filesystem::path& root, std::uint64_t target_build,
      const manifest::FileTable& files, const std::vector<std::uint32_t>& first,
      const std::function<bool(std::size_t)>& wanted, bool keep_places);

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
