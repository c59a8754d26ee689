#pragma once

// Trusted minisign keys and the signature check that every signed document
// passes first. Keys and signatures are in minisign's published formats; the
// only mode accepted is the prehashed one: Ed25519 over the BLAKE2b-512 digest
// of the signed bytes, plus the global signature over the signature and its
// trusted comment. Pure; safe from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.h"
#include "base/result.h"
#include "manifest/error.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace manifest {

struct PublicKey {
  std::string untrusted_comment;            // the key text's first line, unchanged
  std::array<std::uint8_t, 2> algorithm{};  // "Ed" (or "ED")
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};  // Ed25519

  bool operator==(const PublicKey&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("untrusted_comment", &PublicKey::untrusted_comment),
                        base::field("algorithm", &PublicKey::algorithm),
                        base::field("key_id", &PublicKey::key_id),
                        base::field("key", &PublicKey::key));
  }
};

struct TrustedKey {
  std::string id;  // the key id: 16 upper-case hex digits, as minisign prints it
  PublicKey public_key;

  bool operator==(const TrustedKey&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("id", &TrustedKey::id),
                        base::field("public_key", &TrustedKey::public_key));
  }
};

// A minisign signature text, decoded but not verified.
struct SignatureText {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};

  bool prehashed() const { return algorithm[1] == 'D'; }
};

using Digest = std::array<std::uint8_t, 64>;

// Reads the key texts in order. The error is a plain text: "bad public key:
// {}", "bad public key" or "no trusted keys".
base::Result<std::vector<TrustedKey>, std::string> trusted_keys(
    const std::vector<std::string>& key_texts);

// The key id as minisign prints it: the eight bytes as a little-endian
// number in 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Decodes a signature text of exactly four lines (LF or CR LF ends; a final
// line feed starts no fifth line). The error is the minisign decoder's
// message: "Invalid encoding in minisign data" or "This signature algorithm
// is not supported by this implementation". Leading byte-order marks are not
// removed here.
base::Result<SignatureText, std::string> decode_signature(std::string_view text);

// Checks `signature_text` over `signed_bytes` against the keys in order.
// Only ever fails with Signature (a text) or UntrustedKey.
base::Result<void, ManifestError> verify_signature(const std::vector<TrustedKey>& keys,
                                                   std::string_view signed_bytes,
                                                   std::string_view signature_text);

// The same for bytes that were hashed elsewhere, such as an installer read
// in chunks with Blake2b512: the digest stands for the bytes. A legacy
// signature cannot be checked this way and is refused as it always is.
base::Result<void, ManifestError> verify_signature_digest(const std::vector<TrustedKey>& keys,
                                                          const Digest& digest,
                                                          std::string_view signature_text);

// BLAKE2b-512 over bytes given in pieces.
class Blake2b512 {
 public:
  Blake2b512();

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest; the object may not be updated afterwards.
  Digest finish();

  static Digest of(std::string_view bytes);

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace manifest
