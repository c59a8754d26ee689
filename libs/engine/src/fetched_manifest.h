#pragma once

// The fetch of a channel's manifest and signature for the update check,
// with the manifest proven as it arrives: its text is never held, only the
// record and a block of the body in flight. A build of a hundred thousand
// files has a manifest of about twelve MiB, which the check would otherwise
// hold beside the record it makes of it.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"
#include "url/url.h"

namespace engine {

struct FetchedManifest {
  manifest::Manifest manifest;
  std::string signature;  // the signature text exactly as fetched
};

// An empty table with room for the files of a canonical manifest of `size`
// bytes: an entry takes at least 99 bytes of it, so room is made once.
manifest::FileTable table_for_text(std::uint64_t size);

// The manifest, then its signature, fetched as get_small fetches them, with
// the same errors in the same order; the signature must be text; then the
// manifest proven as verify_fetched proves it, with the same errors. The
// manifest is fetched once: what the proof as it arrives cannot decide (any
// doubt, any refusal) is handed to verify_fetched as the text of that one
// body, given back whole from what its reading kept.
base::Result<FetchedManifest, EngineError> fetch_proven_manifest(const EngineConfig& config,
                                                                 const url::Url& manifest_address,
                                                                 const url::Url& signature_address);

}  // namespace engine
