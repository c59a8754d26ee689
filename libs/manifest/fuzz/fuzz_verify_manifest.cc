// Any bytes, mostly validly signed: no crash, whatever is accepted is
// exactly the canonical form of what was read from it, and the proof in
// pieces proves exactly what is accepted, to the same record. The reading
// of a download gives back exactly the bytes it read, whatever they are.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_key.h"
#include "manifest/canonical.h"
#include "manifest/streamed.h"
#include "manifest/verify.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fputs(what, stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  manifest::fuzz::Input input;
  if (!manifest::fuzz::split(data, size, input)) return 0;
  static const semver::Version own = *semver::parse("0.1.1");
  auto result =
      manifest::verify_manifest(input.text, input.signature, manifest::fuzz::trusted(), own);

  std::size_t at = 0;
  manifest::FileTable files;
  std::optional<manifest::Manifest> streamed = manifest::verify_manifest_streamed(
      [&](std::string& piece) {
        piece.assign(input.text, at, 13);
        at += piece.size();
        return true;
      },
      input.signature, manifest::fuzz::trusted(), own,
      [&](const manifest::FileView& file) { files.add(file.path, file.size, file.digest); });
  if (streamed) streamed->files = std::move(files);
  if (streamed.has_value() != result.has_value()) fault("the proof in pieces disagrees\n");

  at = 0;
  manifest::FileTable handed_on;
  manifest::ReadBack back;
  (void)manifest::read_manifest_streamed(
      [&](std::string& piece) {
        piece.assign(input.text, at, 29);
        at += piece.size();
        return true;
      },
      [&](const manifest::FileView& file) { handed_on.add(file.path, file.size, file.digest); },
      back);
  if (manifest::whole_text(back, handed_on) != input.text ||
      back.digest != manifest::Blake2b512::of(input.text)) {
    fault("the reading gave back other bytes\n");
  }

  if (!result) {
    (void)result.error().message();
    (void)result.error().debug();
    return 0;
  }
  if (*streamed != *result) fault("the proof in pieces read another record\n");
  if (manifest::canonical_json(*result) != input.text ||
      *manifest::canonical_json(manifest::to_value(*result)) != input.text ||
      !manifest::exe_entry(*result)) {
    fault("accepted manifest does not round-trip\n");
  }
  return 0;
}
