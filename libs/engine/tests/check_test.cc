/*
 * Runs a channel check against a local test server and asserts what it decides: up to date, an
 * update with its download size, or an error of a given kind. Each test builds its own temporary
 * folder, site and config, publishes a manifest and, where it matters, puts builds on disk before
 * it calls the check. State that outlives one check is the `accepted` file in the channel's state
 * folder, called the marker here: it holds the issue time of the newest proven manifest, and later
 * manifests are held to it. Request counts are read after the check, to show how far it went.
 */
#include "engine/check.h"

#include <gtest/gtest.h>

#include "engine/accepted.h"
#include "engine/download.h"
#include "install_helpers.h"
#include "manifest/canonical.h"
#include "manifest/verify.h"
#include "platform/testsupport/fake_clock.h"

namespace engine {
namespace {

using test::File;
using test::install_directly;
using test::Site;
using test::utc;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

std::vector<File> three_files(const std::string& tag = "") {
  return {{"bin/game", test::content("game" + tag, 3000)},
          {"data/base.pak", test::content("pak", 5000)},
          {"readme.txt", "hello"}};
}

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A missing `from` fails the test twice over: EXPECT_NE reports the text looked for but does not
  // stop, and replace() at npos then throws std::out_of_range. So a case can't go on with text
  // that was never changed.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Fixed to the channel "dev", so a test that checks another channel can't use it to find that
// channel's marker.
std::filesystem::path state_of(const EngineConfig& config) {
  return state_dir(config.data_dir, "dev");
}

// The raw file text, line feed included, so comparisons also pin down the form in which the marker
// is written.
std::string marker_text(const EngineConfig& config) {
  return read_file(state_of(config) / "accepted");
}

// Three sources set the earliest issue time a manifest may have: the installed build, the marker
// and the config's own floor. All three give the same Stale message, which names the time that
// won. Expiry is a separate refusal with its own kind.
TEST(Check, RefusesOlderExpiredAndTooEarlyManifests) {
  struct Case {
    const char* name;
    std::uint64_t installed_build;  // 0: nothing installed
    const char* installed_issued;
    const char* marker;  // "" none
    // When set, the config's floor becomes 2026-09-30T17:48:56Z; the case that uses it publishes a
    // manifest issued one second before that.
    bool earliest;
    std::uint64_t build;
    const char* issued;
    const char* expires;
    const char* now;
    ErrorKind kind;
    const char* message;
  };
  // Four of the five cases miss their bound by one second, so a comparison off by one would show.
  // The second keeps build 42 and moves only the issue time, from 00:00:00 back to 23:59:59 the
  // day before: time decides, not the build number, and the message of the first case speaks of
  // times too.
  const std::vector<Case> cases = {
      {"older build", 42, "2026-12-05T00:00:00Z", "", false, 41, "2026-12-01T00:00:00Z",
       test::kExpires, "2026-12-06T00:00:00Z", ErrorKind::Stale,
       "the manifest was issued at 2026-12-01T00:00:00Z, before 2026-12-05T00:00:00Z (already "
       "accepted, or this launcher's floor)"},
      {"same build issued earlier", 42, "2026-12-05T00:00:00Z", "", false, 42,
       "2026-12-04T23:59:59Z", test::kExpires, "2026-12-06T00:00:00Z", ErrorKind::Stale,
       "the manifest was issued at 2026-12-04T23:59:59Z, before 2026-12-05T00:00:00Z (already "
       "accepted, or this launcher's floor)"},
      {"older than the marker", 0, "", "2026-12-10T00:00:00Z", false, 43, "2026-12-09T23:59:59Z",
       test::kExpires, "2026-12-11T00:00:00Z", ErrorKind::Stale,
       "the manifest was issued at 2026-12-09T23:59:59Z, before 2026-12-10T00:00:00Z (already "
       "accepted, or this launcher's floor)"},
      {"expired", 0, "", "", false, 43, "2026-12-01T00:00:00Z", "2026-12-02T00:00:00Z",
       "2026-12-02T00:00:01Z", ErrorKind::Expired, "the manifest expired at 2026-12-02T00:00:00Z"},
      {"before the earliest time", 0, "", "", true, 43, "2026-09-30T17:48:55Z", test::kExpires,
       "2026-10-01T00:00:00Z", ErrorKind::Stale,
       "the manifest was issued at 2026-09-30T17:48:55Z, before 2026-09-30T17:48:56Z (already "
       "accepted, or this launcher's floor)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    EngineConfig config = site.config(dir);
    if (c.earliest) config.earliest_issued_at = *manifest::parse_time("2026-09-30T17:48:56Z");
    if (c.installed_build != 0) {
      // The installed build gets another bin/game than the one published later. The old manifest
      // is published first because install_directly needs its bytes and signature; the later
      // publish then takes its place on the server.
      const auto files = three_files("old");
      const auto old =
          site.publish(site.manifest_of(c.installed_build, files, c.installed_issued), files);
      install_directly(config, "dev", old, files);
    }
    if (*c.marker != '\0') write_file(state_of(config) / "accepted", std::string(c.marker) + "\n");
    // Read after the install and the optional write, so that whatever these left behind counts as
    // the state before the check.
    const std::string marker_before = read_file(state_of(config) / "accepted");

    const auto files = three_files();
    site.publish(site.manifest_of(c.build, files, c.issued, c.expires), files);
    // A clock set to the case's own time makes expiry independent of the day the test runs. For
    // "expired" it stands at 00:00:01, one second past the expiry.
    platform::FakeClock clock(utc(c.now));
    auto checked = check_channel(config, "dev", clock);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind(), c.kind);
    EXPECT_EQ(checked.error().message(), c.message);
    // A refused manifest never moves the marker, and the check fetched
    // nothing the manifest names.
    EXPECT_EQ(read_file(state_of(config) / "accepted"), marker_before);
    EXPECT_EQ(site.blob_requests(files), 0u);
  }
}

// Both bounds are inclusive, and the marker follows the newest issue time a check has proven. No
// build is installed here: a passing check alone is enough to raise it.
TEST(Check, EqualTimesPassAndTheMarkerOnlyRises) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  // The marker starts at the very issue time of the first manifest. It ends in a carriage return
  // and line feed, where the engine itself writes a line feed only.
  write_file(state_of(config) / "accepted", "2026-12-01T00:00:00Z\r\n");
  const auto files = three_files();
  site.publish(site.manifest_of(7, files, "2026-12-01T00:00:00Z", "2026-12-20T00:00:00Z"), files);
  // Issued exactly at the marker, checked exactly at its expiry: both pass.
  platform::FakeClock at_expiry(utc("2026-12-20T00:00:00Z"));
  ASSERT_TRUE(check_channel(config, "dev", at_expiry));

