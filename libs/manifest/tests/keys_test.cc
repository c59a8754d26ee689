#include "manifest/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/builtin_key.h"
#include "testsigner/minisign_tool.h"
#include "testsigner/testsigner.h"

namespace manifest {
namespace {

using testsigner::KeyPair;
using testsigner::Mode;

std::vector<TrustedKey> trust(const std::vector<std::string>& texts) {
  auto keys = trusted_keys(texts);
  EXPECT_TRUE(keys) << keys.error();
  return keys ? *keys : std::vector<TrustedKey>{};
}

std::string key_error(const std::vector<std::string>& texts) {
  auto keys = trusted_keys(texts);
  return keys ? "accepted" : keys.error();
}

// "ok", or the refusal's display text.
std::string check(const std::vector<TrustedKey>& keys, std::string_view bytes,
                  std::string_view signature) {
  auto result = verify_signature(keys, bytes, signature);
  return result ? "ok" : result.error().message();
}

std::string replace_line(std::string text, int index, std::string_view line) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.replace(start, text.find('\n', start) - start, line);
}

std::string line_of(const std::string& text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(TrustedKeys, ReadsAKeyText) {
  const KeyPair signer = KeyPair::from_seed({7}, {0x28, 0x70, 0x2F, 0xBB, 0x8C, 0x82, 0x2E, 0x37});
  const std::vector<TrustedKey> keys = trust({signer.public_key_text()});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].id, "372E828CBB2F7028");  // the last id byte gives the first two digits
  EXPECT_EQ(keys[0].public_key.untrusted_comment,
            "untrusted comment: minisign public key 372E828CBB2F7028");
  EXPECT_EQ(keys[0].public_key.key_id, signer.key_id());
  EXPECT_EQ(keys[0].public_key.key, signer.public_key());
  EXPECT_EQ(keys[0].public_key.algorithm[0], 'E');
  EXPECT_EQ(keys[0].public_key.algorithm[1], 'd');
}

TEST(TrustedKeys, LineEndsAndSurroundingWhiteSpaceDoNotMatter) {
  const std::string text = KeyPair::generate().public_key_text();
  const TrustedKey plain = trust({text})[0];
  for (const std::string& variant :
       {crlf(text), "\n\n  " + text + "\n \t\n", text.substr(0, text.size() - 1),
        "\xE3\x80\x80" + text + "\xC2\xA0"}) {
    EXPECT_EQ(trust({variant}).at(0), plain);
  }
}

TEST(TrustedKeys, KeepsTheOrder) {
  const KeyPair a = KeyPair::generate();
  const KeyPair b = KeyPair::generate();
  const std::vector<TrustedKey> keys = trust({a.public_key_text(), b.public_key_text()});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].id, a.key_id_text());
  EXPECT_EQ(keys[1].id, b.key_id_text());
}

TEST(TrustedKeys, Refusals) {
  const std::string good = KeyPair::generate().public_key_text();
  const std::string key_line = line_of(good, 1);
  const std::string encoding = "bad public key: Invalid encoding in minisign data";
  EXPECT_EQ(key_error({}), "no trusted keys");
  EXPECT_EQ(key_error({key_line}), encoding);
  EXPECT_EQ(key_error({"untrusted comment: x"}), encoding);
  EXPECT_EQ(key_error({""}), encoding);
  EXPECT_EQ(key_error({"c\n" + key_line.substr(0, 52)}), encoding);  // 39 bytes
  EXPECT_EQ(key_error({"c\n" + key_line + "AAAA"}), encoding);       // 45 bytes
  EXPECT_EQ(key_error({"c\n" + key_line.substr(0, 55) + "!"}), encoding);
  EXPECT_EQ(key_error({good + "extra line\n"}), encoding);
  EXPECT_EQ(key_error({good, "nonsense"}), encoding);  // the first failure ends the call
  // The algorithm bytes "Ek": "RWs" in base64.
  EXPECT_EQ(key_error({"c\nRWs" + key_line.substr(3)}),
            "bad public key: This signature algorithm is not supported by this implementation");
  // An upper-case D is accepted as well.
  EXPECT_EQ(key_error({"c\nRUQ" + key_line.substr(3)}), "accepted");
}

