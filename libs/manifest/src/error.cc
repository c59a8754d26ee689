/*
 * Builds the errors of manifest checking and puts them into words. Each factory fixes the kind and
 * fills just the fields that kind uses; message() and debug() switch on the kind and read the same
 * fields back, one as a sentence and the other as a structured form.
 */
#include "manifest/error.h"

#include <utility>

#include "platform/text.h"

namespace manifest {

ManifestError ManifestError::signature(std::string text) {
  ManifestError e(Kind::Signature);
  e.text_ = std::move(text);
  return e;
}

ManifestError ManifestError::untrusted_key() {
  ManifestError e(Kind::UntrustedKey);
  return e;
}

ManifestError ManifestError::parse(std::string text) {
  ManifestError e(Kind::Parse);
  e.text_ = std::move(text);
  return e;
}

ManifestError ManifestError::not_canonical() {
  ManifestError e(Kind::NotCanonical);
  return e;
}

// Keeps both values because the message names both: schema 3 and launcher 2.0.0 give "made for a
// newer launcher (schema 3, launcher 2.0.0 or newer)".
ManifestError ManifestError::too_new(std::uint32_t schema, std::string min_launcher) {
  ManifestError e(Kind::TooNew);
  e.schema_ = schema;
  e.min_launcher_ = std::move(min_launcher);
  return e;
}

ManifestError ManifestError::invalid(std::string text) {
  ManifestError e(Kind::Invalid);
  e.text_ = std::move(text);
  return e;
}

ManifestError ManifestError::path_error(std::string path, std::string why) {
  ManifestError e(Kind::Path);
  e.path_ = std::move(path);
  e.why_ = std::move(why);
  return e;
}

// Only the path is quoted and escaped here; the other texts are put in as they were given.
std::string ManifestError::message() const {
  switch (kind_) {
    case Kind::Signature:
      return "signature: " + text_;
    case Kind::UntrustedKey:
      return "no trusted key signed this manifest";
    case Kind::Parse:
      return "not JSON of the expected shape: " + text_;
    case Kind::NotCanonical:
      return "not in canonical form";
    case Kind::TooNew:
      return "made for a newer launcher (schema " + std::to_string(schema_) + ", launcher " +
             min_launcher_ + " or newer)";
    case Kind::Invalid:
      return "invalid manifest: " + text_;
    case Kind::Path:
      return "invalid path " + platform::debug_quoted(path_) + ": " + why_;
  }
  // Reached only when kind_ matches no case above.
  return {};
}

// Unlike message(), this form quotes each text it holds, so the bounds of a value stay visible;
// the schema is a bare number.
std::string ManifestError::debug() const {
  using platform::debug_quoted;
  switch (kind_) {
    case Kind::Signature:
      return "Signature(" + debug_quoted(text_) + ")";
    case Kind::UntrustedKey:
      return "UntrustedKey";
    case Kind::Parse:
      return "Parse(" + debug_quoted(text_) + ")";
    case Kind::NotCanonical:
      return "NotCanonical";
    case Kind::TooNew:
      return "TooNew { schema: " + std::to_string(schema_) +
             ", min_launcher: " + debug_quoted(min_launcher_) + " }";
    case Kind::Invalid:
      return "Invalid(" + debug_quoted(text_) + ")";
    case Kind::Path:
      return "Path { path: " + debug_quoted(path_) + ", why: " + debug_quoted(why_) + " }";
  }
  return {};
}

// Copies the viewed text, so the error may outlive it.
ManifestError invalid(std::string_view text) {
  return ManifestError::invalid(std::string(text));
}

ManifestError path_error(std::string_view path, std::string_view why) {
  return ManifestError::path_error(std::string(path), std::string(why));
}

}  // namespace manifest