  // Build 8 is issued two days after the marker, so the check moves it from 12-01 to 12-03. The
  // record_accepted call below then offers 12-02, which succeeds without writing the older time.
  site.publish(site.manifest_of(8, files, "2026-12-03T00:00:00Z"), files);
  ASSERT_TRUE(check_channel(config, "dev"));
  EXPECT_EQ(marker_text(config), "2026-12-03T00:00:00Z\n");

  // An older manifest recorded directly still leaves the marker where it is.
  ASSERT_TRUE(record_accepted(state_of(config), "2026-12-02T00:00:00Z"));
  EXPECT_EQ(marker_text(config), "2026-12-03T00:00:00Z\n");
  // Text that does not parse as a time is refused before it can reach the file; stored, it would
  // count as no marker at all and drop the protection against older manifests.
  auto refused = record_accepted(state_of(config), "yesterday");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::ManifestRefused);
}

// Two kinds of damage are told apart. Text that is no time reads as success with an empty value,
// and the next good check overwrites it. Bytes that are not text are an error, so the caller does
// not take them for a first run.
TEST(Check, UnreadableMarkerTextCountsAsNoneAndIsReplaced) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  write_file(state_of(config) / "accepted", "not a time\n");
  auto none = read_accepted(state_of(config));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const auto files = three_files();
  site.publish(7, files);
  ASSERT_TRUE(check_channel(config, "dev"));
  EXPECT_EQ(marker_text(config), std::string(test::kIssued) + "\n");

  // The byte 0xFF can't occur in UTF-8, so the file fails as text before any attempt to read a
  // time from it.
  write_file(state_of(config) / "accepted", "\xFF");
  auto bad = read_accepted(state_of(config));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().context(), "reading accepted");
}