TEST(TrustedKeys, KeyLineMustBeCanonicalBase64) {
  // 42 bytes need 56 characters and no padding; with padding or set unused
  // bits the text is not what an encoder writes.
  const KeyPair key = KeyPair::generate();
  const std::string line = line_of(key.public_key_text(), 1);
  std::string padded = "c\n" + line + "====";
  EXPECT_NE(key_error({padded}), "accepted");
  // Drop the last character: 55 characters leave two unused bits, which
  // must be zero in a canonical text.
  std::string shortened = "c\n" + line.substr(0, 55);
  EXPECT_NE(key_error({shortened}), "accepted");
}

TEST(TrustedKeys, TheBuiltInKeyReads) {
  EXPECT_EQ(kBuiltInPublicKey.size(), 113u);
  EXPECT_EQ(kBuiltInPublicKey.find('\n'), 55u);
  const std::vector<TrustedKey> keys = trust({std::string(kBuiltInPublicKey)});
  ASSERT_EQ(keys.size(), 1u);
  // The key is a build setting (the demo trusts the local world's key), so
  // only its consistency is checked here, not which key it is.
  EXPECT_EQ(kBuiltInPublicKey.substr(39, 16), keys[0].id);
}

TEST(KeyIdText, LittleEndianUpperCase) {
  EXPECT_EQ(key_id_text({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}), "EFCDAB8967452301");
  EXPECT_EQ(key_id_text({0, 0, 0, 0, 0, 0, 0, 0}), "0000000000000000");
}

class VerifySignature : public testing::Test {
 protected:
  KeyPair signer = KeyPair::generate();
  std::vector<TrustedKey> keys = trust({signer.public_key_text()});
  std::string bytes = R"({"schema":1,"product":"quennith-client"})";
};

TEST_F(VerifySignature, PrehashedSignatureOfATrustedKeyPasses) {
  EXPECT_EQ(check(keys, bytes, signer.sign(bytes, "timestamp:1")), "ok");
  EXPECT_EQ(check(keys, bytes, signer.sign(bytes, "")), "ok");
  EXPECT_EQ(check(keys, bytes, crlf(signer.sign(bytes, "c"))), "ok");
  const std::string sig = signer.sign(bytes, "c");
  EXPECT_EQ(check(keys, bytes, sig.substr(0, sig.size() - 1)), "ok");  // no final line feed
  EXPECT_EQ(check(keys, bytes, "\xEF\xBB\xBF" + sig), "ok");
  EXPECT_EQ(check(keys, bytes, "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" + sig), "ok");
  EXPECT_EQ(check(keys, "", signer.sign("", "c")), "ok");
}

