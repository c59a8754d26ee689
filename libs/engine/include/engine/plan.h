#pragma once

// What to do with each file of a build before anything is written: keep what
// is already in place, lend what another installed build holds, copy what
// repeats within the build, and download the rest. Planning reads only
// metadata (sizes); contents are proven later, by the verification.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"

namespace engine {

struct FileAction {
  enum class Kind : std::uint8_t {
    InPlace,   // a plain file of the manifest size is at the path already
    Reuse,     // another build holds this content at `source`
    SameAs,    // an earlier file of this manifest (`same_as`) has this content
    Download,  // fetched into staging
  };

  Kind kind = Kind::Download;
  // Reuse. Paths are held as plain text: a path object keeps every
  // component apart as well, ten times the memory across a large build.
  std::string source;
  std::size_t same_as = 0;  // SameAs

  static FileAction in_place() { return {Kind::InPlace, {}, 0}; }
  static FileAction reuse(std::string from) { return {Kind::Reuse, std::move(from), 0}; }
  static FileAction same(std::size_t index) { return {Kind::SameAs, {}, index}; }
  static FileAction download() { return {Kind::Download, {}, 0}; }

  bool operator==(const FileAction&) const = default;
};

struct ReuseSource {
  std::string path;  // as text, like FileAction::source
  std::uint64_t size = 0;
};

// SHA-256 (lower-case hex) -> a plain file with that content in another build.
using ReuseMap = std::unordered_map<std::string, ReuseSource>;

// The contents the other installed builds of the channel can lend, lowest
// build first; the first build that has a content wins. Only builds whose
// saved manifest is proven count, and only their files that are plain files
// of the manifest size. A saved manifest that exists but cannot be read ends
// it with that error.
base::Result<ReuseMap, EngineError> reuse_sources(const EngineConfig& config,
                                                  const std::filesystem::path& root,
                                                  std::uint64_t target_build);

// Whether `path` itself (not following a link) is a regular file of `size`
// bytes. Any failure to look is a no.
bool is_plain_file_of_size(const std::filesystem::path& path, std::uint64_t size);

// What the planner knows of the build folder before it looks at each place.
enum class Places : std::uint8_t {
  Look,       // each file's place is looked at (once the folder is found)
  AllAbsent,  // the folder is known to hold no file: nothing is in place
};

// For each file of a manifest, the position of the first file with the
// same content (its own for the first).
std::vector<std::uint32_t> first_of_contents(const manifest::FileTable& files);

// The rule of plan_files as one kind per file: InPlace, else SameAs the
// first file of its content (`first`, from first_of_contents), else Reuse
// when `lends` says another build lends it (asked of first files only),
// else Download. A build folder that does not exist holds nothing in
// place, so its places are not looked at one by one.
std::vector<FileAction::Kind> plan_kinds(const manifest::FileTable& files,
                                         const std::filesystem::path& build_dir,
                                         const std::vector<std::uint32_t>& first,
                                         const std::function<bool(std::size_t)>& lends,
                                         Places places = Places::Look);

// One action per file, in manifest order; precedence InPlace, SameAs, Reuse,
// Download. A SameAs always names an earlier file that is not itself SameAs.
// The sources move out of `reuse` into the plan: an apply hands its map over
// rather than holding every place twice.
std::vector<FileAction> plan_files(const manifest::FileTable& files,
                                   const std::filesystem::path& build_dir, ReuseMap reuse,
                                   Places places = Places::Look);

// staging/<sha256>.part below the channel root.
std::filesystem::path part_path(const std::filesystem::path& root, std::string_view sha256);

// What a download of `file` still needs: its size less what its part file
// holds already.
std::uint64_t missing_bytes(const std::filesystem::path& root, const manifest::FileView& file);

// The bytes the planned downloads still need: each file's size less what its
// part file already holds (a part longer than the size adds nothing).
std::uint64_t bytes_to_download(const std::filesystem::path& root, const manifest::FileTable& files,
                                const std::vector<FileAction>& plan);
std::uint64_t bytes_to_download(const std::filesystem::path& root, const manifest::FileTable& files,
                                const std::vector<FileAction::Kind>& plan);

// The sizes of every file placed from another build or an earlier file.
std::uint64_t link_bytes(const manifest::FileTable& files, const std::vector<FileAction>& plan);
std::uint64_t link_bytes(const manifest::FileTable& files,
                         const std::vector<FileAction::Kind>& plan);

}  // namespace engine
