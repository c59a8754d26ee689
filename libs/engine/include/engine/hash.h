#pragma once

// SHA-256 of files, read in 1 MiB blocks with progress and cancellation:
// every verification of the engine goes through here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "platform/file.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace engine {

// Files are read in blocks of this size.
inline constexpr std::size_t kHashBlockBytes = 0x100000;

// One block of kHashBlockBytes that a job hashes all its files through, so
// a build of many small files does not allocate a block per file. Nothing
// depends on what it holds before a read, so it is not cleared.
class HashBuffer {
 public:
  HashBuffer();
  std::span<char> block() { return {bytes_.get(), kHashBlockBytes}; }

 private:
  std::unique_ptr<char[]> bytes_;
};

// SHA-256 over bytes given in pieces (OpenSSL EVP).
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the object may not be updated after.
  std::string finish_hex();

  static std::string hex_of(std::string_view bytes);

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// The SHA-256 of the file at `path` in lower-case hex. The cancel flag is
// read before each block, the callback told each block's length. Errors:
// Io "opening <path>", Io "reading <path>", Cancelled.
base::Result<std::string, EngineError> hash_file(const std::filesystem::path& path,
                                                 const CancelFlag& cancel,
                                                 const ProgressCallback& progress);
// The same through the caller's buffer.
base::Result<std::string, EngineError> hash_file(const std::filesystem::path& path,
                                                 const CancelFlag& cancel,
                                                 const ProgressCallback& progress,
                                                 HashBuffer& buffer);

// The same from the current position of an already open file to its end,
// so a caller can hash exactly the file it holds open. `path` names it in
// errors ("reading <path>").
base::Result<std::string, EngineError> hash_open_file(platform::File& file,
                                                      const std::filesystem::path& path,
                                                      const CancelFlag& cancel,
                                                      const ProgressCallback& progress);
base::Result<std::string, EngineError> hash_open_file(platform::File& file,
                                                      const std::filesystem::path& path,
                                                      const CancelFlag& cancel,
                                                      const ProgressCallback& progress,
                                                      HashBuffer& buffer);

}  // namespace engine
