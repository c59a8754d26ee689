#pragma once

// Why a build manifest or a launcher release was refused. The library never
// logs: callers log message() and choose the player's wording by kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fields.h"

namespace manifest {

class ManifestError {
 public:
  enum class Kind {
    Signature,     // text: what the minisign check said
    UntrustedKey,  // no trusted key carries the signature's key id
    Parse,         // text: the strict reader's "{} at line {} column {}"
    NotCanonical,  // the bytes are not the canonical form of what they say
    TooNew,        // schema, min_launcher: needs a newer launcher
    Invalid,       // text: the failed field rule
    Path,          // path, why: a file path broke a path rule
  };

  static ManifestError signature(std::string text);
  static ManifestError untrusted_key();
  static ManifestError parse(std::string text);
  static ManifestError not_canonical();
  static ManifestError too_new(std::uint32_t schema, std::string min_launcher);
  static ManifestError invalid(std::string text);
  static ManifestError path_error(std::string path, std::string why);

  Kind kind() const { return kind_; }
  // The text of Signature, Parse and Invalid; empty for the other kinds.
  const std::string& text() const { return text_; }
  std::uint32_t schema() const { return schema_; }
  const std::string& min_launcher() const { return min_launcher_; }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

  // The display text, e.g. "invalid manifest: bad channel name".
  std::string message() const;
  // The kind's name with its fields, e.g. Invalid("bad commit") or
  // Path { path: "con/a.txt", why: "reserved device name" }.
  std::string debug() const;

  bool operator==(const ManifestError&) const = default;

  // Every field, whatever the kind: what another process's error is made
  // again from, field for field (the install worker's wire). Nothing else
  // writes through it; the constructors above are how an error is made.
  static constexpr auto fields() {
    return base::fields(
        base::field("kind", &ManifestError::kind_), base::field("text", &ManifestError::text_),
        base::field("schema", &ManifestError::schema_),
        base::field("min_launcher", &ManifestError::min_launcher_),
        base::field("path", &ManifestError::path_), base::field("why", &ManifestError::why_));
  }

 private:
  friend struct base::FieldListGuard;

  explicit ManifestError(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Invalid;
  std::string text_;
  std::uint32_t schema_ = 0;
  std::string min_launcher_;
  std::string path_;
  std::string why_;
};

// An Invalid error holding a copy of a fixed rule text.
ManifestError invalid(std::string_view text);
// A Path error holding a copy of the path as the manifest writes it.
ManifestError path_error(std::string_view path, std::string_view why);

}  // namespace manifest
