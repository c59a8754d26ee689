#pragma once

// Answers the web view's requests for page files from the embedded table.
// Pure and thread-safe: every call decompresses into its own buffer.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/embedded_assets.h"

namespace shell {

struct ServedAsset {
  std::string key;        // the table key that answered, e.g. "/index.html"
  std::string bytes;      // the file as it was in the page folder
  std::string mime_type;  // "text/html", "text/javascript", "text/css", ...
  // Only for HTML pages: the policy with the script sources added.
  std::optional<std::string> content_security_policy;
};

// request_path is the path of the request address, still percent-encoded.
// Fails with "asset not found: {path}".
base::Result<ServedAsset, std::string> serve_asset(const EmbeddedAssets& assets,
                                                   std::string_view policy,
                                                   std::string_view request_path);

// The policy with `sources` appended to its script-src directive.
std::string policy_with_script_sources(std::string_view policy,
                                       const std::vector<std::string>& sources);

// Percent-decodes as UTF-8; bytes that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The whole raw Brotli stream decompressed, or nothing when it is not one.
std::optional<std::string> brotli_decompress(std::string_view stream);

std::string mime_type_for(std::string_view key);

}  // namespace shell
