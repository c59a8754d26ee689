// A separate process that downloads one address into a partial file, so a
// test can kill it mid-file and resume from what it left.
//
//   engine_fetch_child <url> <part path> <expected size> [<cap, bytes per second>]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/download.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: engine_fetch_child <url> <part> <size> [<cap>]\n");
    return 2;
  }
  const engine::Downloader downloader = engine::new_downloader(true);
  if (argc == 5) downloader.limiter->set_limit(std::strtoull(argv[4], nullptr, 10));
  engine::CancelFlag cancel{false};
  auto done = engine::fetch(downloader, argv[1], argv[2], std::strtoull(argv[3], nullptr, 10),
                            "child", cancel, {});
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
