// A small program that process tests start. It writes what it was given
// to the file named by its first argument and exits with the code given
// as its second:
//   <out file> <exit code> [arguments...]
// The file holds the current folder, a line feed, whether SIGPIPE is at its
// default ("default" or "changed"), a line feed, then every further argument
// followed by a NUL byte.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  std::string out;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 101;
  out += cwd;
  out += '\n';
  struct sigaction sa {};
  ::sigaction(SIGPIPE, nullptr, &sa);
  out += sa.sa_handler == SIG_DFL ? "default" : "changed";
  out += '\n';
  for (int i = 3; i < argc; ++i) {
    out += argv[i];
    out += '\0';
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 102;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return std::atoi(argv[2]);
}
