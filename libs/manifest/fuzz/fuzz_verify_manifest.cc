// Any bytes, mostly validly signed: no crash, and whatever is accepted is
// exactly the canonical form of what was read from it.

#include <cstdio>
#include <cstdlib>

#include "fuzz_key.h"
#include "manifest/canonical.h"
#include "manifest/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manifest::fuzz::Input input;
  if (!manifest::fuzz::split(data, size, input)) return 0;
  static const semver::Version own = *semver::parse("0.1.1");
  auto result =
      manifest::verify_manifest(input.text, input.signature, manifest::fuzz::trusted(), own);
  if (!result) {
    (void)result.error().message();
    (void)result.error().debug();
    return 0;
  }
  if (manifest::canonical_json(*result) != input.text ||
      *manifest::canonical_json(manifest::to_value(*result)) != input.text ||
      manifest::exe_entry(*result) == nullptr) {
    std::fputs("accepted manifest does not round-trip\n", stderr);
    std::abort();
  }
  return 0;
}
