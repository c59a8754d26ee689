#pragma once

// Builds installed the way the apply leaves them: files in the build
// folder, the signed manifest and its signature saved beside, signed by a
// key the test's configuration trusts.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/layout.h"
#include "manifest/canonical.h"
#include "manifest/records.h"
#include "published_files.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"

namespace engine::test {

using BuildFile = File;

struct Publisher {
  testsigner::KeyPair signer = testsigner::KeyPair::generate();

  std::string sign(const std::string& text) const { return sign_manifest(signer, text); }

  EngineConfig config(const std::filesystem::path& install_dir) const {
    return config_trusting(signer, "http://127.0.0.1:1/", install_dir.parent_path(), install_dir);
  }

  // A manifest of `build` listing `files`; the first file is the exe.
  static manifest::Manifest manifest_of(std::uint64_t build, const std::vector<BuildFile>& files) {
    manifest::Manifest m = manifest_listing("dev", build, files);
    m.version = "0.4.2";
    m.issued_at = "2026-10-01T12:00:00Z";
    m.expires_at = "2026-11-01T12:00:00Z";
    m.blob_base = "https://dl.quennith.example/blobs/";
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
    save_manifest(root, build, text, sign(text));
  }
};

}  // namespace engine::test
