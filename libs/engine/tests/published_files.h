#pragma once

// What every engine test's publisher does alike, with or without a server:
// files listed in a manifest by their size and SHA-256, the signature the
// publishing step gives a manifest, a configuration that trusts the
// publisher's key, and a build saved as a finished apply leaves it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/download.h"
#include "engine/hash.h"
#include "engine/layout.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "semver/version.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"
#include "url/url.h"

namespace engine::test {

struct File {
  std::string path;
  std::string bytes;
};

// Names `files` in `m` with their sizes and digests, counted into its total.
inline void list_files(manifest::Manifest& m, const std::vector<File>& files) {
  for (const File& f : files) {
    m.files.push_back({f.path, f.bytes.size(), Sha256::hex_of(f.bytes)});
    m.total_size += f.bytes.size();
  }
}

// A manifest of `build` on `channel` listing `files`, the first of them the
// executable, with what no engine test varies filled in; each publisher
// adds its own version, times and blob address.
inline manifest::Manifest manifest_listing(std::string channel, std::uint64_t build,
                                           const std::vector<File>& files) {
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = std::move(channel);
  m.build = build;
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.min_launcher = "0.1.0";
  m.exe = files.front().path;
  list_files(m, files);
  return m;
}

// The trusted comment has the form the publishing step writes, so that the
// engine sees signatures like those it will see in the field.
inline std::string sign_manifest(const testsigner::KeyPair& signer, std::string_view text) {
  return signer.sign(text, "timestamp:1790000000\tfile:manifest.json\thashed");
}

// Launcher 0.1.1, no earliest time, trusting only `signer`.
inline EngineConfig config_trusting(const testsigner::KeyPair& signer, const std::string& base,
                                    const std::filesystem::path& data_dir,
                                    const std::filesystem::path& install_dir) {
  EngineConfig c{*url::parse(base),
                 *semver::parse("0.1.1"),
                 data_dir,
                 install_dir,
                 *manifest::trusted_keys({signer.public_key_text()}),
                 std::nullopt,
                 nullptr,
                 new_downloader(true)};
  return c;
}

// The saved manifest and its signature of `build` below the channel folder
// `root`.
inline void save_manifest(const std::filesystem::path& root, std::uint64_t build,
                          std::string_view text, std::string_view signature) {
  testsupport::write_file(saved_signature_path(root, build), signature);
  testsupport::write_file(saved_manifest_path(root, build), text);
}

}  // namespace engine::test
