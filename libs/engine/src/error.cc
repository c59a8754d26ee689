/*
 * Builds the engine's errors and turns them into text and retry decisions. Each factory picks a
 * kind and fills only the fields that kind uses, and message() reads the same fields back, so the
 * two must change together. Fetch's retry loop asks ends_download() whether another attempt is
 * worth making. The free functions at the end turn HTTP statuses and system errors into these
 * errors.
 */
#include "engine/error.h"

#include <utility>

#include "platform/text.h"

namespace engine {

// The switch has no default, so a compiler can warn when a new kind is left out; a value outside
// the enum falls through to "Unknown". The views point at string literals and stay valid for the
// whole run.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoAnswer:
      return "NoAnswer";
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::Status:
      return "Status";
    case ErrorKind::ManifestRefused:
      return "ManifestRefused";
    case ErrorKind::ForeignAddress:
      return "ForeignAddress";
    case ErrorKind::WrongChannel:
      return "WrongChannel";
    case ErrorKind::Stale:
      return "Stale";
    case ErrorKind::Expired:
      return "Expired";
    case ErrorKind::LauncherTooOld:
      return "LauncherTooOld";
    case ErrorKind::HashMismatch:
      return "HashMismatch";
    case ErrorKind::SizeMismatch:
      return "SizeMismatch";
    case ErrorKind::ShorterOnServer:
      return "ShorterOnServer";
    case ErrorKind::DiskSpace:
      return "DiskSpace";
    case ErrorKind::UnnamedFiles:
      return "UnnamedFiles";
    case ErrorKind::ArgNotAllowed:
      return "ArgNotAllowed";
    case ErrorKind::NotLocalDisk:
      return "NotLocalDisk";
    case ErrorKind::Busy:
      return "Busy";
    case ErrorKind::Cancelled:
      return "Cancelled";
    case ErrorKind::NotInstalled:
      return "NotInstalled";
    case ErrorKind::NoPrevious:
      return "NoPrevious";
    case ErrorKind::Io:
      return "Io";
  }
  return "Unknown";
}

// The common start of the factories. What text_ and second_ mean depends on the kind: text_ is a
// URL for NotFound, a path for HashMismatch and a time for Expired. Fields beyond these two are
// set by the factory afterwards.
EngineError EngineError::make(ErrorKind kind, std::string text, std::string second) {
  EngineError e(kind);
  e.text_ = std::move(text);
  e.second_ = std::move(second);
  return e;
}

EngineError EngineError::no_answer(std::string text) {
  return make(ErrorKind::NoAnswer, std::move(text));
}

EngineError EngineError::not_found(std::string url) {
  return make(ErrorKind::NotFound, std::move(url));
}

EngineError EngineError::status(std::uint16_t status, std::string url) {
  EngineError e = make(ErrorKind::Status, std::move(url));
  e.status_ = status;
  return e;
}

// message() dereferences manifest_error_ for this kind without testing it, so the kind must not be
// made without one.
EngineError EngineError::manifest_refused(manifest::ManifestError error) {
  EngineError e = make(ErrorKind::ManifestRefused);
  e.manifest_error_ = std::move(error);
  return e;
}

EngineError EngineError::foreign_address(std::string scheme_and_host) {
  return make(ErrorKind::ForeignAddress, std::move(scheme_and_host));
}

// The expected channel goes into second_ and text_ stays empty. An empty found is kept apart from
// an empty name, and message() prints it as None.
EngineError EngineError::wrong_channel(std::optional<std::string> found, std::string expected) {
  EngineError e = make(ErrorKind::WrongChannel, {}, std::move(expected));
  e.found_ = std::move(found);
  return e;
}

// text_ holds the manifest's own time and second_ the floor it fell below; swapping them would
// reverse the sentence message() builds.
EngineError EngineError::stale(std::string issued_at, std::string floor) {
  return make(ErrorKind::Stale, std::move(issued_at), std::move(floor));
}

EngineError EngineError::expired(std::string expires_at) {
  return make(ErrorKind::Expired, std::move(expires_at));
}

EngineError EngineError::launcher_too_old(std::string min_launcher) {
  return make(ErrorKind::LauncherTooOld, std::move(min_launcher));
}

EngineError EngineError::hash_mismatch(std::string path) {
  return make(ErrorKind::HashMismatch, std::move(path));
}

EngineError EngineError::size_mismatch(std::string_view label) {
  return make(ErrorKind::SizeMismatch, std::string(label));
}

EngineError EngineError::shorter_on_server(std::string_view label) {
  return make(ErrorKind::ShorterOnServer, std::string(label));
}

// Both counts are in bytes, and message() prints them unscaled.
EngineError EngineError::disk_space(std::uint64_t needed, std::uint64_t free) {
  EngineError e = make(ErrorKind::DiskSpace);
  e.needed_ = needed;
  e.free_ = free;
  return e;
}

EngineError EngineError::unnamed_files(std::vector<std::string> files) {
  EngineError e = make(ErrorKind::UnnamedFiles);
  e.files_ = std::move(files);
  return e;
}

EngineError EngineError::arg_not_allowed(std::string name) {
  return make(ErrorKind::ArgNotAllowed, std::move(name));
}

EngineError EngineError::not_local_disk(std::string path) {
  return make(ErrorKind::NotLocalDisk, std::move(path));
}

