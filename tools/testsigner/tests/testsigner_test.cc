/*
 * Checks the signer in two ways: against fixed sizes, prefixes and known values, and against the
 * real minisign program. The cross-checks run both signing modes through minisign, then change the
 * content, the key or the trusted comment in turn and expect a refusal. The last test has minisign
 * make the key and signatures itself, which exercises the wrapper without the signer.
 */
#include "testsigner/testsigner.h"

#include <gtest/gtest.h>

#include <string>

#include "testsigner/minisign_tool.h"

namespace testsigner {
namespace {

std::string line(const std::string& text, int index) {
  std::size_t start = 0;
  // Lines count from 0, and each step moves just past a newline. The text must hold at least index
  // newlines: a failed find gives npos, and adding 1 wraps back to the start.
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(TestSigner, PublicKeyTextHasMinisignsShape) {
  const KeyPair key = KeyPair::generate();
  const std::string text = key.public_key_text();
  // 55 characters and 56 characters, each with a newline, make 113; the 55 are the 39 of the fixed
  // prefix and 16 hex digits.
  EXPECT_EQ(text.size(), 113u);
  EXPECT_EQ(line(text, 0), "untrusted comment: minisign public key " + key.key_id_text());
  EXPECT_EQ(line(text, 0).size(), 55u);
  EXPECT_EQ(line(text, 1).size(), 56u);
  EXPECT_EQ(line(text, 1).substr(0, 2), "RW");  // base64 of "Ed"
  EXPECT_EQ(text.back(), '\n');
}

TEST(TestSigner, KeyIdIsLittleEndian) {
  EXPECT_EQ(key_id_text({0x28, 0x70, 0x2F, 0xBB, 0x8C, 0x82, 0x2E, 0x37}), "372E828CBB2F7028");
  EXPECT_EQ(key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0xAB}), "AB00000000000001");
}

TEST(TestSigner, SeededKeysAreReproducible) {
  // RFC 8032 section 7.1, test 1.
  const Seed seed = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                     0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                     0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  const KeyPair a = KeyPair::from_seed(seed, {1, 2, 3, 4, 5, 6, 7, 8});
  // The first and last bytes stand for the whole published key; the key id passed in plays no part
  // in deriving it.
  EXPECT_EQ(a.public_key()[0], 0xd7);
  EXPECT_EQ(a.public_key()[31], 0x1a);
  const KeyPair b = KeyPair::from_seed(seed, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(a.public_key_text(), b.public_key_text());
  EXPECT_EQ(a.sign("x"), b.sign("x"));  // Ed25519 signatures are deterministic
  EXPECT_EQ(a.key_id_text(), "0807060504030201");
}

TEST(TestSigner, SignatureTextHasFourLines) {
  const KeyPair key = KeyPair::generate();
  const std::string text = key.sign("bytes", "my comment", Mode::Prehashed);
  EXPECT_EQ(line(text, 1).substr(0, 2), "RU");  // base64 of "ED"
  // 74 bytes fill 25 groups of four characters, and the 64 bytes of the last line fill 22, hence
  // 88.
  EXPECT_EQ(line(text, 1).size(), 100u);        // 74 bytes
  EXPECT_EQ(line(text, 2), "trusted comment: my comment");
  EXPECT_EQ(line(text, 3).size(), 88u);                                        // 64 bytes
  EXPECT_EQ(line(key.sign("bytes", "", Mode::Legacy), 1).substr(0, 2), "RW");  // "Ed"
}

TEST(TestSigner, MinisignVerifiesOurSignatures) {
  const MinisignTool tool;
  const KeyPair key = KeyPair::generate();
  const std::string bytes = "{\"a\":1}";
  const std::string prehashed = key.sign(bytes, "timestamp:1\tfile:x\thashed", Mode::Prehashed);
  const std::string legacy = key.sign(bytes, "legacy", Mode::Legacy);

  EXPECT_TRUE(tool.verify(key.public_key_text(), bytes, prehashed));
  EXPECT_TRUE(tool.verify(key.public_key_text(), bytes, prehashed, /*refuse_legacy=*/true));
  EXPECT_TRUE(tool.verify(key.public_key_text(), bytes, legacy));
  // The same signature passed just above, so the refusal comes from the -H option alone.
  EXPECT_FALSE(tool.verify(key.public_key_text(), bytes, legacy, /*refuse_legacy=*/true));

  // Other bytes, another key, another trusted comment: all refused.
  EXPECT_FALSE(tool.verify(key.public_key_text(), bytes + " ", prehashed));
  // A fresh pair differs in key id as well as in key, so either mismatch may cause this refusal.
  EXPECT_FALSE(tool.verify(KeyPair::generate().public_key_text(), bytes, prehashed));
  std::string comment_changed = prehashed;
  // The content and its own signature stay intact; only the second signature covers the comment,
  // so this shows that minisign checks it.
  comment_changed.replace(comment_changed.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_FALSE(tool.verify(key.public_key_text(), bytes, comment_changed));
}

TEST(TestSigner, MinisignToolMakesKeysAndSignatures) {
  const MinisignTool tool;
  const std::string pub = tool.generate("k");
  EXPECT_EQ(pub.substr(0, 39), "untrusted comment: minisign public key ");
  // sign names a file in the tool's folder, so the message must be written first; verify takes the
  // bytes themselves and keeps its copies under other names.
  tool.write("m", "payload");
  const std::string sig = tool.sign("k", "m", "comment");
  EXPECT_EQ(line(sig, 2), "trusted comment: comment");
  EXPECT_TRUE(tool.verify(pub, "payload", sig));
  EXPECT_EQ(line(tool.sign("k", "m", "c", /*legacy=*/true), 1).substr(0, 2), "RW");
}

}  // namespace
}  // namespace testsigner
