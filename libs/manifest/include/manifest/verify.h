#pragma once

// verify_manifest: the only way a build manifest enters the launcher. It
// takes the bytes exactly as they were signed and returns the record only
// when the signature, the early head, the strict reading, the canonical form
// and every field rule hold; the first failure decides. Pure: no files, no
// network, no clock, no log; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manifest/error.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "semver/version.h"
#include "url/url.h"

namespace manifest {

// `own` is the running launcher's version; a manifest whose min_launcher
// ranks above it is TooNew.
base::Result<Manifest, ManifestError> verify_manifest(std::string_view text,
                                                      std::string_view signature,
                                                      const std::vector<TrustedKey>& keys,
                                                      const semver::Version& own);

// True when some argument holds a NUL byte or is longer than 1024 bytes.
bool check_args(const std::vector<std::string>& args);

// Invalid "blob_base: {reason}" unless the text is an https address (http
// only to a loopback host) without credentials or query, or a plain
// relative path, ending in "/".
base::Result<void, ManifestError> check_blob_base(std::string_view text);

// The manifests' test for an address on this machine: localhost in any
// ASCII case, any IPv4 address 127.x.x.x, or ::1.
bool is_loopback(const url::Url& address);

}  // namespace manifest
