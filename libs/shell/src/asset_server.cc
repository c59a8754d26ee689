/*
 * Answers a request path with an embedded page file. serve_asset decodes the path, tries up to
 * four names for it, and returns the first file that is found and decompresses, with its MIME
 * type. HTML files also carry the content security policy, widened by the script hashes that
 * belong to them. The functions keep no state between calls.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "platform/text.h"

namespace shell {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Keys start with a slash and use forward slashes, so "a\b" becomes "/a/b". find compares them
// exactly, case included.
std::string key_for(std::string_view candidate) {
  std::string key = "/";
  for (char c : candidate) key += c == '\\' ? '/' : c;
  return key;
}

const EmbeddedAsset* find(const EmbeddedAssets& assets, std::string_view key) {
  for (const auto& file : assets.files) {
    if (file.key == key) return &file;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  std::array<uint8_t, 16384> chunk{};
  size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  for (;;) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The buffer is offered afresh on each turn, so only the part the decoder filled is appended:
    // with 384 bytes left free, 16000 of the 16384 are taken.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not the stream we stored.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ends too early
  }
}

std::string percent_decode_lossy(std::string_view text) {
  // Escapes are decoded first because a character may span several: %C3%A9 is one letter only once
  // both bytes stand together.
  return platform::utf8_lossy(platform::percent_decode(text));
}

std::string mime_type_for(std::string_view key) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr std::array<Type, 9> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".ts", "text/plain"},
  }};
  for (const auto& type : kTypes) {
    if (ends_with(key, type.extension)) return std::string(type.mime);
  }
  return "application/octet-stream";
}

// Adds the sources to the first script-src directive and copies the rest unchanged. "default-src
// 'self'; script-src 'self'" with one source X gives "default-src 'self'; script-src 'self' X".
std::string policy_with_script_sources(std::string_view policy,
                                       const std::vector<std::string>& sources) {
  std::string extra;
  for (const auto& source : sources) extra += " " + source;
  std::string out;
  bool added = false;
  size_t start = 0;
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    out += directive;
    size_t first = directive.find_first_not_of(' ');
    std::string_view trimmed = first == std::string_view::npos ? "" : directive.substr(first);
    // The eleventh character, the space, keeps longer names such as script-src-elem from matching.
    if (!added && (trimmed == "script-src" || trimmed.substr(0, 11) == "script-src ")) {
      out += extra;
      added = true;
    }
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  // Without a script-src, browsers judge scripts by default-src. A new directive replaces that
  // fallback, so it has to name 'self' besides the hashes.
  if (!added && !sources.empty()) {
    out += out.empty() ? "" : "; ";
    out += "script-src 'self'" + extra;
  }
  return out;
}

base::Result<ServedAsset, std::string> serve_asset(const EmbeddedAssets& assets,
                                                   std::string_view policy,
                                                   std::string_view request_path) {
  // One trailing slash goes before decoding, so "/" ends up empty and means index.html, while
  // "/help/" becomes "help" and is tried as "help", "help.html" and "help/index.html".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The last candidate gives an unknown path the start page. The error at the end is reached only
  // when index.html itself is absent or damaged.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              "index.html"};
  for (const auto& candidate : candidates) {
    std::string key = key_for(candidate);
    const EmbeddedAsset* file = find(assets, key);
    if (file == nullptr) continue;
    auto bytes = brotli_decompress(file->data);
    if (!bytes) continue;  // a damaged stream counts as absent
    ServedAsset served{key, std::move(*bytes), mime_type_for(key), std::nullopt};
    if (ends_with(key, ".html")) {
      // A copy, since hashes of this page's inline scripts are appended and must not leak into
      // other pages' policies.
      std::vector<std::string> sources = assets.script_hashes;
      if (auto page = assets.inline_hashes.find(key); page != assets.inline_hashes.end()) {
        sources.insert(sources.end(), page->second.begin(), page->second.end());
      }
      served.content_security_policy = policy_with_script_sources(policy, sources);
    }
    return served;
  }
  return base::fail("asset not found: " + path);
}

}  // namespace shell
