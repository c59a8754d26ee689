/*
 * Builds each kind of updater failure through its own factory and words it in message(). The kind
 * decides which details are present: a manifest error for a refused signature or an unreadable
 * feed, a system error for Io, and otherwise at most two texts. message() reads them by kind
 * without checking.
 */
#include "updater/error.h"

#include <utility>

namespace updater {

UpdaterError UpdaterError::unreachable(std::string text) {
  return UpdaterError(Kind::Unreachable, std::move(text));
}
UpdaterError UpdaterError::not_published() {
  return UpdaterError(Kind::NotPublished, {});
}
UpdaterError UpdaterError::no_signature() {
  return UpdaterError(Kind::NoSignature, {});
}
UpdaterError UpdaterError::signature_refused(manifest::ManifestError error) {
  UpdaterError e(Kind::SignatureRefused, {});
  // Must be set for this kind, as message() dereferences it; the same holds for unreadable().
  e.manifest_error_ = std::move(error);
  return e;
}
UpdaterError UpdaterError::unreadable(manifest::ManifestError error) {
  UpdaterError e(Kind::Unreadable, {});
  e.manifest_error_ = std::move(error);
  return e;
}
UpdaterError UpdaterError::foreign_address(std::string scheme_and_host) {
  return UpdaterError(Kind::ForeignAddress, std::move(scheme_and_host));
}
UpdaterError UpdaterError::stale(std::string issued_at, std::string accepted) {
  // The order matters to message(): first the time of the refused feed, then the accepted one it
  // falls behind.
  return UpdaterError(Kind::Stale, std::move(issued_at), std::move(accepted));
}
UpdaterError UpdaterError::mismatch(std::string what) {
  // A short word for what differed, shown in brackets: "size" ends the message with "(size)".
  return UpdaterError(Kind::Mismatch, std::move(what));
}
UpdaterError UpdaterError::cancelled() {
  return UpdaterError(Kind::Cancelled, {});
}
UpdaterError UpdaterError::io(std::string context, platform::OsError error) {
  UpdaterError e(Kind::Io, std::move(context));
  // The context passed in is the one that counts; emptying the system error's own leaves a single
  // wording of what was being done.
  error.context.clear();
  e.os_error_ = std::move(error);
  return e;
}

std::string UpdaterError::message() const {
  switch (kind_) {
    case Kind::Unreachable:
      return "the download server did not answer: " + text_;
    case Kind::NotPublished:
      return "no launcher release is published on this feed";
    case Kind::NoSignature:
      return "the feed has no signature beside it";
    case Kind::SignatureRefused:
      return "the feed's signature was refused: " + manifest_error_->message();
    case Kind::Unreadable:
      return "the feed could not be read: " + manifest_error_->message();
    case Kind::ForeignAddress:
      return text_ + " is not an address the updater may use";
    case Kind::Stale:
      return "the feed was issued at " + text_ + ", before " + second_ + " (already accepted)";
    case Kind::Mismatch:
      return "the installer does not match the signed feed (" + text_ + ")";
    case Kind::Cancelled:
      return "cancelled";
    case Kind::Io:
      return text_ + ": " + os_error_.system_text();
  }
  // Reached only if kind_ matches none of the cases above.
  return {};
}

}  // namespace updater