// What a publishing step may leave that minisign reads as the same
// signature: more line feeds at the end, and bits of the last base64
// character that hold no byte set.
TEST_F(VerifySignature, TheSameSignatureWrittenOtherwisePasses) {
  const std::string sig = signer.sign(bytes, "timestamp:1");
  // The signature line holds 74 bytes, so its last character before "="
  // has two unused bits; the global line's 64 bytes leave four before "==".
  std::string block = line_of(sig, 1);
  std::string global = line_of(sig, 3);
  ASSERT_EQ(block.substr(block.size() - 1), "=");
  ASSERT_EQ(global.substr(global.size() - 2), "==");
  const auto set_low_bits = [](std::string line, std::size_t at, int bits) {
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t value = alphabet.find(line[at]) | ((std::size_t{1} << bits) - 1);
    line[at] = alphabet[value];
    return line;
  };
  const std::string block_bits = set_low_bits(block, block.size() - 2, 2);
  const std::string global_bits = set_low_bits(global, global.size() - 3, 4);
  ASSERT_NE(block_bits, block);
  ASSERT_NE(global_bits, global);
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {sig + "\n", "ok"},
      {sig + "\n\n\n", "ok"},
      {crlf(sig) + "\r\n", "ok"},
      {replace_line(sig, 1, block_bits), "ok"},
      {replace_line(sig, 3, global_bits), "ok"},
      {replace_line(replace_line(sig, 1, block_bits), 3, global_bits) + "\n", "ok"},
      // Still refused: a fifth line with something on it, and a line
      // without its padding.
      {sig + "\n \n", "signature: unreadable signature: Invalid encoding in minisign data"},
      {sig + "\nmore", "signature: unreadable signature: Invalid encoding in minisign data"},
      {replace_line(sig, 1, block.substr(0, block.size() - 1)),
       "signature: unreadable signature: Invalid encoding in minisign data"},
      {replace_line(sig, 3, global.substr(0, global.size() - 2)),
       "signature: unreadable signature: Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(keys, bytes, c.text), c.result) << c.text;
}

TEST_F(VerifySignature, Refusals) {
  const std::string sig = signer.sign(bytes, "timestamp:1");
  EXPECT_EQ(check(keys, bytes, KeyPair::generate().sign(bytes, "x")),
            "no trusted key signed this manifest");
  EXPECT_EQ(check(keys, bytes + "\n", sig), "signature: The signature verification failed");
  EXPECT_EQ(check(keys, bytes, signer.sign(bytes, "x", Mode::Legacy)),
            "signature: Unexpected signature algorithm");
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 2, "trusted comment: timestamp:2")),
            "signature: The signature verification failed");
  EXPECT_EQ(check({}, bytes, sig), "no trusted key signed this manifest");

  const std::string unreadable =
      "signature: unreadable signature: Invalid encoding in minisign data";
  EXPECT_EQ(check(keys, bytes, ""), unreadable);
  EXPECT_EQ(check(keys, bytes, "untrusted comment: x\n"), unreadable);
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 2, "trusted comments: timestamp:1")), unreadable);
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 1, line_of(sig, 1) + " ")), unreadable);
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 3, line_of(sig, 1))), unreadable);
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 1, line_of(sig, 3))), unreadable);
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 3, " " + line_of(sig, 3))), unreadable);
  // A fifth line with something on it is refused rather than ignored.
  EXPECT_EQ(check(keys, bytes, sig + "more\n"), unreadable);
  // A byte-order mark is only skipped at the very start.
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 1, "\xEF\xBB\xBF" + line_of(sig, 1))), unreadable);

  // Algorithm bytes "Ex": the block's first characters become "RXg".
  std::string other_algorithm = line_of(sig, 1);
  other_algorithm.replace(0, 3, "RXg");
  EXPECT_EQ(check(keys, bytes, replace_line(sig, 1, other_algorithm)),
            "signature: unreadable signature: This signature algorithm is not supported by this "
            "implementation");
}

TEST_F(VerifySignature, TriesEveryKeyWithTheId) {
  // Two trusted keys share the id; the second is the signer's.
  const KeyPair impostor = KeyPair::from_seed({1, 2, 3}, signer.key_id());
  const std::vector<TrustedKey> both =
      trust({impostor.public_key_text(), signer.public_key_text()});
  EXPECT_EQ(check(both, bytes, signer.sign(bytes, "c")), "ok");
  EXPECT_EQ(check(both, bytes, KeyPair::from_seed({9}, signer.key_id()).sign(bytes, "c")),
            "signature: The signature verification failed");
}

TEST_F(VerifySignature, DigestOfBytesHashedInPieces) {
  Blake2b512 hasher;
  hasher.update(std::string_view(bytes).substr(0, 5));
  hasher.update(std::string_view(bytes).substr(5));
  const Digest digest = hasher.finish();
  EXPECT_EQ(digest, Blake2b512::of(bytes));
  EXPECT_EQ(digest, testsigner::blake2b512(bytes));
  EXPECT_TRUE(verify_signature_digest(keys, digest, signer.sign(bytes, "c")));
  EXPECT_EQ(verify_signature_digest(keys, digest, signer.sign(bytes, "c", Mode::Legacy))
                .error()
                .message(),
            "signature: Unexpected signature algorithm");
  EXPECT_FALSE(verify_signature_digest(keys, Blake2b512::of("other"), signer.sign(bytes, "c")));
}

