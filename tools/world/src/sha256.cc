#include "sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "platform/text.h"

namespace world {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // One-shot EVP cannot fail for SHA-256 short of running out of memory.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return platform::hex_encode(std::span(digest.data(), length));
}

}  // namespace world
