#pragma once

// Operating-system failures as values. An OsError keeps the error number the
// system gave and, optionally, what the launcher was doing ("reading
// /x/launcher.json", "renaming /x/current.tmp into place").
//
// Its texts:
//   system_text(): "No such file or directory (os error 2)"
//   text():        "reading /x/a: No such file or directory (os error 2)",
//                  or system_text() when there is no context
//   debug_text():  Os { code: 2, kind: NotFound, message: "No such file or directory" }

#include <string>
#include <string_view>
#include <utility>

#include "base/fields.h"

namespace platform {

struct OsError {
  // The errno value; 0 for the few failures the launcher notices itself
  // (a write that took no bytes, a file that is not UTF-8), which carry
  // their own text in `own_message` instead.
  int code = 0;
  // What was being done, with the path it was done to, or empty.
  std::string context;
  std::string own_message;
  // The kind name of such a failure for debug_text ("WriteZero").
  std::string own_kind;

  // The error of the current errno, with a context.
  static OsError last(std::string context = {});
  static OsError from_code(int code, std::string context = {});
  // A failure without an error number.
  static OsError custom(std::string message, std::string context = {});
  // The standard texts of the two failures the launcher makes itself.
  static OsError write_zero(std::string context = {});    // "failed to write whole buffer"
  static OsError invalid_utf8(std::string context = {});  // "stream did not contain valid UTF-8"

  // The same error with its context replaced.
  OsError with_context(std::string new_context) const&;
  OsError with_context(std::string new_context) &&;

  // The system's message for `code` followed by " (os error N)".
  std::string system_text() const;
  // "<context>: <system_text>", or system_text() without a context.
  std::string text() const;
  // The debug form shown where a log line prints the error itself.
  std::string debug_text() const;

  bool is_not_found() const;
  // The lock was held by someone else (EWOULDBLOCK from a non-waiting lock).
  bool is_would_block() const;

  static constexpr auto fields() {
    return base::fields(base::field("code", &OsError::code),
                        base::field("context", &OsError::context),
                        base::field("own_message", &OsError::own_message),
                        base::field("own_kind", &OsError::own_kind));
  }
};

// The map of a TRY_MAP that gives an OsError the context of the step that
// failed:
//   File file = TRY_MAP(open_file(path, read_only()), in_context("copying " + name));
inline auto in_context(std::string context) {
  return [context = std::move(context)](OsError error) {
    return std::move(error).with_context(context);
  };
}

// The system's message for an errno value, as strerror gives it.
std::string system_message(int code);

// "<system message> (os error N)".
std::string os_error_text(int code);

// The name of the error kind of an errno value in the debug form
// ("NotFound", "PermissionDenied", ..., "Uncategorized").
std::string_view error_kind_name(int code);

}  // namespace platform
