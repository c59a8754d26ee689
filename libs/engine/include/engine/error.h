#pragma once

// The one error type of the install engine. Every engine operation returns
// its value or an EngineError; nothing in the engine logs or shows one. The
// launcher core maps the kind to the player's wording and writes message()
// to its log.

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.h"
#include "base/result.h"
#include "manifest/error.h"
#include "platform/os_error.h"

namespace engine {

// The tags are part of the error's identity and keep these values.
enum class ErrorKind : std::uint16_t {
  NoAnswer = 0,          // text
  NotFound = 1,          // url
  Status = 2,            // status, url
  ManifestRefused = 3,   // manifest_error
  ForeignAddress = 4,    // text: scheme "://" host
  WrongChannel = 5,      // found, expected
  Stale = 6,             // issued_at, floor
  Expired = 7,           // text: expires_at
  LauncherTooOld = 8,    // text: min_launcher
  HashMismatch = 9,      // text: manifest path
  SizeMismatch = 10,     // text: label
  ShorterOnServer = 11,  // text: label
  DiskSpace = 12,        // needed, free
  UnnamedFiles = 13,     // files
  ArgNotAllowed = 14,    // text: sanitised argument name
  NotLocalDisk = 15,     // text: the path passed in
  Busy = 16,
  Cancelled = 17,
  NotInstalled = 18,
  NoPrevious = 19,
  Io = 20,  // context, source
};

// "NoAnswer", "NotFound", ...: the kind's name, for tests and debug output.
std::string_view kind_name(ErrorKind kind);

class EngineError {
 public:
  static EngineError no_answer(std::string text);
  static EngineError not_found(std::string url);
  static EngineError status(std::uint16_t status, std::string url);
  static EngineError manifest_refused(manifest::ManifestError error);
  static EngineError foreign_address(std::string scheme_and_host);
  static EngineError wrong_channel(std::optional<std::string> found, std::string expected);
  static EngineError stale(std::string issued_at, std::string floor);
  static EngineError expired(std::string expires_at);
  static EngineError launcher_too_old(std::string min_launcher);
  static EngineError hash_mismatch(std::string path);
  static EngineError size_mismatch(std::string_view label);
  static EngineError shorter_on_server(std::string_view label);
  static EngineError disk_space(std::uint64_t needed, std::uint64_t free);
  static EngineError unnamed_files(std::vector<std::string> files);
  static EngineError arg_not_allowed(std::string name);
  static EngineError not_local_disk(std::string path);
  static EngineError busy();
  static EngineError cancelled();
  static EngineError not_installed();
  static EngineError no_previous();
  // Io with `context`; the source keeps its error number (its own context,
  // if any, is dropped: the engine's context replaces it).
  static EngineError io(std::string context, platform::OsError source);

  ErrorKind kind() const { return kind_; }
  std::uint16_t tag() const { return static_cast<std::uint16_t>(kind_); }

  // The single text payload of NoAnswer, NotFound, Status (the url),
  // ForeignAddress, Expired, LauncherTooOld, HashMismatch, SizeMismatch,
  // ShorterOnServer, ArgNotAllowed and NotLocalDisk; the issued_at of Stale;
  // the context of Io. Empty for the kinds without text.
  const std::string& text() const { return text_; }
  const std::string& url() const { return text_; }
  const std::string& context() const { return text_; }
  std::uint16_t status_code() const { return status_; }
  // ManifestRefused only.
  const manifest::ManifestError& manifest_error() const {
    assert(manifest_error_.has_value());
    return *manifest_error_;
  }
  const std::optional<std::string>& found() const { return found_; }
  const std::string& expected() const { return second_; }
  const std::string& issued_at() const { return text_; }
  const std::string& floor() const { return second_; }
  std::uint64_t needed() const { return needed_; }
  std::uint64_t free_bytes() const { return free_; }
  const std::vector<std::string>& files() const { return files_; }
  // The operating-system error of Io (its context is empty).
  const platform::OsError& source() const { return source_; }

  // The display text, e.g. "not found on the download server: https://...".
  std::string message() const;

  // True when a download attempt that failed with this error must not be
  // tried again: NotFound, SizeMismatch, ShorterOnServer, Cancelled, Io, and
  // Status 300 to 399.
  bool ends_download() const;

  // Every field, whatever the kind: what another process's error is made
  // again from, field for field (the install worker's wire). Nothing else
  // writes through it; the constructors above are how an error is made.
  // On the wire the channel found takes its place even when there is none,
  // as it always has.
  static constexpr auto fields() {
    return base::fields(
        base::field("kind", &EngineError::kind_), base::field("text", &EngineError::text_),
        base::field("second", &EngineError::second_),
        base::field<base::Absent::KeepsPlace>("found", &EngineError::found_),
        base::field("status", &EngineError::status_), base::field("needed", &EngineError::needed_),
        base::field("free", &EngineError::free_), base::field("files", &EngineError::files_),
        base::field("manifest_error", &EngineError::manifest_error_),
        base::field("source", &EngineError::source_));
  }
  // Whether fields set one by one agree with the kind as far as a reader
  // relies on: a ManifestRefused holds its manifest error. Every error the
  // constructors make does.
  bool holds_its_kind() const {
    return kind_ != ErrorKind::ManifestRefused || manifest_error_.has_value();
  }

 private:
  friend struct base::FieldListGuard;

  explicit EngineError(ErrorKind kind) : kind_(kind) {}
  static EngineError make(ErrorKind kind, std::string text = {}, std::string second = {});

  ErrorKind kind_ = ErrorKind::Cancelled;
  std::string text_;
  std::string second_;
  std::optional<std::string> found_;
  std::uint16_t status_ = 0;
  std::uint64_t needed_ = 0;
  std::uint64_t free_ = 0;
  std::vector<std::string> files_;
  std::optional<manifest::ManifestError> manifest_error_;
  platform::OsError source_;
};

// NotFound with the address for 404, else Status with the status and the
// address: every HTTP answer the download code does not handle itself.
EngineError status_error(std::uint16_t status, std::string_view url);

// Nothing when the length was set, else Io "truncating <path>".
base::Result<void, EngineError> truncation_result(const base::Result<void, platform::OsError>& set,
                                                  const std::filesystem::path& path);

// Io with the context "<action> <path>" ("opening /x/a.part").
EngineError io_error(std::string_view action, const std::filesystem::path& path,
                     platform::OsError source);

// io_error as the map of a TRY_MAP in the same expression:
//   auto file = TRY_MAP(platform::open_file(path), io_error_in("opening", path));
inline auto io_error_in(std::string_view action, const std::filesystem::path& path) {
  return [action, &path](platform::OsError source) {
    return io_error(action, path, std::move(source));
  };
}

}  // namespace engine
