#pragma once

// The publishing side's minisign public key: the one key the launcher trusts
// for build manifests, the launcher feed and the launcher installer. It is a
// public key, not a secret. Its text is the build setting
// QN_TRUSTED_PUBLIC_KEY of the manifest library, so a publisher with another
// key (or the local world of the demo build) replaces it at configure time
// without touching the code. Read it with manifest::trusted_keys.

#include <string_view>

#ifndef QN_TRUSTED_PUBLIC_KEY
#error "QN_TRUSTED_PUBLIC_KEY comes with qn::manifest: link against it"
#endif

namespace manifest {

inline constexpr std::string_view kBuiltInPublicKey = QN_TRUSTED_PUBLIC_KEY;

}  // namespace manifest
