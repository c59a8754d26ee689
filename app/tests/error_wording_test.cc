// Every error kind of the install engine and of the gateway reaches the
// player through exactly one wording key.

#include <gtest/gtest.h>

#include <set>

#include "core_fixture.h"
#include "engine/error.h"
#include "gateway/error.h"
#include "launcher/account/account.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using engine::EngineError;
using manifest::ManifestError;

// Checks the wording shown for errors by building sample errors and comparing the resulting text
// with a table. The engine table is shared by two tests: one compares the plain error text, the
// other passes the same errors to problem_view with and without an installed version. The gateway
// test keeps its own table, since its text is looked up from the kind alone. Both wording tests
// also gather the kinds they met and compare the count with the last enumerator, so a kind without
// a row makes them fail.
struct EngineCase {
  EngineError error;
  // Holds the finished text, not a key, because the disk space row expects figures filled in:
  // 1610612736 bytes is 1.5 x 1024^3 and reads "1.5 GB", 536870912 is 512 x 1024^2 and reads "512
  // MB".
  std::string text;
};

// The manifest_refused rows show that the wording can depend on the wrapped ManifestError: a bad
// signature or an untrusted key expects err_refused, the other five expect err_malformed.
std::vector<EngineCase> engine_cases() {
  const auto w = [](const char* key) { return wording::text(key); };
  return {
      {EngineError::no_answer("timed out"), w("state_offline")},
      {EngineError::not_found("http://127.0.0.1:9/x"), w("state_offline")},
      {EngineError::status(500, "http://127.0.0.1:9/x"), w("state_offline")},
      {EngineError::manifest_refused(ManifestError::signature("bad")), w("err_refused")},
      {EngineError::manifest_refused(ManifestError::untrusted_key()), w("err_refused")},
      {EngineError::manifest_refused(ManifestError::parse("x at line 1 column 1")),
       w("err_malformed")},
      {EngineError::manifest_refused(ManifestError::not_canonical()), w("err_malformed")},
      {EngineError::manifest_refused(ManifestError::too_new(2, "9.0.0")), w("err_malformed")},
      {EngineError::manifest_refused(ManifestError::invalid("no files")), w("err_malformed")},
      {EngineError::manifest_refused(ManifestError::path_error("a/../b", "dot segment")),
       w("err_malformed")},
      {EngineError::foreign_address("https://elsewhere.example"), w("err_foreign_host")},
      {EngineError::wrong_channel("test", "pre-alpha"), w("err_wrong_channel")},
      {EngineError::stale("2026-10-01T00:00:00Z", "2026-10-02T00:00:00Z"), w("err_stale")},
      {EngineError::expired("2026-10-01T00:00:00Z"), w("err_expired")},
      {EngineError::launcher_too_old("0.2.0"), w("state_launcher_old")},
      {EngineError::hash_mismatch("bin/game"), w("err_damaged")},
      {EngineError::size_mismatch("bin/game"), w("err_damaged")},
      {EngineError::shorter_on_server("bin/game"), w("err_incomplete")},
      {EngineError::disk_space(1610612736, 536870912),
       "There is not enough room on the disk: 1.5 GB needed, 512 MB free."},
      {EngineError::unnamed_files({"extra.dll"}), w("err_extra_files")},
      {EngineError::arg_not_allowed("-LaunchCode"), w("err_launch")},
      {EngineError::not_local_disk("//server/share"), w("err_not_local")},
      {EngineError::busy(), w("err_busy")},
      {EngineError::cancelled(), w("state_cancelled")},
      {EngineError::not_installed(), w("err_not_installed")},
      {EngineError::no_previous(), w("err_no_previous")},
      {EngineError::io("reading current", platform::OsError::from_code(5)), w("err_folder")},
  };
}

