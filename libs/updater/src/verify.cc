/*
 * Checks an open installer against its signed release, feeding SHA-256, BLAKE2b and the caller's
 * optional sink from the same blocks. The signature's result is held back in outcome until the
 * byte count and the SHA-256 have been judged, so when several checks fail the order at the end
 * decides which error is returned.
 */
#include "updater/verify.h"

#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "engine/hash.h"

namespace updater {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kReadingInstaller = "reading the installer";

std::string_view without_byte_order_marks(std::string_view text) {
  // Strips repeated marks at the start only. A text shorter than the mark compares unequal, which
  // ends the loop.
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

// Whether the signature can be checked at all: it decodes, and a trusted
// key with its id takes a prehashed signature. Only then is the file read.
bool signature_usable(std::string_view signature_text,
                      const std::vector<manifest::TrustedKey>& keys) {
  auto decoded = manifest::decode_signature(without_byte_order_marks(signature_text));
  // A prehashed signature covers the BLAKE2b-512 digest, which can be built block by block; a
  // legacy one covers the file's bytes themselves.
  if (!decoded || !decoded->prehashed()) return false;
  for (const manifest::TrustedKey& key : keys) {
    // A matching id only shows that there is a key to try; the proof comes from
    // verify_signature_digest.
    if (key.public_key.key_id == decoded->key_id) return true;
  }
  return false;
}

}  // namespace

base::Result<void, UpdaterError> verify_installer(platform::File& file,
                                                  const manifest::LauncherRelease& release,
                                                  const std::vector<manifest::TrustedKey>& keys,
                                                  const BlockSink& copy) {
  const manifest::Installer& installer = release.installer;
  const auto length = TRY_MAP(file.size(), io_error_in(kReadingInstaller));
  if (length != installer.size) return base::fail(UpdaterError::mismatch("size"));
  // The caller may have moved the position, and both digests must start at the first byte.
  TRY_MAP(file.seek(0), io_error_in(kReadingInstaller));

  std::uint64_t count = 0;
  base::Result<void, manifest::ManifestError> outcome;
  engine::Sha256 sha256;
  if (!signature_usable(installer.signature, keys)) {
    // The verifier's own refusal, which for such a signature never looks at
    // the digest.
    outcome = manifest::verify_signature_digest(keys, manifest::Digest{}, installer.signature);
  } else {
    manifest::Blake2b512 blake;
    std::vector<char> buffer(kVerifyBlockBytes, '\0');
    std::optional<manifest::ManifestError> read_failure;
    for (;;) {
      auto got = file.read_some(std::span<char>(buffer));
      if (!got) {
        // Kept rather than returned, so the checks at the end choose the error. A failure on the
        // first block leaves count at 0 and gives SignatureRefused; after one block of a longer
        // file, count is 262144, short of length, and gives "size".
        read_failure = manifest::ManifestError::signature("reading what was signed: " +
                                                          got.error().system_text());
        break;
      }
      if (*got == 0) break;
      const std::string_view block(buffer.data(), *got);
      sha256.update(block);
      blake.update(block);
      count += *got;
      // The sink gets bytes not yet verified, so what it stores must not be used until this
      // function succeeds. Its error returns at once, past the checks below.
      if (copy) TRY_VOID(copy(block));
    }
    if (read_failure) {
      outcome = base::fail(std::move(*read_failure));
    } else {
      outcome = manifest::verify_signature_digest(keys, blake.finish(), installer.signature);
    }
  }

  // With no bytes read, the digests say nothing about the file, so the signature's refusal is the
  // answer.
  if (!outcome && count == 0) return base::fail(UpdaterError::signature_refused(outcome.error()));
  // The length was taken before reading; this catches a file that gave more or fewer bytes than
  // that.
  if (count != length) return base::fail(UpdaterError::mismatch("size"));
  if (sha256.finish_hex() != installer.sha256) return base::fail(UpdaterError::mismatch("sha256"));
  // Reached when the file is the one the feed describes but the installer's own signature does not
  // hold for it.
  if (!outcome) return base::fail(UpdaterError::mismatch("signature"));
  return {};
}

base::Result<void, UpdaterError> open_and_verify_installer(
    const std::vector<manifest::TrustedKey>& keys, const std::filesystem::path& path,
    const manifest::LauncherRelease& release) {
  auto file =
      TRY_MAP(platform::open_denying_writers(path), io_error_in("opening " + path.string()));
  // The result holds for the file as it was while open here; start_installer opens and verifies it
  // again before running it.
  return verify_installer(file, release, keys);
}

}  // namespace updater
