#pragma once

// The publisher's own proof of what it wrote: every manifest and feed is
// read back from the folder and put through the launcher's verifiers with
// the world's public key, and every file it names is found by its digest.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace world {

// The first fault, e.g. "dev: the manifest does not verify: invalid manifest:
// no files" or "pre-alpha: data/world.txt: blob has the wrong SHA-256".
base::Result<void, std::string> check_published(const std::filesystem::path& folder,
                                                const std::string& public_key_text);

}  // namespace world