// In all these cases the check must stop before it writes the marker. Otherwise a manifest for
// another channel, or one with a bad signature, could raise the marker and so block the real
// manifests issued before it.
TEST(Check, RefusalsBeforeTheManifestIsProven) {
  struct Case {
    const char* name;
    ErrorKind kind;
    // Null where only the kind is compared.
    const char* message;
  };
  const std::vector<Case> cases = {
      {"null channel", ErrorKind::WrongChannel, "the manifest is for channel None, not \"dev\""},
      {"other channel", ErrorKind::WrongChannel,
       "the manifest is for channel Some(\"test\"), not \"dev\""},
      {"signature not text", ErrorKind::ManifestRefused,
       "the manifest was refused: signature: signature is not text"},
      {"signed by another key", ErrorKind::ManifestRefused, nullptr},
      {"needs a newer launcher", ErrorKind::LauncherTooOld,
       "this build needs launcher 0.2.0 or newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = three_files();
    // Changes to `m` come before publish, so those manifests carry a matching signature and are
    // refused for what they say. The two signature cases instead replace the served .sig after
    // publish and leave the manifest as it was.
    auto m = site.manifest_of(7, files);
    const std::string name = c.name;
    if (name == "null channel") m.channel = std::nullopt;
    if (name == "other channel") m.channel = "test";
    if (name == "needs a newer launcher") m.min_launcher = "0.2.0";
    auto published = site.publish(m, files);
    if (name == "signature not text") {
      site.server().serve_bytes(site.manifest_path() + ".sig", "\xFF\xFE");
    }
    // A well-formed signature over the right bytes, from a fresh key the config does not list
    // among its trusted ones.
    if (name == "signed by another key") {
      const auto other = testsigner::KeyPair::generate();
      site.server().serve_bytes(site.manifest_path() + ".sig", other.sign(published.bytes));
    }
    auto checked = check_channel(config, "dev");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind(), c.kind);
    if (c.message != nullptr) {
      EXPECT_EQ(checked.error().message(), c.message);
    }
    EXPECT_EQ(site.blob_requests(files), 0u);
    EXPECT_FALSE(std::filesystem::exists(state_of(config) / "accepted"));
  }
}

// Both rules are applied before anything is sent, which the two request totals of zero prove. The
// total is never reset, so the second check also covers the first loop.
TEST(Check, ChannelNameAndDownloadAddressRules) {
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);
  // In turn: empty, a leading hyphen, a capital letter, a path that climbs out of its folder, and
  // 34 characters. The name goes into paths on disk through state_dir and channel_root, so a slash
  // or ".." would lead to another channel's files.
  for (const char* bad : {"", "-dev", "Dev", "dev/../x", "a234567890123456789012345678901234"}) {
    auto checked = check_channel(config, bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().message(),
              "the manifest was refused: invalid manifest: bad channel name")
        << bad;
  }
  EXPECT_EQ(site.server().total_requests(), 0u);

  // Refuses every address, so the check fails on the first one it wants to fetch. The message
  // names the scheme and host without the path.
  struct Nowhere final : DownloadAddressRule {
    bool allows(const url::Url&) const override { return false; }
  };
  config.address_rule = std::make_shared<Nowhere>();
  auto foreign = check_channel(config, "dev");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(),
            "http://127.0.0.1 is not a download address this launcher may use");
  EXPECT_EQ(site.server().total_requests(), 0u);
}