TEST(ErrorWording, EveryEngineErrorKindHasItsText) {
  std::set<engine::ErrorKind> seen;
  for (const EngineCase& c : engine_cases()) {
    // Names the kind in a failure message, as every row fails at the same source line.
    SCOPED_TRACE(engine::kind_name(c.error.kind()));
    // A set, so several rows of one kind count once in the check after the loop.
    seen.insert(c.error.kind());
    EXPECT_EQ(engine_error_text(c.error), c.text);
    // The key's own name never shows: every key is in the table.
    EXPECT_EQ(c.text.find('_'), std::string::npos) << c.text;
  }
  // Holds only while the kinds are numbered from zero without gaps and Io stays last. A new kind
  // belongs before Io and needs a row in engine_cases.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(engine::ErrorKind::Io) + 1);
}

TEST(ErrorWording, AProblemViewOffersPlayOnlyWithAnInstalledBuild) {
  for (const EngineCase& c : engine_cases()) {
    SCOPED_TRACE(engine::kind_name(c.error.kind()));
    const View installed = problem_view(c.error, "0.4.120");
    const View nothing = problem_view(c.error, std::nullopt);
    // Checked for every row, so even an offline or outdated launcher still offers Play once a
    // build is installed.
    EXPECT_EQ(installed.action, ViewAction::Play);
    EXPECT_EQ(nothing.action, ViewAction::Check);
    EXPECT_FALSE(installed.can_stop);
    EXPECT_FALSE(installed.progress);
    const auto kind = c.error.kind();
    // These kinds are handled apart because their text changes with an installed build, while the
    // table holds only the text for none.
    if (kind == engine::ErrorKind::NoAnswer || kind == engine::ErrorKind::NotFound ||
        kind == engine::ErrorKind::Status) {
      EXPECT_EQ(installed.state, ViewState::Offline);
      EXPECT_EQ(installed.text,
                wording::text_with("state_offline_playable", {{"version", "0.4.120"}}));
      EXPECT_EQ(nothing.text, wording::text("state_offline"));
    } else {
      // LauncherTooOld differs from the other remaining kinds in its state only; its text still
      // comes from the table.
      EXPECT_EQ(installed.state, kind == engine::ErrorKind::LauncherTooOld ? ViewState::LauncherOld
                                                                           : ViewState::Error);
      EXPECT_EQ(installed.text, c.text);
      EXPECT_EQ(nothing.text, c.text);
    }
  }
}

TEST(ErrorWording, EveryGatewayErrorKindHasItsText) {
  using gateway::GatewayError;
  // rate_limited appears with 5 and 3600 to show that the length of the wait leaves the key
  // unchanged.
  const std::vector<std::pair<GatewayError, const char*>> cases = {
      {GatewayError::unreachable("refused"), "err_gateway_offline"},
      {GatewayError::session_refused(), "err_signed_out"},
      {GatewayError::wrong_password(), "err_wrong_password"},
      {GatewayError::password_closed(), "err_password_closed"},
      {GatewayError::rate_limited(5), "err_rate_limited"},
      {GatewayError::rate_limited(3600), "err_rate_limited"},
      {GatewayError::busy(), "err_gateway_busy"},
      {GatewayError::no_access({}), "state_no_access"},
      {GatewayError::needs_email({}), "state_needs_email"},
      {GatewayError::status(500), "err_gateway_bad"},
      {GatewayError::bad_answer("not the JSON expected"), "err_gateway_bad"},
      {GatewayError::bad_address("no host"), "err_gateway_bad"},
  };
  std::set<GatewayError::Kind> seen;
  for (const auto& [error, key] : cases) {
    SCOPED_TRACE(gateway::kind_name(error.kind()));
    seen.insert(error.kind());
    EXPECT_EQ(gateway_error_text(error.kind()), wording::text(key));
    // Without this, a lookup that handed back an unknown key would satisfy the comparison above
    // with the bare key on both sides.
    EXPECT_NE(wording::text(key), key);
  }
  // Needs BadAddress to stay the last kind, counted from zero. The two rate_limited rows add one
  // kind, so twelve rows give at most eleven.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(GatewayError::Kind::BadAddress) + 1);
}

}  // namespace
}  // namespace launcher
