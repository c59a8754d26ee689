#pragma once

// Verifying many files of a build at once: the files are hashed on a few
// threads, as many as the machine has cores, each through its own block,
// while the calling thread hears of the bytes hashed and decides in the
// files' order, exactly as one pass in that order would.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "manifest/file_table.h"

namespace engine {

// One file to verify: its place and its manifest size and SHA-256.
struct FileCheck {
  std::filesystem::path place;
  std::uint64_t size = 0;
  manifest::FileDigest digest;
  // Hashed already as it was moved in: only looked at (a plain file of the
  // size), counted as hashed without reading it again.
  bool proven = false;
};

// The file at a position; asked on the hashing threads, so it must only
// read what stays the same while the verification runs.
using FileToCheck = std::function<FileCheck(std::size_t index)>;

enum class OnMismatch : std::uint8_t {
  Collect,  // every file is verified; those that do not match are listed
  Stop,     // the first file that does not match ends the verification
};

// Verifies the files at positions 0 to count - 1 as verify_file does. The
// answer is the positions, in order, of the files that do not match; with
// OnMismatch::Stop it ends at the first such file in order, and nothing
// after it counts.
//
// The first failure in order decides, whichever thread met it first: the
// error of the earliest file that failed is returned, never that of a later
// one, and a failing or (with Stop) mismatching file ends the work of every
// file after it while those before it finish. The cancel flag ends every
// file at its next block (Cancelled). `hashed` hears, on the calling
// thread, the bytes hashed since it was last told, all of them before the
// answer comes back.
base::Result<std::vector<std::size_t>, EngineError> verify_files(std::size_t count,
                                                                 const FileToCheck& file,
                                                                 const CancelFlag& cancel,
                                                                 const ProgressCallback& hashed,
                                                                 OnMismatch on_mismatch);

// The hashing threads of a verification of `count` files: the cores, no
// more than the files, at least one.
std::size_t hash_workers(std::size_t count);

}  // namespace engine
