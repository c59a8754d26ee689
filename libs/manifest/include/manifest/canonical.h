#pragma once

// The canonical JSON form in which manifests and launcher releases are
// signed. It is a file format shared with the publishing side, so it is
// fixed here byte for byte: no white space, object keys in ascending order of
// their UTF-8 bytes at every level, integers in plain decimal, strings with
// only the escapes \" \\ \b \t \n \f \r and \u00xx (lower-case hex) for the
// other bytes below 0x20, and no floating-point numbers at all.
//
// A signed document is accepted only when its bytes are exactly what this
// writer produces for the record read from them.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manifest/records.h"

namespace manifest {

// A floating-point number was met; nothing is written.
struct FloatError {
  std::string debug() const { return "FloatError"; }
  bool operator==(const FloatError&) const = default;
};

// Writes any value tree. Entries of an object may be in any order: the
// writer sorts them.
base::Result<std::string, FloatError> canonical_json(const nlohmann::json& value);
base::Result<std::string, FloatError> canonical_json(const nlohmann::ordered_json& value);

// The value trees of the records, one entry per field, absent optional
// fields as null.
nlohmann::json to_value(const FileEntry& file);
nlohmann::json to_value(const Manifest& manifest);
nlohmann::json to_value(const Installer& installer);
nlohmann::json to_value(const LauncherRelease& release);

// The canonical form of a record, written straight from it; the same bytes
// as canonical_json(to_value(record)), without building the tree.
std::string canonical_json(const Manifest& manifest);
std::string canonical_json(const LauncherRelease& release);

// The pieces of a canonical form, in order.
using CanonicalPieces = std::function<void(std::string_view piece)>;

// canonical_json(manifest) handed to `write` in pieces of about 64 KiB,
// without the whole text held: for the saved copy of a proven manifest,
// whose signed bytes are exactly its canonical form.
void write_canonical_json(const Manifest& manifest, const CanonicalPieces& write);

// The entries of `files` as the canonical form writes them in its file
// list, separated by commas, appended to `out`.
void append_canonical_files(std::string& out, const FileTable& files);

// Whether `text` is exactly canonical_json(manifest), found without writing
// the canonical form out.
bool is_canonical_json(const Manifest& manifest, std::string_view text);

}  // namespace manifest
