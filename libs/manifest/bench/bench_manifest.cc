// Verifying a signed manifest of 100,000 files against a plain
// nlohmann::json::parse of the same bytes. The goal is at most three times
// the parse: signature, strict reading, canonical comparison and every rule
// together, linear in the size of the manifest.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "manifest/canonical.h"
#include "manifest/verify.h"
#include "testsigner/testsigner.h"

namespace {

// Builds a synthetic manifest, writes it in canonical form and signs it once, then times two
// readings of that same text. Main proves the text verifies before any timing starts. Each reading
// runs seven times and its fastest run counts, so the printed ratio compares best with best.
manifest::Manifest large_manifest(std::size_t count) {
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = "pre-alpha";
  m.build = 1207;
  m.version = "0.4.2";
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.issued_at = "2026-10-01T12:00:00Z";
  m.expires_at = "2026-11-01T12:00:00Z";
  m.min_launcher = "0.1.0";
  m.blob_base = "https://dl.quennith.example/blobs/";
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    manifest::FileEntry file;
    // The index in the file name keeps paths distinct although folders repeat: file 100 is
    // Chunk3/Area1/asset_100.uasset.
    file.path = "Quennith/Content/Paks/Chunk" + std::to_string(i % 97) + "/Area" +
                std::to_string(i / 97 % 31) + "/asset_" + std::to_string(i) + ".uasset";
    file.size = 1000 + i * 7 % 100000;
    // The 1 keeps file 0 from starting at zero, which the mixing below would never leave.
    std::uint64_t x = i * 0x9E3779B97F4A7C15ull + 1;
    for (int j = 0; j < 64; ++j) {
      x ^= x >> 13, x *= 0xff51afd7ed558ccdull;
      file.sha256 += kHex[x & 15];
    }
    m.total_size += file.size;
    m.files.push_back(file);
  }
  // Needs a count of at least one, since the first file doubles as the exe.
  m.exe = std::string(m.files.front().path);
  return m;
}

double best_seconds(int runs, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  const testsigner::KeyPair signer = testsigner::KeyPair::generate();
  const auto keys = *manifest::trusted_keys({signer.public_key_text()});
  // Must not be below the manifest's min_launcher, 0.1.0.
  const semver::Version own = *semver::parse("0.1.1");
  const std::string text = manifest::canonical_json(large_manifest(100000));
  const std::string signature = signer.sign(text, "timestamp:0");

  if (!manifest::verify_manifest(text, signature, keys, own)) {
    std::fprintf(stderr, "the benchmark manifest does not verify\n");
    return 1;
  }
  const int runs = 7;
  const double parse = best_seconds(runs, [&] {
    auto value = nlohmann::json::parse(text);
    // One key per manifest field, the unset notes_url included as null. Freeing the tree falls
    // inside the timed run.
    if (value.size() != 16) std::abort();
  });
  const double verify = best_seconds(runs, [&] {
    auto result = manifest::verify_manifest(text, signature, keys, own);
    if (!result) std::abort();
  });
  std::printf("manifest of 100000 files, %zu bytes\n", text.size());
  std::printf("nlohmann::json::parse   %8.2f ms\n", parse * 1e3);
  std::printf("manifest::verify_manifest %6.2f ms\n", verify * 1e3);
  // The goal is only printed: a ratio above 3 still exits with 0.
  std::printf("ratio %.2f (goal: at most 3)\n", verify / parse);
  return 0;
}
