#pragma once

// Proving that an installer file is exactly the one the signed feed
// describes: its length, its SHA-256 and its own minisign signature, in one
// pass over the file in fixed blocks that feeds both digests, so an
// installer of any size is checked without holding it in memory.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "platform/file.h"
#include "updater/error.h"

namespace updater {

// The file is read in blocks of this size.
inline constexpr std::size_t kVerifyBlockBytes = 262144;

// Told every block as it is read, in order; its error ends the check.
using BlockSink = std::function<base::Result<void, UpdaterError>(std::string_view block)>;

// Checks the open file from its start; the caller keeps and closes it. A
// wrong length is Mismatch "size" before any byte is read; a signature that
// cannot be used (unreadable, legacy, an untrusted key) is SignatureRefused
// before any byte is read; then Mismatch "size", "sha256" and "signature"
// in that order. `copy` receives each block read.
base::Result<void, UpdaterError> verify_installer(platform::File& file,
                                                  const manifest::LauncherRelease& release,
                                                  const std::vector<manifest::TrustedKey>& keys,
                                                  const BlockSink& copy = {});

// Opens the file keeping writers out, verifies it and closes it. A file
// that cannot be opened is Io "opening <path>".
base::Result<void, UpdaterError> open_and_verify_installer(
    const std::vector<manifest::TrustedKey>& keys, const std::filesystem::path& path,
    const manifest::LauncherRelease& release);

}  // namespace updater
