// Any bytes, mostly validly signed: no crash, and whatever is accepted is
// exactly the canonical form of what was read from it.

#include <cstdio>
#include <cstdlib>

#include "fuzz_key.h"
#include "manifest/canonical.h"
#include "manifest/launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manifest::fuzz::Input input;
  if (!manifest::fuzz::split(data, size, input)) return 0;
  auto result =
      manifest::verify_launcher_release(input.text, input.signature, manifest::fuzz::trusted());
  if (!result) {
    (void)result.error().message();
    return 0;
  }
  if (manifest::canonical_json(*result) != input.text ||
      *manifest::canonical_json(manifest::to_value(*result)) != input.text) {
    std::fputs("accepted launcher release does not round-trip\n", stderr);
    std::abort();
  }
  return 0;
}
