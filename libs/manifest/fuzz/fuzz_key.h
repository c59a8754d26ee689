#pragma once

// The fuzzers' publisher: one fixed key pair, so that every input can be
// given a valid signature and reach the readers and the rules behind the
// signature check.

#include <string>
#include <vector>

#include "manifest/keys.h"
#include "testsigner/testsigner.h"

namespace manifest::fuzz {

inline const testsigner::KeyPair& publisher() {
  static const testsigner::KeyPair key = testsigner::KeyPair::from_seed(
      {0x51, 0x75, 0x65, 0x6e, 0x6e, 0x69, 0x74, 0x68, 0x2d, 0x66, 0x75},
      {0x46, 0x55, 0x5a, 0x5a, 0x4b, 0x45, 0x59, 0x31});
  return key;
}

inline const std::vector<TrustedKey>& trusted() {
  static const std::vector<TrustedKey> keys = *trusted_keys({publisher().public_key_text()});
  return keys;
}

// The first byte chooses: mostly the rest is the document, signed by the
// publisher; sometimes the rest is the document, a NUL, and a signature text
// of the fuzzer's own making.
struct Input {
  std::string text;
  std::string signature;
};

inline bool split(const std::uint8_t* data, std::size_t size, Input& out) {
  if (size == 0) return false;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 7) != 7) {
    out.text = rest;
    out.signature = publisher().sign(out.text, "timestamp:0");
    return true;
  }
  const std::size_t nul = rest.find('\0');
  out.text = rest.substr(0, nul);
  out.signature = nul == std::string::npos ? "" : rest.substr(nul + 1);
  return true;
}

}  // namespace manifest::fuzz
