#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "manifest/error.h"
#include "manifest/records.h"
#include "semver/version.h"

namespace manifest::detail {

// The field rules of a manifest in the pieces a proof that reads the file
// list entry by entry applies on its way; verify_manifest applies them in
// this order: the head, "no files", each file, the total, the paths' clashes
// and the exe.

// Every rule on the fields besides the file list.
base::Result<void, ManifestError> head_rules(const Manifest& manifest);

// One file's own rules; adds its size to `total`.
base::Result<void, ManifestError> file_rules(const FileView& file, std::uint64_t& total);

// Whether the two fields read first say the manifest needs a newer launcher.
bool too_new(std::uint32_t schema, std::string_view min_launcher, const semver::Version& own);

}  // namespace manifest::detail
