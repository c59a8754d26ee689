#pragma once

// Signed manifests and launcher releases made at test time: a valid record,
// changed by the test, written in canonical form and signed by a key that
// the check trusts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "manifest/canonical.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "manifest/streamed.h"
#include "manifest/verify.h"
#include "semver/version.h"
#include "testsigner/testsigner.h"

namespace manifest::test {

inline Manifest valid_manifest() {
  Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = "pre-alpha";
  m.build = 1207;
  m.version = "0.4.2-pre (build 1207)";
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.issued_at = "2026-10-01T12:00:00Z";
  m.expires_at = "2026-11-01T12:00:00Z";
  m.min_launcher = "0.1.0";
  m.exe = "Quennith/Binaries/Win64/Quennith.exe";
  m.args = {"-windowed", "-log"};
  m.notes_url = "https://quennith.example/notes/1207";
  m.blob_base = "https://dl.quennith.example/blobs/";
  m.files = {
      {"Quennith/Binaries/Win64/Quennith.exe", 1000, std::string(64, 'a')},
      {"Quennith/Content/Paks/base.pak", 2000, std::string(64, 'b')},
      {"Engine/Config/BaseGame.ini", 30, std::string(64, 'c')},
  };
  m.total_size = 3030;
  return m;
}

inline LauncherRelease valid_release(const testsigner::KeyPair& signer) {
  LauncherRelease r;
  r.schema = 1;
  r.product = "quennith-launcher";
  r.channel = "stable";
  r.version = "0.2.0";
  r.issued_at = "2026-10-01T12:00:00Z";
  r.notes = "Faster downloads.\nFixes a crash at sign-in.";
  r.installer.url = "https://dl.quennith.example/launcher/QuennithSetup-0.2.0.exe";
  r.installer.size = 48000000;
  r.installer.sha256 = std::string(64, 'd');
  r.installer.signature = signer.sign("installer bytes", "timestamp:1\tfile:setup.exe\thashed");
  return r;
}

// `text` with the first `from` replaced by `to`; a test that names a `from`
// the text does not hold fails.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

struct Publisher {
  testsigner::KeyPair signer = testsigner::KeyPair::generate();
  std::vector<TrustedKey> keys = *trusted_keys({signer.public_key_text()});
  semver::Version own = *semver::parse("0.1.1");

  std::string sign(const std::string& text) const {
    return signer.sign(text, "timestamp:1790000000\tfile:manifest.json\thashed");
  }
};

// The proof of `text` read in pieces of `piece` bytes: the manifest with
// the files it handed on, or nothing.
inline std::optional<Manifest> streamed(const std::string& text, const std::string& signature,
                                        const Publisher& p, std::size_t piece = 7) {
  std::size_t at = 0;
  FileTable files;
  auto proven = verify_manifest_streamed(
      [&](std::string& out) {
        out.assign(text, at, piece);
        at += out.size();
        return true;
      },
      signature, p.keys, p.own,
      [&](const FileView& file) { files.add(file.path, file.size, file.digest); });
  if (proven) proven->files = std::move(files);
  return proven;
}

// The proof in pieces agrees with verify_manifest: it proves what that
// accepts, to the same record, and nothing that it refuses.
inline void expect_streamed_agrees(const Publisher& p, const std::string& text,
                                   const std::string& signature) {
  auto whole = verify_manifest(text, signature, p.keys, p.own);
  const std::optional<Manifest> pieces = streamed(text, signature, p);
  ASSERT_EQ(whole.has_value(), pieces.has_value())
      << (whole ? std::string("accepted") : whole.error().message());
  if (whole) {
    EXPECT_EQ(*pieces, *whole);
  }
}

}  // namespace manifest::test
