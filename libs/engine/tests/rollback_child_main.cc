// A separate process that rolls a channel back and is killed the moment
// the rollback offers a chosen stage to its hook, as a launcher or its
// install worker killed there would be: nothing after that moment runs,
// not even the unwinding that a stop would do.
//
//   engine_rollback_child <install folder> <channel> <trusted public key> <stage>
//
// It ends by itself only when the rollback never offers that stage: 0 when
// the rollback succeeded, 1 when it failed.

#include <signal.h>

#include <cstdio>
#include <string>

#include "engine/rollback.h"
#include "engine/stage.h"

namespace {

class KilledAt final : public engine::StopAt {
 public:
  explicit KilledAt(std::string stage) : stage_(std::move(stage)) {}
  base::Result<void, platform::OsError> stop_at(const engine::Stage& stage) override {
    if (stage.text() == stage_) ::raise(SIGKILL);
    return {};
  }

 private:
  std::string stage_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: engine_rollback_child <install folder> <channel> <key> <stage>\n");
    return 2;
  }
  auto keys = manifest::trusted_keys({argv[3]});
  if (!keys) {
    std::fprintf(stderr, "%s\n", keys.error().c_str());
    return 2;
  }
  // Nothing is fetched: the download base is never asked.
  engine::EngineConfig config{*url::parse("http://127.0.0.1:9/"),
                              *semver::parse("0.1.1"),
                              argv[1],
                              argv[1],
                              std::move(keys).value(),
                              std::nullopt,
                              nullptr,
                              engine::new_downloader(true)};
  engine::CancelFlag cancel{false};
  KilledAt hook(argv[4]);
  engine::JobContext job{cancel, [](const engine::Progress&) {}, &hook};
  auto done = engine::roll_back(config, argv[2], job);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