EngineError EngineError::busy() {
  return make(ErrorKind::Busy);
}
EngineError EngineError::cancelled() {
  return make(ErrorKind::Cancelled);
}
EngineError EngineError::not_installed() {
  return make(ErrorKind::NotInstalled);
}
EngineError EngineError::no_previous() {
  return make(ErrorKind::NoPrevious);
}

// The context passed here becomes text_, so the one inside the system error is dropped and the
// action and path are held only once. It must be cleared before source is moved from.
EngineError EngineError::io(std::string context, platform::OsError source) {
  EngineError e = make(ErrorKind::Io, std::move(context));
  source.context.clear();
  e.source_ = std::move(source);
  return e;
}

// Builds the sentence from the fields the kind's factory filled. For example, status(503, url)
// gives "the download server answered 503 for " and the URL, and an Io error gives its context, a
// colon and the system's text.
std::string EngineError::message() const {
  using platform::debug_quoted;
  switch (kind_) {
    case ErrorKind::NoAnswer:
      return "the download server did not answer: " + text_;
    case ErrorKind::NotFound:
      return "not found on the download server: " + text_;
    case ErrorKind::Status:
      return "the download server answered " + std::to_string(status_) + " for " + text_;
    case ErrorKind::ManifestRefused:
      return "the manifest was refused: " + manifest_error_->message();
    case ErrorKind::ForeignAddress:
      return text_ + " is not a download address this launcher may use";
    case ErrorKind::WrongChannel: {
      const std::string found = found_ ? "Some(" + debug_quoted(*found_) + ")" : "None";
      return "the manifest is for channel " + found + ", not " + debug_quoted(second_);
    }
    case ErrorKind::Stale:
      return "the manifest was issued at " + text_ + ", before " + second_ +
             " (already accepted, or this launcher's floor)";
    case ErrorKind::Expired:
      return "the manifest expired at " + text_;
    case ErrorKind::LauncherTooOld:
      return "this build needs launcher " + text_ + " or newer";
    case ErrorKind::HashMismatch:
      return text_ + " does not match the manifest (SHA-256)";
    case ErrorKind::SizeMismatch:
      return text_ + " is not the size the manifest says";
    case ErrorKind::ShorterOnServer:
      return text_ + " is shorter on the download server than the manifest says";
    case ErrorKind::DiskSpace:
      return "not enough disk space: " + std::to_string(needed_) + " bytes needed, " +
             std::to_string(free_) + " free";
    // The separator goes before every name but the first, so no names give "[]" and two names have
    // a single comma between them.
    case ErrorKind::UnnamedFiles: {
      std::string list = "[";
      for (std::size_t i = 0; i < files_.size(); ++i) {
        if (i > 0) list += ", ";
        list += debug_quoted(files_[i]);
      }
      return "files the manifest does not name are in the build: " + list + "]";
    }
    case ErrorKind::ArgNotAllowed:
      return "launch argument " + debug_quoted(text_) + " is not allowed";
    case ErrorKind::NotLocalDisk:
      return text_ + " is not on a local disk";
    case ErrorKind::Busy:
      return "another launcher is changing this install";
    case ErrorKind::Cancelled:
      return "cancelled";
    case ErrorKind::NotInstalled:
      return "nothing is installed on this channel";
    case ErrorKind::NoPrevious:
      return "no previous build to go back to";
    case ErrorKind::Io:
      return text_ + ": " + source_.system_text();
  }
  return "unknown engine error";
}

// True stops fetch's loop at once; false lets it wait and try again while attempts remain.
// NoAnswer is retried, which covers lost and quiet connections. A kind not listed here counts as
// retryable, so a new lasting failure must be added by hand.
bool EngineError::ends_download() const {
  switch (kind_) {
    case ErrorKind::NotFound:
    case ErrorKind::SizeMismatch:
    case ErrorKind::ShorterOnServer:
    case ErrorKind::Cancelled:
    case ErrorKind::Io:
      return true;
    // Redirect statuses end the download, other statuses do not: 302 gives true, 403 and 503 give
    // false. A 404 made by status_error never gets here, as it has its own kind.
    case ErrorKind::Status:
      return status_ >= 300 && status_ <= 399;
    default:
      return false;
  }
}

// The split decides whether fetch goes on: 404 becomes NotFound, which ends the download, while
// 410 stays a Status and is tried again. The URL is copied, so the error may outlive the view.
EngineError status_error(std::uint16_t status, std::string_view url) {
  if (status == 404) return EngineError::not_found(std::string(url));
  return EngineError::status(status, std::string(url));
}

// Passes success through and otherwise names the part file in the error. The result is taken by
// const reference, so its error is copied, not moved. Fetch calls this whenever it cuts a part to
// nothing.
base::Result<void, EngineError> truncation_result(const base::Result<void, platform::OsError>& set,
                                                  const std::filesystem::path& path) {
  if (set) return {};
  return base::fail(io_error("truncating", path, set.error()));
}

// Joins action and path into the context, so "opening" and /a/b give "opening /a/b", and message()
// adds the system's text after it.
EngineError io_error(std::string_view action, const std::filesystem::path& path,
                     platform::OsError source) {
  return EngineError::io(std::string(action) + " " + path.string(), std::move(source));
}

}  // namespace engine