// The same installed build 41 is checked three times: as published, against a reordered manifest,
// and with a file removed. The steps build on each other, since each check may raise the marker
// and the last one needs the damaged folder.
TEST(Check, OutcomeComparesTheCompleteInstalledBuild) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = three_files();
  const auto published = site.publish(41, files);
  install_directly(config, "dev", published, files);
  // Partial downloads in staging do not matter to an up-to-date build.
  write_file(channel_root(config.install_dir, "dev") / "staging" / "x.part", "12");

  auto same = check_channel(config, "dev");
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->outcome, CheckOutcome(UpToDate{41}));
  EXPECT_EQ(debug_text(same->outcome), "UpToDate { build: 41 }");
  // The result carries the exact bytes and signature that were served, not a manifest written out
  // anew, so the signature still fits the bytes.
  EXPECT_EQ(same->checked.bytes(), published.bytes);
  EXPECT_EQ(same->checked.signature, published.signature);
  EXPECT_EQ(same->checked.manifest_url.href(), site.server().url(site.manifest_path()));

  // The same files in another order: the same build number, yet an update.
  std::vector<File> reordered = {files[1], files[0], files[2]};
  auto m = site.manifest_of(41, reordered, "2026-12-02T00:00:00Z");
  // The exe is named outright because bin/game is no longer first in the list.
  m.exe = files[0].path;
  site.publish(m, reordered);
  auto moved = check_channel(config, "dev");
  ASSERT_TRUE(moved) << moved.error().message();
  // From 41 to 41 with nothing to download: the manifest differs, yet the content of each file is
  // already on disk.
  EXPECT_EQ(moved->outcome, CheckOutcome(UpdateAvailable{41, 41, 0}));
  EXPECT_EQ(debug_text(moved->outcome),
            "UpdateAvailable { from: Some(41), to: 41, download_bytes: 0 }");

  // A file of the installed build missing: nothing complete is installed.
  std::filesystem::remove(build_dir(channel_root(config.install_dir, "dev"), 41) / "readme.txt");
  // The issue time stays at 12-02 because the check before raised the marker to it; an earlier one
  // would be refused as stale before any outcome was worked out.
  site.publish(site.manifest_of(41, files, "2026-12-02T00:00:00Z"), files);
  auto broken = check_channel(config, "dev");
  ASSERT_TRUE(broken) << broken.error().message();
  const auto& update = std::get<UpdateAvailable>(broken->outcome);
  EXPECT_EQ(update.from, std::nullopt);
  EXPECT_EQ(update.to, 41u);
  EXPECT_EQ(update.download_bytes, 5u);  // only readme.txt is not in place
  EXPECT_EQ(debug_text(broken->outcome),
            "UpdateAvailable { from: None, to: 41, download_bytes: 5 }");
}

// bin/game and readme.txt come from build 41 and cost nothing. data/base.pak has new content, 5000
// bytes, of which 1200 lie in staging: 5000 - 1200 = 3800.
TEST(Check, DownloadBytesCountOffReuseAndStaging) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto old_files = three_files();
  install_directly(config, "dev", site.publish(41, old_files), old_files);
  std::vector<File> new_files = old_files;
  new_files[1].bytes = test::content("pak 42", 5000);
  site.publish(site.manifest_of(42, new_files, "2026-12-02T00:00:00Z"), new_files);
  const auto root = channel_root(config.install_dir, "dev");
  // A partial download is found by the SHA-256 of the complete file, not by its path, and the
  // bytes here are a true beginning of that content.
  write_file(root / "staging" / (Sha256::hex_of(new_files[1].bytes) + ".part"),
             new_files[1].bytes.substr(0, 1200));
  auto checked = check_channel(config, "dev");
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->outcome, CheckOutcome(UpdateAvailable{41, 42, 3800}));
}

