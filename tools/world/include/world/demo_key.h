#pragma once

// The signing key of the local world. Its seed is committed on purpose, so
// every checkout signs with the same key and a demo build can trust it
// (tools/world/demo-key.pub holds its public text). Anyone can sign with it:
// it must never be the key of a launcher given to players.

#include <string>

#include "testsigner/testsigner.h"

namespace world {

// The fixed seed and key id ("QNWORLD1").
const testsigner::Seed& demo_seed();
const testsigner::KeyId& demo_key_id();

testsigner::KeyPair demo_key();

// The public key text as minisign writes it (113 bytes, two lines).
std::string demo_public_key_text();

}  // namespace world
