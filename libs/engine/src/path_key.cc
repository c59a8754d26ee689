/*
 * Turns paths into lower-cased text joined by slashes, so that spellings differing only in case
 * give one key.
 */
#include "engine/path_key.h"

#include <vector>

#include "platform/text.h"

namespace engine {

namespace {

std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    std::string text = part.string();
    // A trailing "/" gives an empty last component; it names nothing.
    if (text.empty()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

// Base /a/b and path /a/b/C/D.txt give c/d.txt; the base itself gives an empty key. The base is
// matched by whole components and with case, so /a/bc is not below /a/b, and a path outside the
// base keeps all its parts.
std::string path_key(const std::filesystem::path& base, const std::filesystem::path& path) {
  const std::vector<std::string> base_parts = components(base);
  const std::vector<std::string> parts = components(path);
  std::size_t first = 0;
  if (base_parts.size() <= parts.size()) {
    bool below = true;
    for (std::size_t i = 0; i < base_parts.size(); ++i) {
      if (base_parts[i] != parts[i]) {
        below = false;
        break;
      }
    }
    if (below) first = base_parts.size();
  }
  std::string key;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (i > first) key += '/';
    key += platform::unicode_lower(parts[i]);
  }
  return key;
}

std::string manifest_key(std::string_view manifest_path) {
  return platform::unicode_lower(manifest_path);
}

}  // namespace engine
