#pragma once

// The one error of every updater operation. The updater never logs: callers
// write message() to the log and choose the player's notice by kind.

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/error.h"
#include "platform/os_error.h"

namespace updater {

class UpdaterError {
 public:
  // In this order; the order is part of the kind's identity.
  enum class Kind : std::uint8_t {
    Unreachable,       // text: what failed on the way
    NotPublished,      //
    NoSignature,       //
    SignatureRefused,  // manifest error
    Unreadable,        // manifest error
    ForeignAddress,    // text: scheme "://" host
    Stale,             // issued_at, accepted
    Mismatch,          // text: "size", "sha256" or "signature"
    Cancelled,         //
    Io,                // context, operating-system error
  };

  static UpdaterError unreachable(std::string text);
  static UpdaterError not_published();
  static UpdaterError no_signature();
  static UpdaterError signature_refused(manifest::ManifestError error);
  static UpdaterError unreadable(manifest::ManifestError error);
  static UpdaterError foreign_address(std::string scheme_and_host);
  static UpdaterError stale(std::string issued_at, std::string accepted);
  static UpdaterError mismatch(std::string what);
  static UpdaterError cancelled();
  // The error's own context is replaced by `context`.
  static UpdaterError io(std::string context, platform::OsError error);

  Kind kind() const { return kind_; }
  // The text of Unreachable, ForeignAddress and Mismatch, the issued_at of
  // Stale, the context of Io.
  const std::string& text() const { return text_; }
  const std::string& accepted() const { return second_; }
  // SignatureRefused and Unreadable only.
  const manifest::ManifestError& manifest_error() const {
    assert(manifest_error_.has_value());
    return *manifest_error_;
  }
  const platform::OsError& os_error() const { return os_error_; }

  // The display text, e.g. "the installer does not match the signed feed
  // (size)".
  std::string message() const;

  bool operator==(const UpdaterError& other) const {
    return kind_ == other.kind_ && message() == other.message();
  }

 private:
  UpdaterError(Kind kind, std::string text, std::string second = {})
      : kind_(kind), text_(std::move(text)), second_(std::move(second)) {}

  Kind kind_ = Kind::Io;
  std::string text_;
  std::string second_;
  std::optional<manifest::ManifestError> manifest_error_;
  platform::OsError os_error_;
};

// UpdaterError::io as the map of a TRY_MAP:
//   auto length = TRY_MAP(file.size(), io_error_in("reading the installer"));
inline auto io_error_in(std::string context) {
  return [context = std::move(context)](platform::OsError error) {
    return UpdaterError::io(context, std::move(error));
  };
}

}  // namespace updater
