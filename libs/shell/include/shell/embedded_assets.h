#pragma once

// The page files as the build step leaves them inside the program.

#include <map>
#include <string>
#include <vector>

namespace shell {

struct EmbeddedAsset {
  std::string key;   // "/" + the path inside the page folder, forward slashes
  std::string data;  // the file as one raw Brotli stream
};

struct EmbeddedAssets {
  std::vector<EmbeddedAsset> files;
  // "'sha256-<base64>'" of every script file, added to script-src of each page.
  std::vector<std::string> script_hashes;
  // Per HTML page, the sources of its inline scripts (none for ours).
  std::map<std::string, std::vector<std::string>> inline_hashes;
};

}  // namespace shell
