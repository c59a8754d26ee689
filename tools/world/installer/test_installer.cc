// The launcher installer of the local world's feed. It installs nothing: it
// writes down how it was started (each argument, the folder it runs in) and
// the SHA-256 of the bytes it runs from, so a test can see exactly what the
// launcher started. The record goes to $QN_TEST_INSTALLER_RECORD, or to
// installer-record.txt in the folder it runs in, written beside and renamed
// into place so a reader never sees half of it.
//
//   arg /P
//   arg /UPDATE
//   arg /R
//   folder /home/player/.local/share/Quennith/launcher/updates
//   sha256 9f86d08...
//
// With $QN_TEST_INSTALLER_REWRITES naming a file, it opens that file for
// writing, as an installer that rewrites the launcher's programs in place
// does, and adds whether it could ("rewrite ok", else the system's reason,
// "rewrite Text file busy" for a program that runs).

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text.h"

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return platform::hex_encode(std::span(digest, length));
}

}  // namespace

int main(int argc, char** argv) {
  // The running program itself, also when it runs from a memory file.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());

  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg ") + argv[i] + "\n";
  record += "folder " + std::filesystem::current_path().string() + "\n";
  record += "sha256 " + sha256_hex(bytes) + "\n";
  if (const char* rewrites = std::getenv("QN_TEST_INSTALLER_REWRITES")) {
    // Opened and closed unchanged: nothing is written to it.
    const int file = ::open(rewrites, O_WRONLY | O_CLOEXEC);
    record += std::string("rewrite ") + (file >= 0 ? "ok" : std::strerror(errno)) + "\n";
    if (file >= 0) ::close(file);
  }

  const char* chosen = std::getenv("QN_TEST_INSTALLER_RECORD");
  const std::filesystem::path target = chosen != nullptr ? chosen : "installer-record.txt";
  const std::filesystem::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << record;
    if (!out.flush()) return 1;
  }
  std::error_code error;
  std::filesystem::rename(temp, target, error);
  return error ? 1 : 0;
}
