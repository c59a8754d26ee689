/*
 * Makes the world's signing key pair from a fixed seed and key id, so separate runs sign with the
 * same key.
 */
#include "world/demo_key.h"

namespace world {

namespace {

// The 32 bytes of "quennith-local-world-test-key-01".
constexpr testsigner::Seed kSeed = {'q', 'u', 'e', 'n', 'n', 'i', 't', 'h', '-', 'l', 'o',
                                    'c', 'a', 'l', '-', 'w', 'o', 'r', 'l', 'd', '-', 't',
                                    'e', 's', 't', '-', 'k', 'e', 'y', '-', '0', '1'};
constexpr testsigner::KeyId kKeyId = {'Q', 'N', 'W', 'O', 'R', 'L', 'D', '1'};

}  // namespace

const testsigner::Seed& demo_seed() {
  return kSeed;
}
const testsigner::KeyId& demo_key_id() {
  return kKeyId;
}

// Built anew on each call. World::start and World::publish each ask for it and get the same pair,
// so neither has to keep it.
testsigner::KeyPair demo_key() {
  return testsigner::KeyPair::from_seed(kSeed, kKeyId);
}

std::string demo_public_key_text() {
  return demo_key().public_key_text();
}

}  // namespace world
