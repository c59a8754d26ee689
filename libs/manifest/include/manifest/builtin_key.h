#pragma once

// The publishing side's minisign public key: the one key the launcher trusts
// for build manifests, the launcher feed and the launcher installer. It is a
// public key, not a secret; a publisher with another key replaces this one
// constant at build time. Read it with manifest::trusted_keys.

#include <string_view>

namespace manifest {

inline constexpr std::string_view kBuiltInPublicKey =
    "untrusted comment: minisign public key 730F866332FFC771\n"
    "RWRxx/8yY4YPc78E2wQVrXHIFhhS2SkAorHqMoecWG6BWWXRbh3itAAG\n";

}  // namespace manifest
