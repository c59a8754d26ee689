#include "manifest/keys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>

#include "base64.h"
#include "lines.h"
#include "platform/text.h"

namespace manifest {

namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key,
                    const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// The minisign public key decoder: comment line, then the key line.
base::Result<PublicKey, std::string> decode_public_key(std::string_view text) {
  const std::vector<std::string_view> lines = detail::split_lines(text);
  // A key text is two lines; anything after them is refused rather than
  // ignored, so that what is trusted is exactly what is written.
  if (lines.size() != 2) return base::fail(std::string(kInvalidEncoding));
  const auto bytes = detail::decode_base64(trim_ascii(lines[1]), detail::Base64::Lenient);
  if (!bytes || bytes->size() != 42) return base::fail(std::string(kInvalidEncoding));
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return base::fail(std::string(kUnsupported));
  }
  PublicKey key;
  key.untrusted_comment = std::string(lines[0]);
  std::copy_n(bytes->begin(), 2, key.algorithm.begin());
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

template <typename DigestFn>
base::Result<void, ManifestError> verify_with(const std::vector<TrustedKey>& keys,
                                              std::string_view signature_text,
                                              DigestFn&& digest_of_signed_bytes) {
  while (signature_text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    signature_text.remove_prefix(kByteOrderMark.size());
  }
  const SignatureText signature =
      TRY_MAP(decode_signature(signature_text), [](const std::string& why) {
        return ManifestError::signature("unreadable signature: " + why);
      });

  ManifestError outcome = ManifestError::untrusted_key();
  std::optional<Digest> digest;  // computed once, for the first key that needs it
  for (const TrustedKey& key : keys) {
    if (key.public_key.key_id != signature.key_id) continue;
    if (!signature.prehashed()) {
      outcome = ManifestError::signature("Unexpected signature algorithm");
      continue;
    }
    if (!digest) digest = digest_of_signed_bytes();
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (ed25519_verify(key.public_key.key, signature.signature, *digest) &&
        ed25519_verify(key.public_key.key, signature.global_signature, global_message)) {
      return {};
    }
    outcome = ManifestError::signature(std::string(kVerificationFailed));
  }
  return base::fail(std::move(outcome));
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // The id is stored little-endian and shown as the number it is.
  std::array<std::uint8_t, 8> shown = key_id;
  std::reverse(shown.begin(), shown.end());
  return platform::hex_encode(shown, platform::HexCase::Upper);
}

base::Result<std::vector<TrustedKey>, std::string> trusted_keys(
    const std::vector<std::string>& key_texts) {
  std::vector<TrustedKey> keys;
  keys.reserve(key_texts.size());
  for (const std::string& raw : key_texts) {
    const std::string_view text = platform::trim_white_space(raw);
    auto key = TRY_MAP(decode_public_key(text),
                       [](const std::string& why) { return "bad public key: " + why; });

    // The id is taken again from the key line, which must be exactly what
    // an encoder writes.
    const std::vector<std::string_view> lines = detail::split_lines(text);
    const auto bytes = lines.size() < 2
                           ? std::nullopt
                           : detail::decode_base64(platform::trim_white_space(lines[1]),
                                                   detail::Base64::Canonical);
    if (!bytes || bytes->size() != 42) return base::fail(std::string("bad public key"));
    std::array<std::uint8_t, 8> id{};
    std::copy_n(bytes->begin() + 2, 8, id.begin());
    keys.push_back({key_id_text(id), std::move(key)});
  }
  if (keys.empty()) return base::fail(std::string("no trusted keys"));
  return keys;
}

base::Result<SignatureText, std::string> decode_signature(std::string_view text) {
  std::vector<std::string_view> lines = detail::split_lines(text);
  // Empty lines after the fourth are the end of the file, as a publishing
  // step that adds a line feed leaves it (minisign reads past them too).
  while (lines.size() > 4 && lines.back().empty()) lines.pop_back();
  // minisign writes four lines. A fifth line with anything on it is
  // refused rather than ignored: nothing unsigned may ride along with a
  // signature.
  if (lines.size() != 4) return base::fail(std::string(kInvalidEncoding));
  // The bits a last character holds beyond the bytes are not looked at, as
  // minisign does not look at them: the bytes decoded are what is verified.
  const auto block = detail::decode_base64(lines[1], detail::Base64::Padded);
  if (!block || block->size() != 74) return base::fail(std::string(kInvalidEncoding));
  if (lines[2].substr(0, kTrustedCommentPrefix.size()) != kTrustedCommentPrefix) {
    return base::fail(std::string(kInvalidEncoding));
  }
  const auto global = detail::decode_base64(lines[3], detail::Base64::Padded);
  if (!global || global->size() != 64) return base::fail(std::string(kInvalidEncoding));

  SignatureText signature;
  std::copy_n(block->begin(), 2, signature.algorithm.begin());
  if (signature.algorithm[0] != 'E' ||
      (signature.algorithm[1] != 'd' && signature.algorithm[1] != 'D')) {
    return base::fail(std::string(kUnsupported));
  }
  std::copy_n(block->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(block->begin() + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

base::Result<void, ManifestError> verify_signature(const std::vector<TrustedKey>& keys,
                                                   std::string_view signed_bytes,
                                                   std::string_view signature_text) {
  return verify_with(keys, signature_text, [&] { return Blake2b512::of(signed_bytes); });
}

base::Result<void, ManifestError> verify_signature_digest(const std::vector<TrustedKey>& keys,
                                                          const Digest& digest,
                                                          std::string_view signature_text) {
  return verify_with(keys, signature_text, [&] { return digest; });
}

void Blake2b512::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Blake2b512::Blake2b512() : context_(EVP_MD_CTX_new()) {
  if (context_) EVP_DigestInit_ex(context_.get(), EVP_blake2b512(), nullptr);
}

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
  if (context_) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

void Blake2b512::update(std::string_view bytes) {
  if (context_) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Digest Blake2b512::finish() {
  // Should OpenSSL ever fail here the digest stays zero, which no signature
  // matches: a refusal, never an acceptance.
  Digest digest{};
  unsigned int length = 0;
  if (context_) EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
  return digest;
}

Digest Blake2b512::of(std::string_view bytes) {
  Blake2b512 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace manifest
