/*
 * Runs the minisign program as a child process in a temporary folder of its own and hands back
 * what it wrote as text. Key generation, signing and verifying each build an argument list of bare
 * file names, which work because the child is started inside that folder. Files stay there as long
 * as the object lives, so signing needs a key pair generated earlier and a message written there
 * first. A failed generation or signing aborts the test program, while verification turns the exit
 * code into a bool.
 */
#include "testsigner/minisign_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/temp_folder.h"

extern char** environ;

namespace testsigner {

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "testsigner: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// dir_ is taken from folder_, so the class must keep folder_ declared ahead of dir_: members are
// initialized in declaration order.
MinisignTool::MinisignTool()
    : folder_(std::make_unique<testsupport::TempFolder>("testsigner")),
      dir_(folder_->path().string()) {}

MinisignTool::~MinisignTool() = default;

std::string MinisignTool::path(std::string_view name) const {
  return dir_ + "/" + std::string(name);
}

void MinisignTool::write(std::string_view name, std::string_view bytes) const {
  testsupport::write_file(path(name), bytes);
}

std::string MinisignTool::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) die("cannot read " + path(name));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int MinisignTool::run(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> argv_text = {kProgram};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  // The pointers lead into argv_text's own strings, so argv_text must not change or go away before
  // posix_spawn returns.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string log = path("minisign.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the order they were added: descriptor 1 must already be the log when 2 is made
  // a copy of it, so errors land in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) die(std::string("cannot start ") + kProgram);
  int status = 0;
  // A signal can interrupt the wait; it is repeated because status is only filled once the child
  // has been reaped.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (output != nullptr) *output = read("minisign.out");
  // A child killed by a signal has no exit code, so it gets one that cannot be 0: signal 9 gives
  // 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string MinisignTool::generate(std::string_view name) const {
  const std::string pub = std::string(name) + ".pub";
  const std::string key = std::string(name) + ".key";
  std::string output;
  // -W makes a key without a password, so nothing prompts on the empty standard input; -f lets a
  // second call with the same name replace the pair.
  if (run({"-G", "-f", "-W", "-p", pub, "-s", key}, &output) != 0) {
    die("minisign -G failed: " + output);
  }
  return read(pub);
}

std::string MinisignTool::sign(std::string_view key, std::string_view message,
                               std::string_view trusted_comment, bool legacy) const {
  const std::string sig = std::string(message) + ".minisig";
  std::vector<std::string> args = {
      "-S", "-s", std::string(key) + ".key",   "-m", std::string(message), "-x",
      sig,  "-t", std::string(trusted_comment)};
  if (legacy) args.emplace_back("-l");
  std::string output;
  if (run(args, &output) != 0) die("minisign -S failed: " + output);
  return read(sig);
}

bool MinisignTool::verify(std::string_view public_key_text, std::string_view bytes,
                          std::string_view signature_text, bool refuse_legacy) const {
  // The three names are fixed and overwritten by each call, so calls on one object must not
  // overlap.
  write("verify.pub", public_key_text);
  write("verify.bin", bytes);
  write("verify.bin.minisig", signature_text);
  std::vector<std::string> args = {"-V", "-q",         "-p", "verify.pub",
                                   "-m", "verify.bin", "-x", "verify.bin.minisig"};
  if (refuse_legacy) args.emplace_back("-H");
  return run(args) == 0;
}

}  // namespace testsigner
