#pragma once

// The Debian minisign program, driven from tests to show that our formats
// are the ones the published tool reads and writes. Files live in a private
// temporary folder that is removed with the object.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {
class TempFolder;
}

namespace testsigner {

class MinisignTool {
 public:
  MinisignTool();
  ~MinisignTool();
  MinisignTool(const MinisignTool&) = delete;
  MinisignTool& operator=(const MinisignTool&) = delete;

  static constexpr const char* kProgram = "/usr/bin/minisign";

  // The folder the files are in.
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;

  // Runs minisign with these arguments (no shell) in dir(); returns its exit
  // code, with its output and errors in *output when given.
  int run(const std::vector<std::string>& args, std::string* output = nullptr) const;

  // minisign -G: a key pair without a password, as "<name>.pub" and
  // "<name>.key"; returns the public key text.
  std::string generate(std::string_view name) const;
  // minisign -S: signs file `message` with "<key>.key", legacy when asked;
  // returns the signature text.
  std::string sign(std::string_view key, std::string_view message, std::string_view trusted_comment,
                   bool legacy = false) const;
  // minisign -V with the public key text given: true when it verifies.
  bool verify(std::string_view public_key_text, std::string_view bytes,
              std::string_view signature_text, bool refuse_legacy = false) const;

 private:
  std::unique_ptr<testsupport::TempFolder> folder_;
  std::string dir_;
};

}  // namespace testsigner
