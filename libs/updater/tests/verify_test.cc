/*
 * Checks what makes an installer file acceptable against a signed release, and which failure is
 * reported first. Each table row writes some bytes to disk, builds a release signed for the
 * original bytes, may alter that release, and runs verify_installer on the opened file. The
 * callback counts the bytes handed out, which shows whether a refusal came before or after
 * reading. Rows that verify also go through open_and_verify_installer, which opens the path
 * itself.
 */
#include "updater/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "feed_fixture.h"
#include "manifest/keys.h"

namespace updater {
namespace {

using testsupport::TempFolder;
using testsupport::write_file;

const testsigner::KeyPair& trusted() {
  // Made once per process, so the releases signed here and the list from keys() refer to the same
  // key.
  static const testsigner::KeyPair key = testsigner::KeyPair::generate();
  return key;
}

std::vector<manifest::TrustedKey> keys() {
  auto made = manifest::trusted_keys({trusted().public_key_text()});
  // Falls back to an empty list if the key text is refused. With no key trusted, the rows that
  // expect success would then fail.
  return made ? *made : std::vector<manifest::TrustedKey>{};
}

struct Case {
  const char* name;
  std::string on_disk;
  // Changes the release made for the original bytes.
  std::function<void(manifest::LauncherRelease&)> change;
  std::optional<std::string> error;  // none: verifies
  // Set where the refusal must come before the callback gets its first block. False makes no
  // claim: the count is then not checked on a failing row.
  bool reads_nothing = false;
};

TEST(VerifyInstaller, SizeDigestAndSignatureInThatOrder) {
  const std::string installer = testing::installer_of(600000);  // more than two blocks
  const testsigner::KeyPair stranger = testsigner::KeyPair::generate();
  std::string longer = installer + "!";
  std::string altered = installer;
  // Changes one bit past the middle of the file, so a digest taken over the first block alone
  // would miss it. The size stays at 600000.
  altered[400000] ^= 1;
  // The UTF-8 byte-order mark. The row that uses it puts two in front of the signature text, and
  // decoding has to skip both.
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"the signed installer", installer, {}, std::nullopt},
      {"one byte longer", longer, {}, "the installer does not match the signed feed (size)", true},
      {"one byte shorter",
       installer.substr(1),
       {},
       "the installer does not match the signed feed (size)",
       true},
      {"one byte changed", altered, {}, "the installer does not match the signed feed (sha256)"},
      {"two byte-order marks before the signature", installer,
       [&](manifest::LauncherRelease& r) {
         r.installer.signature = bom + bom + r.installer.signature;
       },
       std::nullopt},
      {"a key that is not trusted", installer,
       [&](manifest::LauncherRelease& r) { r.installer.signature = stranger.sign(installer); },
       "the feed's signature was refused: no trusted key signed this manifest", true},
      {"a legacy signature", installer,
       [&](manifest::LauncherRelease& r) {
         r.installer.signature = trusted().sign(installer, "timestamp:0", testsigner::Mode::Legacy);
       },
       "the feed's signature was refused: signature: Unexpected signature algorithm", true},
      {"a signature that does not decode", installer,
       [&](manifest::LauncherRelease& r) { r.installer.signature = "not a signature"; },
       "the feed's signature was refused: signature: unreadable signature: Invalid encoding in "
       "minisign data",
       true},
      {"a signature of other bytes", installer,
       [&](manifest::LauncherRelease& r) { r.installer.signature = trusted().sign("other bytes"); },
       "the installer does not match the signed feed (signature)"},
      {"an upper-case digest", installer,
       [&](manifest::LauncherRelease& r) {
         // The same digest value in capitals: the comparison is by exact text, so it counts as a
         // mismatch.
         for (char& c : r.installer.sha256) c = static_cast<char>(std::toupper(c));
       },
       "the installer does not match the signed feed (sha256)"},
      {"an empty installer", "",
       [&](manifest::LauncherRelease& r) {
         // The release was made for the 600000-byte installer, so size, digest and signature all
         // have to be replaced to describe an empty file.
         r.installer.size = 0;
         r.installer.sha256 = engine::Sha256::hex_of("");
         r.installer.signature = trusted().sign("");
       },
       std::nullopt},
      {"an empty installer whose signature fails", "",
       [&](manifest::LauncherRelease& r) {
         r.installer.size = 0;
         r.installer.sha256 = engine::Sha256::hex_of("");
         // Size and digest fit the empty file, so the signature over "x" is the sole fault. An
         // empty file must not pass merely because there is no block to check.
         r.installer.signature = trusted().sign("x");
       },
       "the feed's signature was refused: signature: The signature verification failed", true},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const auto path = dir / "QuennithSetup-0.2.0.exe";
    write_file(path, c.on_disk);
    manifest::LauncherRelease release =
        testing::release_of(trusted(), "stable", "0.2.0", "2026-10-01T00:00:00Z", installer);
    // Runs after the release has been built, so the altered field is no longer what release_of
    // produced.
    if (c.change) c.change(release);

    auto file = platform::open_file(path, platform::read_only());
    ASSERT_TRUE(file) << c.name;
    std::uint64_t copied = 0;
    auto verified = verify_installer(*file, release, keys(), [&](std::string_view block) {
      copied += block.size();
      return base::Result<void, UpdaterError>();
    });
    if (!c.error) {
      // The streamed text is evaluated only if the expectation fails, so error() is not called on
      // a successful result.
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().message();
      // On success the callback must have been given the whole file, so a caller that copies the
      // blocks ends up with all of it.
      EXPECT_EQ(copied, c.on_disk.size()) << c.name;
      EXPECT_TRUE(open_and_verify_installer(keys(), path, release)) << c.name;
      continue;
    }
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().message(), *c.error) << c.name;
    if (c.reads_nothing) {
      EXPECT_EQ(copied, 0u) << c.name;
    }
  }
}

TEST(VerifyInstaller, AFileThatCannotBeOpenedIsAnIoErrorNamingIt) {
  TempFolder dir;
  const auto path = dir / "missing.exe";
  const auto release =
      testing::release_of(trusted(), "stable", "0.2.0", "2026-10-01T00:00:00Z", "x");
  auto verified = open_and_verify_installer(keys(), path, release);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind(), UpdaterError::Kind::Io);
  // Error 2 means "no such file" both as a POSIX errno and as a Windows error code, so the
  // expected text comes from the platform and is not spelled out here.
  EXPECT_EQ(verified.error().message(),
            "opening " + path.string() + ": " + platform::os_error_text(2));
}

}  // namespace
}  // namespace updater
