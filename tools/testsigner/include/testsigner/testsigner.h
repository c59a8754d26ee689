#pragma once

// Minisign-format key pairs made at run time, for tests that need a
// publishing side: public key texts, and signature texts over any bytes in
// prehashed (ED, BLAKE2b-512 then Ed25519) or legacy (Ed, Ed25519 over the
// bytes) mode, each with its trusted comment and global signature.
//
//   auto key = testsigner::KeyPair::generate();
//   std::string pub = key.public_key_text();
//   std::string sig = key.sign(bytes, "timestamp:0", testsigner::Mode::Prehashed);

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace testsigner {

enum class Mode {
  Prehashed,  // algorithm "ED": signs the BLAKE2b-512 digest (minisign's default)
  Legacy,     // algorithm "Ed": signs the bytes themselves (minisign -l)
};

using KeyId = std::array<std::uint8_t, 8>;
using Seed = std::array<std::uint8_t, 32>;

class KeyPair {
 public:
  // A fresh random key and key id.
  static KeyPair generate();
  // The same key every time for the same seed and id: for fuzzers and
  // fixtures that must be reproducible.
  static KeyPair from_seed(const Seed& seed, const KeyId& key_id);

  const KeyId& key_id() const { return key_id_; }
  // The key id as minisign prints it: little-endian, 16 upper-case digits.
  std::string key_id_text() const;
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

  // "untrusted comment: minisign public key <id>\n<base64>\n" (113 bytes).
  std::string public_key_text() const;

  // The four-line signature text, each line ended by a line feed.
  std::string sign(std::string_view bytes, std::string_view trusted_comment = "timestamp:0",
                   Mode mode = Mode::Prehashed) const;

  // The signature's parts, for tests that build odd signature texts.
  std::array<std::uint8_t, 64> ed25519_sign(std::span<const std::uint8_t> message) const;
  // The 74 bytes of the signature line: algorithm, key id, signature.
  std::array<std::uint8_t, 74> signature_block(std::string_view bytes, Mode mode) const;
  // The 64-byte global signature over the 64 signature bytes and the comment.
  std::array<std::uint8_t, 64> global_signature(const std::array<std::uint8_t, 74>& block,
                                                std::string_view trusted_comment) const;

 private:
  KeyPair(const Seed& seed, const KeyId& key_id);

  Seed seed_{};
  KeyId key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
};

// Standard base64 with padding (RFC 4648).
std::string base64(std::span<const std::uint8_t> bytes);
// The 64-byte BLAKE2b-512 digest, as minisign's prehashed mode signs it.
std::array<std::uint8_t, 64> blake2b512(std::string_view bytes);
std::string key_id_text(const KeyId& key_id);

}  // namespace testsigner
