#pragma once

// A download server on 127.0.0.1 with a publisher that signs at test time:
// each test publishes the builds it needs (manifest, signature and the files
// by their SHA-256) and reads the server's counters to see what the engine
// fetched.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/download.h"
#include "engine/hash.h"
#include "engine/layout.h"
#include "manifest/canonical.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "published_files.h"
#include "semver/version.h"
#include "testserver/server.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"
#include "url/url.h"

namespace engine::test {

// Distinct bytes of a given length, so every file has its own SHA-256.
inline std::string content(const std::string& seed, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t state = 2166136261u;
  for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    out.push_back(static_cast<char>(state >> 24));
  }
  return out;
}

inline constexpr const char* kIssued = "2026-12-01T00:00:00Z";
inline constexpr const char* kExpires = "2036-01-01T00:00:00Z";

struct Published {
  manifest::Manifest manifest;
  std::string bytes;
  std::string signature;
  url::Url url;
};

class Site {
 public:
  explicit Site(std::string channel = "dev", testserver::Options options = {})
      : channel_(std::move(channel)), server_(options) {}

  const std::string& channel() const { return channel_; }
  testserver::Server& server() { return server_; }
  const testsigner::KeyPair& signer() const { return signer_; }

  // Data folder dir/data, install folder dir/client, downloads from this
  // server, trusted key of this publisher, no earliest time.
  EngineConfig config(const testsupport::TempFolder& dir) const {
    return config_trusting(signer_, server_.url("/"), dir / "data", dir / "client");
  }

  manifest::Manifest manifest_of(std::uint64_t build, const std::vector<File>& files,
                                 std::string issued_at = kIssued,
                                 std::string expires_at = kExpires) const {
    manifest::Manifest m = manifest_listing(channel_, build, files);
    m.version = "0.4." + std::to_string(build);
    m.issued_at = std::move(issued_at);
    m.expires_at = std::move(expires_at);
    m.args = {"-windowed"};
    m.blob_base = "blobs/";
    return m;
  }

  std::string manifest_path() const { return "/client/" + channel_ + "/manifest.json"; }
  std::string blob_path(const std::string& sha256) const {
    return "/client/" + channel_ + "/blobs/" + sha256;
  }
  std::string blob_path_of(const std::string& bytes) const {
    return blob_path(Sha256::hex_of(bytes));
  }

  // Signs `m` and serves it with its files; the files' bytes are served by
  // their SHA-256, ranges honoured.
  Published publish(const manifest::Manifest& m, const std::vector<File>& files) {
    Published p;
    p.manifest = m;
    p.bytes = manifest::canonical_json(m);
    p.signature = sign_manifest(signer_, p.bytes);
    p.url = *url::parse(server_.url(manifest_path()));
    server_.serve_bytes(manifest_path(), p.bytes);
    server_.serve_bytes(manifest_path() + ".sig", p.signature);
    for (const File& f : files) server_.serve_bytes(blob_path_of(f.bytes), f.bytes);
    return p;
  }

  Published publish(std::uint64_t build, const std::vector<File>& files) {
    return publish(manifest_of(build, files), files);
  }

  // Bytes the server sent for these files' blobs together.
  std::uint64_t blob_bytes_sent(const std::vector<File>& files) const {
    return sum_over_blobs(files, [this](const std::string& path) -> std::uint64_t {
      return server_.bytes_sent(path);
    });
  }

  std::size_t blob_requests(const std::vector<File>& files) const {
    return static_cast<std::size_t>(sum_over_blobs(files, [this](const std::string& path) {
      return static_cast<std::uint64_t>(server_.requests(path));
    }));
  }

 private:
  // Files of the same bytes share one blob, which is counted once.
  template <typename Count>
  std::uint64_t sum_over_blobs(const std::vector<File>& files, Count count) const {
    std::uint64_t sum = 0;
    std::vector<std::string> counted;
    for (const File& f : files) {
      const std::string path = blob_path_of(f.bytes);
      if (std::find(counted.begin(), counted.end(), path) != counted.end()) continue;
      counted.push_back(path);
      sum += count(path);
    }
    return sum;
  }

  std::string channel_;
  testserver::Server server_;
  testsigner::KeyPair signer_ = testsigner::KeyPair::generate();
};

}  // namespace engine::test
