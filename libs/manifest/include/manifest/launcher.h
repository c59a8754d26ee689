#pragma once

// verify_launcher_release: the only way a launcher update enters the
// launcher. The feed bytes become a LauncherRelease only when the signature,
// the strict reading, the canonical form and every field rule hold; the first
// failure decides. Pure; safe from any thread.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "manifest/error.h"
#include "manifest/keys.h"
#include "manifest/records.h"

namespace manifest {

base::Result<LauncherRelease, ManifestError> verify_launcher_release(
    std::string_view feed, std::string_view signature, const std::vector<TrustedKey>& keys);

// The launcher's own channels, "stable" and "test": the only ones a release
// may name and the only feeds the updater reads.
bool is_launcher_channel(std::string_view channel);

// At most 2000 characters; no control or direction-override characters
// other than the line feed.
base::Result<void, ManifestError> check_notes(std::string_view notes);

// Invalid "installer url: {reason}" unless the text names an .exe by an
// https address (http only to a loopback host) without credentials, query or
// fragment, or by a plain relative path.
base::Result<void, ManifestError> check_installer_url(std::string_view address);

}  // namespace manifest