// The current build lends to an update as any other build does, whatever
// the check found of it: complete or not, its plain files of their size
// lend and nothing else, and a lower build lends what it lacks.
TEST(Check, TheCurrentBuildLendsAsAnyOtherBuild) {
  struct Case {
    const char* name;
    // Empty when the check finds no complete build installed, even though the folder of build 41
    // is there.
    std::optional<std::uint64_t> from;
    std::uint64_t download_bytes;
  };
  // Build 42 changes data/base.pak (5000 bytes) of bin/game (3000),
  // data/base.pak and readme.txt (5).
  const std::vector<Case> cases = {
      {"complete", 41, 5000},
      {"readme missing", std::nullopt, 5005},
      {"game a link to a copy of itself", 41, 8000},
      {"readme missing, held by a lower build", std::nullopt, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const std::string name = c.name;
    const auto root = channel_root(config.install_dir, "dev");
    const auto old_files = three_files();
    // Build 40 consists of readme.txt alone and is installed before 41, so it can supply just the
    // file that 41 is about to lose.
    if (name == "readme missing, held by a lower build") {
      install_directly(config, "dev", site.publish(40, {old_files[2]}), {old_files[2]}, false);
    }
    install_directly(config, "dev", site.publish(41, old_files), old_files);
    const auto folder = build_dir(root, 41);
    // A test for the start of the name, so it applies to both "readme missing" cases.
    if (name.rfind("readme missing", 0) == 0) std::filesystem::remove(folder / "readme.txt");
    if (name == "game a link to a copy of itself") {
      // The copy lies outside the install folder and has the same bytes and size. What differs
      // from the "complete" case is thus only that bin/game is a link.
      write_file(dir / "copy" / "game", old_files[0].bytes);
      std::filesystem::remove(folder / "bin" / "game");
      std::filesystem::create_symlink(dir / "copy" / "game", folder / "bin" / "game");
    }
    std::vector<File> new_files = old_files;
    // The size stays 5000, so only the hash can show that the old file no longer serves.
    new_files[1].bytes = test::content("pak 42", 5000);
    site.publish(site.manifest_of(42, new_files, "2026-12-02T00:00:00Z"), new_files);
    auto checked = check_channel(config, "dev");
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(checked->outcome, CheckOutcome(UpdateAvailable{c.from, 42, c.download_bytes}));
  }
}

// The order of steps matters here: the marker is written once the manifest is proven, before the
// builds on disk are looked at. A local read error then fails the check but can't let an older
// manifest back in afterwards.
TEST(Check, AFailureAfterTheProofHasAlreadyRaisedTheMarker) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = three_files();
  site.publish(42, files);
  const auto root = channel_root(config.install_dir, "dev");
  // Another build whose saved manifest cannot be read.
  std::filesystem::create_directories(build_dir(root, 5));
  // A folder stands where the manifest file belongs, so the read fails as an I/O error instead of
  // finding no file.
  std::filesystem::create_directories(saved_manifest_path(root, 5));
  write_file(saved_signature_path(root, 5), "sig");
  auto checked = check_channel(config, "dev");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), ErrorKind::Io);
  EXPECT_EQ(marker_text(config), std::string(test::kIssued) + "\n");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The same signed bytes are served at two unrelated paths. The signature's address is taken as
// given and not formed by adding .sig to the manifest's, and the channel's usual path is never
// asked.
TEST(Check, AddressesAGatewayGaveAreFetchedAsGiven) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = three_files();
  const auto published = site.publish(7, files);
  site.server().serve_bytes("/elsewhere/m.json", published.bytes);
  site.server().serve_bytes("/sigs/m.sig", published.signature);
  auto checked =
      check_manifest_urls(config, "dev", *url::parse(site.server().url("/elsewhere/m.json")),
                          *url::parse(site.server().url("/sigs/m.sig")));
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->checked.manifest_url.href(), site.server().url("/elsewhere/m.json"));
  EXPECT_EQ(site.server().requests(site.manifest_path()), 0u);
  EXPECT_EQ(site.server().requests("/sigs/m.sig"), 1u);
}