TEST_F(VerifySignature, EveryFlippedBitIsRefused) {
  const std::string sig = signer.sign(bytes, "timestamp:1\tfile:manifest.json\thashed");
  // The untrusted comment is not signed; everything after it is, but for
  // the bits of the last character of each base64 line that hold no byte:
  // the low two before the signature line's "=" and the low four before the
  // global line's "==".
  const std::size_t signed_from = sig.find('\n') + 1;
  const std::size_t block_last = sig.find('\n', signed_from) - 2;
  const std::size_t global_last = sig.size() - 4;
  ASSERT_EQ(sig.substr(block_last + 1, 2), "=\n");
  ASSERT_EQ(sig.substr(global_last + 1), "==\n");
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = signed_from; i < sig.size() - 1; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = sig;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      const std::size_t was = alphabet.find(sig[i]);
      const std::size_t now = alphabet.find(flipped[i]);
      const std::size_t unused = i == block_last ? 3 : i == global_last ? 15 : 0;
      const bool same_bytes = now != std::string_view::npos && (was ^ now) <= unused;
      if (same_bytes) {
        ASSERT_EQ(check(keys, bytes, flipped), "ok") << "signature byte " << i << " bit " << bit;
      } else {
        ASSERT_NE(check(keys, bytes, flipped), "ok") << "signature byte " << i << " bit " << bit;
      }
    }
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = bytes;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      ASSERT_EQ(check(keys, flipped, sig), "signature: The signature verification failed")
          << "byte " << i << " bit " << bit;
    }
  }
  // The key: its id and its Ed25519 bytes, re-encoded.
  std::array<std::uint8_t, 42> block{'E', 'd'};
  std::copy(signer.key_id().begin(), signer.key_id().end(), block.begin() + 2);
  std::copy(signer.public_key().begin(), signer.public_key().end(), block.begin() + 10);
  for (std::size_t i = 2; i < block.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      auto flipped = block;
      flipped[i] = static_cast<std::uint8_t>(flipped[i] ^ (1 << bit));
      auto other = trusted_keys({"c\n" + testsigner::base64(flipped) + "\n"});
      ASSERT_TRUE(other);
      ASSERT_NE(check(*other, bytes, sig), "ok") << "key byte " << i << " bit " << bit;
    }
  }
}

TEST(MinisignInterop, OurCheckAcceptsWhatMinisignSigns) {
  const testsigner::MinisignTool tool;
  const std::string pub = tool.generate("publisher");
  const std::vector<TrustedKey> keys = trust({pub});
  // minisign prints the same number, but without leading zeros.
  const std::string id = keys[0].id;
  ASSERT_EQ(id.size(), 16u);
  EXPECT_EQ("untrusted comment: minisign public key " + id.substr(id.find_first_not_of('0')),
            line_of(pub, 0));

  const std::string bytes = "{\"files\":[],\"build\":7}";
  tool.write("manifest.json", bytes);
  const std::string prehashed = tool.sign("publisher", "manifest.json", "timestamp:1");
  EXPECT_EQ(check(keys, bytes, prehashed), "ok");
  EXPECT_EQ(check(keys, bytes, crlf(prehashed)), "ok");
  EXPECT_EQ(check(keys, bytes, prehashed + "\n"), "ok");
  EXPECT_EQ(check(keys, bytes + " ", prehashed), "signature: The signature verification failed");

  const std::string legacy = tool.sign("publisher", "manifest.json", "timestamp:1", true);
  EXPECT_EQ(check(keys, bytes, legacy), "signature: Unexpected signature algorithm");

  // And minisign accepts what we sign, with a key it did not make.
  const KeyPair ours = KeyPair::generate();
  EXPECT_TRUE(tool.verify(ours.public_key_text(), bytes, ours.sign(bytes, "t"), true));
  EXPECT_EQ(check(trust({ours.public_key_text()}), bytes, ours.sign(bytes, "t")), "ok");
}

}  // namespace
}  // namespace manifest
