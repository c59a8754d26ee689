#pragma once

// Builds installed the way the apply leaves them: files in the build
// folder, the signed manifest and its signature saved beside, signed by a
// key the test's configuration trusts.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/hash.h"
#include "engine/layout.h"
#include "manifest/canonical.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "semver/version.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"

namespace engine::test {

struct BuildFile {
  std::string path;
  std::string bytes;
};

struct Publisher {
  testsigner::KeyPair signer = testsigner::KeyPair::generate();

  std::string sign(const std::string& text) const {
    return signer.sign(text, "timestamp:1790000000\tfile:manifest.json\thashed");
  }

  EngineConfig config(const std::filesystem::path& install_dir) const {
    EngineConfig c{*url::parse("http://127.0.0.1:1/"),
                   *semver::parse("0.1.1"),
                   install_dir.parent_path(),
                   install_dir,
                   *manifest::trusted_keys({signer.public_key_text()}),
                   std::nullopt,
                   nullptr,
                   new_downloader(true)};
    return c;
  }

  // A manifest of `build` listing `files`; the first file is the exe.
  static manifest::Manifest manifest_of(std::uint64_t build, const std::vector<BuildFile>& files) {
    manifest::Manifest m;
    m.schema = 1;
    m.product = "quennith-client";
    m.channel = "dev";
    m.build = build;
    m.version = "0.4.2";
    m.commit = "9f2c1ab";
    m.config = "Shipping";
    m.issued_at = "2026-10-01T12:00:00Z";
    m.expires_at = "2026-11-01T12:00:00Z";
    m.min_launcher = "0.1.0";
    m.exe = files.front().path;
    m.blob_base = "https://dl.quennith.example/blobs/";
    for (const auto& f : files) {
      m.files.push_back({f.path, f.bytes.size(), Sha256::hex_of(f.bytes)});
      m.total_size += f.bytes.size();
    }
    return m;
  }

  // Writes the files and the saved manifest of `build` below `root`.
  void install(const std::filesystem::path& root, std::uint64_t build,
               const std::vector<BuildFile>& files) const {
    for (const auto& f : files) testsupport::write_file(build_dir(root, build) / f.path, f.bytes);
    save(root, build, manifest_of(build, files));
  }

  void save(const std::filesystem::path& root, std::uint64_t build,
            const manifest::Manifest& m) const {
    const std::string text = manifest::canonical_json(m);
    testsupport::write_file(saved_signature_path(root, build), sign(text));
    testsupport::write_file(saved_manifest_path(root, build), text);
  }
};

}  // namespace engine::test
