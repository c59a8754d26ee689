/*
 * Pins the exact wording and classification of OsError values, whether built from an errno code,
 * from the current errno or from a failure that has no code. One error is rendered three ways:
 * system_text() leaves the context out, text() puts it in front, and debug_text() spells out the
 * kind. The strings are compared in full, so even a change of punctuation fails here.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(OsError, TextsCarryTheCodeAndTheContext) {
  const OsError e = OsError::from_code(ENOENT, "reading /d/launcher.json");
  EXPECT_EQ(e.system_text(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.text(), "reading /d/launcher.json: No such file or directory (os error 2)");
  // An empty context takes the colon away too.
  EXPECT_EQ(e.with_context({}).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.debug_text(),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_TRUE(e.is_not_found());
}

TEST(OsError, KindsOfCommonCodes) {
  EXPECT_EQ(error_kind_name(EACCES), "PermissionDenied");
  EXPECT_EQ(error_kind_name(EPERM), "PermissionDenied");
  EXPECT_EQ(error_kind_name(ENOSPC), "StorageFull");
  EXPECT_EQ(error_kind_name(EWOULDBLOCK), "WouldBlock");
  EXPECT_EQ(error_kind_name(9999), "Uncategorized");
  EXPECT_EQ(os_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(OsError, OwnFailuresUseTheirStandardText) {
  EXPECT_EQ(OsError::write_zero("writing /x.tmp").text(),
            "writing /x.tmp: failed to write whole buffer");
  EXPECT_EQ(OsError::invalid_utf8().system_text(), "stream did not contain valid UTF-8");
  EXPECT_EQ(OsError::write_zero().debug_text(),
            "Error { kind: WriteZero, message: \"failed to write whole buffer\" }");
  EXPECT_TRUE(OsError::from_code(EWOULDBLOCK).is_would_block());
}

TEST(OsError, LastTakesErrno) {
  // Set directly before last(), as a library call in between may overwrite errno.
  errno = EACCES;
  const OsError e = OsError::last("opening /x");
  EXPECT_EQ(e.code, EACCES);
  EXPECT_EQ(e.text(), "opening /x: Permission denied (os error 13)");
}

}  // namespace
}  // namespace platform
