/*
 * Computes SHA-256 digests as hex text, for bytes in memory and for files. A Sha256 object takes
 * its input through any number of updates and is then finished once. Files are read block by block
 * into a HashBuffer, which a caller can reuse over many files; the overloads without one allocate
 * it for each call.
 */
#include "engine/hash.h"

#include <openssl/evp.h>

#include <span>

#include "platform/text.h"

namespace engine {

// new char[] leaves the block uninitialised: no page is touched before the
// first read fills it.
HashBuffer::HashBuffer() : bytes_(new char[kHashBlockBytes]) {}

// Lets the owning pointer release the OpenSSL context; EVP_MD_CTX_free accepts null.
void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Only allocation can fail here; without a context nothing can be hashed
  // at all, and the launcher cannot go on.
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

// How the input is split between calls does not change the digest.
void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

// Ends the object's use: OpenSSL takes no more updates after the final step. The array has room
// for OpenSSL's largest digest, so the span is cut to the length written, 32 bytes here, or 64 hex
// digits.
std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &length);
  return platform::hex_encode(std::span(digest, length));
}

std::string Sha256::hex_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish_hex();
}

// Reads from the file's current position, so the caller must have it at the start to hash the
// whole. The path serves only the error text.
base::Result<std::string, EngineError> hash_open_file(platform::File& file,
                                                      const std::filesystem::path& path,
                                                      const CancelFlag& cancel,
                                                      const ProgressCallback& progress,
                                                      HashBuffer& buffer) {
  const std::span<char> block = buffer.block();
  Sha256 sha;
  while (true) {
    if (cancel.load(std::memory_order_relaxed)) return base::fail(EngineError::cancelled());
    const auto read = TRY_MAP(file.read_some(block), io_error_in("reading", path));
    // Zero means the end of the file. A short read is no end: just the bytes read are hashed and
    // the loop goes on.
    if (read == 0) break;
    sha.update(std::string_view(block.data(), read));
    // Progress gets the size of this block, not the running total that fetch reports.
    if (progress) progress(read);
  }
  return sha.finish_hex();
}

base::Result<std::string, EngineError> hash_open_file(platform::File& file,
                                                      const std::filesystem::path& path,
                                                      const CancelFlag& cancel,
                                                      const ProgressCallback& progress) {
  HashBuffer buffer;
  return hash_open_file(file, path, cancel, progress, buffer);
}

// Opens the file afresh, so hashing begins at its first byte.
base::Result<std::string, EngineError> hash_file(const std::filesystem::path& path,
                                                 const CancelFlag& cancel,
                                                 const ProgressCallback& progress,
                                                 HashBuffer& buffer) {
  auto file =
      TRY_MAP(platform::open_file(path, platform::read_only()), io_error_in("opening", path));
  return hash_open_file(file, path, cancel, progress, buffer);
}

base::Result<std::string, EngineError> hash_file(const std::filesystem::path& path,
                                                 const CancelFlag& cancel,
                                                 const ProgressCallback& progress) {
  HashBuffer buffer;
  return hash_file(path, cancel, progress, buffer);
}

}  // namespace engine
