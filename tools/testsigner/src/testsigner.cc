/*
 * Makes Ed25519 keys and signatures with OpenSSL and writes them as minisign's text. A key pair
 * keeps its seed, its key id and the public key derived from the seed at construction; the OpenSSL
 * private key is rebuilt from the seed for each signature. Signing first makes a binary block from
 * the content, then a second signature over that block's signature and the trusted comment, and
 * puts both into the text as base64. An OpenSSL failure aborts the program, so callers get no
 * error to handle.
 */
#include "testsigner/testsigner.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/text.h"

namespace testsigner {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A test tool has nobody to hand an OpenSSL failure to; it means the
// machine is broken, so say so and stop.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "testsigner: %s failed\n", what);
  std::abort();
}

Pkey private_key(const Seed& seed) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) die("EVP_PKEY_new_raw_private_key");
  return key;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

KeyPair::KeyPair(const Seed& seed, const KeyId& key_id) : seed_(seed), key_id_(key_id) {
  const Pkey key = private_key(seed_);
  // length goes in as the room available and comes out as the bytes written, so comparing it again
  // catches a short key.
  std::size_t length = public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key_.data(), &length) != 1 ||
      length != public_key_.size()) {
    die("EVP_PKEY_get_raw_public_key");
  }
}

KeyPair KeyPair::generate() {
  Seed seed;
  KeyId key_id;
  // The key id is drawn independently of the seed, so it says nothing about the key itself.
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1 ||
      RAND_bytes(key_id.data(), static_cast<int>(key_id.size())) != 1) {
    die("RAND_bytes");
  }
  return KeyPair(seed, key_id);
}

KeyPair KeyPair::from_seed(const Seed& seed, const KeyId& key_id) {
  return KeyPair(seed, key_id);
}

std::string KeyPair::key_id_text() const {
  // The qualification is needed: inside the class the plain name finds this member, which takes no
  // argument, and hides the free function.
  return testsigner::key_id_text(key_id_);
}

std::string KeyPair::public_key_text() const {
  // Two algorithm bytes, 8 of key id and 32 of public key make 42. The algorithm bytes are "Ed"
  // whichever mode the key later signs in.
  std::array<std::uint8_t, 42> block{};
  block[0] = 'E';
  block[1] = 'd';
  std::copy(key_id_.begin(), key_id_.end(), block.begin() + 2);
  std::copy(public_key_.begin(), public_key_.end(), block.begin() + 10);
  std::string text = "untrusted comment: minisign public key ";
  text += key_id_text();
  text += '\n';
  text += base64(block);
  text += '\n';
  return text;
}

std::array<std::uint8_t, 64> KeyPair::ed25519_sign(std::span<const std::uint8_t> message) const {
  const Pkey key = private_key(seed_);
  MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL offers it
  // only through the one-shot EVP_DigestSign, not through updates.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size()) {
    die("EVP_DigestSign");
  }
  return signature;
}

std::array<std::uint8_t, 74> KeyPair::signature_block(std::string_view bytes, Mode mode) const {
  // Two algorithm bytes, 8 of key id and 64 of signature make 74; global_signature relies on the
  // signature starting at offset 10.
  std::array<std::uint8_t, 74> block{};
  block[0] = 'E';
  // This byte tells the verifier what was signed: 'D' for the 64-byte BLAKE2b digest of the
  // content, 'd' for the content itself. It must agree with the branch below.
  block[1] = mode == Mode::Prehashed ? 'D' : 'd';
  std::copy(key_id_.begin(), key_id_.end(), block.begin() + 2);
  std::array<std::uint8_t, 64> signature{};
  if (mode == Mode::Prehashed) {
    const auto digest = blake2b512(bytes);
    signature = ed25519_sign(digest);
  } else {
    signature = ed25519_sign(as_bytes(bytes));
  }
  std::copy(signature.begin(), signature.end(), block.begin() + 10);
  return block;
}

std::array<std::uint8_t, 64> KeyPair::global_signature(const std::array<std::uint8_t, 74>& block,
                                                       std::string_view trusted_comment) const {
  // Skips the algorithm and key id, so the message is the 64 signature bytes followed by the bare
  // comment, without its "trusted comment: " label or newline. This ties the comment to one
  // signature.
  std::basic_string<std::uint8_t> message(block.begin() + 10, block.end());
  message.append(as_bytes(trusted_comment).begin(), as_bytes(trusted_comment).end());
  return ed25519_sign(message);
}

std::string KeyPair::sign(std::string_view bytes, std::string_view trusted_comment,
                          Mode mode) const {
  const auto block = signature_block(bytes, mode);
  const auto global = global_signature(block, trusted_comment);
  std::string text = "untrusted comment: signature from testsigner secret key\n";
  text += base64(block);
  text += "\ntrusted comment: ";
  // The comment is inserted as it is, so it must be a single line for the text to keep its four
  // lines.
  text += trusted_comment;
  text += '\n';
  text += base64(global);
  text += '\n';
  return text;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  // Every started group of three bytes becomes four characters, and EVP_EncodeBlock adds a null
  // that its return value leaves out. For 74 bytes that is 25 groups, so 101 bytes are reserved
  // and 100 kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::array<std::uint8_t, 64> blake2b512(std::string_view bytes) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
          1 ||
      length != digest.size()) {
    die("EVP_Digest(BLAKE2b-512)");
  }
  return digest;
}

std::string key_id_text(const KeyId& key_id) {
  // The id is stored with its lowest byte first but shown as a number, highest byte first, so a
  // copy is reversed and the stored order stays as signed blocks need it.
  KeyId shown = key_id;
  std::reverse(shown.begin(), shown.end());
  return platform::hex_encode(shown, platform::HexCase::Upper);
}

}  // namespace testsigner