// The manifest is proven as it arrives, and its signature fetched after it.
// Whatever that proof cannot decide is decided on the whole text of that
// same body, with the errors a fetch of the whole body gives and in the
// same order: the
// manifest's own transfer first, even when the proof had given up on its
// first bytes, then the signature, then the refusal of the text.
TEST(Check, AManifestProvenAsItArrivesFailsAsAWholeFetchWould) {
  struct Case {
    const char* name;
    // The counts below are part of the contract as well: a failed transfer of the manifest leaves
    // the signature unasked (1, 0), and the manifest is requested once even when the reading in
    // pieces gave up.
    std::optional<ErrorKind> refused;  // none: proven
    const char* message_start;
    std::size_t manifest_requests;
    std::size_t signature_requests;
  };
  const std::vector<Case> cases = {
      {"proven", std::nullopt, "", 1, 1},
      {"signed with a line feed at its end", ErrorKind::ManifestRefused,
       "the manifest was refused: not in canonical form", 1, 1},
      {"not canonical and cut short", ErrorKind::NoAnswer, "", 1, 0},
      {"not canonical and no signature", ErrorKind::NotFound, "", 1, 1},
      {"an error page longer than a manifest may be", ErrorKind::NoAnswer, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = three_files();
    const auto published = site.publish(7, files);
    const std::string name = c.name;
    // A blank after the first colon: the proof in pieces stops at once.
    std::string loose = published.bytes;
    loose.insert(loose.find(':') + 1, " ");
    if (name == "signed with a line feed at its end") {
      site.server().serve_bytes(site.manifest_path(), published.bytes + "\n");
      // The signature covers the added line feed too, so it holds, and the refusal can only come
      // from the form of the text.
      site.server().serve_bytes(site.manifest_path() + ".sig",
                                test::sign_manifest(site.signer(), published.bytes + "\n"));
    }
    if (name == "not canonical and cut short") {
      site.server().script(site.manifest_path(),
                           testserver::Script{.body = loose, .close_after = loose.size() / 2});
      // If the signature were asked for, this 404 would turn the error into NotFound. NoAnswer
      // therefore shows that the broken transfer was reported first.
      site.server().script(site.manifest_path() + ".sig", testserver::Script{.status = 404});
    }
    if (name == "not canonical and no signature") {
      site.server().serve_bytes(site.manifest_path(), loose);
      site.server().script(site.manifest_path() + ".sig", testserver::Script{.status = 404});
    }
    if (name == "an error page longer than a manifest may be") {
      // One byte over the limit for small fetches, with status 500. The expected kind is the one
      // for a failed answer, so the status must win over the length of the body.
      site.server().script(
          site.manifest_path(),
          testserver::Script{.status = 500, .body = std::string(kSmallFetchMaxBytes + 1, 'x')});
    }
    auto checked = check_channel(config, "dev");
    if (!c.refused) {
      ASSERT_TRUE(checked) << checked.error().message();
      // The manifest read in pieces must equal the one the proof of the whole text gives, field
      // for field.
      EXPECT_EQ(checked->checked.manifest,
                *manifest::verify_manifest(published.bytes, published.signature,
                                           config.trusted_keys, config.version));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind(), *c.refused) << checked.error().message();
      EXPECT_EQ(checked.error().message().rfind(c.message_start, 0), 0u)
          << checked.error().message();
    }
    EXPECT_EQ(site.server().requests(site.manifest_path()), c.manifest_requests);
    EXPECT_EQ(site.server().requests(site.manifest_path() + ".sig"), c.signature_requests);
  }
}

