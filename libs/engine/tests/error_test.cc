/*
 * Pins what EngineError promises to its callers: a numeric tag and an exact message for each kind,
 * and the answer whether an error ends a download at once. It also covers the two helpers that
 * build such errors, status_error from an HTTP status and truncation_result from a failed system
 * call. The expected texts contain Linux error numbers and the C library's wording for them.
 */
#include "engine/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace engine {
namespace {

// The tag is spelled as a plain number and not taken from ErrorKind, so renumbering the kinds
// fails here.
struct MessageCase {
  EngineError error;
  std::uint16_t tag;
  std::string message;
};

TEST(EngineError, EveryKindHasItsTagAndMessage) {
  const std::string url = "https://dl.quennith.example/client/dev/manifest.json";
  // Tags run from 0 to 20; kinds 5, 13, 14 and 20 come more than once because their text changes
  // shape with the input. A channel prints as Some("dev") or None, and an empty list as []. Names
  // in a list are quoted and escaped: a"b followed by a newline comes out as "a\"b\n" on one line.
  // System errors with a code end in "(os error N)", while write_zero and invalid_utf8 have no
  // number to show.
  const std::vector<MessageCase> cases = {
      {EngineError::no_answer("connection refused"), 0,
       "the download server did not answer: connection refused"},
      {EngineError::not_found(url), 1, "not found on the download server: " + url},
      {EngineError::status(403, url), 2, "the download server answered 403 for " + url},
      {EngineError::manifest_refused(manifest::invalid("bad channel name")), 3,
       "the manifest was refused: " + manifest::invalid("bad channel name").message()},
      {EngineError::foreign_address("https://evil.example"), 4,
       "https://evil.example is not a download address this launcher may use"},
      {EngineError::wrong_channel("dev", "pre-alpha"), 5,
       "the manifest is for channel Some(\"dev\"), not \"pre-alpha\""},
      {EngineError::wrong_channel(std::nullopt, "pre-alpha"), 5,
       "the manifest is for channel None, not \"pre-alpha\""},
      {EngineError::stale("2026-10-01T12:00:00Z", "2026-10-02T00:00:00Z"), 6,
       "the manifest was issued at 2026-10-01T12:00:00Z, before 2026-10-02T00:00:00Z (already "
       "accepted, or this launcher's floor)"},
      {EngineError::expired("2026-11-01T12:00:00Z"), 7,
       "the manifest expired at 2026-11-01T12:00:00Z"},
      {EngineError::launcher_too_old("0.1.2"), 8, "this build needs launcher 0.1.2 or newer"},
      {EngineError::hash_mismatch("Quennith/Game.exe"), 9,
       "Quennith/Game.exe does not match the manifest (SHA-256)"},
      {EngineError::size_mismatch("data/base.pak"), 10,
       "data/base.pak is not the size the manifest says"},
      {EngineError::shorter_on_server("data/base.pak"), 11,
       "data/base.pak is shorter on the download server than the manifest says"},
      {EngineError::disk_space(1073741824, 52428800), 12,
       "not enough disk space: 1073741824 bytes needed, 52428800 free"},
      {EngineError::unnamed_files({"extra.dll", "a\"b\n"}), 13,
       "files the manifest does not name are in the build: [\"extra.dll\", \"a\\\"b\\n\"]"},
      {EngineError::unnamed_files({}), 13, "files the manifest does not name are in the build: []"},
      {EngineError::arg_not_allowed("Channel"), 14, "launch argument \"Channel\" is not allowed"},
      {EngineError::arg_not_allowed(""), 14, "launch argument \"\" is not allowed"},
      {EngineError::not_local_disk("relative/games"), 15, "relative/games is not on a local disk"},
      {EngineError::busy(), 16, "another launcher is changing this install"},
      {EngineError::cancelled(), 17, "cancelled"},
      {EngineError::not_installed(), 18, "nothing is installed on this channel"},
      {EngineError::no_previous(), 19, "no previous build to go back to"},
      {EngineError::io("switching current", platform::OsError::from_code(EACCES)), 20,
       "switching current: Permission denied (os error 13)"},
      {EngineError::io("writing /x/a.part", platform::OsError::write_zero()), 20,
       "writing /x/a.part: failed to write whole buffer"},
      {EngineError::io("reading current", platform::OsError::invalid_utf8()), 20,
       "reading current: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // The message goes along on failure, since a tag alone would not tell which row is meant.
    EXPECT_EQ(c.error.tag(), c.tag) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
  }
}

// The OsError brings a context of its own, "other", which must not reach the message: only the
// context given to io stands before the system's text. The code survives in source(), so callers
// can still tell one system failure from another.
TEST(EngineError, IoKeepsItsOwnContextNotTheSystemOne) {
  const auto e =
      EngineError::io("reading manifest of build 7", platform::OsError::from_code(EIO, "other"));
  EXPECT_EQ(e.context(), "reading manifest of build 7");
  EXPECT_EQ(e.source().code, EIO);
  EXPECT_EQ(e.message(), "reading manifest of build 7: Input/output error (os error 5)");
}

TEST(EngineError, StatusErrorTellsNotFoundApart) {
  // The query is part of the address on purpose: it must come back whole from url() and in the
  // message.
  const std::string url = "http://127.0.0.1:9/blobs/ab?x=1";
  const auto missing = status_error(404, url);
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  EXPECT_EQ(missing.url(), url);
  const auto refused = status_error(403, url);
  EXPECT_EQ(refused.kind(), ErrorKind::Status);
  EXPECT_EQ(refused.status_code(), 403);
  EXPECT_EQ(refused.message(), "the download server answered 403 for " + url);
}

// True means that another attempt is pointless, false leaves the download free to try again. A
// full disk or a wrong size would only repeat itself, while a 503 or a missing answer may pass.
TEST(EngineError, WhichKindsEndADownloadAtOnce) {
  struct Case {
    EngineError error;
    bool ends;
  };
  // The rows around the redirects mark both edges of the range: 300 and 399 end the download, 299
  // and 400 do not. A 404 ends it too, but as NotFound, whereas a plain status of 400 does not.
  const std::vector<Case> cases = {
      {EngineError::not_found("u"), true},
      {EngineError::size_mismatch("l"), true},
      {EngineError::shorter_on_server("l"), true},
      {EngineError::cancelled(), true},
      {EngineError::io("writing x", platform::OsError::from_code(ENOSPC)), true},
      {EngineError::status(300, "u"), true},
      {EngineError::status(302, "u"), true},
      {EngineError::status(399, "u"), true},
      {EngineError::status(299, "u"), false},
      {EngineError::status(400, "u"), false},
      {EngineError::status(503, "u"), false},
      {EngineError::no_answer("t"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.ends_download(), c.ends) << c.error.message();
}

// A success passes through unchanged. A failure turns from an OsError into an EngineError whose
// message starts with "truncating " and the path, so EROFS on /x/a.part names the file as well as
// the cause.
TEST(EngineError, TruncationResultNamesThePath) {
  EXPECT_TRUE(truncation_result({}, "/x/a.part"));
  const auto failed =
      truncation_result(base::fail(platform::OsError::from_code(EROFS)), "/x/a.part");
  // Has to stop the test here, because the next line reads error(), which only a failed result
  // holds.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "truncating /x/a.part: Read-only file system (os error 30)");
}

}  // namespace
}  // namespace engine
