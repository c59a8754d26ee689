/*
 * Builds errors either from a system error number or from a message of the program's own, and
 * turns them into text. Code 0 together with a non-empty own_message marks the second sort; text()
 * and debug_text() both choose their wording by that test. The context says what was being
 * attempted and leads the plain text, but is left out of the debug form.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {

// Call this before anything else can overwrite errno.
OsError OsError::last(std::string context) {
  return from_code(errno, std::move(context));
}

OsError OsError::from_code(int code, std::string context) {
  OsError e;
  e.code = code;
  e.context = std::move(context);
  return e;
}

// The code stays at its default here, and system_text() uses own_message only while the code is 0.
OsError OsError::custom(std::string message, std::string context) {
  OsError e;
  e.own_message = std::move(message);
  e.own_kind = "Other";
  e.context = std::move(context);
  return e;
}

OsError OsError::write_zero(std::string context) {
  // custom() sets the kind to "Other", so the more exact kind has to be assigned after it.
  OsError e = custom("failed to write whole buffer", std::move(context));
  e.own_kind = "WriteZero";
  return e;
}

OsError OsError::invalid_utf8(std::string context) {
  OsError e = custom("stream did not contain valid UTF-8", std::move(context));
  e.own_kind = "InvalidData";
  return e;
}

OsError OsError::with_context(std::string new_context) const& {
  OsError e = *this;
  e.context = std::move(new_context);
  return e;
}

// Chosen for a temporary or moved error: its strings are moved out rather than copied, so the
// source must not be relied on afterwards.
OsError OsError::with_context(std::string new_context) && {
  context = std::move(new_context);
  return std::move(*this);
}

std::string OsError::system_text() const {
  if (code == 0 && !own_message.empty()) return own_message;
  return os_error_text(code);
}

std::string OsError::text() const {
  if (context.empty()) return system_text();
  // In the C locale, context "reading a" with ENOENT gives "reading a: No such file or directory
  // (os error 2)".
  return context + ": " + system_text();
}

std::string OsError::debug_text() const {
  if (code == 0 && !own_message.empty()) {
    return "Error { kind: " + own_kind + ", message: " + debug_quoted(own_message) + " }";
  }
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(error_kind_name(code)) +
         ", message: " + debug_quoted(system_message(code)) + " }";
}

bool OsError::is_not_found() const {
  return code == ENOENT;
}

// POSIX lets the two numbers differ, so both are tested; on Linux they are equal.
bool OsError::is_would_block() const {
  return code == EWOULDBLOCK || code == EAGAIN;
}

std::string system_message(int code) {
  char buf[256];
  // The GNU strerror_r: it may answer a static text instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // The text is copied into a string before buf goes out of scope.
  return text != nullptr ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

std::string os_error_text(int code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string_view error_kind_name(int code) {
  switch (code) {
    case E2BIG:
      return "ArgumentListTooLong";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case EBUSY:
      return "ResourceBusy";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case EDEADLK:
      return "Deadlock";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case EEXIST:
      return "AlreadyExists";
    case EFBIG:
      return "FileTooLarge";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case EISDIR:
      return "IsADirectory";
    case ELOOP:
      return "FilesystemLoop";
    case ENOENT:
      return "NotFound";
    case ENOMEM:
      return "OutOfMemory";
    case ENOSPC:
      return "StorageFull";
    case ENOSYS:
      return "Unsupported";
    case EMLINK:
      return "TooManyLinks";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ENOTCONN:
      return "NotConnected";
    case ENOTDIR:
      return "NotADirectory";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case EPIPE:
      return "BrokenPipe";
    case EROFS:
      return "ReadOnlyFilesystem";
    case ESPIPE:
      return "NotSeekable";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case ETIMEDOUT:
      return "TimedOut";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EXDEV:
      return "CrossesDevices";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    // EWOULDBLOCK has the same value on Linux, so a case of its own would not compile beside this
    // one.
    case EAGAIN:
      return "WouldBlock";
    default:
      return "Uncategorized";
  }
}

}  // namespace platform