// One download of the manifest decides the check. A server that answers
// the second request for it otherwise gets no second request: the outcome
// is the one the first body gives, whatever the reading as it arrives
// could not prove.
TEST(Check, OneDownloadOfTheManifestDecides) {
  struct Case {
    const char* name;
    std::optional<ErrorKind> refused;  // what the first body gives; none: proven
  };
  const std::vector<Case> cases = {
      {"needs a newer launcher, then no answer", ErrorKind::LauncherTooOld},
      {"a newer schema in another shape, then not found", ErrorKind::LauncherTooOld},
      {"tampered, then the signed one", ErrorKind::ManifestRefused},
      {"signed with a field that breaks its rule, then no answer", ErrorKind::ManifestRefused},
      {"signed with an unknown key, then the signed one", ErrorKind::ManifestRefused},
      {"signed with a line feed at its end, then without", ErrorKind::ManifestRefused},
      {"signed, then a tampered one", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = three_files();
    const auto published = site.publish(7, files);
    const std::string name = c.name;
    std::string first = published.bytes;
    // Unless a case says otherwise, a second request would get the manifest as published.
    testserver::Script second{.body = published.bytes};
    if (name == "needs a newer launcher, then no answer") {
      auto m = published.manifest;
      m.min_launcher = "0.2.0";
      first = manifest::canonical_json(m);
      second = testserver::Script{.status = 500};
    }
    if (name == "a newer schema in another shape, then not found") {
      // Schema 2 with none of the usual file list. The required launcher version is still read
      // from it, so the user is told to update the launcher rather than that the manifest is bad.
      first = R"({"schema":2,"min_launcher":"0.3.0","parts":[{"name":"base"}]})";
      second = testserver::Script{.status = 404};
    }
    if (name == "tampered, then the signed one") {
      // Build 7 becomes 8 under the signature made for 7, so the signature no longer fits the
      // text.
      first = replaced(published.bytes, "\"build\":7", "\"build\":8");
    }
    if (name == "signed with a field that breaks its rule, then no answer") {
      auto m = published.manifest;
      m.product = "quennith-server";
      first = manifest::canonical_json(m);
      second = testserver::Script{.status = 500};
    }
    if (name == "signed with an unknown key, then the signed one") {
      // Renaming the key keeps the text in one line without blanks, and it is signed afterwards,
      // so the refusal comes from the fields and not from the signature.
      first = replaced(published.bytes, "\"commit\":", "\"comment\":");
    }
    if (name == "signed with a line feed at its end, then without") {
      first = published.bytes + "\n";
    }
    if (name == "signed, then a tampered one") {
      // Here the first body is the good one. A second request would bring text the signature does
      // not fit and turn a proven manifest into a refusal.
      second.body = replaced(published.bytes, "\"build\":7", "\"build\":8");
    }
    // The signature signs what the first answer brings, except where that
    // answer was tampered with.
    const std::string signature = name == "tampered, then the signed one"
                                      ? published.signature
                                      : test::sign_manifest(site.signer(), first);
    site.server().serve_bytes(site.manifest_path() + ".sig", signature);
    std::size_t asked = 0;
    // The handler refers to `asked`, `first` and `second` in this loop body, so no request may
    // arrive after the case has ended. The first call answers with `first`, each later one with
    // `second`.
    site.server().handle(site.manifest_path(), [&](const testserver::Seen&) {
      return asked++ == 0 ? testserver::Script{.body = first} : second;
    });

    auto checked = check_channel(config, "dev");
    // The whole proof of the first body alone says what the check must.
    auto judged = verify_fetched(config, first, signature);
    // Ties the reference itself to the table before it is used to judge the check; if
    // verify_fetched were wrong, comparing the two results alone would not show it.
    ASSERT_EQ(judged.has_value(), !c.refused);
    if (judged) {
      ASSERT_TRUE(checked) << checked.error().message();
      EXPECT_EQ(checked->checked.manifest, *judged);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(judged.error().kind(), *c.refused) << judged.error().message();
      EXPECT_EQ(checked.error().kind(), *c.refused) << checked.error().message();
      // The messages must match as well, so a reader can't tell from the error whether the
      // manifest was judged in pieces or as a whole.
      EXPECT_EQ(checked.error().message(), judged.error().message());
    }
    EXPECT_EQ(site.server().requests(site.manifest_path()), 1u);
    EXPECT_EQ(site.server().requests(site.manifest_path() + ".sig"), 1u);
  }
}

}  // namespace
}  // namespace engine
