#pragma once

// Reading manifest and launcher-release bytes into records. Reading checks
// the shape only (keys, types, ranges); the field rules are verify_*'s. Pure
// functions of the bytes.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manifest/records.h"

namespace manifest {

// Strict: unknown, repeated and missing keys are refused, every value must
// have its field's type and range, nothing may follow the value. The array
// form of the fields is read too (the canonical comparison refuses it). The
// error is the reader's text, "{} at line {} column {}".
base::Result<Manifest, std::string> read_manifest_json(std::string_view bytes);
base::Result<FileEntry, std::string> read_file_entry_json(std::string_view bytes);
base::Result<LauncherRelease, std::string> read_launcher_release_json(std::string_view bytes);

// Lenient, for the two fields that decide whether this launcher can read a
// manifest at all: other keys are skipped whole. Any failure is no Head,
// without a reason; the strict reading that follows says what is wrong.
std::optional<Head> read_head(std::string_view bytes);

}  // namespace manifest
